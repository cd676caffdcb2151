// The kernels of the streams: every case goes through the wide path and through the plain one
// on its whole input, so that the plain path is tested on more than the bytes the wide one
// leaves over, and both must give the expected result.
#include <norvikinet/streams/detail/Base64Kernel.h>
#include <norvikinet/streams/detail/LineBreaks.h>
#include <norvikinet/streams/detail/LineSearch.h>
#include <norvikinet/streams/detail/QuotedPrintableKernel.h>

#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace norvik {
namespace {

namespace b64 = streams_detail::base64;
namespace qp = streams_detail::qp;
using streams_detail::BreakCounts;

// With `n` = 0 the result is empty. `s` is a std::string, so text holding NUL bytes must arrive
// built with an explicit length; a bare literal would be cut at its first NUL.
std::string Repeat(const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Gives a view into `s`, not a copy: the pointer holds only while `s` lives unchanged, and the
// length has to be passed beside it.
const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// ---------------------------------------------------------------------------------------------
// Line breaks

TEST(StreamKernelsTest, LineBreaksCountedAlikeByBothPaths)
{
    struct Case {
        const char* name;
        std::string text;
        // In the order CR, LF, CR LF pairs; the two bytes of a pair are also counted singly.
        // "\r\r\n\n" gives {2, 2, 1}, because only its middle two bytes form a pair.
        BreakCounts counts;
        // Index of the last CR or LF, -1 when there is none. For 50 times the 12 bytes
        // "abc\rdefgh\nij" it is 49 * 12 + 9 = 597.
        std::ptrdiff_t last;
    };
    const std::vector<Case> cases = {
        {"empty", "", {0, 0, 0}, -1},
        {"no break", "abc", {0, 0, 0}, -1},
        {"CR LF", "\r\n", {1, 1, 1}, 1},
        {"LF CR", "\n\r", {1, 1, 0}, 1},
        {"CR CR LF LF", "\r\r\n\n", {2, 2, 1}, 3},
        {"CR LF first, then a block", "\r\n" + std::string(40, 'a'), {1, 1, 1}, 1},
        {"pair across two blocks",
         std::string(16, 'a') + "\r\n" + std::string(20, 'b'),
         {1, 1, 1},
         17},
        {"pair at the end of a block", std::string(15, 'a') + "\r\n", {1, 1, 1}, 16},
        {"CR ending one block, LF starting the tail", std::string(16, 'a') + "\r\n", {1, 1, 1}, 17},
        {"lone breaks in a long line", Repeat("abc\rdefgh\nij", 50), {50, 50, 0}, 597},
        // More than 255 blocks of 16 breaks each: the byte counters must be summed in time.
        {"5000 CR", std::string(5000, '\r'), {5000, 0, 0}, 4999},
        {"4097 CR LF", Repeat("\r\n", 4097), {4097, 4097, 4097}, 8193},
        {"LF CR LF over many blocks", Repeat("\n\r\n", 3000), {3000, 6000, 3000}, 8999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters are held against a written result, not only against each other, so a
        // mistake they share would still fail.
        EXPECT_EQ(streams_detail::CountBreaks(c.text.data(), c.text.size()), c.counts);
        EXPECT_EQ(streams_detail::CountBreaksScalar(c.text.data(), c.text.size()), c.counts);
        EXPECT_EQ(streams_detail::LastBreak(c.text.data(), c.text.size()), c.last);
    }
    // Random texts of breaks and letters, at every length around the block sizes.
    std::mt19937 rng(7);
    // The seed is fixed, so a failing length can be run again with the same text. Half of the
    // letters drawn from are breaks, which makes pairs, reversed pairs and runs frequent.
    for (std::size_t n = 0; n < 300; ++n) {
        std::string text(n, 'x');
        for (char& ch : text) ch = "\r\nab"[rng() % 4];
        SCOPED_TRACE("random text of " + std::to_string(n));
        EXPECT_EQ(streams_detail::CountBreaks(text.data(), n),
                  streams_detail::CountBreaksScalar(text.data(), n));
    }
}

// Line ends found in `text` by the wide searches and the byte loop, each searching a copy of
// exactly its bytes (so that AddressSanitizer sees a load past them), from every start.
void ExpectSearchesAgree(const std::string& text, char a, char b)
{
    const std::size_t n = text.size();
    // One byte more than the text, so that the text can start at offset 1 and still end exactly
    // where the allocation ends.
    const auto exact = std::make_unique<char[]>(n + 1);
    char* const p = exact.get() + 1;  // an odd address: no load may rely on alignment
    if (n > 0) std::memcpy(p, text.data(), n);
    const char* const bytes = p;
    // `from` == `n` is included: the searches then get zero bytes and must answer -1 without
    // reading at `p + n`.
    for (std::size_t from = 0; from <= n; ++from) {
        SCOPED_TRACE("from " + std::to_string(from));
        const std::size_t rest = n - from;
        // Passing the same byte twice turns the two-byte search into a search for one. It can then
        // be checked against std::string::find before it serves as the reference for FindByte.
        const std::ptrdiff_t one = streams_detail::FindEitherScalar(bytes + from, rest, a, a);
        const std::ptrdiff_t two = streams_detail::FindEitherScalar(bytes + from, rest, a, b);
        const std::size_t found = text.find(a, from);
        // `find` counts from the start of the text, the kernels from `from`: in "aa\n" with `from`
        // 1, `find` gives 2 and the kernels must give 1. A failed ASSERT leaves this helper only;
        // the calling test goes on with its next text.
        ASSERT_EQ(one, found == std::string::npos ? -1 : std::ptrdiff_t(found - from));
        ASSERT_EQ(streams_detail::FindByte(bytes + from, rest, a), one);
        ASSERT_EQ(streams_detail::FindEither(bytes + from, rest, a, b), two);
    }
}

TEST(StreamKernelsTest, LineEndsFoundAlikeByBothPaths)
{
    // One end at each place of texts around the block sizes, none at all, ends next to each
    // other, NUL and bytes above 0x7F (compared as bytes, whatever the sign of char).
    for (const std::size_t n :
         {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 79, 80, 81, 100, 127, 128, 129, 130}) {
        SCOPED_TRACE("length " + std::to_string(n));
        // Text without any line end: every search has to run through to the last byte and answer
        // -1.
        ExpectSearchesAgree(std::string(n, 'a'), '\n', '\r');
        for (std::size_t at = 0; at < n; ++at) {
            // A fresh text for each place keeps exactly one end in it. After the LF is overwritten
            // by a CR, FindByte looking for LF must find nothing, while FindEither must still stop
            // at `at`.
            std::string text(n, 'a');
            text[at] = '\n';
            ExpectSearchesAgree(text, '\n', '\r');
            text[at] = '\r';
            ExpectSearchesAgree(text, '\n', '\r');
        }
    }
    // Every byte matches, so the first one must win from each start; a search that took a later
    // match in a block would show here.
    ExpectSearchesAgree(std::string(40, '\n'), '\n', '\r');
    ExpectSearchesAgree(Repeat("ab\r\ncd\n\re", 12), '\n', '\r');
    // The length 6 is needed because the literal begins with NUL. 0x8D and 0x8A differ from CR and
    // LF in the top bit alone, so a comparison that dropped that bit would report them as line
    // ends.
    ExpectSearchesAgree(Repeat(std::string("\0\x80\xFF\n\x8D\x8A", 6), 9), '\n', '\r');
    // The same bytes with 0xFF and NUL as the ones sought: neither a negative char nor a zero may
    // be treated as special.
    ExpectSearchesAgree(Repeat(std::string("\0\x80\xFF\n\x8D\x8A", 6), 9), '\xFF', '\0');
    // Random texts, few ends among many other bytes.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        std::string text(rng() % 200, 'x');
        // The random bytes can happen to be CR or LF too. That does no harm, as the expected
        // places are worked out from the finished text.
        for (char& ch : text) ch = rng() % 23 == 0 ? "\r\n"[rng() % 2] : static_cast<char>(rng());
        SCOPED_TRACE("random text " + std::to_string(round));
        ExpectSearchesAgree(text, '\n', '\r');
    }
}

// ---------------------------------------------------------------------------------------------
// Base64

// The 48 bytes whose Base64 text is the whole alphabet, in order.
std::string AlphabetBytes()
{
    std::string bytes;
    // Each round packs four consecutive 6-bit values into 24 bits and cuts these into three bytes.
    // For `i` = 0 the values 0, 1, 2, 3 give 0x001083, thus the bytes 00 10 83, which encode as
    // "ABCD". Sixteen rounds make the 48 bytes.
    for (int i = 0; i < 64; i += 4) {
        const unsigned v =
            unsigned(i) << 18 | unsigned(i + 1) << 12 | unsigned(i + 2) << 6 | unsigned(i + 3);
        // The casts keep the low eight bits, so the higher bits left by the shorter shifts drop
        // out.
        bytes += static_cast<char>(v >> 16);
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v);
    }
    return bytes;
}

TEST(StreamKernelsTest, Base64GroupsAlikeByBothPaths)
{
    const std::string alphabet = b64::kAlphabet;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Every input is a whole number of 3-byte groups, since these kernels write no padding.
    // Putting one or two groups before the alphabet moves each value to another place within a
    // block, so that a fault tied to one place cannot hide.
    const std::vector<Case> cases = {
        {"nothing", "", ""},
        {"one group", "foo", "Zm9v"},
        {"two groups", "foobar", "Zm9vYmFy"},
        {"three groups", "foobarbaz", "Zm9vYmFyYmF6"},
        {"the alphabet", AlphabetBytes(), alphabet},
        {"the alphabet one group on", "foo" + AlphabetBytes(), "Zm9v" + alphabet},
        {"the alphabet two groups on", "foobar" + AlphabetBytes(), "Zm9vYmFy" + alphabet},
        {"the alphabet five times", Repeat(AlphabetBytes(), 5), Repeat(alphabet, 5)},
        {"zero bytes", std::string(27, '\0'), std::string(36, 'A')},
        {"all bits set", std::string(21, '\xff'), std::string(28, '/')},
        {"fifteen groups", Repeat("foobar", 7) + "foo", Repeat("Zm9vYmFy", 7) + "Zm9v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t groups = c.bytes.size() / 3;
        // '?' is not in the Base64 alphabet, so a character the encoder failed to write stands out
        // in the comparison.
        std::string wide(groups * 4, '?'), plain(groups * 4, '?');
        // The wide path is also told how many input bytes there are, beside the number of groups;
        // the plain one gets the groups alone.
        b64::EncodeGroups(Bytes(c.bytes), c.bytes.size(), groups, wide.data());
        b64::EncodeGroupsScalar(Bytes(c.bytes), groups, plain.data());
        EXPECT_EQ(wide, c.text);
        EXPECT_EQ(plain, c.text);
        // Back through the decoder, with room for exactly the bytes.
        std::string bytes(groups * 3, '?');
        const b64::DecodeRun run =
            b64::DecodeGroups(Bytes(c.text), c.text.size(),
                              reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        // The whole text must be used although the room has no spare byte: needing slack at the
        // end of the output would leave the last groups undecoded.
        EXPECT_EQ(run.used, c.text.size());
        EXPECT_EQ(bytes.substr(0, run.produced), c.bytes);
    }
}

TEST(StreamKernelsTest, Base64LinesAlikeByBothPaths)
{
    const std::string text = Repeat(b64::kAlphabet, 3);  // 48 groups
    const std::string bytes = Repeat(AlphabetBytes(), 3);
    // 76 characters are 19 groups, so the 48 groups split into 19, 19 and 10, and `line3` has the
    // remaining 40 characters.
    const std::string line1 = text.substr(0, 76), line2 = text.substr(76, 76),
                      line3 = text.substr(152);
    struct Case {
        const char* name;
        std::size_t groups;
        std::uint32_t perLine;
        std::string eol;
        // Whether the line before has something on it that a line end must close. With 19 groups
        // counted on a line of 19, true puts the line end first and false starts writing at once.
        bool lineOpen;
        std::uint32_t onLine;  // groups on the line before
        std::string expected;
        // A line end is written only when another group follows, so a line just filled leaves the
        // count at `perLine` and the output without a line end. With 15 groups on the line and 12
        // to come, 4 fill it and 8 go on the next, leaving 8.
        std::uint32_t onLineAfter;
    };
    const std::vector<Case> cases = {
        {"nothing", 0, 19, "\r\n", true, 19, "", 19},
        {"lines of 19 groups", 48, 19, "\r\n", false, 0, line1 + "\r\n" + line2 + "\r\n" + line3,
         10},
        {"LF as line end", 48, 19, "\n", false, 0, line1 + "\n" + line2 + "\n" + line3, 10},
        {"a full open line first", 19, 19, "\r\n", true, 19, "\r\n" + line1, 19},
        {"a full line but nothing on it", 19, 19, "\r\n", false, 19, line1, 19},
        {"a line half full", 12, 19, "\r\n", false, 15,
         text.substr(0, 16) + "\r\n" + text.substr(16, 32), 8},
        {"one group per line", 3, 1, "|", true, 1,
         "|" + text.substr(0, 4) + "|" + text.substr(4, 4) + "|" + text.substr(8, 4), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            std::string out(b64::EncodedLinesRoom(c.groups, c.perLine, c.eol.size()), '?');
            // The encoders update this count in place; a copy for each path keeps the second from
            // starting where the first ended.
            std::uint32_t onLine = c.onLine;
            // `bytes` can hold more than the case encodes, so the wide path is given the size of
            // just its own groups as the input it may read.
            char* end = wide ? b64::EncodeLines(Bytes(bytes), c.groups * 3, c.groups, c.perLine,
                                                c.eol, c.lineOpen, onLine, out.data())
                             : b64::EncodeLinesScalar(Bytes(bytes), c.groups, c.perLine, c.eol,
                                                      c.lineOpen, onLine, out.data());
            EXPECT_EQ(out.substr(0, std::size_t(end - out.data())), c.expected);
            EXPECT_EQ(onLine, c.onLineAfter);
        }
    }
}

TEST(StreamKernelsTest, Base64DecodingStopsBeforeWhatTheGroupRuleTakes)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t room;
        // Counts text characters in whole groups of four. In "Zm9vYm==" the padded group is left
        // untouched, so 4 are used; with room for 5 bytes the second group would need 6, so it
        // stays unread as well.
        std::size_t used;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"whole groups", "Zm9vYmFy", 6, 8, "foobar"},
        {"a line break", "Zm9v\r\nYmFy", 6, 4, "foo"},
        {"a pad", "Zm9vYm==", 6, 4, "foo"},
        {"a cut group", "Zm9vYmF", 6, 4, "foo"},
        {"room for one group", "Zm9vYmFy", 5, 4, "foo"},
        {"no room", "Zm9v", 2, 0, ""},
        {"a skipped byte in the first group", "Z m9v", 3, 0, ""},
    };
    // The decoder reports no error here: it stops in front of the first group it cannot take
    // whole, and `used` tells the caller where to go on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(c.room, '?');
        const b64::DecodeRun run = b64::DecodeGroups(
            Bytes(c.text), c.text.size(), reinterpret_cast<unsigned char*>(out.data()), c.room);
        EXPECT_EQ(run.used, c.used);
        EXPECT_EQ(out.substr(0, run.produced), c.bytes);
    }
}

// ---------------------------------------------------------------------------------------------
// Quoted-printable

std::string QpEncode(bool wide, const std::string& in, bool gatewaySafe, qp::EncodeState& state)
{
    // Room is asked for by input size alone, so it has to cover escapes, soft line breaks and a CR
    // still pending in `state`. `state` is changed in place, which lets the tests check what is
    // carried to the next block.
    std::string out(qp::EncodedRoom(in.size()), '?');
    char* end = wide ? qp::EncodeBlock(Bytes(in), in.size(), gatewaySafe, state, out.data())
                     : qp::EncodeBlockPlain(Bytes(in), in.size(), gatewaySafe, state, out.data());
    return std::string(out.data(), end);
}

TEST(StreamKernelsTest, QuotedPrintableEncodedAlikeByBothPaths)
{
    // 75 characters are the most a line takes before a soft break, whose "=" is then the 76th.
    const std::string a75(75, 'a');
    struct Case {
        const char* name;
        std::string in;
        bool gatewaySafe;
        // The fields are the column, a CR held back until the next byte is known, and whether the
        // last byte written was a blank. A held CR is not yet in the column: "x\r" leaves column
        // 1.
        qp::EncodeState before;
        std::string expected;
        qp::EncodeState after;
    };
    // An escape is never split over two lines. At column 72 its three characters end at 75 and
    // fit; at 73 they would reach 76, so "=\r\n" comes first and the column ends at 3. A pending
    // CR that turns out to be alone costs three as well: 7 + 3 + 1 for "=0Dy" gives 11.
    const std::vector<Case> cases = {
        {"plain", "hello", false, {}, "hello", {5, false, false}},
        {"equals sign", "a=b", false, {}, "a=3Db", {5, false, false}},
        {"hard line break", "x\r\ny", false, {}, "x\r\ny", {1, false, false}},
        {"CR at the end waits", "x\r", false, {}, "x", {1, true, false}},
        {"lone CR", "a\rb", false, {}, "a=0Db", {5, false, false}},
        {"lone LF", "\n", false, {}, "=0A", {3, false, false}},
        {"pending CR then LF", "\ny", false, {7, true, false}, "\r\ny", {1, false, false}},
        {"pending CR then a byte", "y", false, {7, true, false}, "=0Dy", {11, false, false}},
        {"blank last", "a \t", false, {}, "a \t", {3, false, true}},
        {"gateway-safe escapes", "a!$~", true, {}, "a=21=24=7E", {10, false, false}},
        {"line of 80 bytes",
         std::string(80, 'a'),
         false,
         {},
         a75 + "=\r\n" + "aaaaa",
         {5, false, false}},
        {"blank at column 75", a75 + " b", false, {}, a75 + "=\r\n b", {2, false, false}},
        {"escape reaching 76",
         std::string(73, 'a') + "\xff",
         false,
         {},
         std::string(73, 'a') + "=\r\n=FF",
         {3, false, false}},
        {"escape ending at 75",
         std::string(72, 'a') + "\xff",
         false,
         {},
         std::string(72, 'a') + "=FF",
         {75, false, false}},
        {"full line before", "b", false, {75, false, false}, "=\r\nb", {1, false, false}},
        {"hard break resets the column",
         a75 + "\r\n" + a75,
         false,
         {},
         a75 + "\r\n" + a75,
         {75, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            // Each path starts from its own copy of the state, as encoding changes it.
            qp::EncodeState state = c.before;
            EXPECT_EQ(QpEncode(wide, c.in, c.gatewaySafe, state), c.expected);
            EXPECT_EQ(state, c.after);
        }
    }
    // Random bytes in pieces: the two paths agree on the text and the state.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("random round " + std::to_string(round));
        const std::string in = test::RandomBytes(rng, rng() % 400);
        // Odd rounds use the gateway-safe escapes, even rounds do not.
        const bool gatewaySafe = (round & 1) != 0;
        qp::EncodeState wide, plain;
        EXPECT_EQ(QpEncode(true, in, gatewaySafe, wide), QpEncode(false, in, gatewaySafe, plain));
        // The text alone is not enough: a held CR or a trailing blank shows only in the state, and
        // a difference there would spoil the next block.
        EXPECT_EQ(wide, plain);
    }
}

TEST(StreamKernelsTest, QuotedPrintableEnd)
{
    struct Case {
        const char* name;
        qp::EncodeState before;
        std::string expected;
        qp::EncodeState after;
    };
    // At the end no LF can follow, so a held CR becomes "=0D": column 10 goes to 13, while from 74
    // it would pass 75 and needs a soft break first. A trailing blank gets a soft break, so that
    // the encoded line does not end in a blank.
    const std::vector<Case> cases = {
        {"nothing pending", {10, false, false}, "", {10, false, false}},
        {"pending CR", {10, true, false}, "=0D", {13, false, false}},
        {"pending CR on a full line", {74, true, false}, "=\r\n=0D", {3, false, false}},
        {"blank last", {10, false, true}, "=\r\n", {0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qp::EncodeState state = c.before;
        // The longest ending, "=\r\n=0D", takes 6 characters. The buffer is not filled beforehand,
        // so only the part EncodeEnd reports as written may be read.
        char out[8];
        EXPECT_EQ(std::string(out, qp::EncodeEnd(state, out)), c.expected);
        EXPECT_EQ(state, c.after);
    }
}

TEST(StreamKernelsTest, QuotedPrintableDecodedAlikeByBothPaths)
{
    using Stop = qp::DecodeStop;
    struct Case {
        const char* name;
        std::string in;
        std::size_t room;
        Stop stop;
        // Input bytes taken up to the stop. An escape that is cut or malformed is not counted, not
        // even its "=": "a=4" stops at 1, so the caller can present the escape again once more
        // input is there.
        std::size_t used;
        std::string out;
        // The byte decoded when the room was already full. Its input counts as used: "a=41" with
        // room for 1 uses all 4 bytes, writes "a" and holds 'A'. Input that ends just as the room
        // fills gives kEnd, with nothing held.
        char held;
    };
    const std::string x40(40, 'x');
    const std::vector<Case> cases = {
        {"plain", "abc", 10, Stop::kEnd, 3, "abc", 0},
        {"escape", "a=41b", 10, Stop::kEnd, 5, "aAb", 0},
        {"lower-case digits", "=3d=c3=A9", 10, Stop::kEnd, 9, "=\xc3\xa9", 0},
        {"soft line break", "a=\r\nb", 10, Stop::kEnd, 5, "ab", 0},
        {"breaks, tab and blanks copied", "a\tb \r\nc\n", 10, Stop::kEnd, 8, "a\tb \r\nc\n", 0},
        {"escape cut", "a=4", 10, Stop::kCut, 1, "a", 0},
        {"equals sign last", "ab=", 10, Stop::kCut, 2, "ab", 0},
        {"CR without LF after =", "a=\rx", 10, Stop::kBadEscape, 1, "a", 0},
        {"not a digit", "a=G1", 10, Stop::kBadEscape, 1, "a", 0},
        {"second not a digit", "a=1 ", 10, Stop::kBadEscape, 1, "a", 0},
        {"control byte", "a\x01", 10, Stop::kBadByte, 1, "a", 0},
        {"high byte first", "\x80", 10, Stop::kBadByte, 0, "", 0},
        {"DEL", "ab\x7f", 10, Stop::kBadByte, 2, "ab", 0},
        {"full: one more held", "abcd", 2, Stop::kFull, 3, "ab", 'c'},
        {"full: an escape held", "a=41", 1, Stop::kFull, 4, "a", 'A'},
        {"no room", "abc", 0, Stop::kFull, 1, "", 'a'},
        {"full at the end", "ab", 2, Stop::kEnd, 2, "ab", 0},
        {"bad byte after a long run", x40 + "\x7f", 100, Stop::kBadByte, 40, x40, 0},
        {"escape inside long runs", x40 + "=3D" + x40, 100, Stop::kEnd, 83, x40 + "=" + x40, 0},
        {"control byte in the second block", std::string(17, 'y') + "\x1b", 100, Stop::kBadByte, 17,
         std::string(17, 'y'), 0},
        {"room ends inside a run", x40, 20, Stop::kFull, 21, std::string(20, 'x'), 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            std::string out(c.room, '?');
            auto* o = reinterpret_cast<unsigned char*>(out.data());
            const qp::DecodeResult r =
                wide ? qp::DecodeBlock(Bytes(c.in), c.in.size(), o, c.room)
                     : qp::DecodeBlockScalar(Bytes(c.in), c.in.size(), o, c.room);
            EXPECT_EQ(r.stop, c.stop);
            EXPECT_EQ(r.used, c.used);
            EXPECT_EQ(out.substr(0, r.produced), c.out);
            // The table states a held byte only for kFull; for the other stops its 0 is a filler
            // and is not compared.
            if (c.stop == Stop::kFull) {
                EXPECT_EQ(r.held, static_cast<unsigned char>(c.held));
            }
        }
    }
    // Random texts of the bytes that matter, into random room: both paths agree.
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("random round " + std::to_string(round));
        std::string in(rng() % 200, 'a');
        // The literal has 19 bytes, eight of them 'a', so plain runs are mixed with whole, cut and
        // bad escapes, line breaks and bytes that must be refused.
        for (char& ch : in) ch = "aaaaaaaa=3D\r\n\t \x01\x7f\x80G"[rng() % 19];
        // Texts have up to 199 bytes and the room up to 219, so some rounds run out of room and
        // others reach the end or a bad byte.
        const std::size_t room = rng() % 220;
        std::string a(room, '?'), b(room, '?');
        const qp::DecodeResult ra =
            qp::DecodeBlock(Bytes(in), in.size(), reinterpret_cast<unsigned char*>(a.data()), room);
        const qp::DecodeResult rb = qp::DecodeBlockScalar(
            Bytes(in), in.size(), reinterpret_cast<unsigned char*>(b.data()), room);
        EXPECT_EQ(ra.stop, rb.stop);
        EXPECT_EQ(ra.used, rb.used);
        // Compared whatever the stop was, so both paths must also leave the same value here when
        // no byte is held.
        EXPECT_EQ(ra.held, rb.held);
        EXPECT_EQ(a.substr(0, ra.produced), b.substr(0, rb.produced));
    }
}

}  // namespace
}  // namespace norvik
