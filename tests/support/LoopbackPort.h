// Loopback ports for tests and benchmarks that start a real server (nginx, squid, Python): one
// or several that are free now, a bounded wait until a server listens on it (or a connection to
// it); a listener on a free port and a scripted peer's reply; and a loopback connection for the
// tests of socket addresses.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>

namespace norvik::test {

/// `N` different TCP ports nobody listens on at the moment on 127.0.0.1 (the servers started
/// next take them). Each stays bound until all are chosen: two FreePort calls in a row can give
/// the same port, since a port is free again once closed.
template <std::size_t N>
std::array<int, N> FreePorts()
{
    std::array<int, N> fds{}, ports{};
    for (std::size_t i = 0; i < N; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &size);
        ports[i] = ntohs(addr.sin_port);
    }
    for (const int fd : fds) ::close(fd);
    return ports;
}

/// A TCP port nobody listens on at the moment on 127.0.0.1 (the server started next takes it).
inline int FreePort()
{
    return FreePorts<1>()[0];
}

/// A socket connected to 127.0.0.1:port, tried again while the server starts, within about 10
/// seconds; -1 when none could be made.
inline int ConnectLoopback(int port)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<unsigned short>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        ::poll(nullptr, 0, 25);  // the server is not listening yet
    }
    return -1;
}

/// True once 127.0.0.1:port accepts connections, within about 10 seconds.
inline bool WaitForPort(int port)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

/// A socket listening on a free port of 127.0.0.1, its address (with the port) in `address`;
/// -1 when none could be made.
inline int ListenLoopback(sockaddr_in& address, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// True when `fd` becomes readable within `ms` milliseconds.
inline bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

/// A scripted peer's last step: sends `size` bytes on `fd`, ends its sending side, takes what
/// the other side still sends until it closes or stays quiet for `quietMs`, and closes `fd`.
inline void SendAllAndClose(int fd, const void* data, std::size_t size, int quietMs)
{
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    while (Readable(fd, quietMs) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

/// A listener on a free port of 127.0.0.1 and a client connected to it (not accepted), both
/// closed by the destructor. Ok() tells whether both were made.
class ConnectedSockets {
public:
    ConnectedSockets()
    {
        listener = ListenLoopback(address, 1);
        if (listener < 0) return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client >= 0 &&
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            client = -1;
        }
    }
    ~ConnectedSockets()
    {
        if (client >= 0) ::close(client);
        if (listener >= 0) ::close(listener);
    }
    ConnectedSockets(const ConnectedSockets&) = delete;
    ConnectedSockets& operator=(const ConnectedSockets&) = delete;

    bool Ok() const { return listener >= 0 && client >= 0; }

    int listener = -1;
    int client = -1;
    sockaddr_in address{};  // the listener's: 127.0.0.1 and its port
};

}  // namespace norvik::test
