// The no_proxy compiler: a no_proxy value becomes the bypass patterns (see WildcardPattern.h)
// that give each entry the meaning curl gives it. Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/PTableau.h>

#include <string_view>

namespace norvik::url_detail {

/// The patterns of a no_proxy value, entries separated by commas and blanks: a name bypasses
/// itself and every host under it, whatever the case and with or without a trailing dot; an
/// IPv4 address bypasses itself, «address/bits» the addresses of that prefix; a bracketed or
/// bare IPv6 address itself; "*" alone everything. Unusable entries give nothing.
PTableau<Chaine> NoProxyPatterns(std::string_view value);

}  // namespace norvik::url_detail
