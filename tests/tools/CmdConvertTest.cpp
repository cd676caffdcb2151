// norvik-inet convert: charsets by name, detection by mark, errors, and long input.
#include "support/Hex.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::test {
namespace {

// Feeds bytes to the convert command on stdin or from files and compares what comes out byte for
// byte. Expected results come from fixed tables, from the system's iconv run on the same input, or
// from converting the output back to the text it came from. A run ends with status 0 on success, 2
// when the arguments are refused and 1 when the input cannot be opened, decoded or represented in
// the target charset.
TEST(CmdConvertTest, ConvertsBetweenCharsets)
{
    const struct {
        std::vector<std::string> args;
        std::string input;
        // A character beyond U+FFFF takes two UTF-16 units: F0 9F 98 80 is U+1F600, less 0x10000
        // leaves 0xF600, whose upper ten bits give D83D and lower ten DE00, so UTF-16LE holds 3D
        // D8 00 DE. With --lossy such a character becomes one question mark, not one per unit, and
        // an accented letter may fall back to its base letter, as in "Ete".
        std::string output;
    } cases[] = {
        {{"--from", "windows-1252", "--to", "utf-8"}, "\x80\xE9", Hex("E2 82 AC C3 A9")},
        {{"--from", "UTF-8", "--to", "UTF-16"}, Hex("C3 A9"), Hex("FF FE E9 00")},
        {{"--from", "UTF-8", "--to", "UTF-16BE"}, "A", Hex("00 41")},  // no mark, as iconv
        {{"--from", "UTF-8", "--to", "UTF-16LE"}, "A", Hex("41 00")},
        // Between Unicode forms nothing is lost: Greek, CJK, and a surrogate pair.
        {{"--from", "UTF-8", "--to", "UTF-16LE"},
         "\xCE\xB1\xE6\x97\xA5\xF0\x9F\x98\x80",
         Hex("B1 03 E5 65 3D D8 00 DE")},
        {{"--from", "UTF-16BE", "--to", "UTF-8"},
         Hex("03 B1 D8 3D DE 00"),
         "\xCE\xB1\xF0\x9F\x98\x80"},
        {{"--to", "UTF-16BE"}, Hex("FF FE 3D D8 00 DE"), Hex("D8 3D DE 00")},
        // Without --from and without a mark the input is UTF-8.
        {{"--to", "latin1"}, "caf\xC3\xA9", "caf\xE9"},
        {{"--to", "UTF-16"}, "\xF0\x9F\x98\x80", Hex("FF FE 3D D8 00 DE")},
        // Common spellings of the names.
        {{"--from", "utf8", "--to", "CP1252"}, "\xE2\x82\xAC", "\x80"},
        {{"--from", "UTF8", "--to", "ASCII"}, "ok", "ok"},
        {{"--from", "latin1", "--to", "utf_8"}, "\xE9", "\xC3\xA9"},
        {{"--from", "ISO_8859-1", "--to", "utf-16be"}, "\x80", Hex("00 80")},
        {{"--from", "Windows-1252", "--to", "IBM850"}, "\xE9", "\x82"},
        {{"--from", "UTF-16LE", "--to", "IBM850"}, Hex("E9 00"), "\x82"},
        {{"--from", "cp850", "--to", "latin1"}, "\x82\x80", "\xE9\xC7"},
        {{"--to", "US-ASCII", "--from", "utf-8", "--lossy"}, Hex("C3 89 74 C3 A9"), "Ete"},
        {{"--to", "latin1", "--lossy"}, "\xCE\xB1-\xF0\x9F\x98\x80", "?-?"},
        {{"--to", "UTF-8"}, Hex("FE FF 00 E9"), Hex("C3 A9")},  // the mark decides
        {{"--to", "ISO-8859-1"}, Hex("EF BB BF 41"), "A"},
        {{"--from", "utf-8", "--to", "utf-8"}, "", ""},
        // A UTF-16 input's mark gives the byte order and is no text: the tool reads back its
        // own UTF-16 output.
        {{"--from", "UTF-16", "--to", "UTF-8"}, Hex("FF FE E9 00"), Hex("C3 A9")},
        {{"--from", "UTF-16", "--to", "UTF-8"}, Hex("FE FF 00 E9 00 41"), Hex("C3 A9 41")},
        {{"--from", "UTF-16BE", "--to", "latin1"}, Hex("FE FF 00 41"), "A"},
        {{"--from", "UTF-16LE", "--to", "latin1", "--lossy"},
         Hex("41 00 FF FE"),
         "A?"},  // only leading
        {{"--from", "UTF-16", "--to", "latin1", "--lossy"}, Hex("41"), "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.input));
        const ToolResult r = RunTool(
            [&] {
                // The table leaves out the command name, which is put in front here.
                std::vector<std::string> a{"convert"};
                a.insert(a.end(), c.args.begin(), c.args.end());
                return a;
            }(),
            c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as hex so that a mismatch shows readable bytes, since many outputs hold zero
        // bytes or are not valid text.
        EXPECT_EQ(ToHex(r.out), ToHex(c.output));
    }
}

TEST(CmdConvertTest, ReportsBadArgumentsAndBadInput)
{
    const struct {
        std::vector<std::string> args;
        std::string input;
        // 2 for arguments refused before any conversion, 1 for a file or input that fails.
        int status;
        // Offsets count input bytes from 0. In 41 C0 80 the 41 is a valid character and C0 can
        // never begin one, hence byte 1; in 41 00 00 DC the second unit is a low surrogate with no
        // high one before it, hence byte 2. In the two-letter Greek case "ok " fills bytes 0 to 2,
        // so the first loss is at byte 3, and the count of 2 shows that reading goes on after it.
        const char* message;
    } cases[] = {
        {{"convert", "--from", "utf-8"}, "", 2, "--to is required"},
        {{"convert", "--to", "EBCDIC"}, "", 2, "unknown charset 'EBCDIC'"},
        {{"convert", "--to", "EBCDIC"}, "", 2, "UTF-8, UTF-16, UTF-16LE, UTF-16BE, ISO-8859-1"},
        {{"convert", "--to", "utf-8", "--from", "UTF-32"}, "", 2, "unknown charset 'UTF-32'"},
        {{"convert", "--to"}, "", 2, "needs a charset name"},
        {{"convert", "--to", "utf-8", "no-such-file"}, "", 1, "no-such-file: No such file"},
        {{"convert", "--from", "utf-8", "--to", "latin1"},
         Hex("41 C0 80"),
         1,
         "invalid UTF-8 input at byte 1 of standard input"},
        {{"convert", "--to", "utf-8"}, Hex("41 E2 82"), 1, "incomplete character at the end"},
        {{"convert", "--from", "UTF-16LE", "--to", "utf-8"},
         Hex("41 00 00 DC"),
         1,
         "invalid UTF-16LE input at byte 2"},
        // A character the target lacks is an error: how many, and where the first was.
        {{"convert", "--to", "latin1"},
         "ok \xCE\xB1\xCE\xB2",
         1,
         "2 characters have no byte in ISO-8859-1; the first, U+03B1, at byte 3 of standard "
         "input (--lossy replaces them)"},
        {{"convert", "--to", "ascii"}, "caf\xC3\xA9", 1, "1 character has no byte in US-ASCII"},
        {{"convert", "--to", "cp1252"}, "\xF0\x9F\x98\x80", 1, "Windows-1252: U+1F600, at byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Nothing is written after the first character the target lacks, as iconv stops there.
TEST(CmdConvertTest, StopsWritingAtTheFirstLoss)
{
    // The literal is split because c and d are hex digits: written in one piece, the escape \xB1
    // would run on into them.
    const ToolResult r = RunTool({"convert", "--to", "latin1"},
                                 "ab\xCE\xB1"
                                 "cd");
    EXPECT_EQ(r.status, 1);
    // The letters c and d exist in Latin-1, yet they must not appear after the lost character.
    EXPECT_EQ(r.out, "ab");
}

// A multilingual text through every Unicode form and back, each step checked against iconv.
TEST(CmdConvertTest, UnicodeRoundTripsAgreeWithIconv)
{
    ScratchDir dir;
    // Mixes characters of one to four UTF-8 bytes; the emoji are those that need surrogate pairs
    // in UTF-16.
    const std::string text =
        "Greek \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1, "
        "Cyrillic \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
        "CJK \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD\xE6\x96\x87, "
        "emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD, "
        "Latin caf\xC3\xA9 \xE2\x82\xAC\n";
    ScratchDir::Write(dir.File("text.txt"), text);
    for (const char* form : {"UTF-16", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(form);
        const ToolResult ours = RunTool({"convert", "--to", form, dir.File("text.txt")});
        ASSERT_EQ(ours.status, 0) << ours.err;
        // The last argument replaces the tool with iconv, so the test needs it at this path. The
        // two empty arguments before it stand for no stdin and no extra environment.
        const ToolResult theirs =
            RunTool({"-f", "UTF-8", "-t", form, dir.File("text.txt")}, {}, {}, "/usr/bin/iconv");
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        // For plain UTF-16 this also requires the same mark and byte order from both programs; the
        // tool writes FF FE and little-endian units, as glibc's iconv does on a little-endian
        // machine.
        EXPECT_EQ(ToHex(ours.out), ToHex(theirs.out));
        // Back to UTF-8, ours and iconv's.
        ScratchDir::Write(dir.File("wide"), ours.out);
        const ToolResult back =
            RunTool({"convert", "--from", form, "--to", "UTF-8", dir.File("wide")});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out == text);
        // Lets iconv read the tool's own output, so that an error the tool makes alike in both
        // directions cannot cancel itself out.
        const ToolResult iconvBack =
            RunTool({"-f", form, "-t", "UTF-8", dir.File("wide")}, {}, {}, "/usr/bin/iconv");
        EXPECT_TRUE(iconvBack.out == text);
    }
    // Several files are converted one after the other, as iconv does.
    ScratchDir::Write(dir.File("second.txt"), "\xE2\x82\xAC\n");
    // The "-" stands for standard input, placed between two files to check that the sources are
    // joined in the order given.
    const ToolResult two = RunTool(
        {"convert", "--to", "UTF-16BE", dir.File("text.txt"), "-", dir.File("second.txt")}, "-\n");
    const ToolResult iconvTwo = RunTool(
        {"-f", "UTF-8", "-t", "UTF-16BE", dir.File("text.txt"), "-", dir.File("second.txt")}, "-\n",
        {}, "/usr/bin/iconv");
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(ToHex(two.out), ToHex(iconvTwo.out));
}

TEST(CmdConvertTest, LongInputStreamsThroughAndBack)
{
    std::string text;
    // Every fifth byte runs through A0 to FF and the rest are small letters: i = 0 gives A0, i = 1
    // gives b, i = 5 gives A5. The range 80 to 9F is left out, where windows-1252 has unassigned
    // bytes, so each byte stands for one character and can come back unchanged.
    for (int i = 0; i < (1 << 20); ++i)
        text += static_cast<char>(i % 5 == 0 ? 0xA0 + i % 96 : 'a' + i % 26);
    const ToolResult utf16 = RunTool({"convert", "--from", "windows-1252", "--to", "UTF-16"}, text);
    ASSERT_EQ(utf16.status, 0) << utf16.err;
    // Two bytes for the mark and two for each character: 2 + 2 * 1048576 = 2097154.
    EXPECT_EQ(utf16.out.size(), 2 + 2 * text.size());
    // No --from is given, so the mark at the start of the output has to select UTF-16; without it
    // the input would be taken for UTF-8.
    const ToolResult back = RunTool({"convert", "--to", "windows-1252"}, utf16.out);
    ASSERT_EQ(back.status, 0) << back.err;
    // A plain comparison keeps a failure from printing two texts of a megabyte each.
    EXPECT_TRUE(back.out == text);
}

}  // namespace
}  // namespace norvik::test
