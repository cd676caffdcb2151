// Normalised page paths.
#include <norvikinet/http_server/detail/PagePath.h>

namespace norvik::detail {

PagePath PagePath::Parse(const Chaine& text)
{
    PagePath p;
    if (text.StartsWith("\\\\")) {
        p.kind = kUnc;
    } else if (text.Find(":\\") >= 1) {
        p.kind = kDrive;
    }
    int start = 0;
    const int n = text.GetLength();
    while (start <= n) {
        int end = start;
        while (end < n && text[end] != '/' && text[end] != '\\') ++end;
        const Chaine part = text.Mid(start, end - start);
        if (part == "..") {
            if (!p.components.empty()) p.components.pop_back();
        } else if (!part.IsEmpty() && part != ".") {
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
        const Chaine& a = components[i];
        const Chaine& b = key.components[i];
        if (a.GetLength() != b.GetLength() || a.CompareNoCase(b.view()) != 0) return false;
    }
    return true;
}

}  // namespace norvik::detail
