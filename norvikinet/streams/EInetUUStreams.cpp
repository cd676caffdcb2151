// The UU encoder and decoder filters.
#include <norvikinet/streams/EInetUUStreams.h>

#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace norvik {

namespace {

using transfer_detail::kMaxTextRead;
using transfer_detail::MulDiv;

constexpr char UUChar(unsigned int sextet) noexcept
{
    return static_cast<char>((sextet & 63) + 0x20);
}

// A word loaded from memory, with its first byte lowest.
inline std::uint64_t LittleEndian(std::uint64_t w) noexcept
{
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(w);
    return w;
}

// The two characters of every 12-bit value.
struct CharPairs {
    char chars[4096][2];
};
constexpr CharPairs MakeCharPairs()
{
    CharPairs t{};
    for (unsigned int v = 0; v < 4096; ++v) {
        t.chars[v][0] = UUChar(v >> 6);
        t.chars[v][1] = UUChar(v);
    }
    return t;
}
constexpr CharPairs kPairs = MakeCharPairs();

// The header's file name is kept only this long (it is not used).
constexpr int kMaxFileName = 4096;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

EInetUUEncodeFOStream::~EInetUUEncodeFOStream()
{
    if (!m_closed) transfer_detail::EndQuietly(*this, "EInetUUEncodeFOStream");
}

Chaine EInetUUEncodeFOStream::HeaderName(const Chaine& fileName)
{
    Chaine name = fileName;
    name.Replace('\r', '_');
    name.Replace('\n', '_');
    return name;
}

unsigned int EInetUUEncodeFOStream::EncodeLine(const unsigned char* b, unsigned int count,
                                               char* out) noexcept
{
    char* p = out;
    *p++ = UUChar(count);
    unsigned int i = 0;
    for (; i + 3 <= count; i += 3, p += 4) {
        // Twelve bits give two characters at once.
        const unsigned int v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
        std::memcpy(p, kPairs.chars[v >> 12], 2);
        std::memcpy(p + 2, kPairs.chars[v & 0xFFF], 2);
    }
    // The last 1 or 2 bytes: their bits, completed with zero bits to whole characters.
    if (count - i == 1) {
        *p++ = UUChar(b[i] >> 2);
        *p++ = UUChar(b[i] << 4);
    } else if (count - i == 2) {
        *p++ = UUChar(b[i] >> 2);
        *p++ = UUChar((b[i] << 4) | (b[i + 1] >> 4));
        *p++ = UUChar(b[i + 1] << 2);
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<unsigned int>(p - out);
}

bool EInetUUEncodeFOStream::Write(const unsigned char* data, unsigned int size)
{
    EInetOStream* dest = DestStream();
    if (dest == nullptr) return false;
    EInetOStreamUseBuffer buffer(dest);
    // Whole lines are encoded straight from the data into blocks of text of at most 64 KiB;
    // a line's bytes that are not all there yet wait for the next write.
    constexpr unsigned int kBlockLines = (1u << 16) / kMaxLineText;
    const unsigned int lines = (m_waitingSize + size) / kLineBytes;
    Chaine text;
    char* start = text.GetBuffer(static_cast<int>(std::min(lines, kBlockLines) * kMaxLineText +
                                                  m_fileName.GetLength() + 16));
    char* out = start;
    auto flush = [&](bool last) {
        text.ReleaseBuffer(static_cast<int>(out - start));
        dest->Send(text);
        if (!last) out = start = text.GetBuffer(static_cast<int>(kBlockLines * kMaxLineText));
    };
    if (!m_headerWritten) {
        m_headerWritten = true;
        const Chaine header = Chaine("begin ") + kFileMode + " " + m_fileName + "\r\n";
        std::memcpy(out, header.c_str(), static_cast<std::size_t>(header.GetLength()));
        out += header.GetLength();
    }
    unsigned int done = 0;
    if (m_waitingSize > 0 && m_waitingSize + size >= kLineBytes) {
        done = kLineBytes - m_waitingSize;
        std::memcpy(m_waiting + m_waitingSize, data, done);
        out += EncodeLine(m_waiting, kLineBytes, out);
        m_waitingSize = 0;
    }
    unsigned int inBlock = 1;
    for (; m_waitingSize == 0 && size - done >= kLineBytes; done += kLineBytes, ++inBlock) {
        if (inBlock == kBlockLines) {
            flush(false);
            inBlock = 0;
        }
        out += EncodeLine(data + done, kLineBytes, out);
    }
    std::memcpy(m_waiting + m_waitingSize, data + done, size - done);
    m_waitingSize += size - done;
    flush(true);
    return true;
}

void EInetUUEncodeFOStream::Close()
{
    if (EInetOStream* dest = DestStream(); dest && m_headerWritten) {
        EInetOStreamUseBuffer buffer(dest);
        char line[kMaxLineText + 16];
        unsigned int n = 0;
        if (m_waitingSize > 0) n = EncodeLine(m_waiting, m_waitingSize, line);
        m_waitingSize = 0;
        constexpr std::string_view kEnd = "`\r\nend\r\n";
        std::memcpy(line + n, kEnd.data(), kEnd.size());
        dest->Send(std::string_view(line, n + kEnd.size()));
    }
    m_closed = true;
    EInetFilterOStream::Close();
}

// ---------------------------------------------------------------------------------------------
// Decoder

bool EInetUUDecodeFIStream::WaitForData(unsigned int timeout)
{
    if (m_decoded.OverflowSize() > 0) return true;
    return EInetFilterIStream::WaitForData(timeout);
}

unsigned int EInetUUDecodeFIStream::GetBufferSize()
{
    return MulDiv(EInetFilterIStream::GetBufferSize(), 6, 8);
}

void EInetUUDecodeFIStream::Deliver(unsigned char byte)
{
    if (m_lineLeft == 0) return;  // beyond the line's length: padding
    if (m_lineLeft > 0) --m_lineLeft;
    m_decoded.Add(byte);
}

unsigned int EInetUUDecodeFIStream::DecodeLine(const unsigned char* text,
                                               unsigned int size) noexcept
{
    // The alphabet: space to "`", each a sextet.
    auto inAlphabet = [](unsigned char c) { return static_cast<unsigned char>(c - 0x20) <= 0x40; };
    if (size < 2 || !inAlphabet(text[0])) return 0;  // CR, LF, "e" and the rest: byte by byte
    int left = (text[0] - 0x20) & 63;
    // The most the line can give: the length character's count, bounded by its characters.
    const unsigned int most = std::min(static_cast<unsigned int>(left), (size - 1) * 6 / 8);
    // Eight characters write six bytes, of which the line may keep fewer: room for them.
    if (m_decoded.AvailSize() < most + 6) return 0;
    unsigned char* const start = m_decoded.AvailData();
    unsigned char* out = start;
    const unsigned char* p = text + 1;
    const unsigned char* const end = text + size;
    // Eight characters at a time while all are in the alphabet: checked, made sextets and
    // joined to two groups of 24 bits in one word.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = kOnes * 0x80;
    while (end - p >= 8 && left > 0) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        w = LittleEndian(w);
        const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;            // a byte under 0x20
        const std::uint64_t above = ((w + kOnes * (0x7F - 0x60)) | w) & kHigh;  // over 0x60
        if ((below | above) != 0) break;
        const std::uint64_t sextets = (w - kOnes * 0x20) & (kOnes * 0x3F);
        // Pairs of sextets in 16 bits (first one high), then pairs of pairs in 32 bits.
        const std::uint64_t pairs =
            ((sextets & 0x003F003F003F003Fu) << 6) | ((sextets >> 8) & 0x003F003F003F003Fu);
        const std::uint64_t groups =
            ((pairs & 0x00000FFF00000FFFu) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFu);
        const unsigned char bytes[6] = {
            static_cast<unsigned char>(groups >> 16), static_cast<unsigned char>(groups >> 8),
            static_cast<unsigned char>(groups),       static_cast<unsigned char>(groups >> 48),
            static_cast<unsigned char>(groups >> 40), static_cast<unsigned char>(groups >> 32)};
        std::memcpy(out, bytes, 6);
        const int take = std::min(left, 6);
        out += take;
        left -= take;
        p += 8;
    }
    // Whole groups of four characters give three bytes, of which the line keeps `left`.
    while (end - p >= 4 && inAlphabet(p[0]) && inAlphabet(p[1]) && inAlphabet(p[2]) &&
           inAlphabet(p[3])) {
        const unsigned int v = (((p[0] - 0x20u) & 63) << 18) | (((p[1] - 0x20u) & 63) << 12) |
                               (((p[2] - 0x20u) & 63) << 6) | ((p[3] - 0x20u) & 63);
        const int take = std::min(left, 3);
        if (take > 0) out[0] = static_cast<unsigned char>(v >> 16);
        if (take > 1) out[1] = static_cast<unsigned char>(v >> 8);
        if (take > 2) out[2] = static_cast<unsigned char>(v);
        out += take;
        left -= take;
        p += 4;
    }
    // Up to three more characters: their bits as the byte machine assembles them.
    std::uint32_t bits = 0;
    unsigned int count = 0;
    for (; p < end && inAlphabet(*p); ++p) {
        bits = (bits << 6) | ((*p - 0x20u) & 63);
        count += 6;
        if (count >= 8) {
            count -= 8;
            if (left > 0) {
                *out++ = static_cast<unsigned char>(bits >> count);
                --left;
            }
            bits &= (1u << count) - 1;
        }
    }
    if (p == end || (*p != '\r' && *p != '\n')) return 0;  // not whole, or not only alphabet
    m_decoded.Commit(static_cast<unsigned int>(out - start));
    m_bits = bits;
    m_bitCount = count;
    m_lineLeft = left;
    return static_cast<unsigned int>(p - text) + 1;  // through the line end
}

unsigned int EInetUUDecodeFIStream::Run(const unsigned char* text, unsigned int size, bool more)
{
    static constexpr std::string_view kBeginText = "begin", kEndText = "end";
    unsigned int i = 0;
    while (i < size && m_decoded.AvailSize() > 0 && m_state != kEnd) {
        if (m_state == kLineStart && m_bitCount == 0) {
            if (const unsigned int used = DecodeLine(text + i, size - i)) {
                i += used;
                continue;
            }
            // A short rest without a line end: wait for the rest of its line.
            constexpr unsigned int kWaitLimit = 128;
            if (more && size - i <= kWaitLimit && !std::memchr(text + i, '\n', size - i) &&
                !std::memchr(text + i, '\r', size - i))
                return i;
        }
        const unsigned char c = text[i++];
        switch (m_state) {
            case kSeekHeader:
                if (c == 'b' || c == 'B') {
                    m_keyword = Chaine(static_cast<char>(c), 1);
                    m_state = kBegin;
                }
                break;
            case kBegin:
                if (c == 'b' || c == 'B') {
                    m_keyword = Chaine(static_cast<char>(c), 1);
                } else {
                    m_keyword += static_cast<char>(c);
                    if (m_keyword.EqualsNoCase(kBeginText)) {
                        m_keyword.Empty();
                        m_state = kMode;
                    } else if (CompareNoCase(m_keyword.view(),
                                             kBeginText.substr(0, m_keyword.GetLength())) != 0) {
                        // Can no longer become "begin": wait for the next "b", as from the start.
                        m_keyword.Empty();
                        m_state = kSeekHeader;
                    }
                }
                break;
            case kMode:
                if (c == ' ' || c == '\t' || (c >= '0' && c <= '9')) break;
                if (c == '\r' || c == '\n') {  // no file name
                    m_fileName.Empty();
                    m_state = kLineStart;
                } else {
                    m_fileName = Chaine(static_cast<char>(c), 1);
                    m_state = kFileName;
                }
                break;
            case kFileName:
                if (c == '\r' || c == '\n')
                    m_state = kLineStart;
                else if (m_fileName.GetLength() < kMaxFileName)
                    m_fileName += static_cast<char>(c);
                break;
            case kLineStart:
                if (c == '\r' || c == '\n') break;
                if (c == 'e') {
                    m_keyword = "e";
                    m_state = kEndWord;
                    m_lineLeft = -1;
                    break;
                }
                // The length character: "`" and space are 0, beyond "`" it says nothing.
                m_lineLeft = c >= 0x20 && c <= 0x60 ? (c - 0x20) & 63 : -1;
                m_state = kData;
                break;
            case kEndWord:
                if (c == 'e') {
                    m_keyword = "e";
                    break;
                }
                m_keyword += static_cast<char>(c);
                if (m_keyword.EqualsNoCase(kEndText)) {
                    m_state = kEnd;
                    break;
                }
                if (m_keyword.GetLength() < 3 &&
                    CompareNoCase(m_keyword.view(), kEndText.substr(0, m_keyword.GetLength())) == 0)
                    break;
                m_keyword.Empty();
                m_state = kData;
                [[fallthrough]];  // this byte is handled again as data
            case kData:
                if (c == '\r' || c == '\n') {
                    m_state = kLineStart;
                } else if (c == 'e') {
                    m_keyword = "e";
                    m_state = kEndWord;
                } else if (c >= 0x20 && c <= 0x60) {
                    m_bits = (m_bits << 6) | ((c - 0x20) & 63u);
                    m_bitCount += 6;
                    if (m_bitCount >= 8) {
                        m_bitCount -= 8;
                        Deliver(static_cast<unsigned char>(m_bits >> m_bitCount));
                        m_bits &= (1u << m_bitCount) - 1;
                    }
                }
                break;
            case kEnd:
                break;
        }
    }
    return i;
}

unsigned int EInetUUDecodeFIStream::Read(unsigned char* buffer, unsigned int size)
{
    EInetAttachFifoBufferWrite output(m_decoded, buffer, size);
    // Reading goes on until the block is half full: a caller that asks for much then needs
    // one or two reads of the source, not a read for every shrinking rest of the block.
    while (m_decoded.UsedSize() < (size + 1) / 2 && m_decoded.AvailSize() > 0 && m_state != kEnd) {
        const unsigned int carried = m_kept;
        const unsigned int want =
            std::min(std::max(MulDiv(m_decoded.AvailSize(), 6, 8), 1u), kMaxTextRead);
        if (m_text.size() < std::size_t{carried} + want) m_text.resize(std::size_t{carried} + want);
        const unsigned int got =
            std::min(EInetFilterIStream::Read(m_text.data() + carried, want), want);
        const unsigned int total = carried + got;
        const unsigned int used = Run(m_text.data(), total, got > 0);
        m_kept = 0;
        if (used < total && m_state != kEnd) {
            std::memmove(m_text.data(), m_text.data() + used, total - used);
            m_kept = total - used;
        }
        if (got == 0 && used == total) break;  // the source has nothing more
    }
    return m_decoded.UsedSize();
}

}  // namespace norvik
