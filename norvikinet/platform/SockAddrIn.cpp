// sockaddr_in fields through the system's own definitions.
#include <norvikinet/platform/SockAddrIn.h>

#include <norvikinet/foundation/detail/LastMade.h>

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
    // Every log record writes one, mostly of the same client as the record before: each
    // thread keeps its last text; the digits are written by hand, not through a format.
    thread_local norvik::detail::LastMade<Chaine, std::uint32_t> last;
    return last.Get(
        [&] {
            unsigned char o[4];
            std::memcpy(o, &address.sin_addr.s_addr, 4);
            char text[16];
            char* p = text;
            for (int i = 0; i < 4; ++i) {
                const unsigned v = o[i];
                if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
                if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
                *p++ = static_cast<char>('0' + v % 10);
                if (i < 3) *p++ = '.';
            }
            return Chaine(text, static_cast<int>(p - text));
        },
        address.sin_addr.s_addr);
}

}  // namespace norvik::platform
