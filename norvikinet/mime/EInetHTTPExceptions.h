// The HTTP failures beside EInetHTTPException: an error status returned by a server (message
// msg::kHttpStatusError with the code, or msg::kHttpStatusErrorWithReason with the reason and
// the code) and an unsupported content type (message msg::kUnsupportedContentType). Thrown by value
// like every EInetException.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EHTTPStatusLine.h>

namespace norvik {

class NORVIKINET_API EInetHTTPStatusException : public EInetHTTPException {
public:
    /// Message msg::kHttpStatusError formatted with the code.
    explicit EInetHTTPStatusException(EHTTPStatusLine::StatusCode code);
    /// Message msg::kHttpStatusErrorWithReason formatted with the reason phrase and the code.
    explicit EInetHTTPStatusException(const EHTTPStatusLine& status);

    /// The status code the server returned.
    EHTTPStatusLine::StatusCode Code() const noexcept { return m_code; }

private:
    EHTTPStatusLine::StatusCode m_code;
};

/// Offered to applications for a reply whose content type they cannot handle.
class NORVIKINET_API EInetHTTPUnsupportedContentTypeException : public EInetHTTPException {
public:
    /// Message msg::kUnsupportedContentType formatted with `type`.
    explicit EInetHTTPUnsupportedContentTypeException(const Chaine& type);
};

}  // namespace norvik
