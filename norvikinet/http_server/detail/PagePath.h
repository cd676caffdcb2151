// Paths of page keys and request URLs as the page tree compares them: components split at '/'
// and '\\', "." dropped, ".." taking the previous component away (never above the top), and
// the kind of path (plain, UNC "\\\\server", drive "C:\\"), which must agree for a match.
// Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <string_view>
#include <vector>

namespace norvik::detail {

struct PagePath {
    enum Kind { kPlain, kUnc, kDrive };
    Kind kind = kPlain;
    /// The parsed text, which the components are views of (copies share it).
    Chaine text;
    std::vector<std::string_view> components;

    static PagePath Parse(const Chaine& text);
    /// True when `key`'s components begin this path's, without regard to case, and the
    /// kinds agree.
    bool IsAtOrBelow(const PagePath& key) const;
};

}  // namespace norvik::detail
