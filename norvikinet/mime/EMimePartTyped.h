// EMimePartTyped: a MIME part with a header of its own (Content-Type, and the transfer
// encoding) and a body; EMimePartBuffer holds its body in memory. Values, one thread at a
// time; writing throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimePart.h>

namespace norvik {

class NORVIKINET_API EMimePartTyped : public EMimePart {
public:
    /// The header gets "Content-Type: contentType" (even when empty), then
    /// "Content-Transfer-Encoding": `transferEncoding` when given, else "binary" for a type
    /// that does not start with "text".
    EMimePartTyped(const Chaine& contentType, const Chaine& transferEncoding);
    EMimePartTyped(const EMimePartTyped&) = default;
    EMimePartTyped& operator=(const EMimePartTyped&) = default;
    ~EMimePartTyped() override;

    EMimeHeader& Header() noexcept { return m_header; }
    const EMimeHeader& Header() const noexcept { return m_header; }

    bool HasHeader() const override;
    /// (kHeader: the header's lines plus 2 for the empty line) plus the body's length;
    /// kUnknownLength when the body's length is unknown or the sum does not fit.
    unsigned int GetContentLength(unsigned long flags) const override;
    /// With kHeader, the header and the empty line; then, unless kHeaderOnly, the body.
    void SendTo(EInetOStream& out, unsigned long flags) const override;

    /// The length of the body.
    virtual unsigned int GetTypedContentLength() const = 0;
    /// Writes the body.
    virtual void SendTypedTo(EInetOStream& out, unsigned long flags) const = 0;

private:
    EMimeHeader m_header;
};

/// A typed part whose body is a block of memory (any bytes).
class NORVIKINET_API EMimePartBuffer : public EMimePartTyped {
public:
    EMimePartBuffer(const Chaine& data, const Chaine& contentType, const Chaine& transferEncoding);

    const Chaine& Data() const noexcept { return m_data; }

    unsigned int GetTypedContentLength() const override;
    void SendTypedTo(EInetOStream& out, unsigned long flags) const override;

private:
    Chaine m_data;
};

}  // namespace norvik
