// Base64 kernels: pair tables, SSSE3 and 8-byte group encoding, line layout, group decoding.
#include <norvikinet/streams/detail/Base64Kernel.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

namespace norvik::streams_detail::base64 {

namespace {

// Two characters for each 12-bit half of a group.
struct PairTable {
    // The pair for value v sits at 2 * v, the character of its upper six bits first: v = 0x4D6
    // holds sextets 19 and 22, so "TW".
    std::array<char, 2 * 4096> chars{};
    constexpr PairTable()
    {
        for (int v = 0; v < 4096; ++v) {
            chars[2 * v] = kAlphabet[v >> 6];
            chars[2 * v + 1] = kAlphabet[v & 63];
        }
    }
};
constexpr PairTable kPairs;

inline void EncodeOne(const unsigned char* in, char* out) noexcept
{
    // The bytes "Man" give v = 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const unsigned int v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
    std::memcpy(out, &kPairs.chars[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs.chars[2 * (v & 0xFFF)], 2);
}

#if defined(__SSE2__) && defined(__GNUC__)
// The target attribute lets the compiler use SSSE3 in EncodeSsse3 alone, so callers must ask
// HasSsse3 first.
#define NORVIK_BASE64_SSSE3 1
// Four groups at a time with SSSE3 byte shuffles: the 12 bytes are spread so that each
// 32-bit lane holds one group, the four sextets of each lane are moved into bytes by two
// multiplications, and each sextet becomes its character by adding the offset of its range
// of the alphabet. Needs 16 readable bytes; returns the groups done.
__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const unsigned char* in,
                                                         std::size_t readable, std::size_t groups,
                                                         char* out) noexcept
{
    // A group b0 b1 b2 becomes the 16-bit words b0:b1 and b1:b2 of its lane, so that no sextet is
    // split between words.
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i offsets =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    // A round loads 16 bytes but uses 12. With 8 groups in exactly 24 readable bytes, the second
    // round would see only 12, so 4 groups are returned and the caller encodes the rest.
    for (; groups - done >= 4 && readable >= 16; done += 4, in += 12, out += 16, readable -= 12) {
        const __m128i v =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
        // The high half of a product acts as a right shift: the first sextet moves down by 10 and
        // the third by 6, to the low byte of their words.
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)),
                                             _mm_set1_epi32(0x04000040));
        // Here the low half acts as a left shift: the second sextet moves up by 4 and the fourth
        // by 8, to the high byte of their words.
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)),
                                            _mm_set1_epi32(0x01000010));
        const __m128i sextets = _mm_or_si128(high, low);
        // Index of the offset: 13 for A-Z, 0 for a-z, 1 to 10 for the digits, 11 "+", 12 "/".
        const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
        // The saturating subtraction leaves 0 for sextets up to 51, so only A-Z needs the extra
        // 13. Sextet 19 gets index 13 and 'A' + 19 = "T"; sextet 52 gets index 1 and "0".
        const __m128i range = _mm_or_si128(_mm_subs_epu8(sextets, _mm_set1_epi8(51)),
                                           _mm_and_si128(upper, _mm_set1_epi8(13)));
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    }
    return done;
}

bool HasSsse3() noexcept
{
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// The line layout of EncodeLines, with the group encoder `Run`.
template <typename Run>
char* Lay(const unsigned char* in, std::size_t readable, std::size_t groups,
          std::uint32_t groupsPerLine, std::string_view eol, bool lineOpen,
          std::uint32_t& groupsOnLine, char* out, Run run) noexcept
{
    char* const start = out;
    while (groups > 0) {
        // A line end is written only when another group follows, so a full last line stays without
        // one and groupsOnLine carries that state to the next call. groupsPerLine must be at least
        // 1, or the loop would make no progress.
        if (groupsOnLine >= groupsPerLine) {
            // At the start of the output, a full count alone gives no line end: lineOpen must say
            // that earlier text is still on the line.
            if (out != start || lineOpen) {
                std::memcpy(out, eol.data(), eol.size());
                out += eol.size();
            }
            groupsOnLine = 0;
        }
        // With 19 groups per line, 18 already there and 3 to write, this takes 1, then 2 after the
        // line end.
        const std::size_t n = std::min<std::size_t>(groups, groupsPerLine - groupsOnLine);
        run(in, readable, n, out);
        in += n * 3;
        readable -= n * 3;
        out += n * 4;
        groupsOnLine += static_cast<std::uint32_t>(n);
        groups -= n;
    }
    return out;
}

}  // namespace

void EncodeGroup(const unsigned char* in, char* out) noexcept
{
    EncodeOne(in, out);
}

void EncodeGroupsScalar(const unsigned char* in, std::size_t groups, char* out) noexcept
{
    for (; groups > 0; --groups, in += 3, out += 4) EncodeOne(in, out);
}

void EncodeGroups(const unsigned char* in, std::size_t readable, std::size_t groups,
                  char* out) noexcept
{
#if NORVIK_BASE64_SSSE3
    // `readable` may exceed the bytes of the groups; it only bounds how far the wide loads may
    // look ahead.
    if (groups >= 4 && readable >= 16 && HasSsse3()) {
        const std::size_t done = EncodeSsse3(in, readable, groups, out);
        in += done * 3;
        readable -= done * 3;
        out += done * 4;
        groups -= done;
    }
#endif
    // Two groups from one 8-byte load.
    for (; groups >= 2 && readable >= 8; groups -= 2, in += 6, out += 8, readable -= 6) {
        std::uint64_t w;
        std::memcpy(&w, in, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Without the swap, the shifts below would pick the bytes in the wrong order.
        w = __builtin_bswap64(w);  // the first byte in the top bits
#endif
        char eight[8];
        // The top 48 bits are the two groups, taken 12 at a time; the low 16 bits belong to the
        // next group and are ignored.
        std::memcpy(eight, &kPairs.chars[2 * (w >> 52)], 2);
        std::memcpy(eight + 2, &kPairs.chars[2 * ((w >> 40) & 0xFFF)], 2);
        std::memcpy(eight + 4, &kPairs.chars[2 * ((w >> 28) & 0xFFF)], 2);
        std::memcpy(eight + 6, &kPairs.chars[2 * ((w >> 16) & 0xFFF)], 2);
        std::memcpy(out, eight, 8);
    }
    // Takes what the wide loads could not: an odd last group, or groups too near the end of the
    // readable bytes.
    EncodeGroupsScalar(in, groups, out);
}

char* EncodeLines(const unsigned char* in, std::size_t readable, std::size_t groups,
                  std::uint32_t groupsPerLine, std::string_view eol, bool lineOpen,
                  std::uint32_t& groupsOnLine, char* out) noexcept
{
    return Lay(in, readable, groups, groupsPerLine, eol, lineOpen, groupsOnLine, out,
               [](const unsigned char* from, std::size_t have, std::size_t n, char* to) {
                   EncodeGroups(from, have, n, to);
               });
}

char* EncodeLinesScalar(const unsigned char* in, std::size_t groups, std::uint32_t groupsPerLine,
                        std::string_view eol, bool lineOpen, std::uint32_t& groupsOnLine,
                        char* out) noexcept
{
    // The scalar encoder ignores the readable count; exactly three bytes per group keeps the
    // subtraction in Lay from wrapping.
    return Lay(in, groups * 3, groups, groupsPerLine, eol, lineOpen, groupsOnLine, out,
               [](const unsigned char* from, std::size_t, std::size_t n, char* to) {
                   EncodeGroupsScalar(from, n, to);
               });
}

DecodeRun DecodeGroups(const unsigned char* in, std::size_t n, unsigned char* out,
                       std::size_t room) noexcept
{
    const unsigned char* p = in;
    const unsigned char* const end = in + n;
    unsigned char* o = out;
    unsigned char* const oEnd = out + room;
    // Only whole groups are decoded, so up to three last characters, or a group whose three bytes
    // do not fit in `room`, stay unconsumed.
    while (end - p >= 4 && oEnd - o >= 3) {
        const unsigned int a = kSextets.value[p[0]], b = kSextets.value[p[1]],
                           c = kSextets.value[p[2]], d = kSextets.value[p[3]];
        // One test covers all four characters: a flagged one ends the run before its group, with
        // nothing of that group written.
        if ((a | b | c | d) & (kPad | kSkip)) break;
        // "TWFu" gives 19, 22, 5 and 46, joined to 0x4D616E, the bytes "Man".
        const unsigned int v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
        p += 4;
    }
    // Characters consumed, a multiple of 4, then bytes written, three for every four consumed; the
    // caller resumes from there.
    return {static_cast<std::size_t>(p - in), static_cast<std::size_t>(o - out)};
}

}  // namespace norvik::streams_detail::base64
