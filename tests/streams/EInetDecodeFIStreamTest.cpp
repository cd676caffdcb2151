// The decoding filter: known, inherited and detected encodings, delivered whole or a byte
// at a time, the end of the source, and copies.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetDecodeFIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "support/Hex.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norvik {
namespace {

using B = EInetEncodedBuffer;
using test::Hex;
using test::ToHex;

// A source with a given encoding that hands out at most `piece` bytes per read.
class Source : public EInetChaineIStream {
public:
    Source(const std::string& bytes, B::eType encoding, unsigned int piece = 4096)
        : EInetChaineIStream(Chaine(bytes)), m_encoding(encoding), m_piece(piece)
    {
    }

protected:
    unsigned int GetBufferSize() override { return m_piece; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        return EInetChaineIStream::Read(buffer, std::min(size, m_piece));
    }
    B::eType GetEncoding() override { return m_encoding; }

private:
    B::eType m_encoding;
    unsigned int m_piece;
};

using test::DrainStream;

// What reading the whole filter gives: the text, or Throws(id).
std::string Throws(unsigned int id)
{
    return "throws " + std::to_string(id);
}

std::string Outcome(EInetIStream& s)
{
    try {
        return ToHex(DrainStream(s));
    } catch (const EInetException& e) {
        return Throws(e.Id());
    }
}

TEST(EInetDecodeFIStreamTest, DecodesKnownInheritedAndDetectedEncodings)
{
    const std::string noMark(1500, 'x');
    const struct {
        B::eType filter;  // the filter's own encoding
        B::eType source;  // what the source says
        std::string bytes;
        std::string outcome;
    } cases[] = {
        {B::eUTF8, B::eUndefined, Hex("C3 A9 41"), "E9 41"},
        {B::eUTF16LE, B::eUndefined, Hex("41 00 42 00"), "41 42"},
        {B::eIBM850, B::eUndefined, "\x82", "E9"},
        {B::eISO8859_1, B::eUndefined, "\x80\xFF", "80 FF"},
        {B::eUndefined, B::eUTF16BE, Hex("00 41 20 AC"), "41 80"},
        {B::eUndefined, B::eWindows1252, "\xE9\x80", "E9 80"},
        {B::eUndefined, B::eUndefined, Hex("EF BB BF 41 C3 A9"), "41 E9"},
        {B::eUndefined, B::eUndefined, Hex("FF FE 41 00 42 00"), "41 42"},
        {B::eUndefined, B::eUndefined, Hex("FE FF 00 41"), "41"},
        {B::eUndefined, B::eUndefined, Hex("00 00 FE FF 00 00 00 41"),
         Throws(msg::kEncodingNotImplemented)},
        {B::eUndefined, B::eUndefined, noMark, Throws(msg::kEncodingUndetermined)},
        // The source ends before an encoding is known.
        {B::eUndefined, B::eUndefined, "", ""},
        {B::eUndefined, B::eUndefined, Hex("FF FE"), ""},
        {B::eUndefined, B::eUndefined, Hex("FE FF"), ""},
        {B::eUndefined, B::eUndefined, Hex("EF BB BF"), ""},
        {B::eUndefined, B::eUndefined, Hex("FF FE 41"), "3F"},  // one odd byte after the mark
        {B::eUndefined, B::eUndefined, "abc", Throws(msg::kEncodingUndetermined)},
        {B::eUndefined, B::eUndefined, "no mark at all", Throws(msg::kEncodingUndetermined)},
        // An incomplete character at the very end, or malformed input.
        {B::eUTF8, B::eUndefined, Hex("41 C3"), "41 3F"},
        {B::eUTF16LE, B::eUndefined, Hex("41 00 42"), "41 3F"},
        {B::eUTF16LE, B::eUndefined, Hex("41 00 3D D8"), "41 3F"},
        {B::eUTF8, B::eUndefined, Hex("41 A9"), Throws(msg::kUtf8EmptySequence)},
        {B::eUTF8, B::eUndefined, Hex("C3 41"), Throws(msg::kUtf8BadContinuation)},
        {B::eUTF8, B::eUndefined, Hex("C0 80"), Throws(msg::kUtf8Overlong)},
        {B::eUnsupported, B::eUndefined, "A", Throws(msg::kEncodingNotImplemented)},
    };
    for (const auto& c : cases) {
        for (const unsigned int piece : {4096u, 1u}) {
            SCOPED_TRACE(ToHex(c.bytes.substr(0, 16)) + " filter " + std::to_string(c.filter) +
                         " source " + std::to_string(c.source) + " piece " + std::to_string(piece));
            Source source(c.bytes, c.source, piece);
            EInetDecodeFIStream filter(source, c.filter);
            EXPECT_EQ(Outcome(filter), c.outcome);
        }
    }
}

TEST(EInetDecodeFIStreamTest, DetectionFailsAtTheLimitNotBefore)
{
    for (const std::size_t n : {std::size_t{1023}, std::size_t{1024}}) {
        SCOPED_TRACE(n);
        // A mark that comes after n unmarked bytes is never seen: the start decides.
        Source source(std::string(n, 'a') + Hex("EF BB BF"), B::eUndefined, 1);
        EInetDecodeFIStream filter(source, B::eUndefined);
        EXPECT_EQ(Outcome(filter), Throws(msg::kEncodingUndetermined));
    }
}

TEST(EInetDecodeFIStreamTest, LongDocumentInSmallReads)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>(i % 7 == 0 ? 0xE9 : 'a' + i % 26);
    for (const B::eType type : {B::eUTF8, B::eUTF16BE, B::eUTF16LE}) {
        for (const unsigned int piece : {1u, 3u, 4096u}) {
            SCOPED_TRACE(std::to_string(type) + " piece " + std::to_string(piece));
            B encoded(type);
            encoded.AddEncodingMark().Add(Chaine(text));
            std::string bytes(reinterpret_cast<const char*>(encoded.EncodedBytes()),
                              static_cast<std::size_t>(encoded.GetEncodedBufferLength()));
            if (type == B::eUTF8) bytes = Hex("EF BB BF") + bytes;
            Source source(bytes, B::eUndefined, piece);
            EInetDecodeFIStream filter(source, B::eUndefined);
            EXPECT_EQ(DrainStream(filter), text);
            EXPECT_EQ(filter.Buffer().Type(), type);
        }
    }
}

// A source that hands out its first `cut` bytes in one read and the rest in the next.
class CutSource : public EInetChaineIStream {
public:
    CutSource(const std::string& bytes, std::size_t cut)
        : EInetChaineIStream(Chaine(bytes)), m_left(cut)
    {
    }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        if (m_left == 0) return EInetChaineIStream::Read(buffer, size);
        const unsigned int n = EInetChaineIStream::Read(
            buffer, static_cast<unsigned int>(std::min<std::size_t>(size, m_left)));
        m_left = n == 0 ? 0 : m_left - n;
        return n;
    }
    B::eType GetEncoding() override { return B::eUndefined; }

private:
    std::size_t m_left;
};

// Only the document's start may hold a mark; a U+FEFF further on is a character the native
// code page lacks, the same wherever the reads happen to be cut.
TEST(EInetDecodeFIStreamTest, ByteOrderMarkInsideTheTextDoesNotDependOnTheReads)
{
    const struct {
        B::eType filter;
        std::string bytes;
        std::string text;
    } cases[] = {
        {B::eUTF8, Hex("41 EF BB BF 42"), "A?B"},
        {B::eUTF8, Hex("EF BB BF EF BB BF 41"), "?A"},
        {B::eUTF8, Hex("EF BB BF 41 EF BB BF EF BB BF"), "A??"},
        {B::eUndefined, Hex("EF BB BF 41 42 EF BB BF 43"), "AB?C"},
        {B::eUndefined, Hex("EF BB BF EF BB BF 41 42"), "?AB"},
        {B::eUTF16LE, Hex("41 00 FF FE 42 00"), "A?B"},
        {B::eUndefined, Hex("FF FE 41 00 FF FE 42 00"), "A?B"},
        {B::eUndefined, Hex("FE FF 00 41 FE FF 00 42"), "A?B"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(ToHex(c.bytes) + " filter " + std::to_string(c.filter) + " cut " +
                         std::to_string(cut));
            CutSource source(c.bytes, cut);
            EInetDecodeFIStream filter(source, c.filter);
            EXPECT_EQ(Outcome(filter), ToHex(c.text));
        }
    }
}

// Native text collected while detecting goes out whole even when the caller reads less
// than was collected at a time.
TEST(EInetDecodeFIStreamTest, CollectedNativeTextIsHandedOverWhole)
{
    struct LateSniffer : B {
        eType iDetectEncoding(const unsigned char*, unsigned int size) const override
        {
            return size >= 40 ? eWindows1252 : eUndefined;
        }
    };
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
    Source source(text, B::eUndefined, 1);
    LateSniffer buffer;
    EInetDecodeFIStream filter(source, buffer);
    EXPECT_FALSE(filter.OwnsBuffer());
    EXPECT_EQ(DrainStream(filter), text);
    EXPECT_EQ(buffer.Type(), B::eWindows1252);
}

TEST(EInetDecodeFIStreamTest, DeliversNativeTextToAFilterAbove)
{
    Source source(Hex("FF FE E9 00"), B::eUndefined);
    EInetDecodeFIStream inner(source, B::eUndefined);
    EInetDecodeFIStream outer(inner, B::eUndefined);  // inherits Windows-1252: no detection
    EXPECT_EQ(ToHex(DrainStream(outer)), "E9");
}

TEST(EInetDecodeFIStreamTest, CopiesReleaseTheirBuffersOnce)
{
    Source source(Hex("C3 A9 C3 A9"), B::eUndefined, 2);
    auto original = std::make_unique<EInetDecodeFIStream>(&source, B::eUTF8);
    EXPECT_TRUE(original->OwnsBuffer());
    ASSERT_TRUE(original->Receive());
    EXPECT_EQ(ToHex(original->Extract(EInetIStream::kAll).view()), "E9");
    EInetDecodeFIStream copy(*original);
    EXPECT_NE(&copy.Buffer(), &original->Buffer());
    original.reset();  // frees only its own buffer
    EXPECT_EQ(copy.Buffer().Type(), B::eUTF8);
    EXPECT_EQ(ToHex(DrainStream(copy)), "E9");

    Source other("x", B::eUndefined);
    B shared(B::eWindows1252);
    EInetDecodeFIStream onShared(other, shared);
    EInetDecodeFIStream assigned(&other, B::eUTF8);
    assigned = onShared;  // drops its own buffer, shares the caller's
    EXPECT_EQ(&assigned.Buffer(), &shared);
    EXPECT_FALSE(assigned.OwnsBuffer());
    assigned = copy;
    EXPECT_TRUE(assigned.OwnsBuffer());
    EXPECT_NE(&assigned.Buffer(), &copy.Buffer());
}

}  // namespace
}  // namespace norvik
