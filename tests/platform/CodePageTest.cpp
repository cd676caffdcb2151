// Native text (Windows-1252) and UTF-8: every byte survives the round trip, and malformed or
// unmappable UTF-8 (terminal arguments, string tables) becomes the default character.
#include <norvikinet/platform/CodePage.h>

#include <gtest/gtest.h>

#include <string>

namespace norvik::platform {
namespace {

TEST(CodePageTest, EveryNativeByteRoundTripsThroughUtf8)
{
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string utf8 = NativeToUtf8(all);
    EXPECT_EQ(Utf8ToNative(utf8).ToStdString(), all);
    EXPECT_EQ(NativeToUtf8("\x80\xe9\x9f\xff"), "€éŸÿ");
}

TEST(CodePageTest, MalformedOrUnmappableUtf8GivesTheDefaultCharacter)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::string native;
    } cases[] = {
        {"euro sign", "\xE2\x82\xAC", "\x80"},
        {"not in the page", "a\xF0\x9F\x98\x80z", "a?z"},
        {"overlong two bytes", "\xC0\xAF", "?"},
        {"overlong three bytes", "\xE0\x80\xAF", "?"},
        {"surrogate", "\xED\xA0\x80", "?"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "?"},
        {"stray continuation bytes", "a\x80\x80z", "a?z"},
        {"lead byte cut by the end", "ab\xE2\x82", "ab?"},
        {"lead byte before ASCII", "\xC3z", "?z"},
        {"invalid lead bytes", "\xF8\xFF", "??"},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToNative(c.utf8).ToStdString(), c.native);
    }
}

}  // namespace
}  // namespace norvik::platform
