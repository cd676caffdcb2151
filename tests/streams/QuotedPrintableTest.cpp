// Quoted-printable: the encoder's escapes, soft line breaks and CR handling across writes;
// the decoder's escapes and exactly where it throws msg::kQpInvalidCharacter and
// kQpUnknownCharacter.
#include "support/FilterRuns.h"
#include "support/TestStreams.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetBase64Streams.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::CollectOStream;
using test::DrainStream;
using test::TrickleIStream;

// The result serves as the reference in EncoderCarriesStateAcrossWrites: the same text sent in
// random pieces must give exactly this output.
std::string Encode(const std::string& in, bool gatewaySafe = false)
{
    return test::EncodeAtOnce<EInetQuotedPrintableFOStream>(in, gatewaySafe);
}

// Used for the round trip of encoded text and as the expected value when the decoder is read in
// small steps; that value is first checked against a literal.
std::string Decode(const std::string& in)
{
    return test::DecodeAll<EInetQuotedPrintableFIStream>(in);
}

// A filter stacked on an encoder closes it through its Close, not End: the encoder flushes
// then, and must not end (and close the device) a second time when it is destroyed.
TEST(QuotedPrintableTest, EncoderClosedThroughAFilterIsNotEndedAgain)
{
    struct Case {
        const char* name;
        bool base64Inside;
        std::string sent;
        std::string expected;
    };
    // In the second case the outer encoder ends "a " with a soft break, giving "a =\r\n". The
    // inner one then sees an ordinary "=" and writes "=3D", while the CR LF passes through, hence
    // "a =3D\r\n".
    const std::vector<Case> cases = {
        {"Base64 inside", true, "ab", "YWI="},
        {"quoted-printable inside", false, "a ", "a =3D\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectOStream dest;
        {
            // Declared before the outer encoder, so destroyed after it: the outer one holds a
            // reference to whichever of the two is filled. Both write to dest, which outlives this
            // block.
            std::optional<EInetBase64FOStream> base64;
            std::optional<EInetQuotedPrintableFOStream> qp;
            EInetOStream* inner = nullptr;
            if (c.base64Inside) {
                inner = &base64.emplace(dest);
            } else {
                inner = &qp.emplace(dest);
            }
            EInetQuotedPrintableFOStream outer(*inner);
            outer.Send(c.sent);
            outer.End();
            EXPECT_EQ(dest.closes, 1);
        }
        EXPECT_EQ(dest.text, c.expected);
        // Counted again once the destructors of both encoders have run: the count must still be
        // the one that End left.
        EXPECT_EQ(dest.closes, 1);
    }
}

// Exposes Read, to read with buffers of a few bytes.
using OpenQuotedPrintableFIStream = test::ReadExposed<EInetQuotedPrintableFIStream>;

TEST(QuotedPrintableTest, Encode)
{
    // Five more than the 75 characters a line holds before its soft break, so one break is forced
    // and "xxxxx" goes to the next line.
    const std::string x(80, 'x');
    // An escape is never split over two lines. After 72 letters "=3D" ends at column 75 and fits;
    // after 73 it would reach 76, so the soft break comes first. A CR is held until the next byte
    // shows whether it belongs to a CR LF: in "\r\r\n" the first becomes "=0D" and the second goes
    // out with its LF.
    struct Case {
        std::string in;
        bool gatewaySafe;
        std::string out;
    } cases[] = {
        {"a=b", false, "a=3Db"},
        {x, false, std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
        {"x\r\ny", false, "x\r\ny"},
        {"x\ny", false, "x=0Ay"},
        {"x\ry", false, "x=0Dy"},
        {"\r\r\n", false, "=0D\r\n"},
        {"x\r", false, "x=0D"},  // a CR still pending at the end
        {"x\r\r", false, "x=0D=0D"},
        {"a \r", false, "a =0D"},  // the pending CR, not a soft break, ends it
        {std::string(75, 'x') + " ", false, std::string(75, 'x') + "=\r\n =\r\n"},
        {"@#", false, "@#"},
        {"@#", true, "=40#"},
        {"!\"$@[\\]^`{|}~", true, "=21=22=24=40=5B=5C=5D=5E=60=7B=7C=7D=7E"},
        {"!\"$@[\\]^`{|}~", false, "!\"$@[\\]^`{|}~"},
        {std::string("\xE9\x7F\x00\x1F", 4), false, "=E9=7F=00=1F"},
        {"a \r\nb\t\r\n", false, "a \r\nb\t\r\n"},  // blanks before a hard break stay
        {"a ", false, "a =\r\n"},                   // a blank at the end gets a soft break
        {"\t", false, "\t=\r\n"},
        // Pieces that would reach column 76 start a new line.
        {std::string(72, 'x') + "=", false, std::string(72, 'x') + "=3D"},
        {std::string(73, 'x') + "=", false, std::string(73, 'x') + "=\r\n=3D"},
        {std::string(75, 'x') + " y", false, std::string(75, 'x') + "=\r\n y"},
        {std::string(75, 'x') + "\r\n" + x, false,
         std::string(75, 'x') + "\r\n" + std::string(75, 'x') + "=\r\nxxxxx"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Encode(c.in, c.gatewaySafe), c.out);
    }
    // None of the stream cases above gives "=20", since a blank at the end gets a soft break
    // instead, so this form is checked by a direct call.
    EXPECT_EQ(EInetQuotedPrintableFOStream::EncodeChar(' ', true, false), "=20");
    EXPECT_EQ(EInetQuotedPrintableFOStream::EncodeChar('\t', false, true), "\t");
}

TEST(QuotedPrintableTest, EncoderCarriesStateAcrossWrites)
{
    // The end of a write is not the end of the text: "a " followed by "b" gets no soft break. The
    // column carries over too, so of two writes of 40 letters the second is broken after its 35th.
    struct Case {
        std::vector<std::string> writes;
        std::string out;
    } cases[] = {
        {{"x\r", "\ny"}, "x\r\ny"},
        {{"x\r", "y"}, "x=0Dy"},
        {{"x\r", "\r", "\n"}, "x=0D\r\n"},
        {{std::string(40, 'x'), std::string(40, 'x')},
         std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
        {{"a ", "b"}, "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        CollectOStream dest;
        {
            EInetQuotedPrintableFOStream encoder(dest);
            for (const auto& w : c.writes) encoder.Send(w);
        }  // ended by the destructor
        EXPECT_EQ(dest.text, c.out);
    }

    // Whatever the pieces, the text is the same, and it decodes to the input.
    std::mt19937 rng(9);
    // The letter x cannot continue the hex escape before it, so it is a character of its own.
    const char alphabet[] = "ab =\r\n\t\xE9x";
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::string in(rng() % 400, ' ');
        // The size less one leaves out the literal's closing NUL, which is not part of the
        // alphabet.
        for (auto& ch : in) ch = alphabet[rng() % (sizeof alphabet - 1)];
        CollectOStream dest;
        EInetQuotedPrintableFOStream encoder(dest);
        test::SendInPieces(encoder, in, rng, 9);
        encoder.End();
        EXPECT_EQ(dest.text, Encode(in));
        std::size_t lineStart = 0;
        // Hard and soft breaks both end a line here. The length leaves out the CR LF but includes
        // the "=" of a soft break: 75 characters plus one.
        for (std::size_t eol; (eol = dest.text.find("\r\n", lineStart)) != std::string::npos;
             lineStart = eol + 2)
            EXPECT_LE(eol - lineStart, 76u);
        EXPECT_EQ(Decode(dest.text), in);
    }
}

TEST(QuotedPrintableTest, Decode)
{
    // Hex digits are taken in either case, and a CR or LF standing alone is kept as it is. In
    // "a=3D=\r\nb" the escape gives "=" and the soft break gives nothing, so "a=b" remains.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a=3D=\r\nb", "a=b"}, {"=41", "A"},  {"=4a=4A", "JJ"}, {"x\r\ny\tz ~", "x\r\ny\tz ~"},
        {"x\ny\r", "x\ny\r"},  {"x=", "x"},  // an escape cut by the end is dropped
        {"x=4", "x"},          {"x=\r", "x"}, {"", ""},         {"=\r\n", ""},
        {"a=\r\n", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Decode(c.in), c.out);
    }
}

TEST(QuotedPrintableTest, DecodeThrowsWhereTheInputIsWrong)
{
    // The unknown character is one after "=" that completes neither a hex pair nor a CR LF; the
    // invalid one is a raw byte outside any escape. "=\r" fails here because an A follows, whereas
    // at the end of the input it is merely dropped.
    struct Case {
        std::string in;
        unsigned int id;
    } cases[] = {
        {"ab=G1", msg::kQpUnknownCharacter},
        {"ab=4G", msg::kQpUnknownCharacter},
        {"ab=\rA", msg::kQpUnknownCharacter},
        {"ab=\nA", msg::kQpUnknownCharacter},
        {"ab= A", msg::kQpUnknownCharacter},
        {"ab\xE9", msg::kQpInvalidCharacter},
        {std::string("ab\x00", 3), msg::kQpInvalidCharacter},
        {"ab\x7F", msg::kQpInvalidCharacter},
        {"ab\x1B", msg::kQpInvalidCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EInetChaineIStream source{Chaine(c.in)};
        EInetQuotedPrintableFIStream decoder(source);
        // Stays empty if nothing is thrown, and an empty optional equals no id, so a missing
        // exception fails the comparison below.
        std::optional<unsigned int> id;
        try {
            decoder.Receive();
        } catch (const EInetStreamException& e) {
            id = e.Id();
            EXPECT_FALSE(e.Message().IsEmpty());
        }
        EXPECT_EQ(id, c.id);
        // The valid "ab" ahead of the fault is not counted either.
        EXPECT_EQ(decoder.ContentLength(), 0u);
        // The faulty input stays unread: reading again fails again.
        EXPECT_THROW(decoder.Receive(), EInetStreamException);
    }
}

TEST(QuotedPrintableTest, DecoderOutputDoesNotDependOnTheReads)
{
    // Holds two-byte characters written as escapes, an escaped "=" directly before a soft break, a
    // hard break and a long plain run, so that short reads can cut each kind of sequence.
    const std::string in = "H=C3=A9llo =3D=\r\nworld\r\n" + std::string(100, 'z') + "=7E";
    const std::string expected = Decode(in);
    // Stops the test on a mismatch, as the comparisons below all rest on this value.
    ASSERT_EQ(expected, "H\xC3\xA9llo =world\r\n" + std::string(100, 'z') + "~");
    for (unsigned int step : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(step);
        TrickleIStream source(in, step);
        EInetQuotedPrintableFIStream decoder(source);
        EXPECT_EQ(DrainStream(decoder), expected);
    }
    // The loop above varies the source's steps; this one varies the room given to the reader.
    for (unsigned int room : {1u, 2u, 3u}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(test::ReadWithRoom<EInetQuotedPrintableFIStream>(in, room), expected);
    }
}

}  // namespace
}  // namespace norvik
