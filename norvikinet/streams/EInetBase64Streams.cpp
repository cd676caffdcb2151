// The Base64 encoder and decoder filters. Whole groups and lines go through the kernels of
// detail/Base64Kernel.h; line breaks, pads and skipped bytes through the group rules.
#include <norvikinet/streams/EInetBase64Streams.h>

#include <norvikinet/streams/detail/Base64Kernel.h>
#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>
#include <cstring>

namespace norvik {

namespace {

namespace b64 = streams_detail::base64;
using transfer_detail::kMaxTextRead;
using transfer_detail::MulDiv;

// Output is sent in pieces of about this many characters, each in one Send.
constexpr unsigned int kChunkGroups = 16384;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

EInetBase64FOStream::~EInetBase64FOStream()
{
    if (!IsClosed()) transfer_detail::EndQuietly(*this, "EInetBase64FOStream");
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
    b64::EncodeGroup(bytes, group);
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
    // Whole groups, laid out in lines, a chunk per Send: one Send reaches the device in one
    // Write, so no buffering is needed (it would copy).
    const Chaine eol = GetEOLData();
    while (size - i >= 3) {
        const unsigned int groups = std::min((size - i) / 3, kChunkGroups);
        Chaine text;
        char* const out = text.GetBuffer(
            static_cast<int>(b64::EncodedLinesRoom(groups, kGroupsPerLine, eol.view().size())));
        // The destination's line is open unless nothing was written to it since its last line
        // end: only then does a full line get the line end SendEol(false) would write.
        const char* const end = b64::EncodeLines(data + i, size - i, groups, kGroupsPerLine,
                                                 eol.view(), !dest->IsBol(), m_groups, out);
        text.ReleaseBuffer(static_cast<int>(end - out));
        i += groups * 3;
        dest->Send(text);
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
    MarkClosed();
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
        const unsigned char v = b64::kSextets.value[static_cast<unsigned char>(text[i++])];
        if (v == b64::kPad) {
            closed = true;
            while (i < size && text[i] == '=') ++i;
            break;
        }
        if (v == b64::kSkip) continue;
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
            const b64::DecodeRun run =
                b64::DecodeGroups(p, std::size_t(end - p), buffer + delivered, size - delivered);
            p += run.used;
            delivered += static_cast<unsigned int>(run.produced);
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
            if (b64::kSextets.value[*p] < b64::kSkip) m_encoded += static_cast<char>(*p);
    }
    return delivered;
}

}  // namespace norvik
