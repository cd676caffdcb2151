// EMimePart: what can be written as a MIME entity (a header, a typed part, a document).
// SendTo and GetContentLength take the same flag bits, and GetContentLength answers the exact
// number of bytes SendTo writes (kUnknownLength when that cannot be known). Parts are used by
// one thread at a time; writing throws what the output stream throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

class EInetOStream;

class NORVIKINET_API EMimePart {
public:
    /// Flag bits of SendTo and GetContentLength.
    enum : unsigned long {
        kHeader = 1,           ///< write the header (and the empty line that ends it)
        kPartFlag = 2,         ///< cleared by a multipart document for its parts
        kHeaderOnly = 4,       ///< leave the body out
        kNoContentLength = 8,  ///< leave every Content-Length line out of the header
    };
    /// The length of a part that cannot tell it.
    static constexpr unsigned int kUnknownLength = 0xFFFFFFFFu;

    EMimePart() = default;
    EMimePart(const EMimePart&) = default;
    EMimePart& operator=(const EMimePart&) = default;
    virtual ~EMimePart();

    /// Whether the part writes a header of its own.
    virtual bool HasHeader() const = 0;
    /// Whether the part accepts `boundary` for a multipart document holding it (default:
    /// every boundary).
    virtual bool IsAcceptableBoundary(const Chaine& boundary) const;
    /// Default: false.
    virtual bool IsMultipart() const;
    /// The number of bytes SendTo(out, flags) writes, or kUnknownLength.
    virtual unsigned int GetContentLength(unsigned long flags) const = 0;
    virtual void SendTo(EInetOStream& out, unsigned long flags) const = 0;

protected:
    /// Carried through copies; no operation of the MIME classes reads it.
    bool m_marked = false;
};

}  // namespace norvik
