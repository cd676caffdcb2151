// Base64: EBase64 and the filter pair, their line layout, pads, skipped bytes, and results
// that do not depend on how the bytes are cut into writes and reads.
#include "support/FilterRuns.h"
#include "support/TestStreams.h"

#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace norvik {
namespace {

using test::CollectOStream;
using test::DrainStream;
using test::RandomBytes;
using test::TrickleIStream;

TEST(Base64Test, EncodeLayout)
{
    const std::string x57(57, 'x'), x58(58, 'x'), x114(114, 'x');
    std::string line76;
    for (int i = 0; i < 19; ++i) line76 += "eHh4";
    struct Case {
        std::string in;
        bool singleLine;
        std::string out;
    } cases[] = {
        {"", false, ""},
        {"Man", false, "TWFu"},
        {"Ma", false, "TWE="},
        {"M", false, "TQ=="},
        {std::string("\0\xff\xfe", 3), false, "AP/+"},
        {x57, false, line76},
        {x58, false, line76 + "\r\neA=="},
        {x58, true, line76 + "eA=="},
        {x114, false, line76 + "\r\n" + line76},  // no line end after the last group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(EBase64::Encode(c.in.data(), unsigned(c.in.size()), c.singleLine), c.out);
        EXPECT_EQ(EBase64::Encode(Chaine(c.in), c.singleLine), c.out);
    }
    // A block larger than a text can hold is refused before a byte is read, never encoded
    // as the empty text.
    const char one = 'x';
    EXPECT_THROW(EBase64::Encode(&one, 0x80000000u, false), std::length_error);
}

TEST(Base64Test, DecodeSkipsAndPads)
{
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"TWFu", "Man"},
        {"TW\r\nFu", "Man"},
        {" T W\tF u ", "Man"},
        {"TWE", "Ma"},  // an unpadded last group gives its whole bytes
        {"TQ", "M"},
        {"T", ""},  // 6 bits make no byte
        {"TWE=TQ==", "MaM"},
        {"TWE===\r\n=TQ==", "MaM"},
        {"TWFu=TQ==", "ManM"},     // a "=" closing an empty group does not stop the decoding
        {"A=TWFu", "Man"},         // nor one closing a single sextet
        {"TQ=\r\n=TWFu", "MMan"},  // nor a second "=" after a line break
        {"====", ""},
        {"!*#-_.", ""},
        {"", ""},
        {"AP/+", std::string("\0\xff\xfe", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EBase64::DecodeAsChaine(c.in), c.out);
    }
}

TEST(Base64Test, DecodeIntoCallerMemory)
{
    unsigned char two[2] = {};
    EXPECT_EQ(EBase64::Decode("TWFu", two, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "Ma");
    unsigned char none[1] = {'z'};
    EXPECT_EQ(EBase64::Decode("TWFu", none, 0), 0u);
    EXPECT_EQ(none[0], 'z');

    EXPECT_EQ(EBase64::Decode(Chaine("")), nullptr);
    EXPECT_EQ(EBase64::Decode(Chaine("\r\n==")), nullptr);
    std::unique_ptr<unsigned char[]> bytes(EBase64::Decode(Chaine("TWFu")));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), 3), "Man");
}

TEST(Base64Test, EncoderOutputDoesNotDependOnTheWrites)
{
    std::mt19937 rng(3);
    for (std::size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 59u, 170u, 171u, 1000u, 5000u}) {
        SCOPED_TRACE(n);
        const std::string data = RandomBytes(rng, n);
        const Chaine whole = EBase64::Encode(data.data(), unsigned(n), false);
        CollectOStream dest("\r\n");
        {
            EInetBase64FOStream encoder(dest);
            for (std::size_t pos = 0; pos < n;) {
                const std::size_t k = std::min<std::size_t>(rng() % 70, n - pos);
                encoder.Send(std::string_view(data.data() + pos, k));
                pos += k;
            }
            if (n % 2) encoder.End();  // else the destructor ends it
        }
        EXPECT_EQ(dest.text, whole.view());
        EXPECT_EQ(dest.closes, 1);
        EXPECT_EQ(EBase64::DecodeAsChaine(whole), data);
    }
}

TEST(Base64Test, EncoderUsesTheDestinationsLineEnd)
{
    CollectOStream dest("\n");
    EInetBase64FOStream encoder(dest);
    encoder.Send(std::string(119, 'x'));
    encoder.End();
    ASSERT_EQ(dest.text.size(), 76u + 1 + 76 + 1 + 8);
    EXPECT_EQ(dest.text[76], '\n');
    EXPECT_EQ(dest.text[153], '\n');
    EXPECT_EQ(dest.text.substr(154), "eHh4eHg=");
    EXPECT_EQ(dest.Position().Line(), 2u);
    EXPECT_EQ(dest.Position().Col(), 8u);
}

TEST(Base64Test, DecoderOutputDoesNotDependOnTheReads)
{
    std::mt19937 rng(5);
    const std::string data = RandomBytes(rng, 3000);
    const std::string text = EBase64::Encode(data.data(), 3000, false).ToStdString();
    for (unsigned int step : {1u, 2u, 3u, 5u, 77u, 78u, 4096u}) {
        SCOPED_TRACE(step);
        TrickleIStream source(text, step);
        EInetBase64FIStream decoder(source);
        EXPECT_EQ(DrainStream(decoder), data);
    }
    for (unsigned int room : {1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(room);
        // Read with buffers smaller than a group; after the first byte more waits.
        const auto afterRead = [](EInetBase64FIStream& decoder, const std::string& out) {
            if (out.size() == 1) {
                EXPECT_TRUE(decoder.WaitForData(0));
            }
        };
        EXPECT_EQ(test::ReadWithRoom<EInetBase64FIStream>(text, room, afterRead), data);
    }
}

TEST(Base64Test, DecoderReadsAfterTheSourcesUnreadContent)
{
    EInetChaineIStream source(Chaine("--TWFu"));
    ASSERT_TRUE(source.Receive());
    source.Extract(2);  // taken by someone else before the decoder was stacked
    EInetBase64FIStream decoder(source);
    EXPECT_EQ(DrainStream(decoder), "Man");
}

}  // namespace
}  // namespace norvik
