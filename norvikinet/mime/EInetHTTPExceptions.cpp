// The HTTP status and content-type exceptions.
#include <norvikinet/mime/EInetHTTPExceptions.h>

namespace norvik {

EInetHTTPStatusException::EInetHTTPStatusException(EHTTPStatusLine::StatusCode code)
    : EInetHTTPException(28145, LibraryModule()), m_code(code)
{
    SetMessage(Chaine::FormatId(28145, static_cast<int>(code)));
}

EInetHTTPStatusException::EInetHTTPStatusException(const EHTTPStatusLine& status)
    : EInetHTTPException(28145, LibraryModule()), m_code(status.Code())
{
    SetMessage(Chaine::FormatId(28150, status.Msg().c_str(), static_cast<int>(status.Code())));
}

EInetHTTPUnsupportedContentTypeException::EInetHTTPUnsupportedContentTypeException(
    const Chaine& type)
    : EInetHTTPException(28161, LibraryModule())
{
    SetMessage(Chaine::FormatId(28161, type.c_str()));
}

}  // namespace norvik
