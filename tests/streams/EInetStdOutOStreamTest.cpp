// The stdio stream: bytes as they are, LF line ends, UTF-8 by default.
#include <norvikinet/streams/EInetEncodeFOStream.h>
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace norvik {
namespace {

std::string Contents(std::FILE* f)
{
    // Pending output is flushed before the position moves back to the start. The loop below keeps
    // fgetc's result as an int, so a byte 0xFF is not taken for EOF.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

TEST(EInetStdOutOStreamTest, WritesBytesWithLfLineEnds)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        EInetStdOutOStream out(f, EInetEncodedBuffer::eISO8859_1);
        EXPECT_EQ(out.File(), f);
        out.Send("a\xE9");
        out.SendEol();
        out.SendEol(true);
    }
    EXPECT_EQ(Contents(f), "a\xE9\n\n");
    // The stream has been destroyed by now but the file is still open: closing it is left to the
    // caller.
    std::fclose(f);
}

TEST(EInetStdOutOStreamTest, DefaultsToTheTerminalsUtf8)
{
    EInetStdOutOStream plain;
    EXPECT_EQ(plain.File(), stdout);
    EXPECT_EQ(plain.GetEncoding(), EInetEncodedBuffer::eUTF8);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        EInetStdOutOStream out(f);
        EInetEncodeFOStream text(out);
        // 0xE9 becomes C3 A9 and 0x80 becomes the euro sign, E2 82 AC, so the input is read as
        // Windows-1252; in ISO 8859-1, 0x80 is a control character.
        text.Send("\xE9\x80");
    }
    EXPECT_EQ(Contents(f), "\xC3\xA9\xE2\x82\xAC");
    std::fclose(f);
}

}  // namespace
}  // namespace norvik
