// The SMTP client against a scripted loopback server: the dialogue, its replies, refusals,
// the copy to a terminal and cancellation from another thread at each step.
#include <norvikinet/mail/ESMTPClient.h>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/streams/EInetOStream.h>

#include "support/ScratchDir.h"
#include "support/ScriptedServer.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace norvik {
namespace {

using test::ScriptedServer;
using S = ScriptedServer;

// Opens GetLine and PutLine to the tests that check the reading and writing of single lines
// without a mail.
class TestClient : public ESMTPClient {
public:
    using ESMTPClient::GetLine;
    using ESMTPClient::PutLine;
};

// The opening of a dialogue up to a ready client.
ScriptedServer::Script Opening()
{
    // Any first line is accepted as the greeting command; its exact text is checked through
    // Received.
    return {S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n")};
}

// The end of a dialogue: QUIT answered.
ScriptedServer::Script Quit()
{
    // Reading up to QUIT also takes in whatever comes before it, so an unexpected command shows up
    // in Received instead of stalling the script.
    return {S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")};
}

// Both scripts are taken by value, so the caller's copies stay as they were. Calls nest to build a
// whole session, as in Then(Opening(), Then(steps, Quit())).
ScriptedServer::Script Then(ScriptedServer::Script script, ScriptedServer::Script more)
{
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// The second text line begins with a dot on purpose, so that the sent source shows the dot
// stuffing. The recipient argument may be a list separated by commas.
void FillMail(CInternetMailDoc& doc, const char* to = "bob@example.org")
{
    doc.OnNewDocument();
    doc.SetFrom("alice@example.org", "Alice");
    doc.SetTo(to);
    doc.SetSubject("Hello");
    doc.SetText("Hi Bob,\r\n.a line with a dot\r\nbye\r\n");
}

TEST(ESMTPClientTest, ConnectGreetsWithHeloAndTheLocalAddress)
{
    ScriptedServer server({Then(Opening(), {S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")})});
    ESMTPClient client;
    EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.GetStatus(), eSMTPClientConnected);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
    EXPECT_FALSE(client.IsConnected());
    server.Join();
    // Comparing all the bytes, not parts of them, also proves that nothing else was sent. The
    // address after HELO is that of the client's own end of the connection.
    EXPECT_EQ(server.Received(0), "HELO 127.0.0.1\r\nQUIT\r\n");
}

TEST(ESMTPClientTest, GreetingsAndHeloRepliesDecideTheConnection)
{
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        int result;
        eSMTPClientStatus status;
        // What the server has read by the end of its script. The multi-line row stops after the
        // 250, so the QUIT from the later Disconnect is not expected there.
        std::string received;
    };
    // A refused or unreadable greeting leads straight to QUIT without a HELO. In the multi-line
    // row both lines arrive together: 220-first announces more, 220 second ends the reply, and one
    // HELO must follow, not one for each line.
    const Case cases[] = {
        {"554 greeting: QUIT, then error",
         {S::Send("554 no\r\n"), S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")},
         0,
         eSMTPClientError,
         "QUIT\r\n"},
        {"multi-line greeting in one read",
         {S::Send("220-first\r\n220 second\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n")},
         1,
         eSMTPClientConnected,
         "HELO 127.0.0.1\r\n"},
        {"HELO refused",
         {S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("501 who?\r\n"),
          S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")},
         0,
         eSMTPClientError,
         "HELO 127.0.0.1\r\nQUIT\r\n"},
        {"server closes before the greeting", {S::Close()}, 0, eSMTPClientError, "QUIT\r\n"},
        {"greeting without digits",
         {S::Send("hello\r\n"), S::ReadUntil("QUIT\r\n")},
         0,
         eSMTPClientError,
         "QUIT\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.script});
        ESMTPClient client;
        EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), c.result);
        EXPECT_EQ(client.GetStatus(), c.status);
        // Called after the status check, since it changes the status, and before Join, so that the
        // connection is closed by then.
        client.Disconnect();
        server.Join();
        // A server that closed first may not have taken the QUIT.
        if (c.script.size() > 1) {
            EXPECT_EQ(server.Received(0), c.received);
        }
        // The rows fail for different reasons, so the check asks just that some reason is
        // recorded.
        if (c.result == 0) {
            EXPECT_NE(client.GetFailure(), ESMTPClient::eFailureNone);
        }
    }
}

TEST(ESMTPClientTest, AMultiLineGreetingIsEchoedLineByLine)
{
    ScriptedServer server(
        {{S::Send("220-first\r\n220 second\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n"),
          S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")}});
    test::CollectOStream terminal;
    ESMTPClient client;
    client.SetTerminal(&terminal);
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    // Has to run before the comparison, because QUIT and its 221 are part of the expected echo.
    client.Disconnect();
    EXPECT_EQ(terminal.text,
              "< 220-first\r\n< 220 second\r\n> HELO 127.0.0.1\r\n< 250 ok\r\n> QUIT\r\n< 221 "
              "bye\r\n");
}

TEST(ESMTPClientTest, ConnectFailuresSetErrorWithoutThrowing)
{
    // The server is destroyed when the lambda returns, which leaves a port that was just in use
    // and now has no listener.
    const unsigned short closedPort = [] {
        ScriptedServer s({});
        return s.Port();
    }();
    // The rows fail at different points: a refused connection, a name under .invalid, which is
    // reserved and never resolves, a null server, and a port beyond 65535. Cut to 16 bits, 70000
    // would become 4464 and reach some other port, so it has to be refused as it stands.
    struct Case {
        const char* server;
        int port;
    } const cases[] = {{"127.0.0.1", closedPort},
                       {"no-such-host.invalid", 25},
                       {nullptr, 25},
                       {"127.0.0.1", 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server ? c.server : "(null)");
        ESMTPClient client;
        EXPECT_EQ(client.Connect(c.server, c.port), 0);
        EXPECT_EQ(client.GetStatus(), eSMTPClientError);
        EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureConnect);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(ESMTPClientTest, PutLineEndsEveryLineWithCrLf)
{
    // Text that already ends in CR LF is left alone, and a lone CR or LF stands for an empty line.
    // Otherwise CR LF is appended without touching what is there, so "a\n" goes out as "a\n\r\n"
    // and "a\r" as "a\r\r\n".
    const std::pair<const char*, const char*> cases[] = {
        {"DATA", "DATA\r\n"}, {"", "\r\n"},       {"\r", "\r\n"},     {"\n", "\r\n"},
        {"a\n", "a\n\r\n"},   {"a\r\n", "a\r\n"}, {"a\r", "a\r\r\n"},
    };
    // The expected lines are joined first because the script needs their total length, 23 bytes
    // here. Reading up to a CR LF would stop after the first line.
    std::string expected;
    for (const auto& c : cases) expected += c.second;
    ScriptedServer server({Then(Opening(), {S::ReadCount(expected.size())})});
    TestClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    for (const auto& c : cases) EXPECT_EQ(client.PutLine(c.first), 1);
    server.Join();
    EXPECT_EQ(server.Received(0), "HELO 127.0.0.1\r\n" + expected);
}

TEST(ESMTPClientTest, GetLineReadsTheNumberOfTheLastLine)
{
    // One GetLine call takes a whole reply: it reads on while the number is followed by a hyphen
    // and returns the number and text of the last line, so "250-" followed by "251 x" gives 251. A
    // line without digits gives 0, a bare LF also ends a line, and every CR before the LF is
    // dropped, as "2\r\r\n" shows.
    struct Case {
        std::string reply;
        int code;
        std::string line;
    } const cases[] = {
        {"250 ok\r\n", 250, "250 ok"}, {"250-one\r\n250-two\r\n250 three\r\n", 250, "250 three"},
        {"354 go\n", 354, "354 go"},   {"ok\r\n", 0, "ok"},
        {"25\r\n", 25, "25"},          {"250-\r\n251 x\r\n", 251, "251 x"},
        {"2\r\r\n", 2, "2"},
    };
    // All replies go out in one piece, so each call must leave the bytes after its own reply for
    // the next. A reply lost or read twice would shift the rows that follow.
    std::string all;
    for (const Case& c : cases) all += c.reply;
    ScriptedServer server({Then(Opening(), Then({S::Send(all)}, Quit()))});
    TestClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        platform::CString line;
        EXPECT_EQ(client.GetLine(line), c.code);
        EXPECT_EQ(line, c.line);
    }
}

TEST(ESMTPClientTest, AReplyLineWithoutEndIsRefusedOnceTooLong)
{
    // Four characters of "250 " plus kMaxReplyLineLength more put the line past the limit with no
    // line end. The server then waits for the client, so GetLine has to give up by itself; waiting
    // for the end of the line would block both sides.
    ScriptedServer server(
        {Then(Opening(), {S::Send("250 " + std::string(ESMTPClient::kMaxReplyLineLength, 'x')),
                          S::ReadUntil("QUIT\r\n")})});
    TestClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.GetLine(), 0);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureReply);
}

TEST(ESMTPClientTest, SendsTheEnvelopeInAngleBracketsAndTheDotStuffedSource)
{
    ScriptedServer server(
        {Then(Opening(), {S::ReadUntil("\r\n"), S::Send("250 sender ok\r\n"), S::ReadUntil("\r\n"),
                          S::Send("250 rcpt ok\r\n"), S::ReadUntil("\r\n"), S::Send("354 go\r\n"),
                          S::ReadUntil("\r\n.\r\n"), S::Send("250 queued\r\n"),
                          S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")})});
    CInternetMailDoc doc;
    FillMail(doc);
    test::CollectOStream terminal;
    ESMTPClient client;
    client.SetTerminal(&terminal);
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.Send(&doc), 1);
    EXPECT_EQ(client.GetStatus(), eSMTPClientConnected);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureNone);
    client.Disconnect();
    server.Join();
    const std::string got = server.Received(0);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests the beginning of the session.
    ASSERT_EQ(got.rfind("HELO 127.0.0.1\r\nMAIL FROM:<alice@example.org>\r\n"
                        "RCPT TO:<bob@example.org>\r\nDATA\r\n",
                        0),
              0u)
        << got;
    // A line holding a single dot ends an SMTP message, so a leading dot in the text is doubled:
    // ".a line" goes out as "..a line" and the receiver takes the extra dot off again.
    EXPECT_NE(got.find("\r\n..a line with a dot\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Subject: Hello\r\n"), std::string::npos);
    // The end mark is followed directly by QUIT, so no stray bytes come after the message.
    EXPECT_TRUE(got.ends_with("\r\n.\r\nQUIT\r\n")) << got;
    // The echo shows every command and every reply, the source is not part of it.
    EXPECT_NE(terminal.text.find("> MAIL FROM:<alice@example.org>\r\n< 250 sender ok\r\n"),
              std::string::npos);
    EXPECT_NE(terminal.text.find("> DATA\r\n< 354 go\r\n> .\r\n< 250 queued\r\n> QUIT\r\n"),
              std::string::npos)
        << terminal.text;
}

TEST(ESMTPClientTest, TwoMailsOnOneConnection)
{
    ScriptedServer::Script script = Opening();
    // Each round adds one envelope and one message but no second HELO, because the connection is
    // greeted once and then reused.
    for (int i = 0; i < 2; ++i) {
        script = Then(script, {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"),
                               S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("354 go\r\n"),
                               S::ReadUntil("\r\n.\r\n"), S::Send("250 ok\r\n")});
    }
    // QUIT is read but not answered; the script ends there, and Disconnect has to cope with the
    // missing 221.
    ScriptedServer server({Then(script, {S::ReadUntil("QUIT\r\n")})});
    CInternetMailDoc doc;
    FillMail(doc);
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.Send(&doc), 1);
    EXPECT_EQ(client.Send(&doc), 1);
    client.Disconnect();
}

TEST(ESMTPClientTest, TheSecondOfThreeRecipientsRefusedStopsTheMail)
{
    // The replies go to MAIL FROM, then to the first recipient, then to the second, which gets the
    // 550. The next thing the script expects is QUIT, not another RCPT TO or DATA.
    ScriptedServer server(
        {Then(Opening(), {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"),
                          S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("550 unknown\r\n"),
                          S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")})});
    CInternetMailDoc doc;
    FillMail(doc, "one@example.org, two@example.org, three@example.org");
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.Send(&doc), 0);
    EXPECT_EQ(client.GetRefusedDest(), "two@example.org");
    // The status stays at the step that failed and does not become an error, as the connection is
    // still good; that is why the later Disconnect can still say QUIT.
    EXPECT_EQ(client.GetStatus(), eSMTPClientRecipients);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureReply);
    // The text joins the command, without its address, and the server's reply line.
    EXPECT_EQ(client.GetFailureText(), "RCPT TO: 550 unknown");
    EXPECT_TRUE(client.IsConnected());
    client.Disconnect();
    server.Join();
    const std::string got = server.Received(0);
    EXPECT_EQ(got.find("three@"), std::string::npos) << got;
    // With the second recipient as the last command before QUIT, DATA was never sent, so the first
    // recipient, though accepted, gets no mail either.
    EXPECT_TRUE(got.ends_with("RCPT TO:<two@example.org>\r\nQUIT\r\n")) << got;
}

TEST(ESMTPClientTest, RefusalsLeaveTheStatusAtTheirStep)
{
    struct Case {
        const char* name;
        ScriptedServer::Script steps;
        eSMTPClientStatus status;
    };
    // A refused MAIL FROM leaves the status at the sender step. A refused DATA, a message refused
    // after its final dot and a connection closed after ten bytes of the source all leave it at
    // the data step.
    const Case cases[] = {
        {"sender refused", {S::ReadUntil("\r\n"), S::Send("553 no\r\n")}, eSMTPClientSender},
        {"DATA refused",
         {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n"),
          S::ReadUntil("\r\n"), S::Send("451 later\r\n")},
         eSMTPClientData},
        {"message refused",
         {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n"),
          S::ReadUntil("\r\n"), S::Send("354 go\r\n"), S::ReadUntil("\r\n.\r\n"),
          S::Send("554 spam\r\n")},
         eSMTPClientData},
        {"server closes mid-DATA",
         {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n"),
          S::ReadUntil("\r\n"), S::Send("354 go\r\n"), S::ReadCount(10), S::Close()},
         eSMTPClientData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({Then(Opening(), Then(c.steps, Quit()))});
        CInternetMailDoc doc;
        FillMail(doc);
        ESMTPClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
        EXPECT_EQ(client.Send(&doc), 0);
        EXPECT_EQ(client.GetStatus(), c.status);
        // A refused address is recorded for RCPT TO; no row here refuses one, so it must stay
        // empty even where the sender was refused.
        EXPECT_TRUE(client.GetRefusedDest().IsEmpty());
        client.Disconnect();
        // Disconnect clears the status of the failed step, also when the server has already closed
        // the connection.
        EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
    }
}

TEST(ESMTPClientTest, AMailWithoutSenderOrRecipientSendsNothing)
{
    ScriptedServer server({Then(Opening(), Quit())});
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    CInternetMailDoc noFrom;
    noFrom.OnNewDocument();
    noFrom.SetTo("bob@example.org");
    EXPECT_EQ(client.Send(&noFrom), 0);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureNoAddress);
    // The status moves to the sender step although no MAIL FROM goes out; the byte comparison at
    // the end shows nothing between HELO and QUIT.
    EXPECT_EQ(client.GetStatus(), eSMTPClientSender);
    // A null mail is answered with 0, and the connection stays usable for the QUIT that follows.
    EXPECT_EQ(client.Send(nullptr), 0);
    client.Disconnect();
    server.Join();
    EXPECT_EQ(server.Received(0), "HELO 127.0.0.1\r\nQUIT\r\n");
}

TEST(ESMTPClientTest, SendingWithoutAConnectionFailsAsNotConnected)
{
    CInternetMailDoc doc;
    FillMail(doc);
    ESMTPClient client;
    EXPECT_EQ(client.Send(&doc), 0);
    // A client that never connected reports the same failure as one whose connection dropped; the
    // text tells the two apart.
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureConnectionLost);
    EXPECT_EQ(client.GetFailureText(), "not connected");
    // With nothing to close, Disconnect still succeeds and sets the failed client back to
    // Disconnected.
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
}

TEST(ESMTPClientTest, LineBreaksInAddressesNamesOrFieldsRefuseTheMail)
{
    // A lone CR or LF counts as much as the pair. Put between the angle brackets of MAIL FROM, the
    // first sender would become two commands, the second naming a further recipient; in a name,
    // subject or own field, a break would start a header line of its own.
    struct Case {
        const char* name;
        void (*fill)(CInternetMailDoc&);
    } const cases[] = {
        {"sender address",
         [](CInternetMailDoc& d) { d.SetFrom("a@x.org>\r\nRCPT TO:<evil@x.org", ""); }},
        {"recipient address", [](CInternetMailDoc& d) { d.SetTo("b@x.org\r\nDATA"); }},
        {"recipient added with a name",
         [](CInternetMailDoc& d) { d.AddTo("c@x.org", "C\nBcc: evil@x.org"); }},
        {"sender name", [](CInternetMailDoc& d) { d.SetFrom("a@x.org", "A\rB"); }},
        {"subject", [](CInternetMailDoc& d) { d.SetSubject("Hi\r\nBcc: evil@x.org"); }},
        {"own field", [](CInternetMailDoc& d) { d.SetHeaderFieldValue("X-Note", "a\nb"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({Then(Opening(), Quit())});
        CInternetMailDoc doc;
        // The mail is complete before the row spoils one part of it, so the refusal can come from
        // that part alone.
        FillMail(doc);
        c.fill(doc);
        ESMTPClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
        EXPECT_EQ(client.Send(&doc), 0);
        EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureUnsafeMail);
        EXPECT_EQ(client.GetStatus(), eSMTPClientSender);
        client.Disconnect();
        server.Join();
        // The whole mail is checked before its first command, so even a bad subject, which belongs
        // to the source, stops the MAIL FROM.
        EXPECT_EQ(server.Received(0), "HELO 127.0.0.1\r\nQUIT\r\n");
    }
}

// A terminal that, on a chosen line of the echo, lets another thread cancel the client and
// goes on only once that Cancel has returned: a cancel at a known step, from another thread.
class CancelAtEcho : public EInetOStream {
public:
    // Keeps a reference to the client, which must therefore exist for as long as this terminal is
    // written to.
    CancelAtEcho(ESMTPClient& client, std::string trigger)
        : m_client(client), m_trigger(std::move(trigger))
    {
    }
    // Limits the cancel to the first matching line, and lets the test confirm that the awaited
    // step was reached at all.
    bool fired = false;

protected:
    // The trigger is compared with the start of a single write, so an echo line and its "< " or ">
    // " mark have to arrive in one call. The client's own thread is blocked in the join meanwhile;
    // a Cancel that waited for that thread would deadlock here.
    bool Write(const unsigned char* data, unsigned int size) override
    {
        // The data comes with a length and need not end in a zero byte, so the string is built
        // from both.
        const std::string text(reinterpret_cast<const char*>(data), size);
        if (!fired && text.starts_with(m_trigger)) {
            fired = true;
            std::thread([this] { m_client.Cancel(); }).join();
        }
        return true;
    }

private:
    ESMTPClient& m_client;
    std::string m_trigger;
};

TEST(ESMTPClientTest, ACancelFromAnotherThreadStopsEveryStep)
{
    // For "> RCPT" the last bytes received are those of MAIL FROM, as the echoed command is held
    // back. The "> ." row still ends with DATA, so none of the source has reached the server at
    // that echo.
    struct Case {
        const char* trigger;   // the echo line at which the cancel comes
        bool connects;         // Connect still returns 1 (the cancel came after it)
        std::string sentLast;  // the last bytes the server received
    } const cases[] = {
        {"< 220", false, ""},
        // A command echoed when the cancel comes is not sent any more.
        {"> HELO", false, ""},
        {"< 250 hello", false, "HELO 127.0.0.1\r\n"},
        {"> MAIL", true, "HELO 127.0.0.1\r\n"},
        {"< 250 sender", true, "MAIL FROM:<alice@example.org>\r\n"},
        {"> RCPT", true, "MAIL FROM:<alice@example.org>\r\n"},
        {"> DATA", true, "RCPT TO:<bob@example.org>\r\n"},
        {"< 354", true, "DATA\r\n"},
        {"> .", true, "DATA\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        // The three 250 replies carry different words, so that a trigger such as "< 250 sender"
        // picks out one step.
        ScriptedServer server(
            {{S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("250 hello\r\n"),
              S::ReadUntil("\r\n"), S::Send("250 sender\r\n"), S::ReadUntil("\r\n"),
              S::Send("250 rcpt\r\n"), S::ReadUntil("\r\n"), S::Send("354 go\r\n"),
              S::ReadUntil("\r\n.\r\n"), S::Send("250 queued\r\n"), S::Drain()}});
        CInternetMailDoc doc;
        FillMail(doc);
        ESMTPClient client;
        CancelAtEcho terminal(client, c.trigger);
        client.SetTerminal(&terminal);
        const int connected = client.Connect("127.0.0.1", server.Port());
        EXPECT_EQ(connected, c.connects ? 1 : 0);
        if (connected) {
            EXPECT_EQ(client.Send(&doc), 0);
        }
        EXPECT_TRUE(terminal.fired);
        EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureCancelled);
        client.Disconnect();
        // Disconnect closes the connection but does not replace the cancelled status with
        // Disconnected.
        EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
        server.Join();
        const std::string got = server.Received(0);
        EXPECT_EQ(got.find("QUIT"), std::string::npos) << got;
        // Without the final dot the server cannot take a broken-off message for a complete one.
        EXPECT_EQ(got.find("\r\n.\r\n"), std::string::npos) << got;
        if (!c.sentLast.empty()) {
            EXPECT_TRUE(got.ends_with(c.sentLast)) << got;
        }
        // Once cancelled, a client stays so.
        EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
        EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
    }
}

TEST(ESMTPClientTest, ACancelEndsAWaitForASilentServer)
{
    // Covers both waits inside Connect: with false the server stays silent from the start, with
    // true it sends its 220 and then leaves the HELO unanswered.
    for (const bool greeting : {false, true}) {
        SCOPED_TRACE(greeting ? "waiting for the HELO reply" : "waiting for the greeting");
        ScriptedServer::Script script;
        if (greeting) script = {S::Send("220 ready\r\n")};
        script.push_back(S::Hold());
        ScriptedServer server({script});
        ESMTPClient client;
        auto connect = std::async(std::launch::async,
                                  [&] { return client.Connect("127.0.0.1", server.Port()); });
        // Bounded: the status shows when the client waits for the server.
        for (int i = 0; i < 2000 && client.GetStatus() != eSMTPClientGreeting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        client.Cancel();
        // The server is still held here, so Connect can end in time through the cancel alone. The
        // Release comes later for that reason.
        ASSERT_EQ(connect.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(connect.get(), 0);
        EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
        EXPECT_FALSE(client.IsConnected());
        server.Release();
        server.Join();
        EXPECT_EQ(server.Received(0).find("QUIT"), std::string::npos);
    }
}

TEST(ESMTPClientTest, ACancelDuringALargeSourceStopsItsWriting)
{
    test::ScratchDir dir;
    const std::string path = dir.File("big.bin");
    // At 8 MiB, and about 11 MiB once in Base64, the source is large enough for the send to be
    // still writing when the cancel comes.
    test::ScratchDir::Write(path, std::string(8 << 20, '\x5a'));
    ScriptedServer server(
        {Then(Opening(),
              {S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"),
               S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("354 go\r\n"), S::Drain()})});
    CInternetMailDoc doc;
    FillMail(doc);
    // Success is 0 here, unlike the 1 that Connect and Send return.
    ASSERT_EQ(doc.AddFile(path.c_str()), 0);
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    auto send = std::async(std::launch::async, [&] { return client.Send(&doc); });
    // Cancelled once the server has a first megabyte of the source (bounded wait).
    for (int i = 0; i < 4000 && server.Received(0).size() < (1u << 20); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    client.Cancel();
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(send.get(), 0);
    client.Disconnect();
    EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
    server.Join();
    const std::string got = server.Received(0);
    EXPECT_LT(got.size(), (8u << 20));  // the Base64 source would be a third larger
    EXPECT_EQ(got.find("QUIT"), std::string::npos);
    // The writing breaks off without the end mark, so the part already sent does not count as a
    // message.
    EXPECT_EQ(got.find("\r\n.\r\n"), std::string::npos);
}

TEST(ESMTPClientTest, CredentialsWithoutEncryptionAreRefusedBeforeConnecting)
{
    ScriptedServer server({{S::Send("220 ready\r\n"), S::Drain()}});
    ESMTPClient client;
    // No SetSecurity call is made, so the connection would be plain and the password readable on
    // the way; Connect has to refuse before it logs in.
    client.SetCredentials("alice", "secret");
    EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    EXPECT_EQ(client.GetStatus(), eSMTPClientError);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureCredentialsNeedTls);
    server.Release();
}

TEST(ESMTPClientTest, StartTlsNotOfferedIsRefusedWithoutAuth)
{
    // The first reply offers AUTH but not STARTTLS; the second rejects EHLO itself, which makes
    // the client fall back to HELO. Either way no encryption can be had, and the offered AUTH must
    // not tempt the client to send the password in the clear.
    for (const char* ehloReply :
         {"250-hi\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n", "502 what?\r\n"}) {
        SCOPED_TRACE(ehloReply);
        const bool helo = std::string(ehloReply).starts_with("502");
        ScriptedServer::Script script = {S::Send("220 ready\r\n"), S::ReadUntil("\r\n"),
                                         S::Send(ehloReply)};
        // The fallback HELO is one more command, so the script needs another read and reply before
        // the QUIT.
        if (helo) script = Then(script, {S::ReadUntil("\r\n"), S::Send("250 ok\r\n")});
        script = Then(script, {S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")});
        ScriptedServer server({script});
        test::CollectOStream terminal;
        ESMTPClient client;
        client.SetTerminal(&terminal);
        client.SetSecurity(ESMTPClient::eSecurityStartTls);
        client.SetCredentials("alice", "secret");
        EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
        EXPECT_EQ(client.GetStatus(), eSMTPClientError);
        EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureTlsNotOffered);
        // Connect says QUIT itself when it fails, so the script ends without a call to Disconnect.
        server.Join();
        // With STARTTLS asked for, the address is sent in square brackets, also in the HELO
        // fallback; the plain connections in the other tests send it without them. An exact match
        // also shows that no AUTH command was sent.
        const std::string expected =
            std::string("EHLO [127.0.0.1]\r\n") + (helo ? "HELO [127.0.0.1]\r\n" : "") + "QUIT\r\n";
        EXPECT_EQ(server.Received(0), expected);
        EXPECT_EQ(terminal.text.find("secret"), std::string::npos);
    }
}

TEST(ESMTPClientTest, DataAfterTheStartTlsReplyIsRefused)
{
    // The 250 arrives in one piece with the 220, before any encryption. Left in the read buffer,
    // it would later pass for a reply from the encrypted session.
    ScriptedServer server(
        {{S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("250-hi\r\n250 STARTTLS\r\n"),
          S::ReadUntil("STARTTLS\r\n"), S::Send("220 go ahead\r\n250 injected\r\n"), S::Drain()}});
    ESMTPClient client;
    client.SetSecurity(ESMTPClient::eSecurityStartTls);
    EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureTls);
    server.Join();
    // Nothing follows STARTTLS, neither the start of a handshake nor a QUIT: the connection is
    // dropped at once.
    EXPECT_EQ(server.Received(0), "EHLO [127.0.0.1]\r\nSTARTTLS\r\n");
}

}  // namespace
}  // namespace norvik
