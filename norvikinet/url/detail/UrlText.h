// Internal text helpers shared by the URL and proxy classes; not part of the public API.
#pragma once

#include <optional>
#include <string_view>

namespace norvik::url_detail {

/// A port number read like the C library's atoi (leading blanks, a sign, digits; 0 when there
/// are no digits); nothing when the number does not fit in 0..65535, so that no port wraps
/// around into another.
std::optional<unsigned short> ParsePortNumber(std::string_view text);

/// True for "[...]" holding an IPv6 address as a URL writes it: hexadecimal digits, ":" and
/// ".", at least one ":", and optionally a zone after "%".
bool IsBracketedIPv6(std::string_view text);

/// «host[:port]» split apart. A host in brackets is one unit: its port is what follows "]:".
struct HostPort {
    std::string_view host;  ///< brackets kept
    std::string_view port;  ///< the text after the ":", empty when there is none
    bool hasPort = false;   ///< a ":" follows the host
};

/// Splits `text` at the first ":", or after a bracketed IPv6 host; nothing when the text
/// opens a bracket that does not hold such a host or is followed by anything but ":".
std::optional<HostPort> SplitHostPort(std::string_view text);

}  // namespace norvik::url_detail
