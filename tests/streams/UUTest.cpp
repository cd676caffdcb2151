// UU-encoding: the encoder's header, 45-byte lines and end lines; the decoder's state
// machine (header search, data lines, the end line) and the length characters.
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
    CollectOStream dest;
    EInetUUEncodeFOStream encoder(dest, name);
    encoder.Send(in);
    encoder.End();
    EXPECT_EQ(dest.closes, 1);
    return dest.text;
}

std::string Decode(const std::string& in)
{
    EInetChaineIStream source{Chaine(in)};
    EInetUUDecodeFIStream decoder(source);
    return DrainStream(decoder);
}

class OpenUUDecodeFIStream : public EInetUUDecodeFIStream {
public:
    using EInetUUDecodeFIStream::EInetUUDecodeFIStream;
    using EInetUUDecodeFIStream::Read;
};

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

}  // namespace
}  // namespace norvik
