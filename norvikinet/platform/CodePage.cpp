// Windows-1252 and IBM850 tables and the UTF-8 conversions of native text.
#include <norvikinet/platform/CodePage.h>

#include <array>

namespace norvik::platform {
namespace {

// The upper half (0x80 to 0xFF) of a page, as code points.
using HighHalf = std::array<char16_t, 128>;

// Windows-1252 is ISO-8859-1 but for 0x80 to 0x9F, where it has typographic signs (and the
// five bytes it leaves undefined keep the C1 controls of the same value).
constexpr char16_t kAnsi80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr HighHalf AnsiHigh()
{
    HighHalf high{};
    for (unsigned i = 0; i < 128; ++i)
        high[i] = i < 32 ? kAnsi80To9F[i] : static_cast<char16_t>(0x80 + i);
    return high;
}

constexpr HighHalf kAnsiHigh = AnsiHigh();

constexpr HighHalf kOemHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

struct ReverseTable {
    // Code points below 0x2600 cover both pages; index = code point, value = byte + 1.
    std::array<unsigned char, 0x2600> bytes{};
    explicit constexpr ReverseTable(const HighHalf& high)
    {
        for (unsigned c = 0; c < 0x80; ++c) bytes[c] = static_cast<unsigned char>(c + 1);
        for (unsigned i = 0; i < 128; ++i)
            if (high[i] < bytes.size()) bytes[high[i]] = static_cast<unsigned char>(0x80 + i + 1);
    }
    constexpr int Lookup(char32_t cp) const noexcept
    {
        if (cp >= bytes.size()) return -1;
        return static_cast<int>(bytes[cp]) - 1;
    }
};

// Built at compile time. The table keeps byte + 1 in an unsigned char, which holds bytes up
// to 0xFE: the code point of byte 0xFF is checked separately.
constexpr ReverseTable kAnsiReverse(kAnsiHigh);
constexpr ReverseTable kOemReverse(kOemHigh);

int ReverseLookup(const ReverseTable& table, const HighHalf& high, char32_t cp)
{
    if (cp == high[127]) return 0xFF;
    return table.Lookup(cp);
}

}  // namespace

char32_t AnsiToUnicode(unsigned char c) noexcept
{
    return c < 0x80 ? c : kAnsiHigh[c - 0x80];
}
int UnicodeToAnsi(char32_t cp) noexcept
{
    return ReverseLookup(kAnsiReverse, kAnsiHigh, cp);
}
char32_t OemToUnicode(unsigned char c) noexcept
{
    return c < 0x80 ? c : kOemHigh[c - 0x80];
}
int UnicodeToOem(char32_t cp) noexcept
{
    return ReverseLookup(kOemReverse, kOemHigh, cp);
}

std::string NativeToUtf8(std::string_view native)
{
    std::string out;
    out.reserve(native.size());
    for (const char ch : native) {
        const char32_t cp = AnsiToUnicode(static_cast<unsigned char>(ch));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

Chaine Utf8ToNative(std::string_view utf8)
{
    Chaine out;
    out.Reserve(Chaine::Size(utf8));
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        char32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b < 0xE0) {
            cp = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b < 0xF0) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b < 0xF5) {
            cp = b & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += kDefaultChar;
            ++i;
            // Skip the continuation bytes of the broken sequence.
            while (i < n && (p[i] & 0xC0) == 0x80) ++i;
            continue;
        }
        const int native = UnicodeToAnsi(cp);
        out += native < 0 ? kDefaultChar : static_cast<char>(native);
        i += len;
    }
    return out;
}

}  // namespace norvik::platform
