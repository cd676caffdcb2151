// Quoted-printable kernels: block encoding with and without the plain-byte short cut, block
// decoding with and without the SSE2 scan.
#include <norvikinet/streams/detail/QuotedPrintableKernel.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik::streams_detail::qp {

namespace {

// What the decoder does with each byte.
enum : unsigned char { kCopy, kEquals, kRefused };
// Both look-ups are indexed by the raw byte: `kind` picks the decoder's branch, `hex` gives the
// value of an escape's digit.
struct DecodeTable {
    std::array<unsigned char, 256> kind{};
    std::array<unsigned char, 256> hex{};  // digit value, 0xFF for none
    constexpr DecodeTable()
    {
        for (int c = 0; c < 256; ++c) {
            kind[c] = (c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c <= 0x7E)) ? kCopy
                                                                                        : kRefused;
            hex[c] = 0xFF;
        }
        // "=" lies within 0x20 to 0x7E and was marked kCopy by the loop above, so this has to come
        // after it.
        kind['='] = kEquals;
        for (int d = 0; d < 10; ++d) hex['0' + d] = static_cast<unsigned char>(d);
        for (int d = 0; d < 6; ++d) {
            // Lower-case digits are accepted too, although the encoder writes upper case only.
            hex['A' + d] = static_cast<unsigned char>(10 + d);
            hex['a' + d] = static_cast<unsigned char>(10 + d);
        }
    }
};
constexpr DecodeTable kDecode;

// The encoder's line rule for one piece (a byte or its escape), appended at `out`.
inline char* Piece(char* out, const char* p, std::uint32_t length, bool blank,
                   EncodeState& state) noexcept
{
    // A line holds at most 75 characters before its soft break, which leaves the 76th for the "=".
    // An escape at column 72 still fits and ends at 75; at column 73 it would reach 76, so it
    // moves to the next line whole and is never split.
    if ((blank && state.column >= kMaxLine - 1) || state.column + length >= kMaxLine) {
        std::memcpy(out, "=\r\n", 3);
        out += 3;
        state.column = length;
    } else {
        state.column += length;
    }
    std::memcpy(out, p, length);
    state.lastBlank = blank;
    return out + length;
}

// The encoder; with `shortCut`, a plain byte that leaves room on its line is written without
// the line rule (the common case).
template <bool shortCut>
char* Encode(const unsigned char* in, std::size_t n, bool gatewaySafe, EncodeState& state,
             char* out) noexcept
{
    const auto& kind = kEncode[gatewaySafe ? 1 : 0].kind;
    // The loop works on a local copy, stored back once at the end; writes through a char pointer
    // might otherwise alias the caller's state.
    EncodeState s = state;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        // A CR is settled only by the byte after it, which may be the first of the next block.
        // Before an LF the two become a hard line break; before anything else the CR is written as
        // "=0D" and the current byte is then encoded as usual, so CR CR LF gives "=0D" and a line
        // break.
        if (s.crPending) {
            s.crPending = false;
            if (c == '\n') {
                std::memcpy(out, "\r\n", 2);
                out += 2;
                s.column = 0;
                s.lastBlank = false;
                continue;
            }
            out = Piece(out, "=0D", 3, false, s);
        }
        if (c == '\r') {
            s.crPending = true;
        } else if (kind[c] == kPlain) {
            const bool blank = c == ' ' || c == '\t';
            // The exact opposite of Piece's test for a piece of length 1, so both instantiations
            // write the same text and leave the same state; changing the line rule means changing
            // both.
            if (shortCut && s.column + 1 < kMaxLine) {
                *out++ = static_cast<char>(c);
                ++s.column;
                s.lastBlank = blank;
            } else {
                const char one = static_cast<char>(c);
                out = Piece(out, &one, 1, blank, s);
            }
        } else {
            const char escape[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            out = Piece(out, escape, 3, false, s);
        }
    }
    state = s;
    return out;
}

// How many bytes from `p` on (at most `n`) the decoder copies as they are: CR, LF, tab and
// 0x20-0x7E but "=".
std::size_t CopiedRunScalar(const unsigned char* p, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (kDecode.kind[p[i]] != kCopy) return i;
    return n;
}

// Whole blocks of 16 are scanned here, and the last bytes, or all of them without SSE2, go to the
// scalar scan; no load passes p + n.
std::size_t CopiedRunWide(const unsigned char* p, std::size_t n) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed: bytes of 0x80 and above are below 0x20 too.
        const __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        // Tab, CR and LF are taken out of the control bytes. 0x7F is positive as a signed byte, so
        // the comparison with 0x20 misses it and it needs a test of its own, as "=" does.
        const __m128i special = _mm_or_si128(_mm_andnot_si128(allowed, control),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
        const int mask = _mm_movemask_epi8(special);
        // The lowest set bit is the first byte that cannot be copied, and everything before it
        // belongs to the run.
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(unsigned(mask)));
    }
#endif
    return i + CopiedRunScalar(p + i, n - i);
}

// The decoder, with `run` finding the bytes copied as they are.
template <std::size_t (*run)(const unsigned char*, std::size_t)>
DecodeResult Decode(const unsigned char* in, std::size_t n, unsigned char* out,
                    std::size_t room) noexcept
{
    const unsigned char* p = in;
    const unsigned char* const end = in + n;
    unsigned char* o = out;
    unsigned char* const oEnd = out + room;
    // `used` is taken from p at the moment of the call, so a branch that stops before moving p
    // leaves the offending byte or escape unconsumed.
    auto stop = [&](DecodeStop why, unsigned char held = 0) {
        return DecodeResult{why, std::size_t(p - in), std::size_t(o - out), held};
    };
    while (p < end) {
        const unsigned char c = *p;
        if (kDecode.kind[c] == kCopy) {
            // A run of bytes copied as they are, at once.
            const std::size_t k =
                run(p, std::min<std::size_t>(std::size_t(end - p), std::size_t(oEnd - o)));
            // The run is capped by the room left, and c itself can be copied, so k is 0 only when
            // the output is full. The byte then goes through the code below and ends up in `held`.
            if (k > 0) {
                std::memcpy(o, p, k);
                o += k;
                p += k;
                continue;
            }
        }
        unsigned char byte = 0;
        const unsigned char kind = kDecode.kind[c];
        if (kind == kCopy) {
            byte = c;
            ++p;
        } else if (kind == kEquals) {
            // Tested before p[1] and p[2] are read. The "=" stays unconsumed, so the caller has to
            // present it again together with the bytes that follow.
            if (end - p < 3) return stop(DecodeStop::kCut);
            if (p[1] == '\r') {
                if (p[2] != '\n') return stop(DecodeStop::kBadEscape);
                // Nothing is produced, so a soft line break is consumed even when the output is
                // already full.
                p += 3;  // soft line break
                continue;
            }
            const unsigned char high = kDecode.hex[p[1]], low = kDecode.hex[p[2]];
            // Valid digits are at most 0x0F and so is their OR; it equals 0xFF exactly when at
            // least one of the two is no digit.
            if ((high | low) == 0xFF) return stop(DecodeStop::kBadEscape);
            // For "=3D" this gives 3 << 4 | 13 = 0x3D, the "=" itself.
            byte = static_cast<unsigned char>(high << 4 | low);
            p += 3;
        } else {
            return stop(DecodeStop::kBadByte);
        }
        // Reached with the byte's input already consumed, so the byte must travel in `held` or it
        // would be lost. Output that is exactly filled as the input ends reports kEnd instead,
        // since no further byte was decoded.
        if (o == oEnd) return stop(DecodeStop::kFull, byte);
        *o++ = byte;
    }
    return stop(DecodeStop::kEnd);
}

}  // namespace

char* EncodeBlock(const unsigned char* in, std::size_t n, bool gatewaySafe, EncodeState& state,
                  char* out) noexcept
{
    return Encode<true>(in, n, gatewaySafe, state, out);
}

char* EncodeBlockPlain(const unsigned char* in, std::size_t n, bool gatewaySafe, EncodeState& state,
                       char* out) noexcept
{
    return Encode<false>(in, n, gatewaySafe, state, out);
}

char* EncodeEnd(EncodeState& state, char* out) noexcept
{
    // A blank before the pending CR needs no soft break of its own: "=0D" now follows it, and
    // Piece clears lastBlank. Either branch leaves both flags false, so a second call writes
    // nothing.
    if (state.crPending) {
        state.crPending = false;
        return Piece(out, "=0D", 3, false, state);
    }
    if (state.lastBlank) {
        std::memcpy(out, "=\r\n", 3);
        state.column = 0;
        state.lastBlank = false;
        return out + 3;
    }
    return out;
}

DecodeResult DecodeBlock(const unsigned char* in, std::size_t n, unsigned char* out,
                         std::size_t room) noexcept
{
    return Decode<CopiedRunWide>(in, n, out, room);
}

DecodeResult DecodeBlockScalar(const unsigned char* in, std::size_t n, unsigned char* out,
                               std::size_t room) noexcept
{
    return Decode<CopiedRunScalar>(in, n, out, room);
}

}  // namespace norvik::streams_detail::qp
