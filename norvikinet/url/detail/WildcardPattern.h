// The wildcard patterns of proxy bypass lists: "*" any run, "?" one character, "#" one digit,
// "[a-z]" and "[!a-z]" sets, "`" quotes the next character; other characters match exactly.
// Internal.
#pragma once

#include <string_view>

namespace norvik::url_detail {

/// True when the whole of `text` matches `pattern`. A pattern whose "[" has no closing "]"
/// matches nothing.
bool WildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace norvik::url_detail
