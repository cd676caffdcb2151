// The one decimal reader: what it accepts under each syntax, and that no number wraps around.
#include <norvikinet/foundation/detail/Decimal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norvik::detail {
namespace {

TEST(DecimalTest, ReadsSignsBlanksAndStopsAtTheFirstOtherCharacter)
{
    const struct {
        std::string text;
        unsigned int syntax;
        std::uint64_t magnitude;
        bool negative;
        std::size_t digits, length;
    } cases[] = {
        {"8080", kDigitsOnly, 8080, false, 4, 4},
        {"0042", kDigitsOnly, 42, false, 4, 4},
        {"12ab", kDigitsOnly, 12, false, 2, 2},
        {"", kDigitsOnly, 0, false, 0, 0},
        {"+5", kDigitsOnly, 0, false, 0, 0},  // a sign is not allowed here
        {" 5", kDigitsOnly, 0, false, 0, 0},  // nor a blank
        {"-17", kSign, 17, true, 2, 3},
        {"+17", kSign, 17, false, 2, 3},
        {"-", kSign, 0, false, 0, 0},  // a lone sign is no number
        {"--1", kSign, 0, false, 0, 0},
        {" \t\n\v\f\r-3x", kLikeStrtol, 3, true, 1, 8},
        {"  ", kLikeStrtol, 0, false, 0, 0},
        {"\xa0"
         "5",
         kLikeStrtol, 0, false, 0, 0},  // only the C library's blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' syntax " + std::to_string(c.syntax));
        const Decimal d = ReadDecimal(c.text, UINT64_MAX, c.syntax);
        EXPECT_EQ(d.magnitude, c.magnitude);
        EXPECT_EQ(d.negative, c.negative);
        EXPECT_FALSE(d.overflow);
        EXPECT_EQ(d.digits, c.digits);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.IsWhole(c.text), c.digits > 0 && c.length == c.text.size());
    }
}

TEST(DecimalTest, NumbersAboveTheCapOverflowInsteadOfWrapping)
{
    const struct {
        std::string text;
        std::uint64_t cap;
        std::uint64_t magnitude;
        bool overflow;
    } cases[] = {
        {"65535", 65535, 65535, false},
        {"65536", 65535, 65535, true},
        {"99999", 65535, 65535, true},  // would be 34463 in 16 bits
        {"000000000000000000000065535", 65535, 65535, false},
        {"4294967295", 4294967295u, 4294967295u, false},
        {"4294967496", 4294967295u, 4294967295u, true},  // would be 200 in 32 bits
        {"18446744073709551615", UINT64_MAX, UINT64_MAX, false},
        {"18446744073709551616", UINT64_MAX, UINT64_MAX, true},  // would be 0 in 64 bits
        {"184467440737095516150", UINT64_MAX, UINT64_MAX, true},
        {"9", 8, 8, true},
        {"0", 0, 0, false},
        {"1", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " cap " + std::to_string(c.cap));
        const Decimal d = ReadDecimal(c.text, c.cap);
        EXPECT_EQ(d.magnitude, c.magnitude);
        EXPECT_EQ(d.overflow, c.overflow);
        EXPECT_EQ(d.length, c.text.size());  // the digits after an overflow are read too
    }
}

}  // namespace
}  // namespace norvik::detail
