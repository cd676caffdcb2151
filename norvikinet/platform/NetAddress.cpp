// IPv4 addresses and name look-ups on POSIX sockets.
#include <norvikinet/platform/NetAddress.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace norvik::platform {
namespace {

// getsockname or getpeername as an IPv4 endpoint.
template <typename Call>
int EndpointOf(Call call, int socket, IPv4Endpoint& endpoint) noexcept
{
    // Large enough for every address family, so the family can be checked before the bytes are
    // read as IPv4.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (call(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return errno;
    if (storage.ss_family != AF_INET) return EAFNOSUPPORT;
    sockaddr_in address{};
    std::memcpy(&address, &storage, sizeof address);
    // The octets stay in network order, first number of the dotted form first, while the port is
    // turned to host order. On an error return the endpoint is left unchanged.
    std::memcpy(endpoint.address.octets, &address.sin_addr, sizeof endpoint.address.octets);
    endpoint.port = ntohs(address.sin_port);
    return 0;
}

}  // namespace

bool ParseIPv4(std::string_view text, IPv4Address& address) noexcept
{
    // The longest address is 15 characters; a NUL would end the text early.
    if (text.size() > 15 || text.find('\0') != std::string_view::npos) return false;
    // Zero-filled and one longer than the longest text, so the copy is always terminated for
    // inet_pton.
    char buffer[16] = {};
    std::memcpy(buffer, text.data(), text.size());
    in_addr parsed{};
    if (inet_pton(AF_INET, buffer, &parsed) != 1) return false;
    std::memcpy(address.octets, &parsed, sizeof address.octets);
    return true;
}

// May block while the resolver works. Every look-up failure gives the same empty name.
Chaine HostNameOf(const sockaddr_in& address)
{
    char host[NI_MAXHOST];
    // NI_NAMEREQD: an address without a name gives an empty name, not its digits.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return Chaine();
    return Chaine(host);
}

Chaine HostNameOf(const IPv4Address& address)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    std::memcpy(&socketAddress.sin_addr, address.octets, sizeof address.octets);
    return HostNameOf(socketAddress);
}

int LocalEndpointOf(int socket, IPv4Endpoint& endpoint) noexcept
{
    return EndpointOf(::getsockname, socket, endpoint);
}

int PeerEndpointOf(int socket, IPv4Endpoint& endpoint) noexcept
{
    return EndpointOf(::getpeername, socket, endpoint);
}

// Returns 0 or EINVAL, with errno set to match on failure. The address is overwritten even then:
// it keeps the family and port with a zero IP address.
int ResolveIPv4(const Chaine& host, unsigned short port, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // A name with a NUL inside would be looked up cut short: it names no host.
    if (host.IsEmpty() || std::memchr(host.c_str(), '\0', host.GetLength()) != nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    // Numeric text is settled here without a look-up. inet_aton also takes short forms that
    // ParseIPv4 rejects: "127.1" becomes 127.0.0.1.
    if (::inet_aton(host.c_str(), &address.sin_addr) != 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        // getaddrinfo reports failures in its own EAI codes, which are not errno values, so they
        // are all turned into EINVAL.
        errno = EINVAL;
        return EINVAL;
    }
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            // The first IPv4 result wins. Only the IP address is taken, as the port was set above,
            // and it is copied before the list is freed.
            address.sin_addr = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
            ::freeaddrinfo(found);
            return 0;
        }
    }
    ::freeaddrinfo(found);
    errno = EINVAL;
    return EINVAL;
}

}  // namespace norvik::platform
