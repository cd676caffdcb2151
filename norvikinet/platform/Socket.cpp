// TCP sockets on POSIX: non-blocking calls waiting in poll on the socket and its cancel event.
#include <norvikinet/platform/Socket.h>

#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/detail/Posix.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace norvik::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Returns `error` after leaving it in errno, so that callers that read LastError() see it.
int Fail(int error) noexcept
{
    errno = error;
    return error;
}

// The eventfd that cancels the waits of one socket. Shared, so that a wait in progress keeps
// its descriptor open even when the socket is closed under it.
// The flag mirrors the event's count, so that a call that does not need to wait sees a
// pending cancel without a system call; the lock keeps the two in step.
struct CancelEvent {
    int fd;
    std::atomic<bool> pending{false};
    std::mutex lock;

    explicit CancelEvent(int f) noexcept : fd(f) {}
    CancelEvent(const CancelEvent&) = delete;
    CancelEvent& operator=(const CancelEvent&) = delete;
    ~CancelEvent() { posix::Close(fd); }

    int Signal()
    {
        std::lock_guard guard(lock);
        const std::uint64_t one = 1;
        std::size_t written = 0;
        // EAGAIN: the counter is full, so a cancel is pending anyway.
        if (const int err = posix::WriteOnce(fd, &one, sizeof one, written);
            err != 0 && err != EAGAIN) {
            return err;
        }
        pending.store(true, std::memory_order_release);
        return 0;
    }

    // Takes a pending cancel; false when there is none.
    bool Take()
    {
        if (!pending.load(std::memory_order_acquire)) return false;
        std::lock_guard guard(lock);
        if (!pending.load(std::memory_order_relaxed)) return false;
        std::uint64_t value = 0;
        std::size_t got = 0;
        posix::ReadSome(fd, &value, sizeof value, got);
        pending.store(false, std::memory_order_relaxed);
        return true;
    }
};

class CancelRegistry {
public:
    static CancelRegistry& Instance()
    {
        // Never destroyed: sockets may still be closed by static destructors elsewhere.
        static auto* registry = new CancelRegistry;
        return *registry;
    }

    // Gives `socket` a new cancel event; an entry left by a descriptor closed elsewhere and
    // now reused is replaced.
    int Register(int socket)
    {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return errno;
        auto event = std::make_shared<CancelEvent>(fd);
        std::lock_guard lock(m_mutex);
        m_events[socket] = std::move(event);
        return 0;
    }

    // Every wait and transfer looks its socket up: many threads at once (a server's workers)
    // share the lock for reading.
    std::shared_ptr<CancelEvent> Find(int socket)
    {
        std::shared_lock lock(m_mutex);
        const auto it = m_events.find(socket);
        return it == m_events.end() ? nullptr : it->second;
    }

    void Remove(int socket)
    {
        {
            // Most sockets closed by a server have no event: no writer's lock for them.
            std::shared_lock lock(m_mutex);
            if (m_events.find(socket) == m_events.end()) return;
        }
        std::shared_ptr<CancelEvent> event;  // closed outside the lock
        std::lock_guard lock(m_mutex);
        const auto it = m_events.find(socket);
        if (it == m_events.end()) return;
        event = std::move(it->second);
        m_events.erase(it);
    }

private:
    std::shared_mutex m_mutex;
    std::unordered_map<int, std::shared_ptr<CancelEvent>> m_events;
};

// A socket that is closed again unless it is released: the error paths of the openers.
class ScopedSocket {
public:
    explicit ScopedSocket(int fd) noexcept : m_fd(fd) {}
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    ~ScopedSocket()
    {
        if (m_fd >= 0) {
            const int saved = errno;
            CloseSocket(m_fd);
            errno = saved;
        }
    }
    int Get() const noexcept { return m_fd; }
    int Release() noexcept { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Registers a new descriptor; on failure it is closed and the error returned.
int Adopt(int fd, SocketHandle& out)
{
    ScopedSocket guard(fd);
    if (const int err = CancelRegistry::Instance().Register(fd); err != 0) {
        ::close(guard.Release());
        return Fail(err);
    }
    out = guard.Release();
    return 0;
}

// Milliseconds for poll until `deadline` (rounded up, so that a wait never ends early).
int PollMilliseconds(bool forever, Clock::time_point deadline) noexcept
{
    if (forever) return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The one wait of this file: until `socket` shows `events`, the cancel event fires or the
// deadline passes (0 with `ready` false).
int WaitUntil(int socket, short events, bool forever, Clock::time_point deadline, bool& ready)
{
    ready = false;
    if (socket < 0) return Fail(EBADF);
    const std::shared_ptr<CancelEvent> cancel = CancelRegistry::Instance().Find(socket);
    pollfd fds[2] = {{socket, events, 0}, {cancel ? cancel->fd : -1, POLLIN, 0}};
    const nfds_t count = cancel ? 2 : 1;
    for (;;) {
        const int ms = PollMilliseconds(forever, deadline);
        const int n = ::poll(fds, count, ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        // Another waiter may have taken the cancel meanwhile: then this wait goes on.
        if (count == 2 && (fds[1].revents & POLLIN) != 0 && cancel->Take()) {
            return Fail(ECANCELED);
        }
        if ((fds[0].revents & POLLNVAL) != 0) return Fail(EBADF);
        if (fds[0].revents != 0) {
            ready = true;
            return 0;
        }
        if (ms == 0) return 0;  // the deadline has passed
    }
}

Clock::time_point DeadlineAfter(WaitTime timeout, bool& forever) noexcept
{
    forever = timeout < WaitTime::zero();
    if (forever) return Clock::time_point::max();
    const auto now = Clock::now();
    // A wait longer than the clock can count is no limit.
    if (timeout > std::chrono::duration_cast<WaitTime>(Clock::time_point::max() - now)) {
        forever = true;
        return Clock::time_point::max();
    }
    return now + timeout;
}

}  // namespace

static_assert(sizeof(sockaddr_in) <= 16 && alignof(sockaddr_in) <= 8);

SockAddrStorage::SockAddrStorage() noexcept
{
    new (m_bytes) sockaddr_in{};
}

sockaddr_in& SockAddrStorage::Get() noexcept
{
    return *std::launder(reinterpret_cast<sockaddr_in*>(m_bytes));
}

void SplitTimeval(const timeval& tv, unsigned int& seconds, unsigned int& microseconds) noexcept
{
    seconds = tv.tv_sec < 0 ? 0u : static_cast<unsigned int>(tv.tv_sec);
    microseconds = tv.tv_usec < 0 ? 0u : static_cast<unsigned int>(tv.tv_usec);
}

int CreateTcpSocket(SocketHandle& socket)
{
    socket = kNoSocket;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(errno);
    return Adopt(fd, socket);
}

int ConnectSocket(SocketHandle socket, const sockaddr_in& address, WaitTime timeout)
{
    if (socket < 0) return Fail(EBADF);
    bool forever = false;
    const auto deadline = DeadlineAfter(timeout, forever);
    // connect on a blocking descriptor would wait without our limit and cancel.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) return Fail(errno);
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        return Fail(errno);
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    // Interrupted, the connection goes on in the background, as when it is in progress.
    if (errno != EINPROGRESS && errno != EINTR) return Fail(errno);
    bool ready = false;
    if (const int err = WaitUntil(socket, POLLOUT, forever, deadline, ready); err != 0) {
        return err;
    }
    if (!ready) return Fail(ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return Fail(errno);
    return error == 0 ? 0 : Fail(error);
}

int CreateSocketPair(SocketHandle& first, SocketHandle& second)
{
    first = second = kNoSocket;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) return Fail(errno);
    ScopedSocket other(fds[1]);
    if (const int err = Adopt(fds[0], first); err != 0) {
        ::close(other.Release());
        return err;
    }
    if (const int err = Adopt(other.Release(), second); err != 0) {
        CloseSocket(first);
        first = kNoSocket;
        return Fail(err);
    }
    return 0;
}

int ListenTcp(unsigned short port, bool anyAddress, int backlog, SocketHandle& socket)
{
    socket = kNoSocket;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(errno);
    SocketHandle adopted = kNoSocket;
    if (const int err = Adopt(fd, adopted); err != 0) return err;
    ScopedSocket guard(adopted);
    const int on = 1;
    if (::setsockopt(adopted, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return Fail(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(adopted, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        return Fail(errno);
    }
    if (::listen(adopted, backlog) < 0) return Fail(errno);
    socket = guard.Release();
    return 0;
}

int AcceptSocket(SocketHandle listener, WaitTime timeout, SocketHandle& accepted)
{
    accepted = kNoSocket;
    bool forever = false;
    const auto deadline = DeadlineAfter(timeout, forever);
    for (;;) {
        bool ready = false;
        if (const int err = WaitUntil(listener, POLLIN, forever, deadline, ready); err != 0) {
            return err;
        }
        if (!ready) return Fail(ETIMEDOUT);
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Adopt(fd, accepted);
        // Another thread took the connection, or the client gave up before we took it.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        return Fail(errno);
    }
}

int WaitSocket(SocketHandle socket, bool read, bool write, WaitTime timeout, bool& ready)
{
    bool forever = false;
    const auto deadline = DeadlineAfter(timeout, forever);
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    return WaitUntil(socket, events, forever, deadline, ready);
}

namespace {

// One receive of what is there; EWOULDBLOCK when nothing is.
int ReceiveOnce(SocketHandle socket, void* buffer, std::size_t size, std::size_t& received)
{
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (n >= 0) {
            received = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        return Fail(errno == EAGAIN ? EWOULDBLOCK : errno);
    }
}

}  // namespace

int ReceiveSome(SocketHandle socket, void* buffer, std::size_t size, WaitTime timeout,
                std::size_t& received)
{
    received = 0;
    if (socket < 0) return Fail(EBADF);
    if (size == 0) return 0;
    const std::shared_ptr<CancelEvent> cancel = CancelRegistry::Instance().Find(socket);
    if (cancel && cancel->Take()) return Fail(ECANCELED);
    bool forever = false;
    const auto deadline = DeadlineAfter(timeout, forever);
    // Bytes already there are taken at once; only an empty socket costs a wait.
    for (;;) {
        const int err = ReceiveOnce(socket, buffer, size, received);
        if (err != EWOULDBLOCK) return err;
        // Nothing there and no time to wait: a poll could only say the same.
        if (!forever && timeout == WaitTime::zero()) return Fail(ETIMEDOUT);
        bool ready = false;
        if (const int waited = WaitUntil(socket, POLLIN, forever, deadline, ready); waited != 0) {
            return waited;
        }
        if (!ready) return Fail(ETIMEDOUT);
    }
}

int ReceiveNow(SocketHandle socket, void* buffer, std::size_t size, std::size_t& received)
{
    received = 0;
    if (socket < 0) return Fail(EBADF);
    if (const int err = TakePendingCancel(socket); err != 0) return err;
    if (size == 0) return 0;
    return ReceiveOnce(socket, buffer, size, received);
}

int TakePendingCancel(SocketHandle socket)
{
    const std::shared_ptr<CancelEvent> cancel = CancelRegistry::Instance().Find(socket);
    return cancel && cancel->Take() ? Fail(ECANCELED) : 0;
}

int SendAll(SocketHandle socket, const void* data, std::size_t size, WaitTime stall,
            std::size_t& sent)
{
    sent = 0;
    if (socket < 0) return Fail(EBADF);
    if (const auto cancel = CancelRegistry::Instance().Find(socket); cancel && cancel->Take()) {
        return Fail(ECANCELED);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (sent < size) {
        const ssize_t n = ::send(socket, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
        bool ready = false;
        if (const int err = WaitSocket(socket, false, true, stall, ready); err != 0) return err;
        if (!ready) return Fail(ETIMEDOUT);
    }
    return 0;
}

int CancelBlockingCall(SocketHandle socket)
{
    const std::shared_ptr<CancelEvent> cancel = CancelRegistry::Instance().Find(socket);
    if (!cancel) return Fail(ENOTSOCK);
    if (const int err = cancel->Signal(); err != 0) return Fail(err);
    return 0;
}

int SetNoDelay(SocketHandle socket, bool noDelay)
{
    const int on = noDelay ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : Fail(errno);
}

int ShutdownSocket(SocketHandle socket, bool read, bool write)
{
    if (!read && !write) return 0;
    const int how = read && write ? SHUT_RDWR : (read ? SHUT_RD : SHUT_WR);
    return ::shutdown(socket, how) == 0 ? 0 : Fail(errno);
}

int AbortSocket(SocketHandle socket)
{
    return ShutdownSocket(socket, true, true);
}

int CloseSocket(SocketHandle socket)
{
    if (socket < 0) return Fail(EBADF);
    CancelRegistry::Instance().Remove(socket);
    // Linux releases the descriptor even when close reports EINTR: never retried.
    return ::close(socket) == 0 ? 0 : Fail(errno);
}

unsigned short LocalPort(SocketHandle socket) noexcept
{
    IPv4Endpoint endpoint;
    return LocalEndpointOf(socket, endpoint) == 0 ? endpoint.port : 0;
}

}  // namespace norvik::platform
