// The HTTP failures beside EInetHTTPException: an error status returned by a server (message
// 28145 with the code, or 28150 with the reason and the code) and an unsupported content type
// (message 28161). Thrown by value like every EInetException.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EHTTPStatusLine.h>

namespace norvik {

class NORVIKINET_API EInetHTTPStatusException : public EInetHTTPException {
public:
    /// Message 28145 formatted with the code.
    explicit EInetHTTPStatusException(EHTTPStatusLine::StatusCode code);
    /// Message 28150 formatted with the reason phrase and the code.
    explicit EInetHTTPStatusException(const EHTTPStatusLine& status);

    /// The status code the server returned.
    EHTTPStatusLine::StatusCode Code() const noexcept { return m_code; }

private:
    EHTTPStatusLine::StatusCode m_code;
};

/// Offered to applications for a reply whose content type they cannot handle.
class NORVIKINET_API EInetHTTPUnsupportedContentTypeException : public EInetHTTPException {
public:
    /// Message 28161 formatted with `type`.
    explicit EInetHTTPUnsupportedContentTypeException(const Chaine& type);
};

}  // namespace norvik
