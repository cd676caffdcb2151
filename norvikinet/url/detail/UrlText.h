// Internal text helpers shared by the URL and proxy classes; not part of the public API.
#pragma once

#include <string_view>

namespace norvik::url_detail {

/// A port number read like the C library's atoi (leading blanks, a sign, digits, clamped to
/// the int range on overflow) and truncated to 16 bits; 0 when there are no digits.
unsigned short ParsePortNumber(std::string_view text);

}  // namespace norvik::url_detail
