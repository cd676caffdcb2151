// The base page and its session.
#include <norvikinet/http_server/EHTTPServerPageBase.h>

#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/mime/EMimeDoc.h>

namespace norvik {

// Only a reference to the page is kept, and SetURL asks it for the allowed methods, so the page
// must outlive its sessions.
EHTTPServerPageBase::CSessionBase::CSessionBase(EHTTPServerPageBase& page) : m_page(page) {}

EHTTPServerPageBase::CSessionBase::~CSessionBase() = default;

bool EHTTPServerPageBase::CSessionBase::SetURL(const EInetURL& url, const Chaine& method)
{
    m_url = url;
    m_method = method;
    m_step = kURLSet;
    // A refused method still leaves the URL, method and step stored. Nothing here sets the error
    // back to OK, so the later steps stay in error too.
    if (!IsAllowedMethod(method)) m_error = EHTTPStatusLine::MethodNotAllowed;
    return !IsInError();
}

bool EHTTPServerPageBase::CSessionBase::SetRequestHeader(const EHTTPHeader& header)
{
    m_header = &header;
    m_step = kHeaderSet;
    return !IsInError();
}

bool EHTTPServerPageBase::CSessionBase::SetFullRequest(EHTTPReadRequest&)
{
    // Returns true even when an earlier step set an error; a caller has to ask IsInError as well,
    // as CNodeSession::Run does.
    m_step = kFullRequestSet;
    return true;
}

void EHTTPServerPageBase::CSessionBase::SendError(EHTTPSendResponse& response)
{
    if (!response.HasContentType()) response.SetContentTypeHTML();
    // Sends m_error as it stands, which is OK until something sets it, so this is meant for a
    // session whose IsInError is true.
    response.SetStatus(m_error, EHTTP::HTTP10, Chaine());
    response.SendAll();
    m_step = kErrorSent;
}

void EHTTPServerPageBase::CSessionBase::SendFile(EHTTPSendResponse& response, const Chaine& path)
{
    // Only the body is set here; a status other than the response's current one must be set before
    // the call, since SendAll follows at once.
    response.Doc().AddFile(path, Chaine(), Chaine());
    response.SendAll();
}

void EHTTPServerPageBase::CSessionBase::SendRawData(EHTTPSendResponse& response, const Chaine& data,
                                                    const Chaine& contentType,
                                                    const Chaine& transferEncoding)
{
    response.Doc().AddData(data, contentType, transferEncoding);
    response.SendAll();
}

EHTTPServerPageBase::EHTTPServerPageBase(const Chaine& methods)
{
    int start = 0;
    // For "GET, POST" (length 9) the first comma is at 3, giving "GET"; then start is 4, no comma
    // is left, end becomes 9 and " POST" is trimmed to "POST"; start 10 ends the loop. Empty items
    // are skipped, so "," allows every method just as an empty list does.
    while (start <= methods.GetLength()) {
        int end = methods.Find(',', start);
        if (end < 0) end = methods.GetLength();
        Chaine m = methods.Mid(start, end - start);
        m.Trim(" \t");
        if (!m.IsEmpty()) m_methods.insert(m);
        start = end + 1;
    }
}

EHTTPServerPageBase::~EHTTPServerPageBase() = default;

bool EHTTPServerPageBase::IsAllowedMethod(const Chaine& method) const
{
    return m_methods.empty() || m_methods.count(method) != 0;
}

IHTTPServerPage::IPageSession* EHTTPServerPageBase::StartRequest()
{
    return AllocSession();
}

void EHTTPServerPageBase::EndRequest(IHTTPServerPage::IPageSession* session)
{
    // Deletes what AllocSession returned, so a concrete page must create its session with new and
    // must not delete it itself.
    delete session;
}

}  // namespace norvik
