// Conversions between the proxy description's 16-bit texts and native text.
#include <norvikinet/platform/WinHttpProxyInfo.h>

#include <norvikinet/platform/CodePage.h>

namespace norvik::platform {

Chaine WideToNative(std::u16string_view text)
{
    Chaine out;
    out.Reserve(static_cast<int>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a pair: one character beyond the native page
            out += kDefaultChar;
            continue;
        }
        const int native = (unit >= 0xD800 && unit <= 0xDFFF) ? -1 : UnicodeToAnsi(unit);
        out += native < 0 ? kDefaultChar : static_cast<char>(native);
    }
    return out;
}

std::u16string NativeToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text)
        out += static_cast<char16_t>(AnsiToUnicode(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace norvik::platform
