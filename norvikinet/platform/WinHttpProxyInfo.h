// WINHTTP_PROXY_INFO: a proxy description in 16-bit characters (access type, proxy list and
// bypass list), the form in which the HTTP client gives EHTTPProxy the proxy it uses. A plain value
// that owns its texts; conversions to and from native text are thread-safe and never throw but for
// allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace norvik::platform {

/// Access types of a proxy description.
inline constexpr std::uint32_t kWinHttpAccessTypeDefaultProxy = 0;
inline constexpr std::uint32_t kWinHttpAccessTypeNoProxy = 1;
/// `proxy` names the proxy to use.
inline constexpr std::uint32_t kWinHttpAccessTypeNamedProxy = 3;

struct WINHTTP_PROXY_INFO {
    /// One of the kWinHttpAccessType constants.
    std::uint32_t accessType = kWinHttpAccessTypeNoProxy;
    /// Proxy entries «host[:port]», separated by ";" or spaces.
    std::u16string proxy;
    /// Destinations that bypass the proxy, separated by ";" ("<local>" for local names).
    std::u16string proxyBypass;
};

/// 16-bit text to native text; characters the native page lacks (and lone surrogates)
/// become "?", a surrogate pair one "?".
NORVIKINET_API Chaine WideToNative(std::u16string_view text);
/// Native text to 16-bit text.
NORVIKINET_API std::u16string NativeToWide(std::string_view text);

}  // namespace norvik::platform
