// The blocking socket and its archive device against a scripted loopback server: a cancel
// from another thread ends only the call in progress, line limits and leftovers of the
// archive over a socket, an aborted archive sends nothing.
#include <norvikinet/platform/CSocket.h>

#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/CSocketFile.h>

#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>

namespace norvik::platform {
namespace {

using test::ScriptedServer;
using S = ScriptedServer;

TEST(CSocketTest, ACancelFromAnotherThreadEndsOnlyTheWaitingReceive)
{
    ScriptedServer server({{S::Hold(), S::Send("after\r\n"), S::Drain()}});
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    char buffer[64];
    auto waiting = std::async(std::launch::async, [&] { return socket.Receive(buffer, 64); });
    socket.CancelBlockingCall();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    EXPECT_EQ(socket.GetLastError(), ECANCELED);
    EXPECT_FALSE(socket.GetLastErrorText().IsEmpty());
    // The socket goes on: the next call waits again and gets the server's bytes.
    server.Release();
    std::string got;
    while (got.find('\n') == std::string::npos) {
        const int n = socket.Receive(buffer, 64);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "after\r\n");
}

TEST(CSocketTest, CancellingWhileTheOwnerClosesIsSafe)
{
    for (int round = 0; round < 20; ++round) {
        ScriptedServer server({{S::Drain()}});
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        std::atomic<bool> stop{false};
        std::thread canceller([&] {
            while (!stop.load()) socket.CancelBlockingCall();
        });
        socket.Close();
        stop = true;
        canceller.join();
        EXPECT_FALSE(socket.IsOpen());
        char c = 0;
        EXPECT_EQ(socket.Receive(&c, 1), -1);
        EXPECT_EQ(socket.GetLastError(), EBADF);
    }
}

TEST(CSocketTest, GetSockNameGivesTheDottedLocalAddress)
{
    ScriptedServer server({{S::Drain()}});
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("localhost", server.Port()));
    CString address;
    unsigned int port = 0;
    ASSERT_TRUE(socket.GetSockName(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_NE(port, 0u);
}

TEST(CSocketTest, ConnectFailuresReportTheSystemsError)
{
    const unsigned short closed = [] {
        ScriptedServer s({});
        return s.Port();
    }();
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("127.0.0.1", closed));
    EXPECT_EQ(socket.GetLastError(), ECONNREFUSED);
    CSocket unopened;
    EXPECT_FALSE(unopened.Connect("127.0.0.1", closed));
    EXPECT_EQ(unopened.GetLastError(), EBADF);
}

TEST(CSocketTest, AnArchiveOverTheSocketReadsLinesWithinALimit)
{
    const std::string longLine(100, 'x');
    ScriptedServer server({{S::Send("one\r\ntwo\r\n" + longLine + "\r\nrest"), S::Drain()}});
    CSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    CSocketFile file(&socket);
    CArchive in(&file, CArchive::load);
    CString line;
    ASSERT_TRUE(in.ReadString(line, 99));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(in.IsBufferEmpty());  // what came with the line waits for the next read
    ASSERT_TRUE(in.ReadString(line, 3));
    EXPECT_EQ(line, "two");
    try {
        in.ReadString(line, 99);
        ADD_FAILURE() << "a line beyond the limit was read";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetOsError(), EMSGSIZE);
    }
}

TEST(CSocketTest, AnAbortedArchiveSendsWhatItHoldsNever)
{
    ScriptedServer server({{S::Drain()}});
    {
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        CSocketFile file(&socket);
        CArchive out(&file, CArchive::store);
        out.WriteString("sent\r\n");
        out.Flush();
        out.WriteString("dropped\r\n");
        out.Abort();
        EXPECT_THROW(out.WriteString("x"), std::logic_error);
    }
    server.Join();
    EXPECT_EQ(server.Received(0), "sent\r\n");
}

}  // namespace
}  // namespace norvik::platform
