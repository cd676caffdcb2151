// The typed header lines: one class per header the library handles, each with its default
// name and the operations that read or build that header's value. They add no data to
// EMimeHeaderLine and can be built from any line (how a header's lines are viewed typed).
// Values like their base; nothing here throws. The date lines are in
// EMimeHeaderLineDates.h, the URL lines in EMimeHeaderLineURLs.h.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cstdint>

/// The constructors every typed line has: from a raw line (default: its name and ':'),
/// from a name and a value, from a name and elements, copies, and from any line.
#define NORVIKINET_TYPED_HEADER_LINE(Class, HeaderName)                                     \
public:                                                                                     \
    /** The header name this class stands for. */                                           \
    static const char* DefaultName() noexcept                                               \
    {                                                                                       \
        return HeaderName;                                                                  \
    }                                                                                       \
    explicit Class(const ::norvik::Chaine& line = ::norvik::Chaine(HeaderName ":"))         \
        : EMimeHeaderLine(line)                                                             \
    {                                                                                       \
    }                                                                                       \
    Class(const ::norvik::Chaine& name, const ::norvik::Chaine& value)                      \
        : EMimeHeaderLine(name, value)                                                      \
    {                                                                                       \
    }                                                                                       \
    Class(const ::norvik::Chaine& name, const ::norvik::PTableau<::norvik::Chaine>& values) \
        : EMimeHeaderLine(name, values)                                                     \
    {                                                                                       \
    }                                                                                       \
    Class(const Class&) = default;                                                          \
    Class& operator=(const Class&) = default;                                               \
    /** Views any line as this type: copies its name and elements. */                       \
    Class(const EMimeHeaderLine& line) /* NOLINT: converting by design */                   \
        : EMimeHeaderLine(line)                                                             \
    {                                                                                       \
    }                                                                                       \
    using EMimeHeaderLine::operator=

namespace norvik {

class EInetURL;

/// The set of methods of an Allow line: sorted, no duplicates, compared without case.
using EHTTPMethodSet = PTableauClefsNoCase;

class NORVIKINET_API EMimeHeaderLineAllow : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineAllow, "Allow");
    explicit EMimeHeaderLineAllow(const EHTTPMethodSet& methods);
    /// Every element cut at ',', pieces trimmed of spaces (empty pieces are not methods).
    EHTTPMethodSet Methods() const;
    /// The methods, cleaned and joined with ", " in the set's order.
    void SetMethods(const EHTTPMethodSet& methods);
    void AddMethod(const Chaine& method);
    void RemMethod(const Chaine& method);
};

/// The operations of the lines that carry credentials: the scheme of the value.
#define NORVIKINET_AUTHORIZATION_HEADER_LINE(Class, HeaderName) \
    NORVIKINET_TYPED_HEADER_LINE(Class, HeaderName);            \
    /** The scheme: "Basic", "NTLM", "Negotiate"... */          \
    ::norvik::Chaine Method() const                             \
    {                                                           \
        return AuthMethod();                                    \
    }                                                           \
    bool IsBasic() const                                        \
    {                                                           \
        return AuthMethod().EqualsNoCase("Basic");              \
    }                                                           \
    static_assert(true)

/// The operations of the lines that carry a challenge: the scheme, realm and token.
#define NORVIKINET_AUTHENTICATE_HEADER_LINE(Class, HeaderName)                      \
    NORVIKINET_AUTHORIZATION_HEADER_LINE(Class, HeaderName);                        \
    /** True for the schemes "NTLM" and "Negotiate". */                             \
    bool IsNTLM() const                                                             \
    {                                                                               \
        return AuthIsNTLM();                                                        \
    }                                                                               \
    /** The realm parameter's text; empty when there is none. */                    \
    ::norvik::Chaine Realm() const                                                  \
    {                                                                               \
        return AuthRealm();                                                         \
    }                                                                               \
    /** The text after the scheme (for NTLM, the Base64 token); empty when none. */ \
    ::norvik::Chaine Challenge() const                                              \
    {                                                                               \
        return AuthChallenge();                                                     \
    }                                                                               \
    static_assert(true)

class NORVIKINET_API EMimeHeaderLineAuthorization : public EMimeHeaderLine {
    NORVIKINET_AUTHORIZATION_HEADER_LINE(EMimeHeaderLineAuthorization, "Authorization");
};

class NORVIKINET_API EMimeHeaderLineProxyAuthorization : public EMimeHeaderLine {
    NORVIKINET_AUTHORIZATION_HEADER_LINE(EMimeHeaderLineProxyAuthorization, "Proxy-Authorization");
};

class NORVIKINET_API EMimeHeaderLineWWWAuthenticate : public EMimeHeaderLine {
    NORVIKINET_AUTHENTICATE_HEADER_LINE(EMimeHeaderLineWWWAuthenticate, "WWW-Authenticate");
};

class NORVIKINET_API EMimeHeaderLineProxyAuthenticate : public EMimeHeaderLine {
    NORVIKINET_AUTHENTICATE_HEADER_LINE(EMimeHeaderLineProxyAuthenticate, "Proxy-Authenticate");
};

class NORVIKINET_API EMimeHeaderLineCacheControl : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineCacheControl, "Cache-Control");
    /// True when "no-cache" occurs anywhere in the value, without regard to case.
    bool HasNoCache() const { return Value().FindNoCase("no-cache") >= 0; }
    void SetNoCache() { Set(Chaine("no-cache")); }
};

class NORVIKINET_API EMimeHeaderLineConnection : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineConnection, "Connection");
};

/// Content-Disposition of form data. A double quote, CR or LF in a name is written as %22,
/// %0D or %0A (the form browsers use), so a reader always finds where the name ends.
class NORVIKINET_API EMimeHeaderLineContentDisposition : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineContentDisposition, "Content-Disposition");
    /// «form-data; name="name"».
    EMimeHeaderLineContentDisposition& SetFormData(const Chaine& name);
    /// «file; name="name"; filename="filename"».
    EMimeHeaderLineContentDisposition& SetFile(const Chaine& name, const Chaine& filename);
    /// `text` with '"', CR and LF percent-encoded, for a quoted parameter value.
    static Chaine QuoteSafe(const Chaine& text);
};

class NORVIKINET_API EMimeHeaderLineContentEncoding : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineContentEncoding, "Content-Encoding");
};

class NORVIKINET_API EMimeHeaderLineContentLength : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineContentLength, "Content-Length");
    explicit EMimeHeaderLineContentLength(std::uint64_t length);
    /// The value read as a signed 64-bit decimal number (leading blanks, optional sign,
    /// digits up to the first other character; 0 without digits; a number beyond the range
    /// reads as the nearest limit), returned unsigned: "-1" is 0xFFFFFFFFFFFFFFFF.
    std::uint64_t Length() const;
    void SetLength(std::uint64_t length);
    /// Reads a decimal number as Length() does.
    static std::uint64_t ParseLength(const Chaine& text);
};

class NORVIKINET_API EMimeHeaderLineContentTransferEncoding : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineContentTransferEncoding,
                                 "Content-Transfer-Encoding");
};

class NORVIKINET_API EMimeHeaderLineContentType : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineContentType, "Content-Type");
    /// Element 0 as stored, or empty.
    Chaine Type() const;
    /// The value of the "charset" parameter without its quotes, or empty.
    Chaine Charset() const;
    /// The encoding the charset names (eUndefined without one, eUnsupported when unknown).
    EInetEncodedBuffer::eType Encoding() const;
    /// Replaces the value with `type` and, unless `charset` is empty, «charset="charset"».
    void SetType(const Chaine& type, const Chaine& charset);
    /// The same with the encoding's name; no charset for eUndefined.
    void SetType(const Chaine& type, EInetEncodedBuffer::eType encoding);
};

class NORVIKINET_API EMimeHeaderLineFrom : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineFrom, "From");
};

class NORVIKINET_API EMimeHeaderLineHost : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineHost, "Host");
    EMimeHeaderLineHost(const Chaine& server, unsigned short port);
    explicit EMimeHeaderLineHost(const char* line) : EMimeHeaderLine(Chaine(line)) {}
    /// The URL's server and port (the scheme's default when it has none).
    explicit EMimeHeaderLineHost(const EInetURL& url);
    /// «server:port»; no value at all for an empty server, "localhost" or "127.0.0.1".
    void SetServer(const Chaine& server, unsigned short port);
};

class NORVIKINET_API EMimeHeaderLinePragma : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLinePragma, "Pragma");
    /// Whether a parameter (element 0 included) is named `name`, without regard to case.
    bool HasPragma(const Chaine& name) const { return FindParameter(name, nullptr); }
    /// The value of parameter `name` without its quotes, or empty.
    Chaine Pragma(const Chaine& name) const;
    /// Replaces every element named `name` by one: `name` alone, or «name="value"».
    void AddPragma(const Chaine& name, const Chaine& value);
    void AddNoCache() { AddPragma(Chaine("no-cache"), Chaine()); }
    /// The value becomes exactly "no-cache".
    void SetNoCache()
    {
        RemoveAll();
        AddNoCache();
    }
    bool HasNoCache() const { return HasPragma(Chaine("no-cache")); }
};

class NORVIKINET_API EMimeHeaderLineServer : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineServer, "Server");
    /// The value becomes «name/version» (the '/' even for an empty version).
    void SetSofware(const Chaine& name, const Chaine& version) { SetSoftwareValue(name, version); }
    /// Appends «name/version» after a space.
    void AddSofware(const Chaine& name, const Chaine& version) { AddSoftwareValue(name, version); }
};

class NORVIKINET_API EMimeHeaderLineUserAgent : public EMimeHeaderLine {
    NORVIKINET_TYPED_HEADER_LINE(EMimeHeaderLineUserAgent, "User-Agent");
    void SetSofware(const Chaine& name, const Chaine& version) { SetSoftwareValue(name, version); }
    void AddSofware(const Chaine& name, const Chaine& version) { AddSoftwareValue(name, version); }
};

}  // namespace norvik
