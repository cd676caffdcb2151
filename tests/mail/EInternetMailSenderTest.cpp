// The background mail sender over scripted SMTP servers on loopback: the candidates tried in
// order, the server that answered remembered, a refused recipient ending the send, the
// statuses as they change, cancels from another thread and the timer, and destruction while
// the worker runs.
#include <norvikinet/mail/EInternetMailSender.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/platform/AppProfile.h>
#include <norvikinet/platform/MessageLoop.h>

#include "support/EnvironmentVariable.h"
#include "support/LoopbackPort.h"
#include "support/ScratchDir.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using test::ScratchDir;
using test::ScriptedServer;
using namespace std::chrono_literals;

// Lifts SetStatus into the public part, so that the status table test can put a sender into a
// status without running a send.
class TestSender : public EInternetMailSender {
public:
    using EInternetMailSender::SetStatus;
};

// A whole plain SMTP session that accepts the mail.
ScriptedServer::Script Accepting()
{
    using S = ScriptedServer;
    // The three plain ReadUntil("\r\n") steps take HELO, MAIL FROM and RCPT TO without looking at
    // them; what was really said is checked through Received. The script fits a mail with one
    // recipient: a second RCPT TO would get no reply, because the next step reads on until DATA.
    return {S::Send("220 ready\r\n"),  S::ReadUntil("\r\n"),      S::Send("250 hello\r\n"),
            S::ReadUntil("\r\n"),      S::Send("250 ok\r\n"),     S::ReadUntil("\r\n"),
            S::Send("250 ok\r\n"),     S::ReadUntil("DATA\r\n"),  S::Send("354 go\r\n"),
            S::ReadUntil("\r\n.\r\n"), S::Send("250 queued\r\n"), S::ReadUntil("QUIT\r\n"),
            S::Send("221 bye\r\n")};
}

// User and password stay unset, so a candidate made here asks for no login. A test that needs a
// login adds the user itself.
ESMTPFinder::sCandidate Loopback(int port)
{
    ESMTPFinder::sCandidate c;
    c.server = "127.0.0.1";
    c.port = port;
    c.source = "test";
    return c;
}

class EInternetMailSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppInfo::SetShortName("sender-test");
        // The directory has to exist before a test writes a .msmtprc into it.
        std::filesystem::create_directories(m_dir.File("home"));
        m_doc.OnNewDocument();
        m_doc.SetFrom("from@example.com");
        m_doc.SetTo("to@example.com");
        m_doc.SetSubject("Test");
        m_doc.SetText("Hello.\r\n");
    }
    void TearDown() override { AppInfo::SetShortName(""); }

    // Runs the calling thread's loop (the sender's timer) until the sender has finished.
    static bool RunUntilFinished(EInternetMailSender& sender)
    {
        // If each turn uses its full 50 ms, 600 turns give up after 30 seconds, so a stuck send
        // fails the test instead of hanging it. The timer belongs to the thread that called Send,
        // so this must run on that same thread.
        for (int i = 0; i < 600 && !sender.IsFinished(); ++i)
            platform::MessageLoop::Current().RunOnce(50ms);
        return sender.IsFinished() != 0;
    }

    // Must stay ahead of the two variables below: their initializers take paths from it, and
    // members are destroyed in reverse order, so the environment is dealt with before the
    // directory goes.
    ScratchDir m_dir;
    test::EnvironmentVariable m_home{"HOME", m_dir.File("home")};
    test::EnvironmentVariable m_config{"XDG_CONFIG_HOME", m_dir.File("config")};
    CInternetMailDoc m_doc;
};

// No servers are given and the scratch home holds no .msmtprc. A sender that has done nothing
// already counts as finished, so IsFinished is true before and after, and the move from Ready to
// Failed is what tells the outcome.
TEST_F(EInternetMailSenderTest, NoCandidateFailsAtOnce)
{
    TestSender sender;
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);
    EXPECT_TRUE(sender.IsFinished());
    EXPECT_EQ(sender.SendAndWait(&m_doc), 0);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderFailed);
    EXPECT_TRUE(sender.IsFinished());
}

TEST_F(EInternetMailSenderTest, SecondServerAnswersAndBecomesTheDefault)
{
    ScriptedServer server({Accepting()});
    // Picked while the scripted server already holds its port, so the two numbers cannot be the
    // same.
    const int closed = test::FreePort();
    // The accounts name the same machine in two ways, localhost and 127.0.0.1. That lets the
    // checks on GetServer and on the profile tell which of the two candidates answered.
    ScratchDir::Write(m_dir.File("home/.msmtprc"), "account a\nhost localhost\nport " +
                                                       std::to_string(closed) +
                                                       "\naccount b\nhost 127.0.0.1\nport " +
                                                       std::to_string(server.Port()) + "\n");
    TestSender sender;
    EXPECT_EQ(sender.SendAndWait(&m_doc), 1);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);
    EXPECT_EQ(sender.GetServer(), "127.0.0.1");
    EXPECT_EQ(platform::GetProfileString("Settings", "SMTP Server"), "127.0.0.1");
    // Received is read after the script has run to its end, so the whole session is in it.
    server.Join();
    const std::string received = server.Received(0);
    EXPECT_NE(received.find("MAIL FROM:<from@example.com>\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("RCPT TO:<to@example.com>\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("Subject: Test\r\n"), std::string::npos) << received;
}

TEST_F(EInternetMailSenderTest, RefusedRecipientEndsTheSendWithoutAnotherServer)
{
    using S = ScriptedServer;
    // The third line from the client is RCPT TO, and it gets the 550. The script then still
    // expects a QUIT, so the session is closed properly after the refusal.
    ScriptedServer refusing(
        {{S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("250 hi\r\n"),
          S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"),
          S::Send("550 unknown\r\n"), S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")}});
    ScriptedServer other({Accepting()});
    TestSender sender;
    sender.SetServers({Loopback(refusing.Port()), Loopback(other.Port())});
    EXPECT_EQ(sender.SendAndWait(&m_doc), 0);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderFailed);
    platform::CString refused;
    sender.GetRefusedDest(refused);
    EXPECT_EQ(refused, "to@example.com");
    refusing.Join();
    // The second server would have taken the mail, so zero connections show that the refusal ended
    // the whole send and was not treated like a server that cannot be reached.
    EXPECT_EQ(other.Accepted(), 0);
    // A server given by the caller is not written into the profile.
    EXPECT_EQ(platform::GetProfileString("Settings", "SMTP Server", "none"), "none");
}

TEST_F(EInternetMailSenderTest, BackgroundSendShowsItsStatusesAndFinishes)
{
    using S = ScriptedServer;
    // The server holds before its greeting: the send is seen connecting.
    ScriptedServer::Script script = Accepting();
    script.insert(script.begin(), S::Hold());
    ScriptedServer server({script});
    TestSender sender;
    sender.SetServers({Loopback(server.Port())});
    ASSERT_EQ(sender.Send(&m_doc), 1);
    // Checked right after Send with no waiting: the status has to be Connecting by the time Send
    // returns, whether or not the worker has got anywhere.
    EXPECT_EQ(sender.GetStatus(), eEMailSenderConnecting);
    EXPECT_TRUE(sender.IsSending());
    EXPECT_FALSE(sender.IsFinished());
    server.Release();
    ASSERT_TRUE(RunUntilFinished(sender));
    sender.Wait();
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);
    EXPECT_FALSE(sender.IsSending());
}

TEST_F(EInternetMailSenderTest, CancelFromAnotherThreadWhileConnecting)
{
    using S = ScriptedServer;
    // Held before the greeting, the server leaves the client waiting; the Drain afterwards records
    // anything the client might still say.
    ScriptedServer server({{S::Hold(), S::Drain()}});
    ScriptedServer never({Accepting()});
    TestSender sender;
    sender.SetServers({Loopback(server.Port()), Loopback(never.Port())});
    ASSERT_EQ(sender.Send(&m_doc), 1);
    // Polls for up to 2 seconds (400 times 5 ms), so that the cancel meets an open connection and
    // not a send that has yet to connect.
    for (int i = 0; i < 400 && server.Accepted() == 0; ++i) std::this_thread::sleep_for(5ms);
    std::thread([&sender] { sender.Cancel(); }).join();
    ASSERT_TRUE(RunUntilFinished(sender));
    sender.Wait();
    EXPECT_EQ(sender.GetStatus(), eEMailSenderCancelled);
    // The cancel ends the walk through the candidates too, not just the attempt in progress.
    EXPECT_EQ(never.Accepted(), 0);
    // Release has to come before Join, since the script cannot end while it is held.
    server.Release();
    server.Join();
    EXPECT_EQ(server.Received(0), "");  // nothing was said after the cancel
}

TEST_F(EInternetMailSenderTest, CancelWhileReadyEndsTheNextDirectSendAtOnce)
{
    ScriptedServer server({Accepting()});
    TestSender sender;
    sender.SetServers({Loopback(server.Port())});
    // Nothing is running yet, so the cancel is kept for later. SendAndWait honours it and connects
    // to nothing, which leaves the server's single session unused for the Send below.
    sender.Cancel();
    EXPECT_EQ(sender.SendAndWait(&m_doc), 0);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderCancelled);
    EXPECT_EQ(server.Accepted(), 0);
    // Send clears the cancel: the same sender sends again.
    ASSERT_EQ(sender.Send(&m_doc), 1);
    ASSERT_TRUE(RunUntilFinished(sender));
    sender.Wait();
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);
}

TEST_F(EInternetMailSenderTest, SetStatusTurnsReadyIntoCancelledOnceCancelled)
{
    // After a cancel SetStatus returns 0 in each row, but the status can still move. From Ready,
    // asking for Connecting gives Cancelled, so no new send starts; from Connecting, asking for
    // Failed gives Failed, so a running send can still record how it ends.
    const struct {
        eEMailSenderStatus current;
        eEMailSenderStatus asked;
        eEMailSenderStatus result;
    } cases[] = {
        {eEMailSenderReady, eEMailSenderConnecting, eEMailSenderCancelled},
        {eEMailSenderConnecting, eEMailSenderFailed, eEMailSenderFailed},
        {eEMailSenderSending, eEMailSenderDisconnecting, eEMailSenderDisconnecting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.current));
        // A new sender for each row, because a cancel stays in force and would make the first
        // SetStatus of the next row return 0.
        TestSender sender;
        EXPECT_EQ(sender.SetStatus(c.current), 1);
        sender.Cancel();
        EXPECT_EQ(sender.SetStatus(c.asked), 0);
        EXPECT_EQ(sender.GetStatus(), c.result);
    }
}

TEST_F(EInternetMailSenderTest, DestructionWhileSendingCancelsAndWaits)
{
    using S = ScriptedServer;
    ScriptedServer server({{S::Hold(), S::Drain()}});
    {
        TestSender sender;
        sender.SetServers({Loopback(server.Port())});
        ASSERT_EQ(sender.Send(&m_doc), 1);
        for (int i = 0; i < 400 && server.Accepted() == 0; ++i) std::this_thread::sleep_for(5ms);
    }
    // Reached once the destructor has returned. The server is held until here, so a destructor
    // that waited for its greeting would never get this far.
    server.Release();
    server.Join();
    EXPECT_EQ(server.Received(0), "");
}

TEST_F(EInternetMailSenderTest, DestructionWhileDisconnectingDoesNotWaitForTheServer)
{
    using S = ScriptedServer;
    ScriptedServer::Script script = Accepting();
    // Replaces the closing 221, which leaves the client in Disconnecting with the mail already
    // accepted.
    script.back() = S::Hold();  // QUIT is never answered
    ScriptedServer server({script});
    // Held by pointer so that another thread can destroy it while this one measures the time.
    auto sender = std::make_unique<TestSender>();
    sender->SetServers({Loopback(server.Port())});
    ASSERT_EQ(sender->Send(&m_doc), 1);
    for (int i = 0; i < 2000 && sender->GetStatus() != eEMailSenderDisconnecting; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(sender->GetStatus(), eEMailSenderDisconnecting);
    std::future<void> gone = std::async(std::launch::async, [&sender] { sender.reset(); });
    const bool inTime = gone.wait_for(5s) == std::future_status::ready;
    // Comes before the wait, so that a destructor that does hang on the server is let go and the
    // test reports a failure instead of blocking.
    server.Release();
    gone.wait();
    EXPECT_TRUE(inTime) << "the destructor waited for the server's answer to QUIT";
}

TEST_F(EInternetMailSenderTest, CandidateNamingAUserWithoutAPasswordIsSkipped)
{
    ScriptedServer server({Accepting()});
    ESMTPFinder::sCandidate needsLogin = Loopback(test::FreePort());
    // Only the user is filled in; the missing password is what rules this candidate out.
    needsLogin.user = "someone";
    TestSender sender;
    sender.SetServers({needsLogin, Loopback(server.Port())});
    EXPECT_EQ(sender.SendAndWait(&m_doc), 1);
    EXPECT_EQ(sender.GetServer(), "127.0.0.1");
    EXPECT_EQ(server.Accepted(), 1);
}

}  // namespace
}  // namespace norvik
