// The server's socket calls: bind test, linger, accept with the client's address.
#include <norvikinet/platform/ServerSockets.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

int SetLinger(SocketHandle socket, int seconds) noexcept
{
    linger value{};
    value.l_onoff = seconds >= 0 ? 1 : 0;
    value.l_linger = seconds >= 0 ? seconds : 0;
    if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0) return 0;
    return errno;
}

int AcceptPending(SocketHandle listener, SocketHandle& accepted, sockaddr_in& client)
{
    std::memset(&client, 0, sizeof client);
    if (const int err = AcceptSocket(listener, WaitTime{0}, accepted); err != 0) return err;
    socklen_t length = sizeof client;
    if (::getpeername(accepted, reinterpret_cast<sockaddr*>(&client), &length) != 0) {
        // The client is already gone; its address stays all zero and the worker's reads fail.
        std::memset(&client, 0, sizeof client);
        client.sin_family = AF_INET;
    }
    return 0;
}

}  // namespace norvik::platform
