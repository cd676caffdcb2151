// The server's socket calls: bind test, linger, accept with the client's address, the reserve
// descriptor and the cached reverse look-up.
#include <norvikinet/platform/ServerSockets.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace norvik::platform {

bool CanBindLocally(const sockaddr_in& address) noexcept
{
    if (address.sin_family != AF_INET) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_addr = address.sin_addr;
    probe.sin_port = 0;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) == 0;
    ::close(fd);
    return bound;
}

int AcceptPending(SocketHandle listener, SocketHandle& accepted, sockaddr_in& client)
{
    accepted = kNoSocket;
    std::memset(&client, 0, sizeof client);
    for (;;) {
        socklen_t length = sizeof client;
        const int fd =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (length < sizeof client || client.sin_family != AF_INET) {
                // Not an IPv4 peer, or one gone before its address was read: all zero, and
                // the worker's reads fail.
                std::memset(&client, 0, sizeof client);
                client.sin_family = AF_INET;
            }
            accepted = fd;
            return 0;
        }
        // The client gave up before it was taken: the next one, if any.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            errno = ETIMEDOUT;
            return ETIMEDOUT;
        }
        return errno;
    }
}

int OpenReserve() noexcept
{
    int fd = -1;
    do {
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseReserve(int reserve) noexcept
{
    if (reserve >= 0) ::close(reserve);
}

Chaine CachedHostNameOf(const sockaddr_in& address)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kKeep = std::chrono::minutes(1);
    constexpr std::size_t kMostEntries = 4096;  // a flood of addresses empties the cache
    // The names as Chaine: an answer shares the kept text instead of copying it.
    struct Entry {
        Chaine name;
        Clock::time_point until;
    };
    static std::shared_mutex lock;
    static std::unordered_map<std::uint32_t, Entry> names;

    if (address.sin_family != AF_INET) return HostNameOf(address);
    const std::uint32_t key = address.sin_addr.s_addr;
    const auto now = Clock::now();
    {
        std::shared_lock<std::shared_mutex> guard(lock);
        const auto it = names.find(key);
        if (it != names.end() && it->second.until > now) return it->second.name;
    }
    // The look-up runs outside the lock: it may wait for a name server.
    const Chaine name = HostNameOf(address);
    std::lock_guard<std::shared_mutex> guard(lock);
    if (names.size() >= kMostEntries) names.clear();
    names[key] = Entry{name, Clock::now() + kKeep};
    return name;
}

Chaine CachedLocalHostNameOf(SocketHandle socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        length < sizeof local || local.sin_family != AF_INET)
        return Chaine();
    local.sin_port = 0;
    return CachedHostNameOf(local);
}

}  // namespace norvik::platform
