// The Base64 encoder and decoder filters. The inner loops work on whole groups with lookup
// tables; line breaks, pads and skipped bytes go through the group rules one at a time.
#include <norvikinet/streams/EInetBase64Streams.h>

#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

namespace norvik {

namespace {

using transfer_detail::kMaxTextRead;
using transfer_detail::MulDiv;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each 12-bit half of a group.
struct PairTable {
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

// Sextet value of each byte; kPad for "=", kSkip for the rest.
constexpr unsigned char kPad = 0x40;
constexpr unsigned char kSkip = 0x80;
struct SextetTable {
    std::array<unsigned char, 256> value{};
    constexpr SextetTable()
    {
        for (auto& v : value) v = kSkip;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
        value['='] = kPad;
    }
};
constexpr SextetTable kSextets;

inline void EncodeGroup(const unsigned char* in, char* out) noexcept
{
    const unsigned int v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
    std::memcpy(out, &kPairs.chars[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs.chars[2 * (v & 0xFFF)], 2);
}

#if defined(__SSE2__) && defined(__GNUC__)
#define NORVIK_BASE64_SSSE3 1
// Four groups at a time with SSSE3 byte shuffles (chosen at run time): the 12 bytes are
// spread so that each 32-bit lane holds one group, the four sextets of each lane are moved
// into bytes by two multiplications, and each sextet becomes its character by adding the
// offset of its range of the alphabet. Needs 16 readable bytes; returns the groups done.
__attribute__((target("ssse3"))) unsigned int EncodeRunSsse3(const unsigned char* in,
                                                             std::size_t readable,
                                                             unsigned int groups,
                                                             char* out) noexcept
{
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i offsets =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    unsigned int done = 0;
    for (; groups - done >= 4 && readable >= 16; done += 4, in += 12, out += 16, readable -= 12) {
        const __m128i v =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)),
                                             _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)),
                                            _mm_set1_epi32(0x01000010));
        const __m128i sextets = _mm_or_si128(high, low);
        // Index of the offset: 13 for A-Z, 0 for a-z, 1 to 10 for the digits, 11 "+", 12 "/".
        const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
        const __m128i range = _mm_or_si128(_mm_subs_epu8(sextets, _mm_set1_epi8(51)),
                                           _mm_and_si128(upper, _mm_set1_epi8(13)));
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    }
    return done;
}

bool HasSsse3() noexcept
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Encodes `groups` groups of 3 bytes; two at a time from one 8-byte load while at least 8
// bytes are readable (`readable` counts from `in`).
inline void EncodeRun(const unsigned char* in, std::size_t readable, unsigned int groups,
                      char* out) noexcept
{
#if NORVIK_BASE64_SSSE3
    if (groups >= 4 && readable >= 16 && HasSsse3()) {
        const unsigned int done = EncodeRunSsse3(in, readable, groups, out);
        in += done * 3;
        readable -= done * 3;
        out += done * 4;
        groups -= done;
    }
#endif
    for (; groups >= 2 && readable >= 8; groups -= 2, in += 6, out += 8, readable -= 6) {
        std::uint64_t w;
        std::memcpy(&w, in, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);  // the first byte in the top bits
#endif
        char eight[8];
        std::memcpy(eight, &kPairs.chars[2 * (w >> 52)], 2);
        std::memcpy(eight + 2, &kPairs.chars[2 * ((w >> 40) & 0xFFF)], 2);
        std::memcpy(eight + 4, &kPairs.chars[2 * ((w >> 28) & 0xFFF)], 2);
        std::memcpy(eight + 6, &kPairs.chars[2 * ((w >> 16) & 0xFFF)], 2);
        std::memcpy(out, eight, 8);
    }
    for (; groups > 0; --groups, in += 3, out += 4) EncodeGroup(in, out);
}

// Output is sent in pieces of about this many characters, each in one Send.
constexpr unsigned int kChunkGroups = 16384;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

EInetBase64FOStream::~EInetBase64FOStream()
{
    if (!m_closed) transfer_detail::EndQuietly(*this, "EInetBase64FOStream");
}

void EInetBase64FOStream::Send3Bytes(const unsigned char bytes[3], unsigned int pad)
{
    EInetOStream& dest = *DestStream();
    EInetOStreamUseBuffer buffer(dest);
    if (m_groups == kGroupsPerLine) {
        dest.SendEol(false);
        m_groups = 1;
    } else {
        ++m_groups;
    }
    char group[4];
    EncodeGroup(bytes, group);
    dest.Send(std::string_view(group, 4 - std::min(pad, 4u)));
}

bool EInetBase64FOStream::Write(const unsigned char* data, unsigned int size)
{
    EInetOStream* dest = DestStream();
    if (dest == nullptr) return false;
    unsigned int i = 0;
    if (m_pendingCount > 0) {
        while (m_pendingCount < 3 && i < size) m_pending[m_pendingCount++] = data[i++];
        if (m_pendingCount < 3) return true;
        m_pendingCount = 0;
        Send3Bytes(m_pending, 0);
    }
    unsigned int groups = (size - i) / 3;
    if (groups > 0) {
        const Chaine eol = GetEOLData();
        const int eolLength = eol.GetLength();
        while (groups > 0) {
            const unsigned int chunk = std::min(groups, kChunkGroups);
            const int maxLines = static_cast<int>(chunk / kGroupsPerLine) + 1;
            Chaine text;
            char* out = text.GetBuffer(static_cast<int>(chunk) * 4 + maxLines * eolLength);
            char* const start = out;
            unsigned int left = chunk;
            while (left > 0) {
                if (m_groups == kGroupsPerLine) {
                    // The line end the destination's SendEol(false) would write here: its
                    // line is open unless nothing was written to it since its last one.
                    if (out != start || !dest->IsBol()) {
                        std::memcpy(out, eol.c_str(), static_cast<std::size_t>(eolLength));
                        out += eolLength;
                    }
                    m_groups = 0;
                }
                const unsigned int run = std::min(left, kGroupsPerLine - m_groups);
                EncodeRun(data + i, size - i, run, out);
                out += run * 4;
                i += run * 3;
                m_groups += run;
                left -= run;
            }
            text.ReleaseBuffer(static_cast<int>(out - start));
            groups -= chunk;
            // One Send reaches the device in one Write: no buffering needed (it would copy).
            dest->Send(text);
        }
    }
    while (i < size) m_pending[m_pendingCount++] = data[i++];
    return true;
}

void EInetBase64FOStream::Close()
{
    if (m_pendingCount > 0 && DestStream() != nullptr) {
        const unsigned int added = 3 - m_pendingCount;
        for (unsigned int k = m_pendingCount; k < 3; ++k) m_pending[k] = 0;
        m_pendingCount = 0;
        Send3Bytes(m_pending, added);
        DestStream()->Send(std::string_view("==", added));
    }
    m_closed = true;
    EInetFilterOStream::Close();
}

// ---------------------------------------------------------------------------------------------
// Decoder

bool EInetBase64FIStream::WaitForData(unsigned int timeout)
{
    if (m_decodedPos < static_cast<unsigned int>(m_decoded.GetLength())) return true;
    return EInetFilterIStream::WaitForData(timeout);
}

unsigned int EInetBase64FIStream::GetBufferSize()
{
    return MulDiv(EInetFilterIStream::GetBufferSize(), 3, 4);
}

bool EInetBase64FIStream::Decode(unsigned char out[3], const char* text, unsigned int size,
                                 unsigned int& produced, unsigned int& used) noexcept
{
    unsigned int bits = 0, count = 0, i = 0;
    bool closed = false;
    while (i < size && count < 4) {
        const unsigned char v = kSextets.value[static_cast<unsigned char>(text[i++])];
        if (v == kPad) {
            closed = true;
            while (i < size && text[i] == '=') ++i;
            break;
        }
        if (v == kSkip) continue;
        bits = (bits << 6) | v;
        ++count;
    }
    used = i;
    produced = count * 6 / 8;
    bits <<= 6 * (4 - count);  // s0 in bits 23-18 ... s3 in bits 5-0
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
    return count == 4 || closed;
}

unsigned int EInetBase64FIStream::Read(unsigned char* buffer, unsigned int size)
{
    unsigned int delivered = 0;
    const unsigned int kept = static_cast<unsigned int>(m_decoded.GetLength()) - m_decodedPos;
    if (kept > 0) {
        delivered = std::min(kept, size);
        std::memcpy(buffer, m_decoded.c_str() + m_decodedPos, delivered);
        m_decodedPos += delivered;
        if (m_decodedPos == static_cast<unsigned int>(m_decoded.GetLength())) {
            m_decoded.Empty();
            m_decodedPos = 0;
        }
    }
    // Decoded bytes go to the caller's buffer, and those beyond it are kept.
    auto emit = [&](const unsigned char* bytes, unsigned int n) {
        const unsigned int k = std::min(n, size - delivered);
        std::memcpy(buffer + delivered, bytes, k);
        delivered += k;
        if (k < n) m_decoded.Append(reinterpret_cast<const char*>(bytes + k), int(n - k));
    };
    while (delivered < size) {
        const unsigned int want = std::min(MulDiv(size - delivered, 4, 3), kMaxTextRead);
        const unsigned int carried = static_cast<unsigned int>(m_encoded.GetLength());
        m_text.resize(std::size_t{carried} + want);
        std::memcpy(m_text.data(), m_encoded.c_str(), carried);
        const unsigned int got =
            std::min(EInetFilterIStream::Read(m_text.data() + carried, want), want);
        if (got == 0) {
            // The end of the source: what remains gives its whole bytes.
            if (carried > 0) {
                unsigned char group[3];
                unsigned int produced = 0, used = 0;
                Decode(group, m_encoded.c_str(), carried, produced, used);
                emit(group, produced);
                m_encoded.Empty();
            }
            break;
        }
        const unsigned char* p = m_text.data();
        const unsigned char* const end = p + carried + got;
        for (;;) {
            // Whole groups of four alphabet characters straight into the caller's buffer.
            unsigned char* out = buffer + delivered;
            while (end - p >= 4 && size - (out - buffer) >= 3) {
                const unsigned int a = kSextets.value[p[0]], b = kSextets.value[p[1]],
                                   c = kSextets.value[p[2]], d = kSextets.value[p[3]];
                if ((a | b | c | d) & (kPad | kSkip)) break;
                const unsigned int v = (a << 18) | (b << 12) | (c << 6) | d;
                out[0] = static_cast<unsigned char>(v >> 16);
                out[1] = static_cast<unsigned char>(v >> 8);
                out[2] = static_cast<unsigned char>(v);
                out += 3;
                p += 4;
            }
            delivered = static_cast<unsigned int>(out - buffer);
            if (p == end) break;
            // Anything else (line breaks, pads, a full buffer) by the group rule.
            unsigned char group[3];
            unsigned int produced = 0, used = 0;
            if (!Decode(group, reinterpret_cast<const char*>(p), unsigned(end - p), produced, used))
                break;
            emit(group, produced);
            p += used;
        }
        // Keep the characters of a group cut by the end of the text; bytes that are skipped
        // anyway need not be kept.
        m_encoded.Empty();
        for (; p < end; ++p)
            if (kSextets.value[*p] < kSkip) m_encoded += static_cast<char>(*p);
    }
    return delivered;
}

}  // namespace norvik
