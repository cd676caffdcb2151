// norvik-inet convert: charsets by name, detection by mark, errors, and long input.
#include "support/Hex.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::test {
namespace {

TEST(CmdConvertTest, ConvertsBetweenCharsets)
{
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    } cases[] = {
        {{"--from", "windows-1252", "--to", "utf-8"}, "\x80\xE9", Hex("E2 82 AC C3 A9")},
        {{"--from", "UTF-8", "--to", "UTF-16"}, Hex("C3 A9"), Hex("FF FE E9 00")},
        {{"--from", "UTF-8", "--to", "UTF-16BE"}, "A", Hex("FE FF 00 41")},
        {{"--from", "UTF-16LE", "--to", "IBM850"}, Hex("E9 00"), "\x82"},
        {{"--from", "cp850", "--to", "latin1"}, "\x82\x80", "\xE9\xC7"},
        {{"--to", "US-ASCII", "--from", "utf-8"}, Hex("C3 89 74 C3 A9"), "Ete"},
        {{"--to", "UTF-8"}, Hex("FE FF 00 E9"), Hex("C3 A9")},  // the mark decides
        {{"--to", "ISO-8859-1"}, Hex("EF BB BF 41"), "A"},
        {{"--from", "utf-8", "--to", "utf-8"}, "", ""},
        // A UTF-16 input's mark gives the byte order and is no text: the tool reads back its
        // own UTF-16 output.
        {{"--from", "UTF-16", "--to", "UTF-8"}, Hex("FF FE E9 00"), Hex("C3 A9")},
        {{"--from", "UTF-16", "--to", "UTF-8"}, Hex("FE FF 00 E9 00 41"), Hex("C3 A9 41")},
        {{"--from", "UTF-16BE", "--to", "latin1"}, Hex("FE FF 00 41"), "A"},
        {{"--from", "UTF-16LE", "--to", "latin1"}, Hex("41 00 FF FE"), "A?"},  // only leading
        {{"--from", "UTF-16", "--to", "latin1"}, Hex("41"), "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.input));
        const ToolResult r = RunTool(
            [&] {
                std::vector<std::string> a{"convert"};
                a.insert(a.end(), c.args.begin(), c.args.end());
                return a;
            }(),
            c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ToHex(r.out), ToHex(c.output));
    }
}

TEST(CmdConvertTest, ReportsBadArgumentsAndBadInput)
{
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* message;
    } cases[] = {
        {{"convert", "--from", "utf-8"}, "", 2, "--to is required"},
        {{"convert", "--to", "EBCDIC"}, "", 2, "unknown charset 'EBCDIC'"},
        {{"convert", "--to", "utf-8", "--from", "UTF-32"}, "", 2, "unknown charset 'UTF-32'"},
        {{"convert", "--to"}, "", 2, "needs a charset name"},
        {{"convert", "--to", "utf-8", "x"}, "", 2, "unexpected argument 'x'"},
        {{"convert", "--from", "utf-8", "--to", "latin1"}, Hex("41 C0 80"), 1, "UTF-8"},
        {{"convert", "--to", "latin1"}, "no mark here", 1, "norvik-inet: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(CmdConvertTest, LongInputStreamsThroughAndBack)
{
    std::string text;
    for (int i = 0; i < (1 << 20); ++i)
        text += static_cast<char>(i % 5 == 0 ? 0xA0 + i % 96 : 'a' + i % 26);
    const ToolResult utf16 =
        RunTool({"convert", "--from", "windows-1252", "--to", "UTF-16BE"}, text);
    ASSERT_EQ(utf16.status, 0) << utf16.err;
    EXPECT_EQ(utf16.out.size(), 2 + 2 * text.size());
    const ToolResult back = RunTool({"convert", "--to", "windows-1252"}, utf16.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == text);
}

}  // namespace
}  // namespace norvik::test
