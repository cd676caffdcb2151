// The UU encoder and decoder filters.
#include <norvikinet/streams/EInetUUStreams.h>

#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>
#include <cstring>

namespace norvik {

namespace {

using transfer_detail::kMaxTextRead;
using transfer_detail::MulDiv;

inline char UUChar(unsigned int sextet) noexcept
{
    return static_cast<char>((sextet & 63) + 0x20);
}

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

void EInetUUEncodeFOStream::SendNextLine(Chaine& out, unsigned int count)
{
    out += UUChar(count);
    unsigned char b[3];
    unsigned int i = 0;
    for (; i + 3 <= count; i += 3) {
        for (int k = 0; k < 3; ++k) b[k] = m_waiting[i + k];
        const char group[4] = {UUChar(b[0] >> 2), UUChar((b[0] << 4) | (b[1] >> 4)),
                               UUChar((b[1] << 2) | (b[2] >> 6)), UUChar(b[2])};
        out.Append(group, 4);
    }
    // The last 1 or 2 bytes: their bits, completed with zero bits to a whole group.
    if (count - i == 1) {
        b[0] = m_waiting[i];
        const char group[2] = {UUChar(b[0] >> 2), UUChar(b[0] << 4)};
        out.Append(group, 2);
    } else if (count - i == 2) {
        b[0] = m_waiting[i];
        b[1] = m_waiting[i + 1];
        const char group[3] = {UUChar(b[0] >> 2), UUChar((b[0] << 4) | (b[1] >> 4)),
                               UUChar(b[1] << 2)};
        out.Append(group, 3);
    }
    out.Append("\r\n", 2);
    m_waiting.Delete(count);
}

bool EInetUUEncodeFOStream::Write(const unsigned char* data, unsigned int size)
{
    EInetOStream* dest = DestStream();
    if (dest == nullptr) return false;
    EInetAttachFifoBufferRead input(m_waiting, data, size);
    Chaine text;
    text.Reserve(static_cast<int>(std::min(m_waiting.Size() / kLineBytes * 63 + 64, 1u << 24)));
    if (!m_headerWritten) {
        m_headerWritten = true;
        text += Chaine("begin ") + kFileMode + " " + m_fileName + "\r\n";
    }
    EInetOStreamUseBuffer buffer(dest);
    while (m_waiting.Size() >= kLineBytes) {
        SendNextLine(text, kLineBytes);
        if (text.GetLength() >= (1 << 16)) {
            dest->Send(text);
            text.Empty();
        }
    }
    dest->Send(text);
    return true;
}

void EInetUUEncodeFOStream::Close()
{
    if (EInetOStream* dest = DestStream(); dest && m_headerWritten) {
        EInetOStreamUseBuffer buffer(dest);
        Chaine text;
        if (!m_waiting.IsEmpty()) SendNextLine(text, m_waiting.Size());
        text += "`\r\nend\r\n";
        dest->Send(text);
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

unsigned int EInetUUDecodeFIStream::Run(const unsigned char* text, unsigned int size)
{
    static constexpr std::string_view kBeginText = "begin", kEndText = "end";
    unsigned int i = 0;
    while (i < size && m_decoded.AvailSize() > 0 && m_state != kEnd) {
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
    while (m_decoded.AvailSize() > 0 && m_state != kEnd) {
        const unsigned int carried = m_encoded.Size();
        const unsigned int want =
            std::min(std::max(MulDiv(m_decoded.AvailSize(), 6, 8), 1u), kMaxTextRead);
        m_text.resize(std::size_t{carried} + want);
        for (unsigned int i = 0; i < carried; ++i) m_text[i] = m_encoded[i];
        m_encoded.Delete(carried);
        const unsigned int got =
            std::min(EInetFilterIStream::Read(m_text.data() + carried, want), want);
        const unsigned int total = carried + got;
        const unsigned int used = Run(m_text.data(), total);
        if (used < total && m_state != kEnd) {
            EInetAttachFifoBufferRead keep(m_encoded, m_text.data() + used, total - used);
        }
        if (got == 0 && used == total) break;  // the source has nothing more
    }
    return m_decoded.UsedSize();
}

}  // namespace norvik
