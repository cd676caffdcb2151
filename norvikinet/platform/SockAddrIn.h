// Reading and filling IPv4 socket addresses (sockaddr_in) for code that does not include the
// system's socket headers: the address in network order, the port, the dotted text.
// Functions only; thread-safe; nothing throws but allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

struct sockaddr_in;

namespace norvik::platform {

/// True when the address is of the IPv4 family.
NORVIKINET_API bool IsIPv4(const sockaddr_in& address) noexcept;
/// The 32-bit address as sin_addr holds it (network order).
NORVIKINET_API std::uint32_t NetworkOrderAddressOf(const sockaddr_in& address) noexcept;
/// The port in host order.
NORVIKINET_API unsigned short PortOf(const sockaddr_in& address) noexcept;
/// An IPv4 socket address from the four octets as written ("a.b.c.d") and a port.
NORVIKINET_API void SetIPv4(sockaddr_in& address, unsigned char a, unsigned char b, unsigned char c,
                            unsigned char d, unsigned short port) noexcept;
/// The address in dotted decimal ("127.0.0.1").
NORVIKINET_API Chaine DottedAddressOf(const sockaddr_in& address);

}  // namespace norvik::platform
