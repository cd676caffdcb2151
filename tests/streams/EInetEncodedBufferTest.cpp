// The encoded buffer: names, conversions both ways, marks, consumption and raw access.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include "support/Hex.h"
#include "support/ThrownId.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace norvik {
namespace {

using B = EInetEncodedBuffer;
using test::Hex;
using test::ThrownId;
using test::ToHex;

// The bytes not yet consumed. The explicit length keeps zero bytes, which UTF-16 text is full of.
std::string Bytes(const B& b)
{
    return std::string(reinterpret_cast<const char*>(b.EncodedBytes()),
                       static_cast<std::size_t>(b.GetEncodedBufferLength()));
}

// Puts bytes into a buffer through the raw access, without the conversion from native text that
// Add does. That is how incomplete and malformed sequences get in.
B Filled(B::eType type, const std::string& bytes)
{
    B b(type);
    unsigned char* p = b.GetEncodedBuffer(static_cast<unsigned int>(bytes.size()));
    bytes.copy(reinterpret_cast<char*>(p), bytes.size());
    // The real length is passed because -1 would measure up to the first zero byte and cut UTF-16
    // data short.
    b.ReleaseEncodedBuffer(static_cast<int>(bytes.size()));
    return b;
}

// Case is ignored, but otherwise a name has to match exactly: "utf8" without its hyphen and "UTF-8
// " with a trailing space are both unsupported. An empty name means undefined, not unsupported,
// and a bare "UTF-16" is taken as little-endian.
TEST(EInetEncodedBufferTest, EncodingTypeOfNames)
{
    const struct {
        const char* name;
        B::eType type;
    } cases[] = {
        {"", B::eUndefined},
        {"utf-8", B::eUTF8},
        {"UTF-8", B::eUTF8},
        {"LATIN1", B::eISO8859_1},
        {"Cp850", B::eIBM850},
        {"850", B::eIBM850},
        {"UTF-16", B::eUTF16LE},
        {"utf-16le", B::eUTF16LE},
        {"UTF-16BE", B::eUTF16BE},
        {"ISO-8859-1", B::eISO8859_1},
        {"cp819", B::eISO8859_1},
        {"IBM819", B::eISO8859_1},
        {"ISO_8859-1", B::eISO8859_1},
        {"ISO-IR-100", B::eISO8859_1},
        {"L1", B::eISO8859_1},
        {"windows-1252", B::eWindows1252},
        {"iso-8859-1-windows-3.1-latin-1", B::eWindows1252},
        {"us-ascii", B::eUSASCII},
        {"ibm850", B::eIBM850},
        {"unicode-1-1-utf-8", B::eUTF8},
        {"UTF-32", B::eUnsupported},
        {"utf8", B::eUnsupported},
        {"UTF-8 ", B::eUnsupported},
        {"ISO-8859-15", B::eUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(B::GetEncodingType(c.name), c.type);
    }
}

TEST(EInetEncodedBufferTest, NamesAndNativeTypes)
{
    const struct {
        B::eType type;
        const char* name;
        bool native;
    } cases[] = {
        {B::eUndefined, "", false},          {B::eUTF8, "UTF-8", false},
        {B::eUTF16BE, "UTF-16", false},      {B::eUTF16LE, "UTF-16", false},
        {B::eISO8859_1, "ISO-8859-1", true}, {B::eWindows1252, "Windows-1252", true},
        {B::eIBM850, "IBM850", false},       {B::eUSASCII, "US-ASCII", true},
        {B::eUnsupported, "", false},        {static_cast<B::eType>(9), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(B::GetEncodingName(c.type), c.name);
        EXPECT_EQ(B::IsNativeInputType(c.type), c.native);
        EXPECT_EQ(B(c.type).IsNativeInputType(), c.native);
        // Both UTF-16 orders share the name "UTF-16", which reads back as little-endian, so
        // big-endian cannot make the round trip. Types without a name are left out too: an empty
        // name reads back as eUndefined, whatever type it came from.
        if (c.type != B::eUTF16BE && c.type <= B::eUSASCII && c.type != B::eUndefined) {
            EXPECT_EQ(B::GetEncodingType(c.name), c.type) << "names read back";
        }
    }
}

// Native text is Windows-1252, so byte 80 is the euro sign U+20AC: E2 82 AC in UTF-8, AC 20 in
// UTF-16LE. For ISO-8859-1, bytes 80 to 9F turn into spaces while 7F is dropped, so six bytes "a
// 7F b 9F A0 FF" give five. US-ASCII keeps 7F and replaces upper bytes by a base letter or a
// space.
TEST(EInetEncodedBufferTest, EncodesNativeText)
{
    const struct {
        B::eType type;
        std::string native;
        std::string encoded;
    } cases[] = {
        {B::eUTF8, "\xE9", Hex("C3 A9")},
        {B::eUTF8, "\x80", Hex("E2 82 AC")},
        {B::eUTF8,
         "A\xFF"
         "z",
         Hex("41 C3 BF 7A")},
        {B::eUTF8, "\x81", Hex("C2 81")},  // undefined in the page: its C1 control
        {B::eUTF8, std::string("a\0b", 3), std::string("a\0b", 3)},
        {B::eUTF16BE, "A", Hex("00 41")},
        {B::eUTF16LE, "A\x80", Hex("41 00 AC 20")},
        {B::eISO8859_1, "\x80", " "},
        {B::eISO8859_1,
         "a\x7F"
         "b\x9F\xA0\xFF",
         "ab \xA0\xFF"},
        {B::eWindows1252, "\x80\x7F\xFF", "\x80\x7F\xFF"},
        {B::eIBM850, "\xE9\xC7", "\x82\x80"},
        {B::eIBM850, "\x80", "?"},  // no euro sign in the OEM page
        {B::eUSASCII, "\xE9", "e"},
        {B::eUSASCII, "\xD7", " "},
        {B::eUSASCII, "\xDF\xFE\xFF\xF7\xDE\x80", "      "},
        {B::eUSASCII, "\xC5\xC7\xD0\xD1\xD8\xDD\xF0\xF1\xF8\xFD\x7F", "ACDNOYdnoy\x7F"},
        {B::eUndefined, "\xE9", "\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.native) + " as " + std::to_string(c.type));
        B b(c.type);
        b.Add(Chaine(c.native));
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.encoded));
        // The buffer still holds the result of Add here, so an Encode that appended would show the
        // bytes twice.
        b.Encode(Chaine(c.native));  // replaces rather than appends
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.encoded));
    }
}

TEST(EInetEncodedBufferTest, UsAsciiFoldsEveryUpperByteAsTabled)
{
    // One character for each byte from C0 to FF, indexed by the byte minus C0: C9 is index 9, an
    // "E", and D7 is index 23, a space. Bytes 80 to BF have no entry and all become spaces.
    const std::string fold = "AAAAAAACEEEEIIIIDNOOOOO OUUUUY  aaaaaaaceeeeiiiidnooooo ouuuuy  ";
    for (int b = 0x80; b < 0x100; ++b) {
        SCOPED_TRACE(b);
        B buffer(B::eUSASCII);
        buffer.Add(Chaine(std::string(1, static_cast<char>(b))));
        const char expected = b < 0xC0 ? ' ' : fold[static_cast<std::size_t>(b - 0xC0)];
        EXPECT_EQ(Bytes(buffer), std::string(1, expected));
    }
}

// Only the two UTF-16 types write a mark; for the others the call adds nothing. It returns the
// buffer, so that text can be added in the same expression.
TEST(EInetEncodedBufferTest, EncodingMark)
{
    const struct {
        B::eType type;
        std::string bytes;
    } cases[] = {
        {B::eUTF16LE, Hex("FF FE 41 00")},
        {B::eUTF16BE, Hex("FE FF 00 41")},
        {B::eUTF8, "A"},
        {B::eISO8859_1, "A"},
        {B::eIBM850, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        B b(c.type);
        b.AddEncodingMark().Add("A", 1);
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.bytes));
    }
}

// A sequence is judged only once all the bytes its lead byte announces are there: E2 41 stays in
// the buffer because E2 needs three. A complete character that the native page lacks becomes one
// "?", even when it took four bytes or a surrogate pair. FE and FF both count as leads of seven
// bytes, so in the longer FF case the eighth byte, 41, decodes on its own as "A".
TEST(EInetEncodedBufferTest, DecodesAndKeepsIncompleteCharacters)
{
    const struct {
        B::eType type;
        std::string encoded;
        std::string native;
        std::string left;  // unconsumed after ExtractTo
    } cases[] = {
        {B::eUTF8, Hex("C3 A9"), "\xE9", ""},
        {B::eUTF8, Hex("EF BB BF C3 A9"), "\xE9", ""},
        {B::eUTF8, Hex("EF BB BF"), "", ""},
        {B::eUTF8, Hex("C3"), "", Hex("C3")},
        {B::eUTF8, Hex("41 E2 82"), "A", Hex("E2 82")},
        {B::eUTF8, Hex("E2 41"), "", Hex("E2 41")},  // too short to judge yet
        {B::eUTF8, Hex("E2 82 AC"), "\x80", ""},
        {B::eUTF8, Hex("C2 81"), "\x81", ""},
        {B::eUTF8, Hex("C2 80"), "?", ""},        // U+0080: not in the page
        {B::eUTF8, Hex("E2 98 BA"), "?", ""},     // U+263A
        {B::eUTF8, Hex("ED A0 80"), "?", ""},     // a surrogate
        {B::eUTF8, Hex("F0 90 80 81"), "?", ""},  // U+10001, not its low 16 bits (A)
        {B::eUTF8, Hex("F4 8F BF BF"), "?", ""},
        {B::eUTF8, Hex("F8 88 80 80 80"), "?", ""},                         // 5-byte form
        {B::eUTF8, Hex("FE 80 80 80 80 80 80"), std::string(1, '\0'), ""},  // no length test
        {B::eUTF8, Hex("FF 83 BF BF BF BF BF 41"), "?A", ""},
        {B::eUTF8, Hex("FF 80 80 80 80 80"), "", Hex("FF 80 80 80 80 80")},
        {B::eUTF16LE, Hex("41 00 42"), "A", Hex("42")},
        {B::eUTF16LE, Hex("AC 20 E9 00"), "\x80\xE9", ""},
        {B::eUTF16BE, Hex("00 41 20 AC"), "A\x80", ""},
        {B::eUTF16LE, Hex("3D D8 00 DE 41 00"), "?A", ""},     // one pair, one character
        {B::eUTF16LE, Hex("00 DC 41 00"), "?A", ""},           // lone low surrogate
        {B::eUTF16LE, Hex("3D D8 41 00"), "?A", ""},           // lone high surrogate
        {B::eUTF16LE, Hex("41 00 3D D8"), "A", Hex("3D D8")},  // its partner may come
        {B::eUTF16LE, Hex("3A 26"), "?", ""},
        {B::eIBM850, "\x82\x80\xB0", "\xE9\xC7?", ""},
        {B::eISO8859_1, std::string("\x80\0\xFF", 3), std::string("\x80\0\xFF", 3), ""},
        {B::eUSASCII, "\xE9", "\xE9", ""},
        {B::eUnsupported, "", "", ""},  // no bytes: nothing to decode, nothing thrown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.encoded) + " as " + std::to_string(c.type));
        B b = Filled(c.type, c.encoded);
        // The order matters: Decode and DecodeTo leave the buffer as it was, so they can run on
        // the same content, while ExtractTo consumes what it converts and has to come last.
        EXPECT_EQ(ToHex(b.Decode().view()), ToHex(c.native));
        EXPECT_EQ(Bytes(b), c.encoded) << "Decode consumes nothing";
        char out[64];
        EXPECT_EQ(b.DecodeTo(out, sizeof out), c.native.size());
        const unsigned int n = b.ExtractTo(out, sizeof out);
        EXPECT_EQ(ToHex(std::string(out, n)), ToHex(c.native));
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.left));
    }
}

// Overlong means that the value fits a shorter form: E0 9F BF is U+07FF, which needs two bytes,
// and F0 8F BF BF is U+FFFF, which needs three. An error further on also holds back the good text
// before it: 41 42 80 throws without delivering "AB".
TEST(EInetEncodedBufferTest, MalformedInputThrowsAndConsumesNothing)
{
    const struct {
        B::eType type;
        std::string encoded;
        unsigned int id;
    } cases[] = {
        {B::eUTF8, Hex("A9"), msg::kUtf8EmptySequence},
        {B::eUTF8, Hex("41 42 80"), msg::kUtf8EmptySequence},
        {B::eUTF8, Hex("C3 41"), msg::kUtf8BadContinuation},
        {B::eUTF8, Hex("E2 82 41"), msg::kUtf8BadContinuation},
        {B::eUTF8, Hex("C0 80"), msg::kUtf8Overlong},
        {B::eUTF8, Hex("C1 BF"), msg::kUtf8Overlong},
        {B::eUTF8, Hex("E0 9F BF"), msg::kUtf8Overlong},
        {B::eUTF8, Hex("F0 8F BF BF"), msg::kUtf8Overlong},
        {B::eUTF8, Hex("F8 87 BF BF BF"), msg::kUtf8Overlong},
        {B::eUTF8, Hex("FC 83 BF BF BF BF"), msg::kUtf8Overlong},
        {B::eUnsupported, "A", msg::kEncodingNotImplemented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.encoded));
        B b = Filled(c.type, c.encoded);
        char out[16];
        // The three calls share one buffer. Each meets the same error only because the one before
        // it consumed nothing when it threw.
        EXPECT_EQ(ThrownId([&] { b.ExtractTo(out, sizeof out); }), c.id);
        EXPECT_EQ(ThrownId([&] { b.Extract(); }), c.id);
        EXPECT_EQ(ThrownId([&] { b.Decode(); }), c.id);
        EXPECT_EQ(Bytes(b), c.encoded);
    }
    // An unsupported type can be constructed; it is putting text in that throws, by appending as
    // well as by replacing.
    B unsupported(B::eUnsupported);
    EXPECT_EQ(ThrownId([&] { unsupported.Add("A", 1); }), 28135u);
    EXPECT_EQ(ThrownId([&] { unsupported.Encode("A"); }), 28135u);
}

// The room counts native characters written, not encoded bytes read: with room for 2, four of the
// six bytes in C3 A9 C3 A9 C3 A9 are consumed and one whole character stays for the next call.
TEST(EInetEncodedBufferTest, ExtractToStopsAtTheOutputSize)
{
    const struct {
        B::eType type;
        std::string encoded;
        unsigned int room;
        std::string first;
        std::string left;
    } cases[] = {
        {B::eUTF8, "ABCDEFGHIJ", 4, "ABCD", "EFGHIJ"},
        {B::eUTF8, Hex("C3 A9 C3 A9 C3 A9"), 2, "\xE9\xE9", Hex("C3 A9")},
        {B::eUTF16LE, Hex("41 00 42 00 43 00"), 1, "A", Hex("42 00 43 00")},
        {B::eWindows1252, "abc", 2, "ab", "c"},
        {B::eIBM850, "\x82\x82\x82", 1, "\xE9", "\x82\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.encoded));
        B b = Filled(c.type, c.encoded);
        char out[16];
        const unsigned int n = b.ExtractTo(out, c.room);
        EXPECT_EQ(std::string(out, n), c.first);
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.left));
    }
}

// Covers the zero byte and the bytes Windows-1252 leaves undefined, such as 81, which travels as
// U+0081 and has to come back as the same byte. Extract must also leave the buffer empty.
TEST(EInetEncodedBufferTest, EveryNativeByteRoundTripsThroughUnicode)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (const B::eType type : {B::eUTF8, B::eUTF16BE, B::eUTF16LE}) {
        SCOPED_TRACE(type);
        B b(type);
        b.Add(Chaine(all));
        EXPECT_EQ(b.Extract(), Chaine(all));
        EXPECT_EQ(b.GetEncodedBufferLength(), 0);
    }
}

// Long mixed text, extracted in pieces of random sizes: the bulk paths must agree with the
// byte-at-a-time rules at every boundary.
TEST(EInetEncodedBufferTest, LongTextRoundTripsInRandomPieces)
{
    // A fixed seed makes a failing sequence of slices repeatable.
    std::mt19937 rng(12345);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        const unsigned r = rng() % 10;
        // About seven characters in ten are ASCII, 20 to 7E, and the rest are 80 to FF, so runs of
        // single bytes are broken at random places by longer UTF-8 sequences.
        text += static_cast<char>(r < 7 ? 0x20 + rng() % 0x5F : 0x80 + rng() % 0x80);
    }
    for (const B::eType type : {B::eUTF8, B::eUTF16LE, B::eUTF16BE}) {
        SCOPED_TRACE(type);
        B encoded(type);
        encoded.Add(Chaine(text));
        // Feed the encoded bytes in random slices, extracting in random sizes.
        const std::string bytes = Bytes(encoded);
        B b(type);
        std::string back;
        std::size_t fed = 0;
        char out[97];
        while (back.size() < text.size()) {
            // Between 1 and 40 bytes, which often cuts a character in two. Once everything has
            // been fed the slice is 0 and the loop only extracts.
            const std::size_t slice = std::min<std::size_t>(1 + rng() % 40, bytes.size() - fed);
            const unsigned int length = static_cast<unsigned int>(b.GetEncodedBufferLength());
            // Asks for room for the unconsumed bytes plus the slice. The unconsumed ones must
            // still stand at the front, since the slice is written right behind them and the
            // length released covers both.
            unsigned char* p = b.GetEncodedBuffer(length + static_cast<unsigned int>(slice));
            bytes.copy(reinterpret_cast<char*>(p + length), slice, fed);
            b.ReleaseEncodedBuffer(static_cast<int>(length + slice));
            fed += slice;
            const unsigned int n = b.ExtractTo(out, 1 + rng() % sizeof out);
            back.append(out, n);
            // If text went missing, the size in the loop condition would never be reached. This
            // ends the loop, and the comparison below then reports the difference.
            if (fed == bytes.size() && n == 0 && b.GetEncodedBufferLength() == 0) break;
        }
        EXPECT_EQ(back, text);
    }
}

// The four-byte marks have to be tried before the two-byte ones: FF FE 00 00 begins like a
// UTF-16LE mark but must be reported as unsupported. A recognised mark is removed even when its
// encoding is unsupported; without one, the data stays untouched.
TEST(EInetEncodedBufferTest, DetectEncoding)
{
    const struct {
        std::string bytes;
        B::eType found;
        std::string left;
    } cases[] = {
        {Hex("FF FE 41 00"), B::eUTF16LE, Hex("41 00")},
        {Hex("FE FF 00 41"), B::eUTF16BE, Hex("00 41")},
        {Hex("FF FE 00 00"), B::eUnsupported, ""},
        {Hex("00 00 FE FF 00"), B::eUnsupported, Hex("00")},
        {Hex("00 00 FF FE"), B::eUnsupported, ""},
        {Hex("FE FF 00 00"), B::eUnsupported, ""},
        {Hex("EF BB BF 41"), B::eUTF8, "A"},
        {Hex("EF BB BF"), B::eUndefined, Hex("EF BB BF")},  // fewer than 4: not looked at
        {Hex("FF FE 41"), B::eUndefined, Hex("FF FE 41")},
        {"ABCD", B::eUndefined, "ABCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.bytes));
        B b = Filled(B::eWindows1252, c.bytes);
        EXPECT_EQ(b.DetectEncoding(), c.found);
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(c.left));
        EXPECT_EQ(b.Type(), B::eWindows1252) << "the buffer's encoding is not changed";
    }
}

// When no mark is found, DetectEncoding returns the answer of the virtual iDetectEncoding. Such a
// guess rests on real text rather than on a mark, so all four bytes must remain.
TEST(EInetEncodedBufferTest, SubclassRefinesDetectionOfUnmarkedData)
{
    struct Sniffer : B {
        eType iDetectEncoding(const unsigned char* data, unsigned int size) const override
        {
            return size >= 2 && data[0] == 0 ? eUTF16BE : eUndefined;
        }
    };
    Sniffer s;
    unsigned char* p = s.GetEncodedBuffer(4);
    // The data begins with a zero byte, so it is copied by count; a string copy would stop at
    // once.
    std::memcpy(p, "\0A\0B", 4);
    s.ReleaseEncodedBuffer(4);
    EXPECT_EQ(s.DetectEncoding(), B::eUTF16BE);
    EXPECT_EQ(s.GetEncodedBufferLength(), 4);
}

TEST(EInetEncodedBufferTest, ConsumptionAndRawAccess)
{
    B b(B::eWindows1252);
    b.Add("hello world");
    b.DeleteEncodedBuffer(6);
    EXPECT_EQ(Bytes(b), "world");
    b.Add("!");  // consumed bytes go before appending
    EXPECT_EQ(Bytes(b), "world!");
    // Deleting more than the six bytes held empties the buffer instead of failing.
    b.DeleteEncodedBuffer(100);
    EXPECT_EQ(b.GetEncodedBufferLength(), 0);

    unsigned char* p = b.GetEncodedBuffer(8);
    std::memcpy(p, "abc\0def", 8);
    // With -1 the length is found by looking for the first zero byte, so only "abc" counts of the
    // eight bytes copied.
    b.ReleaseEncodedBuffer(-1);
    EXPECT_EQ(Bytes(b), "abc");
    p = b.GetEncodedBuffer(3);
    b.ReleaseEncodedBuffer(1000);  // clamped to the room asked for
    EXPECT_EQ(b.GetEncodedBufferLength(), 3);
}

// The copy is changed in both content and type, and neither change may show in the original.
// Assignment then has to carry over both.
TEST(EInetEncodedBufferTest, CopiesAreIndependent)
{
    B a(B::eUTF8);
    a.Add("x");
    B c(a);
    c.Add("\xE9");
    // SetType changes only the label and converts nothing: the bytes 78 C3 A9, written as UTF-8,
    // are still the same after the type has become UTF-16LE.
    c.SetType(B::eUTF16LE);
    EXPECT_EQ(Bytes(a), "x");
    EXPECT_EQ(a.Type(), B::eUTF8);
    a = c;
    EXPECT_EQ(ToHex(Bytes(a)), "78 C3 A9");
    EXPECT_EQ(a.Type(), B::eUTF16LE);
}

}  // namespace
}  // namespace norvik
