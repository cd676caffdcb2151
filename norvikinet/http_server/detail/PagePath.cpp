// Normalised page paths.
#include <norvikinet/http_server/detail/PagePath.h>

namespace norvik::detail {

PagePath PagePath::Parse(const Chaine& text)
{
    PagePath p;
    p.text = text;
    const std::string_view v = p.text.view();
    if (v.starts_with("\\\\")) {
        p.kind = kUnc;
    } else if (const std::size_t drive = v.find(":\\");
               drive != std::string_view::npos && drive >= 1) {
        p.kind = kDrive;
    }
    std::size_t start = 0;
    const std::size_t n = v.size();
    while (start <= n) {
        std::size_t end = start;
        while (end < n && v[end] != '/' && v[end] != '\\') ++end;
        const std::string_view part = v.substr(start, end - start);
        if (part == "..") {
            if (!p.components.empty()) p.components.pop_back();
        } else if (!part.empty() && part != ".") {
            p.components.push_back(part);
        }
        start = end + 1;
    }
    return p;
}

bool PagePath::IsAtOrBelow(const PagePath& key) const
{
    if ((kind == kPlain) != (key.kind == kPlain)) return false;
    if (key.components.size() > components.size()) return false;
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        const std::string_view a = components[i];
        const std::string_view b = key.components[i];
        if (a.size() != b.size() || CompareNoCase(a, b) != 0) return false;
    }
    return true;
}

}  // namespace norvik::detail
