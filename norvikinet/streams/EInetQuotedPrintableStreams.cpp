// The quoted-printable encoder and decoder filters. Both work on whole blocks: the encoder
// builds the text of one Write and sends it at once, the decoder copies runs of plain bytes.
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// How the encoder writes each byte: kPlain for itself, kEscape as "=XX".
enum : unsigned char { kPlain, kEscape };
struct EncodeTable {
    std::array<unsigned char, 256> kind{};
    constexpr explicit EncodeTable(bool gatewaySafe)
    {
        for (int c = 0; c < 256; ++c) {
            const bool plain =
                (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E) || c == ' ' || c == '\t';
            kind[c] = plain ? kPlain : kEscape;
        }
        if (gatewaySafe)
            for (unsigned char c :
                 {0x21, 0x22, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E})
                kind[c] = kEscape;
    }
};
constexpr EncodeTable kEncode[2] = {EncodeTable(false), EncodeTable(true)};

// What the decoder does with each byte.
enum : unsigned char { kCopy, kEquals, kRefused };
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
        kind['='] = kEquals;
        for (int d = 0; d < 10; ++d) hex['0' + d] = static_cast<unsigned char>(d);
        for (int d = 0; d < 6; ++d) {
            hex['A' + d] = static_cast<unsigned char>(10 + d);
            hex['a' + d] = static_cast<unsigned char>(10 + d);
        }
    }
};
constexpr DecodeTable kDecode;

// How many bytes from `p` on (at most `n`) the decoder copies as they are: CR, LF, tab and
// 0x20-0x7E but "=".
inline std::size_t CopiedRun(const unsigned char* p, std::size_t n) noexcept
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
        const __m128i special = _mm_or_si128(_mm_andnot_si128(allowed, control),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(unsigned(mask)));
    }
#endif
    for (; i < n; ++i)
        if (kDecode.kind[p[i]] != kCopy) return i;
    return n;
}

// Input taken per block by the encoder; its text is sent in one Send.
constexpr unsigned int kEncodeBlock = 16384;
using transfer_detail::kMaxTextRead;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

EInetQuotedPrintableFOStream::~EInetQuotedPrintableFOStream()
{
    if (!m_closed) transfer_detail::EndQuietly(*this, "EInetQuotedPrintableFOStream");
}

Chaine EInetQuotedPrintableFOStream::EncodeChar(unsigned char c, bool encodeBlank, bool gatewaySafe)
{
    if (kEncode[gatewaySafe ? 1 : 0].kind[c] == kPlain && !(encodeBlank && (c == ' ' || c == '\t')))
        return Chaine(static_cast<char>(c), 1);
    const char escape[3] = {'=', kHex[c >> 4], kHex[c & 15]};
    return Chaine(escape, 3);
}

void EInetQuotedPrintableFOStream::Put(Chaine& out, std::string_view piece)
{
    const auto length = static_cast<std::uint32_t>(piece.size());
    const bool blank = length == 1 && (piece[0] == ' ' || piece[0] == '\t');
    if ((blank && m_column >= kMaxLine - 1) || m_column + length >= kMaxLine) {
        out.Append("=\r\n", 3);
        m_column = length;
    } else {
        m_column += length;
    }
    out.Append(piece);
    m_lastBlank = blank;
}

bool EInetQuotedPrintableFOStream::Write(const unsigned char* data, unsigned int size)
{
    EInetOStream* dest = DestStream();
    if (dest == nullptr) return false;
    const auto& kind = kEncode[m_gatewaySafe ? 1 : 0].kind;
    for (unsigned int done = 0; done < size;) {
        const unsigned int n = std::min(size - done, kEncodeBlock);
        const unsigned char* in = data + done;
        done += n;
        // At most a pending "=0D" and an escape per byte, each after a soft line break.
        Chaine text;
        char* const start = text.GetBuffer(static_cast<int>(n) * 12 + 8);
        char* out = start;
        std::uint32_t column = m_column;
        bool lastBlank = m_lastBlank;
        auto piece = [&](const char* p, std::uint32_t length, bool blank) {
            if ((blank && column >= kMaxLine - 1) || column + length >= kMaxLine) {
                std::memcpy(out, "=\r\n", 3);
                out += 3;
                column = length;
            } else {
                column += length;
            }
            std::memcpy(out, p, length);
            out += length;
            lastBlank = blank;
        };
        for (unsigned int i = 0; i < n; ++i) {
            const unsigned char c = in[i];
            if (m_crPending) {
                m_crPending = false;
                if (c == '\n') {
                    std::memcpy(out, "\r\n", 2);
                    out += 2;
                    column = 0;
                    lastBlank = false;
                    continue;
                }
                piece("=0D", 3, false);
            }
            if (c == '\r') {
                m_crPending = true;
            } else if (kind[c] == kPlain) {
                if (column + 1 < kMaxLine) {  // the common case: no line break, no check
                    *out++ = static_cast<char>(c);
                    ++column;
                    lastBlank = c == ' ' || c == '\t';
                } else {
                    const char one = static_cast<char>(c);
                    piece(&one, 1, c == ' ' || c == '\t');
                }
            } else {
                const char escape[3] = {'=', kHex[c >> 4], kHex[c & 15]};
                piece(escape, 3, false);
            }
        }
        m_column = column;
        m_lastBlank = lastBlank;
        text.ReleaseBuffer(static_cast<int>(out - start));
        // One Send reaches the device in one Write: no buffering needed (it would copy).
        dest->Send(text);
    }
    return true;
}

void EInetQuotedPrintableFOStream::Close()
{
    if (EInetOStream* dest = DestStream()) {
        if (m_crPending) {
            m_crPending = false;
            Chaine text;
            Put(text, "=0D");
            dest->Send(text);
        } else if (m_lastBlank) {
            // A blank at the very end would be taken for trailing white space.
            m_lastBlank = false;
            dest->Send("=\r\n");
            m_column = 0;
        }
    }
    m_closed = true;
    EInetFilterOStream::Close();
}

// ---------------------------------------------------------------------------------------------
// Decoder

bool EInetQuotedPrintableFIStream::WaitForData(unsigned int timeout)
{
    if (m_decoded.OverflowSize() > 0) return true;
    return EInetFilterIStream::WaitForData(timeout);
}

unsigned int EInetQuotedPrintableFIStream::Read(unsigned char* buffer, unsigned int size)
{
    EInetAttachFifoBufferWrite output(m_decoded, buffer, size);
    while (m_decoded.AvailSize() > 0) {
        // The kept bytes of an escape, then at most as many new bytes as there is room for.
        const unsigned int carried = m_encoded.Size();
        const unsigned int want = std::min(m_decoded.AvailSize(), kMaxTextRead);
        m_text.resize(std::size_t{carried} + want);
        for (unsigned int i = 0; i < carried; ++i) m_text[i] = m_encoded[i];
        m_encoded.Delete(carried);
        const unsigned int got =
            std::min(EInetFilterIStream::Read(m_text.data() + carried, want), want);
        const unsigned char* p = m_text.data();
        const unsigned char* const end = p + carried + got;
        unsigned char* o = m_decoded.AvailData();
        unsigned char* const oEnd = o + m_decoded.AvailSize();
        bool full = false;
        // Leaves the input from `from` on unread and raises `id`.
        auto fail = [&](const unsigned char* from, unsigned int id) {
            m_decoded.Commit(static_cast<unsigned int>(o - m_decoded.AvailData()));
            EInetAttachFifoBufferRead keep(m_encoded, from, unsigned(end - from));
            throw EInetStreamException(id, LibraryModule());
        };
        while (p < end) {
            const unsigned char c = *p;
            if (kDecode.kind[c] == kCopy) {
                // A run of bytes copied as they are, at once.
                const std::size_t run = CopiedRun(
                    p, std::min<std::size_t>(std::size_t(end - p), std::size_t(oEnd - o)));
                if (run > 0) {
                    std::memcpy(o, p, run);
                    o += run;
                    p += run;
                    continue;
                }
            }
            const unsigned char kind = kDecode.kind[c];
            unsigned char byte = 0;
            if (kind == kCopy) {
                byte = c;
                ++p;
            } else if (kind == kEquals) {
                if (end - p < 3) break;  // waits for the rest of the escape
                if (p[1] == '\r') {
                    if (p[2] != '\n') fail(p, msg::kQpUnknownCharacter);
                    p += 3;  // soft line break
                    continue;
                }
                const unsigned char high = kDecode.hex[p[1]], low = kDecode.hex[p[2]];
                if ((high | low) == 0xFF) fail(p, msg::kQpUnknownCharacter);
                byte = static_cast<unsigned char>(high << 4 | low);
                p += 3;
            } else {
                fail(p, msg::kQpInvalidCharacter);
            }
            if (o == oEnd) {
                // Out is full: this byte waits for the next call, and so does the input.
                m_decoded.Commit(static_cast<unsigned int>(o - m_decoded.AvailData()));
                o = m_decoded.AvailData();
                m_decoded.Add(byte);
                full = true;
                break;
            }
            *o++ = byte;
        }
        if (!full) m_decoded.Commit(static_cast<unsigned int>(o - m_decoded.AvailData()));
        if (got == 0 && !full) {
            // The end of the source: an escape cut short is dropped.
            break;
        }
        if (p < end) {
            EInetAttachFifoBufferRead keep(m_encoded, p, unsigned(end - p));
        }
        if (full) break;
    }
    return m_decoded.UsedSize();
}

}  // namespace norvik
