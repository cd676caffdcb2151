// Quoted-printable as a pair of filters: EInetQuotedPrintableFOStream encodes into lines of at
// most 76 characters with soft line breaks, keeping CR LF as hard line breaks;
// EInetQuotedPrintableFIStream decodes and throws EInetStreamException
// msg::kQpInvalidCharacter (a byte not allowed) or msg::kQpUnknownCharacter (a malformed escape).
// Neither owns its stream; one thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFifoBuffers.h>
#include <norvikinet/streams/EInetFilterStreams.h>

#include <cstdint>
#include <vector>

namespace norvik {

/// Encodes to quoted-printable. Bytes 0x21-0x3C, 0x3E-0x7E, space and tab stand for
/// themselves (with gateway-safe on, also !"$@[\]^`{|}~ are escaped); the rest is "=XX". A CR
/// followed by LF is a hard line break, a lone CR or LF is escaped. End() (or destruction)
/// writes a CR still pending and closes the destination's device.
class NORVIKINET_API EInetQuotedPrintableFOStream : public EInetFilterOStream {
public:
    /// The longest encoded line, soft line break "=" included.
    static constexpr unsigned int kMaxLine = 76;

    explicit EInetQuotedPrintableFOStream(EInetOStream& destination, bool gatewaySafe = false)
        : EInetFilterOStream(destination), m_gatewaySafe(gatewaySafe)
    {
    }
    explicit EInetQuotedPrintableFOStream(EInetOStream* destination, bool gatewaySafe = false)
        : EInetFilterOStream(destination), m_gatewaySafe(gatewaySafe)
    {
    }
    EInetQuotedPrintableFOStream(const EInetQuotedPrintableFOStream&) = default;
    EInetQuotedPrintableFOStream& operator=(const EInetQuotedPrintableFOStream&) = default;
    /// Ends the stream when it was not ended; a failure then goes to the debug sink.
    ~EInetQuotedPrintableFOStream() override;

    /// The byte itself when it may stand for itself, else "=XX" (upper-case hexadecimal).
    /// Space and tab are escaped only when `encodeBlank`.
    static Chaine EncodeChar(unsigned char c, bool encodeBlank, bool gatewaySafe);
    Chaine EncodeChar(unsigned char c, bool encodeBlank) const
    {
        return EncodeChar(c, encodeBlank, m_gatewaySafe);
    }
    bool IsGatewaySafe() const noexcept { return m_gatewaySafe; }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    void Close() override;

private:
    bool m_gatewaySafe;
    std::uint32_t m_column = 0;
    bool m_crPending = false;
    bool m_lastBlank = false;  // the last piece was a single space or tab
};

/// Decodes quoted-printable: "=XX" escapes, soft line breaks "=" CR LF; CR, LF, tab and
/// 0x20-0x7E stand for themselves. An escape cut by the end of the source is dropped.
class NORVIKINET_API EInetQuotedPrintableFIStream : public EInetFilterIStream {
public:
    explicit EInetQuotedPrintableFIStream(EInetIStream& source) : EInetFilterIStream(source) {}
    explicit EInetQuotedPrintableFIStream(EInetIStream* source) : EInetFilterIStream(source) {}

    /// True at once when decoded bytes are waiting, else the source's answer.
    bool WaitForData(unsigned int timeout) override;

protected:
    /// Reads at most `size` bytes from the source per round and decodes them. Throws
    /// EInetStreamException msg::kQpInvalidCharacter for a byte not allowed,
    /// msg::kQpUnknownCharacter for a malformed escape; the bytes decoded by that call are lost and
    /// the faulty input stays unread.
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    EInetFifoBufferWrite m_decoded;     // decoded bytes beyond the caller's buffer
    EInetFifoBufferRead m_encoded;      // an escape not complete yet
    std::vector<unsigned char> m_text;  // scratch: kept and new input
};

}  // namespace norvik
