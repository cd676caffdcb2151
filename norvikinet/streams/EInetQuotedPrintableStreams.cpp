// The quoted-printable encoder and decoder filters, on the block kernels of
// detail/QuotedPrintableKernel.h: the encoder sends the text of each block at once, the
// decoder decodes what it read straight into the caller's buffer.
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/detail/QuotedPrintableKernel.h>
#include <norvikinet/streams/detail/TransferCoding.h>

#include <algorithm>

namespace norvik {

namespace {

namespace qp = streams_detail::qp;
using transfer_detail::kMaxTextRead;

static_assert(EInetQuotedPrintableFOStream::kMaxLine == qp::kMaxLine);

// Input taken per block by the encoder; its text is sent in one Send.
constexpr unsigned int kEncodeBlock = 16384;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

EInetQuotedPrintableFOStream::~EInetQuotedPrintableFOStream()
{
    if (!IsClosed()) transfer_detail::EndQuietly(*this, "EInetQuotedPrintableFOStream");
}

Chaine EInetQuotedPrintableFOStream::EncodeChar(unsigned char c, bool encodeBlank, bool gatewaySafe)
{
    if (qp::kEncode[gatewaySafe ? 1 : 0].kind[c] == qp::kPlain &&
        !(encodeBlank && (c == ' ' || c == '\t')))
        return Chaine(static_cast<char>(c), 1);
    const char escape[3] = {'=', qp::kHex[c >> 4], qp::kHex[c & 15]};
    return Chaine(escape, 3);
}

bool EInetQuotedPrintableFOStream::Write(const unsigned char* data, unsigned int size)
{
    EInetOStream* dest = DestStream();
    if (dest == nullptr) return false;
    qp::EncodeState state{m_column, m_crPending, m_lastBlank};
    for (unsigned int done = 0; done < size;) {
        const unsigned int n = std::min(size - done, kEncodeBlock);
        Chaine text;
        char* const out = text.GetBuffer(static_cast<int>(qp::EncodedRoom(n)));
        const char* const end = qp::EncodeBlock(data + done, n, m_gatewaySafe, state, out);
        text.ReleaseBuffer(static_cast<int>(end - out));
        done += n;
        m_column = state.column;
        m_crPending = state.crPending;
        m_lastBlank = state.lastBlank;
        // One Send reaches the device in one Write: no buffering needed (it would copy).
        dest->Send(text);
    }
    return true;
}

void EInetQuotedPrintableFOStream::Close()
{
    if (EInetOStream* dest = DestStream()) {
        qp::EncodeState state{m_column, m_crPending, m_lastBlank};
        char text[8];
        const char* const end = qp::EncodeEnd(state, text);
        m_column = state.column;
        m_crPending = state.crPending;
        m_lastBlank = state.lastBlank;
        if (end != text) dest->Send(std::string_view(text, std::size_t(end - text)));
    }
    MarkClosed();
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
        const unsigned int n = carried + got;
        const qp::DecodeResult r =
            qp::DecodeBlock(m_text.data(), n, m_decoded.AvailData(), m_decoded.AvailSize());
        m_decoded.Commit(static_cast<unsigned int>(r.produced));
        if (r.stop == qp::DecodeStop::kFull) m_decoded.Add(r.held);  // waits for the next call
        // At the end of the source an escape cut short is dropped; anything else not decoded
        // (the rest of the input, an escape cut by the read, the faulty bytes) stays unread.
        const bool dropCut = got == 0 && r.stop == qp::DecodeStop::kCut;
        if (r.used < n && !dropCut) {
            EInetAttachFifoBufferRead keep(m_encoded, m_text.data() + r.used, n - unsigned(r.used));
        }
        if (r.stop == qp::DecodeStop::kBadByte)
            throw EInetStreamException(msg::kQpInvalidCharacter, LibraryModule());
        if (r.stop == qp::DecodeStop::kBadEscape)
            throw EInetStreamException(msg::kQpUnknownCharacter, LibraryModule());
        if (got == 0 || r.stop == qp::DecodeStop::kFull) break;
    }
    return m_decoded.UsedSize();
}

}  // namespace norvik
