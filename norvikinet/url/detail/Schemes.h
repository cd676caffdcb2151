// The schemes the library knows, their default ports and whether they are secure, written
// once; and the default ports of the proxy schemes, as curl gives them. Internal.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvik::url_detail {

struct SchemeInfo {
    std::string_view scheme;
    unsigned short port;
    bool secure;
};

/// The destination schemes. No two share a port, so a port names its scheme.
inline constexpr SchemeInfo kSchemes[] = {
    {"http", 80, false},
    {"https", 443, true},
    {"ftp", 21, false},
    {"ftps", 990, true},
};

/// The scheme a URL without one is taken to have.
inline constexpr std::string_view kDefaultScheme = "http";

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

/// The known scheme named `scheme` (without regard to case); null when unknown.
constexpr const SchemeInfo* FindScheme(std::string_view scheme) noexcept
{
    for (const SchemeInfo& s : kSchemes)
        if (EqualsNoCase(s.scheme, scheme)) return &s;
    return nullptr;
}

/// The known scheme whose default port is `port`; null when none.
constexpr const SchemeInfo* SchemeOfPort(unsigned short port) noexcept
{
    for (const SchemeInfo& s : kSchemes)
        if (s.port == port) return &s;
    return nullptr;
}

/// The default port of a known scheme; 0 when unknown.
constexpr unsigned short DefaultPort(std::string_view scheme) noexcept
{
    const SchemeInfo* s = FindScheme(scheme);
    return s != nullptr ? s->port : 0;
}

/// The schemes curl speaks to a proxy, with the port a proxy listens on when its URL names
/// none (curl's defaults: 1080 for HTTP and SOCKS proxies, 443 for HTTPS ones).
inline constexpr SchemeInfo kProxySchemes[] = {
    {"http", 1080, false},    {"https", 443, true},     {"socks", 1080, false},
    {"socks4", 1080, false},  {"socks4a", 1080, false}, {"socks5", 1080, false},
    {"socks5h", 1080, false},
};

/// The default port of a proxy scheme; 0 when curl does not speak it to a proxy.
constexpr unsigned short DefaultProxyPort(std::string_view scheme) noexcept
{
    for (const SchemeInfo& s : kProxySchemes)
        if (EqualsNoCase(s.scheme, scheme)) return s.port;
    return 0;
}

}  // namespace norvik::url_detail
