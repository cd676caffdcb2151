// Socket streams over socket pairs and loopback servers that the tests script byte by byte.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetSocketIOStream.h>
#include <norvikinet/streams/EInetSocketIStream.h>
#include <norvikinet/streams/EInetSocketOStream.h>
#include <norvikinet/url/EInetURL.h>

#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace norvik {
namespace {

using test::ScriptedServer;
using Clock = std::chrono::steady_clock;

// The platform layer's own text for an error number. Exception messages are compared with it, so
// the tests hold on a system that words its errors differently.
Chaine SystemText(int err)
{
    Chaine text;
    platform::SystemErrorText(static_cast<unsigned long>(err), text);
    return text;
}

// Two connected local sockets, closed at the end of the test.
struct Pair {
    platform::SocketHandle a = platform::kNoSocket;
    platform::SocketHandle b = platform::kNoSocket;
    Pair()
    {
        // gtest's ASSERT macros do not compile in a constructor, so a failed pair is reported by a
        // throw, which ends the test before either handle is used.
        if (platform::CreateSocketPair(a, b) != 0) throw std::runtime_error("socketpair");
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    ~Pair()
    {
        CloseA();
        CloseB();
    }
    void CloseA()
    {
        // The member becomes kNoSocket before the descriptor is closed, so a second call, or the
        // destructor after a test closed this end early, does nothing. Closing the same number
        // twice could hit a descriptor opened in between.
        if (a != platform::kNoSocket) platform::CloseSocket(std::exchange(a, platform::kNoSocket));
    }
    void CloseB()
    {
        if (b != platform::kNoSocket) platform::CloseSocket(std::exchange(b, platform::kNoSocket));
    }
    unsigned int A() const { return static_cast<unsigned int>(a); }
    void SendRaw(const std::string& bytes) const
    {
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of SIGPIPE. A short
        // send fails the test too, but ASSERT leaves only this helper and the calling test goes
        // on.
        ASSERT_EQ(::send(b, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
};

// What a stream delivers until its peer closes.
std::string ReadAll(EInetIStream& in)
{
    std::string all;
    // Extract empties the content in each round, so no byte is appended twice. The bound ends the
    // loop if Receive kept reporting data; an exception, such as a time-out, passes to the caller.
    for (int i = 0; i < 1000000 && in.Receive(); ++i) all += in.Extract(EInetIStream::kAll).view();
    return all;
}

// The exposed protected members of the connecting stream.
struct OpenIOStream : EInetSocketIOStream {
    using EInetSocketIOStream::EInetSocketIOStream;
    using EInetSocketIOStream::GetSockAddr;
};

TEST(EInetSocketStreamsTest, BytesPassBothWaysInReadsOfAtMostOneKilobyte)
{
    Pair p;
    EInetSocketIStream in(p.A(), 5, 0);
    EInetSocketOStream out(p.A(), EInetEncodedBuffer::eISO8859_1);
    EXPECT_EQ(in.Socket(), p.A());
    EXPECT_EQ(out.Socket(), p.A());
    out.Send("GET / HTTP/1.0\r\n");
    // The buffer is much larger than the 16 bytes expected, so anything the stream added to the
    // text would show in the count.
    std::string got(4096, '\0');
    ASSERT_EQ(::recv(p.b, got.data(), got.size(), 0), 16);
    EXPECT_EQ(got.substr(0, 16), "GET / HTTP/1.0\r\n");

    // Of the 3000 bytes queued, the first receive takes 1024 and leaves 1976 in the socket. A
    // Receive that looped until the socket was empty would fail here.
    p.SendRaw(std::string(3000, 'x'));
    ASSERT_TRUE(in.Receive());
    EXPECT_EQ(in.ContentLength(), 1024u) << "a receive asks the socket for 1024 bytes";
}

TEST(EInetSocketStreamsTest, AWriteSendsEveryByteOfALargeText)
{
    // Far more than a socket buffer holds: the sends are short and must be continued.
    std::string big(8 << 20, '\0');
    // The product repeats every 256 bytes and the shift adds one every 512: byte 0 is 0, byte 512
    // is 1. Neighbouring blocks differ, so one sent twice or out of order cannot go unnoticed.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
    Pair p;
    std::string received;
    // The other end must be read while the stream writes. On a single thread the write would fill
    // the socket's buffer and wait for room that nobody makes.
    std::thread reader([&] {
        EInetSocketIStream in(static_cast<unsigned int>(p.b), 10, 0);
        received = ReadAll(in);
    });
    {
        EInetSocketOStream out(p.A());
        out.Send(Chaine(big));
    }
    ::shutdown(p.a, SHUT_WR);
    // The shutdown of the write side gives the reader its end of input; without it ReadAll would
    // wait for its ten-second limit. The join must come before `received` is looked at, because
    // the reader thread fills it.
    reader.join();
    ASSERT_EQ(received.size(), big.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of 8 MiB.
    EXPECT_TRUE(received == big);
}

TEST(EInetSocketStreamsTest, ReceiveTimeOutThrowsTimeoutAndTheStreamStaysUsable)
{
    Pair p;
    // Zero seconds and 200000 microseconds make a limit of 200 ms, the least time checked below.
    // The two parts are added, so zero seconds alone does not mean "no limit".
    EInetSocketIStream in(p.A(), 0, 200000);
    const auto start = Clock::now();
    try {
        in.Receive();
        FAIL() << "no time-out";
    } catch (const EInetStreamException& e) {
        EXPECT_EQ(e.Id(), msg::kTimeout);
        EXPECT_EQ(e.Message(), LoadString(msg::kTimeout));
    }
    // Only the lower bound is checked, since a busy machine may wake the thread much later. The
    // clock is steady, so a change of the system time cannot disturb the difference.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(in.ContentLength(), 0u);
    p.SendRaw("late");
    ASSERT_TRUE(in.Receive());
    EXPECT_EQ(in.Extract(EInetIStream::kAll), "late");
}

TEST(EInetSocketStreamsTest, TimevalConstructorKeepsBothParts)
{
    timeval tv{3, 250};
    // Only the getters are called, so 7 need not be an open socket.
    EInetSocketIStream in(7u, tv);
    EXPECT_EQ(in.TimeoutSeconds(), 3u);
    EXPECT_EQ(in.TimeoutMicroseconds(), 250u);
}

TEST(EInetSocketStreamsTest, PeerCloseEndsTheInputWithAndWithoutTimeOut)
{
    // Both parts zero means no limit at all; the other cases give a limit in seconds only and in
    // microseconds only. The end of input must be seen alike in all three.
    const struct {
        unsigned int seconds, microseconds;
    } cases[] = {{0, 0}, {5, 0}, {0, 500000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + "s " + std::to_string(c.microseconds) + "us");
        Pair p;
        EInetSocketIStream in(p.A(), c.seconds, c.microseconds);
        p.SendRaw("last words");
        p.CloseB();
        EXPECT_EQ(ReadAll(in), "last words");
        EXPECT_FALSE(in.Receive()) << "and again";
    }
}

TEST(EInetSocketStreamsTest, WaitForDataLooksWithoutWaitingAndWaitsWithALimit)
{
    Pair p;
    EInetSocketIStream in(p.A(), 0, 0);
    auto start = Clock::now();
    EXPECT_FALSE(in.WaitForData(0));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    start = Clock::now();
    EXPECT_FALSE(in.WaitForData(1));
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    p.SendRaw("x");
    EXPECT_TRUE(in.WaitForData(0));
    // This returns only because "x" is still waiting; with an empty socket it would hang the test.
    // The waits before it must therefore not have used up the byte.
    EXPECT_TRUE(in.WaitForData(EInetSocketIStream::kWaitForever));
    ASSERT_TRUE(in.Receive());
    EXPECT_FALSE(in.WaitForData(0));
    p.CloseB();
    EXPECT_TRUE(in.WaitForData(0)) << "the peer's close is readable";
}

// What the wait finds is received at once and kept: the reads that follow give it first,
// then what came after it, in order, in reads of at most a kilobyte; nothing is lost.
TEST(EInetSocketStreamsTest, WhatTheWaitFindsComesFirstAndNothingIsLost)
{
    const struct {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"a few bytes, then more", "abc", "def"},
        {"more than one read", std::string(3000, 'x'), "yz"},
        {"nothing after", "only", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        EInetSocketIStream in(p.A(), 5, 0);
        p.SendRaw(c.before);
        ASSERT_TRUE(in.WaitForData(5));
        ASSERT_TRUE(in.WaitForData(0)) << "still there";
        // These bytes reach the socket after the wait has already taken some into the stream, so
        // the reads must join two sources in the right order.
        if (!c.after.empty()) p.SendRaw(c.after);
        p.CloseB();
        std::string got;
        // Nothing is extracted in this loop, so the content grows and `got` is replaced by the
        // whole of it each time. With 3000 + 2 bytes and at most 1024 a read, at least three
        // rounds are needed.
        for (int i = 0; i < 100 && in.Receive(); ++i) {
            EXPECT_LE(in.ContentLength(), got.size() + EInetSocketIStream::kBufferSize);
            got.assign(in.Content(), in.ContentLength());
        }
        EXPECT_EQ(got, c.before + c.after);
        EXPECT_FALSE(in.Receive());
    }
}

// Bytes kept by a wait do not escape a cancel: it fails the next call, wait or read, as it
// would have failed the receive, and the bytes come with the call after it.
TEST(EInetSocketStreamsTest, ACancelFailsTheCallAfterAWaitThatFoundBytes)
{
    for (const bool waitAgain : {false, true}) {
        SCOPED_TRACE(waitAgain ? "a second wait" : "the read");
        Pair p;
        EInetSocketIStream in(p.A(), 5, 0);
        p.SendRaw("kept");
        ASSERT_TRUE(in.WaitForData(5));
        // The cancel is made while no call is waiting, so it has to be remembered until the next
        // one. That call has bytes at hand and could succeed, but must fail all the same.
        ASSERT_EQ(platform::CancelBlockingCall(p.a), 0);
        try {
            if (waitAgain)
                in.WaitForData(5);
            else
                in.Receive();
            // ADD_FAILURE does not return, so the other variant is still tried; FAIL would leave
            // the whole test.
            ADD_FAILURE() << "not cancelled";
        } catch (const EInetWinErrStreamException& e) {
            EXPECT_EQ(e.Message(), SystemText(ECANCELED));
        }
        ASSERT_TRUE(in.Receive());
        EXPECT_EQ(in.Extract(EInetIStream::kAll), "kept");
    }
}

// The peer's end or a reset met by the wait is readable: the wait says so at once and the
// read after it reports it, as a read of the socket would.
TEST(EInetSocketStreamsTest, AnEndOrAResetTheWaitMeetsIsReportedByTheRead)
{
    {
        SCOPED_TRACE("the peer's close");
        Pair p;
        EInetSocketIStream in(p.A(), 5, 0);
        p.CloseB();
        EXPECT_TRUE(in.WaitForData(5));
        EXPECT_FALSE(in.Receive());
        EXPECT_TRUE(in.WaitForData(0));
        EXPECT_FALSE(in.Receive()) << "and again";
    }
    {
        SCOPED_TRACE("a reset");
        // The reset is produced on a real TCP connection over loopback. Port 0 lets the system
        // choose a free port, which LocalPort then supplies for the address to connect to.
        platform::SocketHandle listener = platform::kNoSocket, client = platform::kNoSocket,
                               server = platform::kNoSocket;
        ASSERT_EQ(platform::ListenTcp(0, false, 4, listener), 0);
        ASSERT_EQ(platform::CreateTcpSocket(client), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(platform::LocalPort(listener));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connecting before accepting works on one thread, because the system completes the
        // connection in the listener's queue and AcceptSocket only takes it from there.
        ASSERT_EQ(platform::ConnectSocket(client, to, std::chrono::seconds(5)), 0);
        ASSERT_EQ(platform::AcceptSocket(listener, std::chrono::seconds(5), server), 0);
        // Closing with a zero linger resets the connection.
        const linger abortive{1, 0};
        ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
        platform::CloseSocket(client);
        EInetSocketIStream in(static_cast<unsigned int>(server), 5, 0);
        EXPECT_TRUE(in.WaitForData(5));
        try {
            in.Receive();
            ADD_FAILURE() << "no failure";
        } catch (const EInetWinErrStreamException& e) {
            EXPECT_EQ(e.Message(), SystemText(ECONNRESET));
        }
        platform::CloseSocket(server);
        platform::CloseSocket(listener);
    }
}

// A peer that sends a byte at a time, with pauses: each wait finds nothing at first and
// waits, and every byte is read.
TEST(EInetSocketStreamsTest, APeerThatSendsSlowlyIsReadToTheEnd)
{
    Pair p;
    const std::string request = "GET /slow HTTP/1.0\r\nHost: a\r\n\r\n";
    // The sender needs a thread of its own so that its pauses overlap the waits. The request has
    // 31 bytes, so the exchange lasts at least 310 ms.
    std::thread sender([&] {
        for (const char c : request) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            p.SendRaw(std::string(1, c));
        }
    });
    EInetSocketIStream in(p.A(), 5, 0);
    std::string got;
    // A successful receive brings at least one byte, so 31 rounds are enough; bytes that arrive
    // together only make it fewer.
    for (std::size_t i = 0; i < request.size() && got.size() < request.size(); ++i) {
        ASSERT_TRUE(in.WaitForData(5));
        ASSERT_TRUE(in.Receive());
        got += in.Extract(EInetIStream::kAll).view();
    }
    sender.join();
    EXPECT_EQ(got, request);
}

TEST(EInetSocketStreamsTest, WaitForEndWriteSeesAFullSocket)
{
    Pair p;
    EInetSocketOStream out(p.A());
    EXPECT_TRUE(out.WaitForEndWrite(0));
    const std::string block(65536, 'f');
    // The socket is filled directly, past the stream, with blocks of 64 KiB. MSG_DONTWAIT makes
    // the send fail once there is no room, where a blocking one would wait for ever as nobody
    // reads the other end.
    for (int i = 0; i < 10000; ++i) {
        if (::send(p.a, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) break;
    }
    EXPECT_FALSE(out.WaitForEndWrite(0));
    out.SetClosed();  // the destructor would wait for room
    EXPECT_EQ(out.Socket(), EInetSocketOStream::kNoSocket);
}

TEST(EInetSocketStreamsTest, WritingToAPeerThatHasGoneThrowsAndNeverRaisesSigpipe)
{
    // With SIGPIPE at its default, a signal would end the test program.
    auto* previous = std::signal(SIGPIPE, SIG_DFL);
    Pair p;
    p.CloseB();
    EInetSocketOStream out(p.A());
    try {
        out.Send("hello");
        FAIL() << "no failure";
    } catch (const EInetWinErrStreamException& e) {
        EXPECT_EQ(e.Message(), SystemText(EPIPE));
    }
    EXPECT_TRUE(out.IsFailed());
    // The first failure is reported once by an exception and then remembered: later text is
    // discarded silently, so callers have to look at IsFailed to learn of the loss.
    EXPECT_NO_THROW(out.Send("dropped")) << "a failed stream drops what follows";
    // The disposition belongs to the whole process, so the tests that follow need the previous one
    // back.
    std::signal(SIGPIPE, previous);
}

TEST(EInetSocketStreamsTest, ASocketClosedUnderTheStreamGivesExceptions)
{
    Pair p;
    // The number is copied because CloseA sets the member to kNoSocket. The streams keep the old
    // number too, which no longer names an open descriptor.
    const unsigned int fd = p.A();
    EInetSocketIStream in(fd, 0, 0);  // without a time-out: must not wait for ever
    EInetSocketOStream out(fd);
    p.CloseA();
    EXPECT_THROW(in.Receive(), EInetWinErrStreamException);
    EXPECT_THROW(in.WaitForData(0), EInetWinErrStreamException);
    EXPECT_THROW(out.WaitForEndWrite(0), EInetWinErrStreamException);
    // Send still throws after the failed wait above. A stream marked as failed would have dropped
    // the text without an exception, so WaitForEndWrite does not set that mark.
    EXPECT_THROW(out.Send("x"), EInetWinErrStreamException);

    EInetSocketIStream none(EInetSocketIStream::kNoSocket, 0, 0);
    EXPECT_THROW(none.Receive(), EInetWinErrStreamException);
    EInetSocketOStream closed(EInetSocketOStream::kNoSocket);
    EXPECT_THROW(closed.Send("x"), EInetWinErrStreamException);
}

TEST(EInetSocketStreamsTest, CancelFailsTheWaitingReadAndTheSocketStaysUsable)
{
    Pair p;
    EInetSocketIStream in(p.A(), 0, 0);  // waits without limit
    // It does not matter which thread comes first: a cancel made before the read starts is kept
    // for it, and one made later wakes it.
    std::thread canceller([&] { EXPECT_EQ(platform::CancelBlockingCall(p.a), 0); });
    try {
        in.Receive();
        ADD_FAILURE() << "not cancelled";
    } catch (const EInetWinErrStreamException& e) {
        EXPECT_EQ(e.Message(), SystemText(ECANCELED));
    }
    canceller.join();
    p.SendRaw("after");
    ASSERT_TRUE(in.Receive());
    EXPECT_EQ(in.Extract(EInetIStream::kAll), "after");
    // A cancel that was still pending would make this look throw instead of returning false.
    EXPECT_FALSE(in.WaitForData(0)) << "one cancel fails one call";
}

TEST(EInetSocketStreamsTest, ThrowWinErrCarriesTheSystemText)
{
    const int codes[] = {ECONNRESET, ETIMEDOUT, EINVAL};
    for (int code : codes) {
        SCOPED_TRACE(code);
        try {
            EInetSocketIStream::ThrowWinErr(static_cast<unsigned long>(code));
        } catch (const EInetWinErrStreamException& e) {
            EXPECT_EQ(e.Message(), SystemText(code));
        }
    }
}

TEST(EInetSocketStreamsTest, GetSockAddrDefaultsTheHostAndThePort)
{
    // An empty host and "localhost" in any of these spellings give the loopback address, and port
    // 0 gives 80; other values are taken as they are.
    const struct {
        const char* host;
        unsigned short port;
        const char* address;
        unsigned short expectedPort;
    } cases[] = {
        {"", 0, "127.0.0.1", 80},           {"localhost", 8080, "127.0.0.1", 8080},
        {"LocalHost", 1, "127.0.0.1", 1},   {"LOCALHOST", 0, "127.0.0.1", 80},
        {"10.1.2.3", 443, "10.1.2.3", 443}, {"127.1", 9, "127.0.0.1", 9},  // inet_addr's short form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in a{};
        // A stale port is put in first, so that a default which was never written would show as a
        // wrong number.
        a.sin_port = 12345;
        OpenIOStream::GetSockAddr(a, c.host, c.port);
        EXPECT_EQ(a.sin_family, AF_INET);
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text), c.address);
        EXPECT_EQ(ntohs(a.sin_port), c.expectedPort);
    }
}

// Host names that cannot be resolved and that the resolver refuses before asking any name
// server (an empty label, a label over 63 bytes), so that the test stays on this machine.
const char* const kUnresolvable[] = {
    "no..such..host",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.invalid",
};

TEST(EInetSocketStreamsTest, UnknownHostThrowsServerNotFoundBeforeAnySocketExists)
{
    for (const char* host : kUnresolvable) {
        SCOPED_TRACE(host);
        // Counted anew for each host, so a descriptor left open is reported under the name that
        // caused it.
        const int before = test::OpenDescriptors();
        try {
            OpenIOStream s(host, 80, 1, 0);
            FAIL() << "connected";
        } catch (const EInetWinErrException&) {
            // Handlers are tried in order, so this one stands before the general one to tell an
            // error of a socket call from the expected failure to find the server.
            FAIL() << "a socket was tried";
        } catch (const EInetException& e) {
            EXPECT_EQ(e.Id(), msg::kServerNotFound);
            EXPECT_EQ(e.Message(), LoadString(msg::kServerNotFound));
            EXPECT_EQ(errno, EINVAL);
        }
        EXPECT_EQ(test::OpenDescriptors(), before);
    }
}

TEST(EInetSocketStreamsTest, ConnectsByHostAndByURLAndClosesWhatItOwns)
{
    const std::string hosts[] = {"",          "localhost",     "LOCALHOST",
                                 "127.0.0.1", "url:localhost", "url:127.0.0.1"};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        ScriptedServer server({{ScriptedServer::ReadUntil("\r\n"), ScriptedServer::Send("pong\r\n"),
                                ScriptedServer::Drain()}});
        // Counted once the server exists and before the client connects, so the same number is
        // expected again after both ends of the connection are closed.
        const int withServer = test::OpenDescriptors();
        {
            std::unique_ptr<EInetSocketIOStream> io;
            if (host.rfind("url:", 0) == 0) {
                EInetURL url(
                    Chaine(("http://" + host.substr(4) + ":" + std::to_string(server.Port()) + "/x")
                               .c_str()));
                io = std::make_unique<EInetSocketIOStream>(url, 5, 0);
            } else {
                io = std::make_unique<EInetSocketIOStream>(Chaine(host.c_str()), server.Port(), 5,
                                                           0);
            }
            ASSERT_NE(io->OwnedSocket(), EInetSocketIOStream::kNoSocket);
            EXPECT_EQ(io->Socket(), io->OwnedSocket());
            // The input and the output side each answer Socket(), and both must name the one
            // descriptor that the stream owns.
            EXPECT_EQ(io->EInetSocketOStream::Socket(), io->OwnedSocket());
            const int flags = ::fcntl(static_cast<int>(io->Socket()), F_GETFD);
            EXPECT_NE(flags & FD_CLOEXEC, 0) << "not inherited by child processes";
            io->Send("ping\r\n");
            ASSERT_TRUE(io->Receive());
            EXPECT_EQ(std::string(io->Content(), io->ContentLength()), "pong\r\n");
        }
        // Join has to follow the inner scope: the script ends with Drain, which finishes when the
        // stream's destructor closes the connection.
        server.Join();  // the server saw the close
        EXPECT_EQ(server.Received(0), "ping\r\n");
        EXPECT_EQ(test::OpenDescriptors(), withServer);
    }
}

// Closing an owned socket right after a large write loses nothing: the bytes still queued
// go out before the end of the connection, which the peer then sees.
TEST(EInetSocketStreamsTest, ClosingAfterALargeWriteDeliversEveryByte)
{
    std::string large(8 << 20, '\0');
    // The second term steps every 4093 bytes, which is no multiple of a power of two, so pieces of
    // the usual buffer sizes differ: byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + i / 4093);
    ScriptedServer server({{ScriptedServer::Drain()}});
    const int withServer = test::OpenDescriptors();
    {
        EInetSocketIOStream io(Chaine("127.0.0.1"), server.Port(), 5, 0);
        // The stream is destroyed directly after this call, with nothing in the test waiting for
        // the peer to have read the data.
        io.Send(large);
    }
    server.Join();
    EXPECT_TRUE(server.Received(0) == large)
        << "received " << server.Received(0).size() << " of " << large.size();
    EXPECT_EQ(test::OpenDescriptors(), withServer);
}

TEST(EInetSocketStreamsTest, AGivenSocketStaysOpen)
{
    Pair p;
    {
        EInetSocketIOStream io(p.A(), 1, 0);
        EXPECT_EQ(io.OwnedSocket(), EInetSocketIOStream::kNoSocket);
        io.Send("x");
    }
    // fcntl gives -1 for a descriptor that is not open, so this shows that the stream's destructor
    // left the socket alone.
    EXPECT_NE(::fcntl(p.a, F_GETFD), -1) << "the owner's socket was closed";
    char c = 0;
    EXPECT_EQ(::recv(p.b, &c, 1, 0), 1);
}

// A port that refuses connections: bound, never listening, held for the test.
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unsigned short port = 0;
    RefusingPort()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address has port 0, so bind picks a free one and getsockname reads it back. If
        // either call fails, `port` stays 0, which the test checks before using it.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    ~RefusingPort() { ::close(fd); }
};

TEST(EInetSocketStreamsTest, RefusedConnectionThrowsTheSystemTextAndLeaksNothing)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    // Taken after the refusing socket is open, so the count can only grow by a descriptor that the
    // failed constructor leaves behind.
    const int before = test::OpenDescriptors();
    try {
        EInetSocketIOStream io("127.0.0.1", refusing.port, 2, 0);
        FAIL() << "connected";
    } catch (const EInetStreamException&) {
        FAIL() << "a connection failure is not a stream failure";
    } catch (const EInetWinErrException& e) {
        EXPECT_EQ(e.Message(), SystemText(ECONNREFUSED));
    }
    EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(EInetSocketStreamsTest, PeerThatStopsSendingTimesOut)
{
    ScriptedServer server({{ScriptedServer::Send("HTTP/1.0 200 OK\r\n"), ScriptedServer::Hold()}});
    const int before = test::OpenDescriptors();
    {
        EInetSocketIOStream io("127.0.0.1", server.Port(), 0, 300000);
        ASSERT_TRUE(io.Receive());
        // The content is emptied first, so the next Receive starts with nothing and has only the
        // silent connection to wait on.
        io.Extract(EInetIStream::kAll);
        try {
            io.Receive();
            FAIL() << "no time-out";
        } catch (const EInetStreamException& e) {
            EXPECT_EQ(e.Id(), msg::kTimeout);
        }
    }
    // Release lets the held script finish; joining first would wait for a server that is still
    // holding the connection.
    server.Release();
    server.Join();
    EXPECT_EQ(test::OpenDescriptors(), before);
}

}  // namespace
}  // namespace norvik
