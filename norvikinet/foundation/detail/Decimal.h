// The one reader of decimal numbers that come from outside (ports, status codes, lengths,
// prefix sizes): an optional sign and a run of digits, with overflow reported instead of
// wrapped. Callers decide what an overflow or a missing digit means for them. Internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvik::detail {

/// What ReadDecimal found at the start of a text.
struct Decimal {
    /// The digits' value, or `cap` when it is larger (then `overflow` is set).
    std::uint64_t magnitude = 0;
    bool negative = false;
    /// The digits' value is larger than the cap the caller gave.
    bool overflow = false;
    /// How many digits were read (0: none).
    std::size_t digits = 0;
    /// How many characters were read: blanks, sign and digits; 0 when there were no digits.
    std::size_t length = 0;

    /// True when the whole of `text` was one number with at least one digit.
    constexpr bool IsWhole(std::string_view text) const noexcept
    {
        return digits > 0 && length == text.size();
    }
};

/// How ReadDecimal reads.
enum DecimalSyntax : unsigned int {
    kDigitsOnly = 0,
    kLeadingBlanks = 1,  ///< skip the C library's white space (space, \t \n \v \f \r) first
    kSign = 2,           ///< accept one "+" or "-" before the digits
    kLikeStrtol = kLeadingBlanks | kSign,
};

/// Reads `[blanks][sign]digits` from the start of `text`, as `syntax` allows, and stops at the
/// first other character. A value above `cap` reads as `cap` with `overflow` set, however many
/// digits follow, so that no number wraps around into a small one.
constexpr Decimal ReadDecimal(std::string_view text, std::uint64_t cap,
                              unsigned int syntax = kDigitsOnly) noexcept
{
    Decimal d;
    std::size_t i = 0;
    if (syntax & kLeadingBlanks)
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if ((syntax & kSign) && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    std::uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (d.overflow || digit > cap || n > (cap - digit) / 10u) {
            d.overflow = true;
            n = cap;
        } else {
            n = n * 10u + digit;
        }
    }
    d.digits = i - digitsStart;
    if (d.digits == 0) {
        d.negative = false;
        i = 0;  // blanks or a lone sign are no number: nothing read
    }
    d.magnitude = n;
    d.length = i;
    return d;
}

}  // namespace norvik::detail
