// Paths of page keys and request URLs as the page tree compares them: components split at '/'
// and '\\', "." dropped, ".." taking the previous component away (never above the top), and
// the kind of path (plain, UNC "\\\\server", drive "C:\\"), which must agree for a match.
// Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace norvik::detail {

/// The components of a path, the first kInline of them held in place: page keys and request
/// paths are short, and every request parses several.
class PathComponents {
public:
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    const std::string_view& operator[](std::size_t i) const noexcept
    {
        return i < kInline ? m_inline[i] : m_more[i - kInline];
    }
    void push_back(std::string_view part)
    {
        if (m_size < kInline)
            m_inline[m_size] = part;
        else
            m_more.push_back(part);
        ++m_size;
    }
    /// Removes the last component; there must be one.
    void pop_back() noexcept
    {
        --m_size;
        if (m_size >= kInline) m_more.pop_back();
    }

private:
    static constexpr std::size_t kInline = 8;
    std::string_view m_inline[kInline];
    std::vector<std::string_view> m_more;
    std::size_t m_size = 0;
};

struct PagePath {
    enum Kind { kPlain, kUnc, kDrive };
    Kind kind = kPlain;
    /// The parsed text, which the components are views of (copies share it).
    Chaine text;
    PathComponents components;

    static PagePath Parse(const Chaine& text);
    /// True when `key`'s components begin this path's, without regard to case, and the
    /// kinds agree.
    bool IsAtOrBelow(const PagePath& key) const;
};

}  // namespace norvik::detail
