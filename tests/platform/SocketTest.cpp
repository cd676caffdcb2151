// The socket layer: listening on a chosen port, accepting, time-outs and cancelling.
#include <norvikinet/platform/Socket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norvik::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Takes the port in host order; ResolveIPv4 stores it in network order. The address is returned by
// value, so it outlives the local storage.
sockaddr_in Loopback(unsigned short port)
{
    SockAddrStorage storage;
    EXPECT_EQ(ResolveIPv4("127.0.0.1", port, storage.Get()), 0);
    return storage.Get();
}

// Closes its socket at scope end, also when an ASSERT leaves the test early. Copying is forbidden
// because two owners would close the same descriptor twice. Setting fd to kNoSocket gives up the
// ownership.
struct Closer {
    SocketHandle fd;
    explicit Closer(SocketHandle f) : fd(f) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer()
    {
        if (fd != kNoSocket) CloseSocket(fd);
    }
};

TEST(SocketTest, ListensOnAChosenPortAndAcceptsCloseOnExec)
{
    const bool anyAddress[] = {false, true};
    for (bool any : anyAddress) {
        SCOPED_TRACE(any ? "any address" : "loopback");
        SocketHandle listener = kNoSocket;
        // Port 0 lets the system pick a free one, and LocalPort reads back which it was.
        ASSERT_EQ(ListenTcp(0, any, 8, listener), 0);
        Closer l{listener};
        const unsigned short port = LocalPort(listener);
        ASSERT_NE(port, 0);

        SocketHandle client = kNoSocket;
        ASSERT_EQ(CreateTcpSocket(client), 0);
        Closer c{client};
        // The system completes the handshake into the listener's backlog, so connect can finish
        // before accept is called and one thread can do both.
        ASSERT_EQ(ConnectSocket(client, Loopback(port), std::chrono::seconds(5)), 0);
        SocketHandle accepted = kNoSocket;
        ASSERT_EQ(AcceptSocket(listener, std::chrono::seconds(5), accepted), 0);
        Closer a{accepted};
        for (SocketHandle fd : {listener, client, accepted}) {
            // Close-on-exec belongs to each descriptor, and an accepted socket does not take it
            // over from its listener, so all three are checked.
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        }
        std::size_t sent = 0, got = 0;
        ASSERT_EQ(SendAll(client, "abc", 3, std::chrono::seconds(1), sent), 0);
        EXPECT_EQ(sent, 3u);
        char buf[8];
        ASSERT_EQ(ReceiveSome(accepted, buf, sizeof buf, std::chrono::seconds(1), got), 0);
        EXPECT_EQ(std::string(buf, got), "abc");
    }
}

TEST(SocketTest, WaitsRunOutAndReportTimeOut)
{
    SocketHandle listener = kNoSocket;
    ASSERT_EQ(ListenTcp(0, false, 8, listener), 0);
    Closer l{listener};
    SocketHandle accepted = kNoSocket;
    const auto start = Clock::now();
    EXPECT_EQ(AcceptSocket(listener, milliseconds(100), accepted), ETIMEDOUT);
    // The wait may last longer than asked but not shorter.
    EXPECT_GE(Clock::now() - start, milliseconds(100));
    EXPECT_EQ(errno, ETIMEDOUT);
    // A failed accept must leave no handle that a caller could close by mistake.
    EXPECT_EQ(accepted, kNoSocket);

    SocketHandle a = kNoSocket, b = kNoSocket;
    ASSERT_EQ(CreateSocketPair(a, b), 0);
    Closer ca{a}, cb{b};
    char c;
    // Starts at 1 so that the 0 expected below shows the call wrote it.
    std::size_t got = 1;
    EXPECT_EQ(ReceiveSome(a, &c, 1, WaitTime::zero(), got), ETIMEDOUT);
    EXPECT_EQ(got, 0u);
}

TEST(SocketTest, ConnectGivesUpAfterItsTimeOut)
{
    // A listener that accepts nothing and has a backlog of 0 lets the first connection or
    // two complete and then drops every further handshake.
    SocketHandle listener = kNoSocket;
    ASSERT_EQ(ListenTcp(0, false, 0, listener), 0);
    Closer l{listener};
    const sockaddr_in to = Loopback(LocalPort(listener));
    std::vector<SocketHandle> clients;
    int result = 0;
    for (int i = 0; i < 8 && result == 0; ++i) {
        SocketHandle s = kNoSocket;
        ASSERT_EQ(CreateTcpSocket(s), 0);
        // The sockets stay open until the end, so the completed connections keep the listener's
        // queue full.
        clients.push_back(s);
        const auto start = Clock::now();
        result = ConnectSocket(s, to, milliseconds(200));
        // Early connections succeed at once; only the one that fails has to have used up its 200
        // ms.
        if (result != 0) {
            EXPECT_GE(Clock::now() - start, milliseconds(200));
        }
    }
    EXPECT_EQ(result, ETIMEDOUT);
    for (SocketHandle s : clients) CloseSocket(s);
}

TEST(SocketTest, CancelEndsAnAcceptAndAConnectWaitingWithoutLimit)
{
    SocketHandle listener = kNoSocket;
    ASSERT_EQ(ListenTcp(0, false, 8, listener), 0);
    Closer l{listener};
    // The cancel may come before the accept or during it. Both orders end in ECANCELED, because a
    // cancel with no call to end stays pending for the next one.
    std::thread canceller([&] { EXPECT_EQ(CancelBlockingCall(listener), 0); });
    SocketHandle accepted = kNoSocket;
    EXPECT_EQ(AcceptSocket(listener, kWaitForever, accepted), ECANCELED);
    canceller.join();
    // Still listening.
    SocketHandle client = kNoSocket;
    ASSERT_EQ(CreateTcpSocket(client), 0);
    Closer c{client};
    // The cancel ended one call and was used up, so the same listener can accept again.
    ASSERT_EQ(ConnectSocket(client, Loopback(LocalPort(listener))), 0);
    ASSERT_EQ(AcceptSocket(listener, std::chrono::seconds(5), accepted), 0);
    Closer a{accepted};
}

TEST(SocketTest, AbortEndsAReadOnAnotherThread)
{
    SocketHandle a = kNoSocket, b = kNoSocket;
    ASSERT_EQ(CreateSocketPair(a, b), 0);
    Closer ca{a}, cb{b};
    // Either order works here too: a socket shut down before the read gives the same end of
    // stream. The descriptor stays open until its Closer runs, so the reader does not lose its
    // number in the middle of the call.
    std::thread aborter([&] { EXPECT_EQ(AbortSocket(a), 0); });
    char c;
    std::size_t got = 1;
    EXPECT_EQ(ReceiveSome(a, &c, 1, kWaitForever, got), 0);
    EXPECT_EQ(got, 0u) << "a shut-down socket reads as closed";
    aborter.join();
}

TEST(SocketTest, APendingCancelFailsTheNextCallEvenWhenBytesAreThere)
{
    SocketHandle a = kNoSocket, b = kNoSocket;
    ASSERT_EQ(CreateSocketPair(a, b), 0);
    Closer ca{a}, cb{b};
    std::size_t n = 0;
    // Sent first, so the receive below could succeed at once if the cancel did not come before the
    // data.
    ASSERT_EQ(SendAll(b, "data", 4, std::chrono::seconds(1), n), 0);
    char buf[8];
    const struct {
        const char* name;
        bool send;
    } calls[] = {{"receive", false}, {"send", true}};
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CancelBlockingCall(a), 0);
        ASSERT_EQ(CancelBlockingCall(a), 0) << "two cancels before a call count as one";
        // One cancelled call has to use up both cancels. If they were counted, the second round
        // would leave one over and the plain receive after the loop would fail.
        const int err = c.send ? SendAll(a, "x", 1, std::chrono::seconds(1), n)
                               : ReceiveSome(a, buf, sizeof buf, std::chrono::seconds(1), n);
        EXPECT_EQ(err, ECANCELED);
        EXPECT_EQ(n, 0u);
    }
    // The cancelled receive took none of the four bytes, so they are still here in full.
    ASSERT_EQ(ReceiveSome(a, buf, sizeof buf, std::chrono::seconds(1), n), 0);
    EXPECT_EQ(std::string(buf, n), "data");
    ASSERT_EQ(SendAll(a, "x", 1, std::chrono::seconds(1), n), 0);
    bool ready = true;
    // The queue of a is now empty, so only a leftover cancel could end this wait early. ready
    // starts true to show that the call sets it.
    EXPECT_EQ(WaitSocket(a, true, false, WaitTime::zero(), ready), 0);
    EXPECT_FALSE(ready) << "no cancel left over";
}

// ReceiveNow takes what has arrived and never waits; a zero-time ReceiveSome neither.
TEST(SocketTest, ReceivingWithoutAWaitTakesWhatIsThereOrSaysSo)
{
    SocketHandle a = kNoSocket, b = kNoSocket;
    ASSERT_EQ(CreateSocketPair(a, b), 0);
    Closer ca{a}, cb{b};
    char buf[8];
    std::size_t got = 1;
    const auto start = Clock::now();
    // An empty but open socket gives EWOULDBLOCK here, while ReceiveSome with zero time reports
    // the same state as ETIMEDOUT.
    EXPECT_EQ(ReceiveNow(a, buf, sizeof buf, got), EWOULDBLOCK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ReceiveSome(a, buf, sizeof buf, WaitTime::zero(), got), ETIMEDOUT);
    EXPECT_LT(Clock::now() - start, milliseconds(500));

    std::size_t n = 0;
    ASSERT_EQ(SendAll(b, "0123456789", 10, std::chrono::seconds(1), n), 0);
    ASSERT_EQ(ReceiveNow(a, buf, sizeof buf, got), 0);
    // The buffer holds eight of the ten bytes; "89" stays queued for the read further down.
    EXPECT_EQ(std::string(buf, got), "01234567");
    ASSERT_EQ(CancelBlockingCall(a), 0);
    // The cancel wins although two bytes are waiting, and it does not consume them.
    EXPECT_EQ(ReceiveNow(a, buf, sizeof buf, got), ECANCELED) << "as a wait would fail";
    EXPECT_EQ(TakePendingCancel(a), 0) << "the cancel was taken";
    ASSERT_EQ(CancelBlockingCall(a), 0);
    // Taking the cancel clears it, so a second take finds nothing.
    EXPECT_EQ(TakePendingCancel(a), ECANCELED);
    EXPECT_EQ(TakePendingCancel(a), 0);
    ASSERT_EQ(ReceiveNow(a, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), "89");
    // Closed by hand to bring about the end of the stream. The handle is then cleared, or cb would
    // close the number again at scope end.
    CloseSocket(cb.fd);
    cb.fd = kNoSocket;
    // A closed peer is a success with 0 bytes, which tells it apart from the EWOULDBLOCK of a
    // socket that is merely empty.
    ASSERT_EQ(ReceiveNow(a, buf, sizeof buf, got), 0);
    EXPECT_EQ(got, 0u) << "the peer's close";
    EXPECT_EQ(ReceiveNow(kNoSocket, buf, sizeof buf, got), EBADF);
}

TEST(SocketTest, CancelsFromManyThreadsWhileReadingAndClosing)
{
    // For the thread sanitizer: cancels race with waits, reads and the socket's close.
    for (int round = 0; round < 50; ++round) {
        SocketHandle a = kNoSocket, b = kNoSocket;
        ASSERT_EQ(CreateSocketPair(a, b), 0);
        std::atomic<bool> done{false};
        std::vector<std::thread> cancellers;
        for (int t = 0; t < 3; ++t) {
            cancellers.emplace_back([&] {
                for (int i = 0; i < 200 && !done.load(); ++i) CancelBlockingCall(a);
            });
        }
        int cancelled = 0;
        for (int i = 0; i < 20; ++i) {
            char c;
            std::size_t got = 0;
            // Nothing is ever sent to a, so each read can end only by a cancel or by its 1 ms
            // running out. Which of the two is a matter of timing, and both are accepted.
            const int err = ReceiveSome(a, &c, 1, milliseconds(1), got);
            EXPECT_TRUE(err == ECANCELED || err == ETIMEDOUT) << err;
            cancelled += err == ECANCELED;
        }
        done = true;
        // The threads refer to this round's a and done, so they must end before those go out of
        // scope.
        for (auto& t : cancellers) t.join();
        EXPECT_EQ(CloseSocket(a), 0);
        EXPECT_EQ(CloseSocket(b), 0);
        EXPECT_EQ(CancelBlockingCall(a), ENOTSOCK) << "a closed socket has no cancel event";
        (void)cancelled;
    }
}

TEST(SocketTest, ResolvesDottedAddressesAndRefusesWhatNamesNoHost)
{
    const struct {
        const char* host;
        int result;
        const char* address;
    } cases[] = {
        {"127.0.0.1", 0, "127.0.0.1"},       {"localhost", 0, "127.0.0.1"},
        {"0x7f.1", 0, "127.0.0.1"},          {"", EINVAL, nullptr},
        {"no..such..host", EINVAL, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        SockAddrStorage storage;
        // "0x7f.1" is the short classic form: 0x7f is 127 and the last part fills the remaining
        // three octets, giving 127.0.0.1. ParseIPv4 is stricter and takes four decimal parts only.
        EXPECT_EQ(ResolveIPv4(c.host, 81, storage.Get()), c.result);
        // A null address marks a row that must be refused, so there is nothing to compare.
        if (c.address == nullptr) continue;
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(::inet_ntop(AF_INET, &storage.Get().sin_addr, text, sizeof text), c.address);
        // 81 was passed in host order and must be stored in network order.
        EXPECT_EQ(ntohs(storage.Get().sin_port), 81);
    }
    SockAddrStorage storage;
    EXPECT_EQ(ResolveIPv4(Chaine("127.0.0.1\0evil", 14), 80, storage.Get()), EINVAL);
}

}  // namespace
}  // namespace norvik::platform
