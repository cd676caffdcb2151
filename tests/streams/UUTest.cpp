// UU-encoding: the encoder's header, 45-byte lines and end lines; the decoder's state
// machine (header search, data lines, the end line) and the length characters.
#include "support/FilterRuns.h"
#include "support/TestStreams.h"

#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <gtest/gtest.h>

namespace norvik {
namespace {

using test::CollectOStream;
using test::DrainStream;

std::string Encode(const std::string& in, const char* name = "f")
{
    return test::EncodeAtOnce<EInetUUEncodeFOStream>(in, name);
}

std::string Decode(const std::string& in)
{
    return test::DecodeAll<EInetUUDecodeFIStream>(in);
}

using OpenUUDecodeFIStream = test::ReadExposed<EInetUUDecodeFIStream>;

TEST(UUTest, Encode)
{
    std::string line45 = "M";
    for (int i = 0; i < 15; ++i) line45 += ">'AX";
    line45 += "\r\n";
    struct Case {
        std::string in;
        const char* name;
        std::string out;
    } cases[] = {
        {"Cat", "f", "begin 644 f\r\n#0V%T\r\n`\r\nend\r\n"},
        {"C", "f", "begin 644 f\r\n!0P\r\n`\r\nend\r\n"},  // ceil(8n/6) characters
        {"Ca", "f", "begin 644 f\r\n\"0V$\r\n`\r\nend\r\n"},
        {std::string(3, '\0'), "a b", "begin 644 a b\r\n#    \r\n`\r\nend\r\n"},
        {std::string(45, 'x'), "f", "begin 644 f\r\n" + line45 + "`\r\nend\r\n"},
        {std::string(46, 'x'), "f", "begin 644 f\r\n" + line45 + "!> \r\n`\r\nend\r\n"},
        {"", "f", ""},  // nothing written at all
        // A line break in the name would end the header and forge a data line.
        {"Cat", "a\r\nM0V%T", "begin 644 a__M0V%T\r\n#0V%T\r\n`\r\nend\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Encode(c.in, c.name), c.out);
    }
}

TEST(UUTest, Decode)
{
    const std::string cat = "begin 766 f\r\n#0V%T\r\n`\r\nend\r\n";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {cat, "Cat"},
        {"begin 766 f\r\n#0V%T\r\nend\r\n", "Cat"},  // no empty line before "end"
        {"begin 644 f\n!0\n!P\n`\nend\n", "C"},      // bits go on into the next line
        {"Hello, a bob, bebeg\r\nbebegin 766 f\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
        {"BEGIN 644 f\n#0V%T\n`\neNd\n", "Cat"},  // LF line ends, capitals
        {"begin 644\n#0V%T\n`\nend\n", "Cat"},    // no file name
        {"begin 644 f\n&>````'EZ\n`\nend\n", std::string("x\0\0\0yz", 6)},  // "`" is zero
        {"begin 644 f\n!0V%T\n`\nend\n", "C"},  // the length character limits the line
        {"begin 644 f\n#0V%T0V%T\n`\nend\n", "Cat"},
        {"begin 644 f\n#0V%T\n", "Cat"},        // no end line: the data so far
        {cat + "begin 644 g\n#0V%T\n", "Cat"},  // nothing after the end line
        {"no header #0V%T\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Decode(c.in), c.out);
    }
}

TEST(UUTest, ReadReturnsZeroAfterTheEndLine)
{
    EInetChaineIStream source{Chaine("begin 766 f\r\n#0V%T\r\n`\r\nend\r\nmore text\r\n")};
    OpenUUDecodeFIStream decoder(source);
    unsigned char buffer[16];
    EXPECT_EQ(decoder.Read(buffer, 16), 3u);
    EXPECT_TRUE(decoder.IsDone());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decoder.Read(buffer, 16), 0u);
}

TEST(UUTest, RoundTripWhateverTheWritesAndReads)
{
    std::mt19937 rng(13);
    for (std::size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 91u, 1000u}) {
        SCOPED_TRACE(n);
        const std::string data = test::RandomBytes(rng, n);
        const std::string whole = Encode(data);
        CollectOStream dest;
        {
            EInetUUEncodeFOStream encoder(dest, "data.bin");
            test::SendInPieces(encoder, data, rng, 50);
        }
        EXPECT_EQ(dest.text.substr(dest.text.find('\n')), whole.substr(whole.find('\n')));
        for (unsigned int step : {1u, 7u, 4096u}) {
            test::TrickleIStream source(whole, step);
            EInetUUDecodeFIStream decoder(source);
            EXPECT_EQ(DrainStream(decoder), data);
        }
        EInetChaineIStream source{Chaine(whole)};
        OpenUUDecodeFIStream decoder(source);
        std::string out;
        unsigned char buffer[2];
        while (const unsigned int k = decoder.Read(buffer, 1 + (n % 2))) {
            out.append(reinterpret_cast<char*>(buffer), k);
        }
        EXPECT_EQ(out, data);
    }
}

// The whole-line decoder and the byte machine must agree: each text is decoded at once (whole
// lines in one pass), through one-byte reads of the source, and into one-byte blocks (too
// small for a whole line, so the byte machine takes every character).
TEST(UUTest, WholeLinesDecodeAsByteByByte)
{
    std::mt19937 rng(29);
    const std::string data = test::RandomBytes(rng, 500);
    const std::string crlf = Encode(data);
    std::string lf = crlf;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    const std::string line45 = crlf.substr(crlf.find('\n') + 1, 63);  // "M" + 60 + CR LF
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {crlf, data},
        {lf, data},
        {"begin 644 f\n" + line45 + "`\nend\n", data.substr(0, 45)},
        {"begin 644 f\n" + line45.substr(0, 61) + "\n`\nend\n", data.substr(0, 45)},
        // Odd lengths: 1, 2, 4 and 5 bytes, written without padding characters.
        {"begin 644 f\n!0P\n`\nend\n", "C"},
        {"begin 644 f\n\"0V$\n`\nend\n", "Ca"},
        {"begin 644 f\n$0V%T80\n`\nend\n", "Cata"},
        {"begin 644 f\r\n%0V%T86$\r\n`\r\nend\r\n", "Cataa"},
        // "`" as a zero sextet, in whole groups and in the last one.
        {"begin 644 f\n&>````'EZ\n`\nend\n", std::string("x\0\0\0yz", 6)},
        {"begin 644 f\n\"````\n`\nend\n", std::string(2, '\0')},
        // The length character says less than the groups hold: the rest is padding.
        {"begin 644 f\n#0V%T0V%T\n`\nend\n", "Cat"},
        {"begin 644 f\n!0V%T\n`\nend\n", "C"},
        // Bits carried into the next line; a byte outside the alphabet inside a line.
        {"begin 644 f\n!0\n!P\n`\nend\n", "C"},
        {"begin 644 f\n#0V\x7f%T\n`\nend\n", "Cat"},
        {"begin 644 f\n#0Ve%T\n`\nend\n", "Cat"},
        // Cut: no end line, in the middle of a line, in the middle of a group.
        {"begin 644 f\n" + line45, data.substr(0, 45)},
        {"begin 644 f\n" + line45.substr(0, 33), data.substr(0, 24)},
        {"begin 644 f\n" + line45.substr(0, 35), data.substr(0, 25)},
        {lf.substr(0, lf.size() / 2), ""},  // filled in below
        // The end line right after data, and text after it.
        {"begin 644 f\n#0V%T\nend\nmore\n#0V%T\n", "Cat"},
    };
    // Half of the LF text: its whole lines of 45 bytes, and the whole bytes of the cut one.
    {
        Case& cut = cases[std::size(cases) - 2];
        const std::size_t header = lf.find('\n') + 1, half = lf.size() / 2;
        const std::size_t whole = (half - header) / 62, chars = (half - header) % 62;
        cut.out = data.substr(0, whole * 45 + (chars > 1 ? (chars - 1) * 6 / 8 : 0));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        EXPECT_EQ(Decode(c.in), c.out);
        test::TrickleIStream trickle(c.in, 1);
        EInetUUDecodeFIStream byByte(trickle);
        EXPECT_EQ(DrainStream(byByte), c.out);
        EInetChaineIStream source{Chaine(c.in)};
        OpenUUDecodeFIStream decoder(source);
        std::string out;
        unsigned char one = 0;
        while (decoder.Read(&one, 1) == 1) out += static_cast<char>(one);
        EXPECT_EQ(out, c.out);
    }
}

// Whole lines go from the written data straight into blocks of text: what is written in
// pieces of any size, across the 64 KiB blocks, is what a single write gives, line by line.
TEST(UUTest, EncodesTheSameWhateverThePieces)
{
    std::mt19937 rng(31);
    const std::string data = test::RandomBytes(rng, 200000);
    const std::string whole = Encode(data);
    std::size_t lines = 0;
    for (std::size_t at = whole.find('\n') + 1; whole.compare(at, 1, "M") == 0; at += 63) {
        ASSERT_EQ(whole.compare(at + 61, 2, "\r\n"), 0) << at;
        ++lines;
    }
    EXPECT_EQ(lines, data.size() / 45);
    EXPECT_EQ(Decode(whole), data);
    for (unsigned int piece : {1u, 44u, 45u, 46u, 4096u, 65536u, 70001u}) {
        SCOPED_TRACE(piece);
        CollectOStream dest;
        {
            EInetUUEncodeFOStream encoder(dest, "f");
            for (std::size_t at = 0; at < data.size(); at += piece)
                encoder.Send(std::string_view(data).substr(at, piece));
        }
        EXPECT_TRUE(dest.text == whole);
    }
}

}  // namespace
}  // namespace norvik
