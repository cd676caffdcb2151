// NetAddress: IPv4 addresses as text and as socket addresses, the names behind them (both
// ways), and the addresses a socket is bound and connected to. Functions only; they keep no
// state and are safe on any thread (the look-ups are getaddrinfo and getnameinfo, which are
// thread-safe). Nothing throws but allocation; failures come back as errno values (0 for
// success) or as empty names.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <string_view>

struct sockaddr_in;

namespace norvik::platform {

/// An IPv4 address: its four octets in the order they are written.
struct IPv4Address {
    unsigned char octets[4] = {};
};

/// An IPv4 address and a port, in host order.
struct IPv4Endpoint {
    IPv4Address address;
    unsigned short port = 0;
};

/// Reads a dotted-quad address as the system does (inet_pton): four decimal numbers of 0 to
/// 255 without leading zeros, nothing else; false for any other text.
NORVIKINET_API bool ParseIPv4(std::string_view text, IPv4Address& address) noexcept;

/// Fills `address` with the IPv4 address of `host` and `port`: a dotted address as inet_addr
/// reads it, else the first IPv4 address getaddrinfo finds. EINVAL when there is none.
NORVIKINET_API int ResolveIPv4(const Chaine& host, unsigned short port, sockaddr_in& address);

/// The host name of an IPv4 address by a reverse look-up; empty when the address has no name
/// (its digits are never given as a name) or the look-up fails.
NORVIKINET_API Chaine HostNameOf(const IPv4Address& address);
/// The same for the address of a socket address (its port plays no part).
NORVIKINET_API Chaine HostNameOf(const sockaddr_in& address);

/// The IPv4 address and port a socket is bound to; EAFNOSUPPORT when it is not an IPv4
/// socket, the system's errno when the socket cannot tell (EBADF, ENOTSOCK).
NORVIKINET_API int LocalEndpointOf(int socket, IPv4Endpoint& endpoint) noexcept;
/// The IPv4 address and port a socket is connected to; ENOTCONN when it is not connected,
/// the rest as LocalEndpointOf.
NORVIKINET_API int PeerEndpointOf(int socket, IPv4Endpoint& endpoint) noexcept;

}  // namespace norvik::platform
