// Byte strings written as hex in tests: Hex("C3 A9") is the two bytes C3 and A9.
#pragma once

#include <string>
#include <string_view>

namespace norvik::test {

// Converts between byte strings and hex text; what ToHex writes, upper-case pairs parted by single
// spaces, Hex reads back to the same bytes.
inline std::string Hex(std::string_view text)
{
    std::string out;
    int high = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        // -1 means no digit is pending; separators leave it alone. For "C3", 12 waits here, then
        // 12 * 16 + 3 gives 195.
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Unsigned, since a negative char would shift to a negative index.
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace norvik::test
