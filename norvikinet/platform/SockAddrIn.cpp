// sockaddr_in fields through the system's own definitions.
#include <norvikinet/platform/SockAddrIn.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace norvik::platform {

bool IsIPv4(const sockaddr_in& address) noexcept
{
    return address.sin_family == AF_INET;
}

std::uint32_t NetworkOrderAddressOf(const sockaddr_in& address) noexcept
{
    return address.sin_addr.s_addr;
}

unsigned short PortOf(const sockaddr_in& address) noexcept
{
    return ntohs(address.sin_port);
}

void SetIPv4(sockaddr_in& address, unsigned char a, unsigned char b, unsigned char c,
             unsigned char d, unsigned short port) noexcept
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const unsigned char octets[4] = {a, b, c, d};
    std::memcpy(&address.sin_addr.s_addr, octets, 4);
}

Chaine DottedAddressOf(const sockaddr_in& address)
{
    unsigned char o[4];
    std::memcpy(o, &address.sin_addr.s_addr, 4);
    return Chaine::Format("%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
}

}  // namespace norvik::platform
