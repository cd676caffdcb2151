// EHTTPStatusLine: the first line of an HTTP response («HTTP/1.1 200 OK»): parsing, writing,
// the status classes and the standard reason phrases of RFC 2616. A value, copied freely.
// Parsing a malformed line throws EInetHTTPException (message msg::kHttpBadStatusLine).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/mime/EHTTP.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EHTTPStatusLine {
public:
    /// A status code; its value is the numeric code, NoCode (-1) for none.
    enum StatusCode : std::int32_t {
        NoCode = -1,
        Continue = 100,
        SwitchingProtocols = 101,
        OK = 200,
        Created = 201,
        Accepted = 202,
        NonAuthoritativeInformation = 203,
        NoContent = 204,
        ResetContent = 205,
        PartialContent = 206,
        MultipleChoices = 300,
        MovedPermanently = 301,
        Found = 302,
        SeeOther = 303,
        NotModified = 304,
        UseProxy = 305,
        TemporaryRedirect = 307,
        BadRequest = 400,
        Unauthorized = 401,
        PaymentRequired = 402,
        Forbidden = 403,
        NotFound = 404,
        MethodNotAllowed = 405,
        NotAcceptable = 406,
        ProxyAuthenticationRequired = 407,
        RequestTimeout = 408,
        Conflict = 409,
        Gone = 410,
        LengthRequired = 411,
        PreconditionFailed = 412,
        RequestEntityTooLarge = 413,
        RequestURITooLarge = 414,
        UnsupportedMediaType = 415,
        RequestedRangeNotSatisfiable = 416,
        ExpectationFailed = 417,
        InternalServerError = 500,
        NotImplemented = 501,
        BadGateway = 502,
        ServiceUnavailable = 503,
        GatewayTimeout = 504,
        HTTPVersionNotSupported = 505,
    };

    /// Stores the values as given; no reason phrase is filled in.
    explicit EHTTPStatusLine(StatusCode code = NoCode, EHTTP::Version version = EHTTP::HTTP11,
                             const Chaine& reason = Chaine());
    /// Parses `line`; throws EInetHTTPException (msg::kHttpBadStatusLine) as Set does.
    explicit EHTTPStatusLine(const Chaine& line);
    EHTTPStatusLine(const EHTTPStatusLine&) = default;
    EHTTPStatusLine& operator=(const EHTTPStatusLine&) = default;
    virtual ~EHTTPStatusLine();

    /// Parses a status line. Throws EInetHTTPException (msg::kHttpBadStatusLine) when it is
    /// malformed (a code outside the 32-bit range included: it never wraps into another
    /// code); the line then holds version 0, code NoCode and the cleaned text as reason.
    void Set(const Chaine& line);
    /// Sets the code; an empty reason takes the standard phrase (none for HTTP/0.9).
    void Set(StatusCode code, const Chaine& reason);
    /// Sets the version, then the code and reason as above.
    void Set(StatusCode code, EHTTP::Version version, const Chaine& reason);

    /// The numeric code; NoCode after a failed parse.
    StatusCode Code() const noexcept { return m_code; }
    /// Major × 256 + minor; 0 after a failed parse.
    EHTTP::Version Version() const noexcept { return m_version; }
    /// The reason phrase; the cleaned line after a failed parse.
    const Chaine& Msg() const noexcept { return m_reason; }

    /// «HTTP/1.1 200 OK»: version text (HTTP/0.0 for versions other than 1.0 and 1.1), the
    /// code in three digits at least, and the reason after a space when there is one.
    Chaine AsChaine() const;

    /// Codes below 200, NoCode included.
    bool IsInformation() const noexcept { return m_code / 100 <= 1; }
    /// Codes 2xx, 3xx, 4xx and 5xx.
    bool IsSuccess() const noexcept { return IsClass(2); }
    bool IsRedirect() const noexcept { return IsClass(3); }
    bool IsClientErr() const noexcept { return IsClass(4); }
    bool IsServerErr() const noexcept { return IsClass(5); }

    /// The RFC 2616 reason phrase of `code`; "Unknown error" for a code it does not list.
    static const char* StandardReason(std::int32_t code) noexcept;

protected:
    bool IsClass(unsigned char c) const noexcept { return m_code / 100 == c; }

private:
    EHTTP::Version m_version;
    StatusCode m_code;
    Chaine m_reason;
};

}  // namespace norvik
