// The HTTP status and content-type exceptions.
#include <norvikinet/mime/EInetHTTPExceptions.h>

#include <norvikinet/resources/MessageIds.h>

namespace norvik {

// Builds the texts of the HTTP exceptions: each constructor gives the base a message id, then
// replaces the text with one formatted from its arguments.
EInetHTTPStatusException::EInetHTTPStatusException(EHTTPStatusLine::StatusCode code)
    : EInetHTTPException(msg::kHttpStatusError, LibraryModule()), m_code(code)
{
    SetMessage(Chaine::FormatId(msg::kHttpStatusError, static_cast<int>(code)));
}

EInetHTTPStatusException::EInetHTTPStatusException(const EHTTPStatusLine& status)
    : EInetHTTPException(msg::kHttpStatusError, LibraryModule()), m_code(status.Code())
{
    // The base got the plain status id; only this text uses the id with the reason, which is
    // passed before the code.
    SetMessage(Chaine::FormatId(msg::kHttpStatusErrorWithReason, status.Msg().c_str(),
                                static_cast<int>(status.Code())));
}

EInetHTTPUnsupportedContentTypeException::EInetHTTPUnsupportedContentTypeException(
    const Chaine& type)
    : EInetHTTPException(msg::kUnsupportedContentType, LibraryModule())
{
    SetMessage(Chaine::FormatId(msg::kUnsupportedContentType, type.c_str()));
}

}  // namespace norvik
