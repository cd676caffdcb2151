// Static files: the URL-to-file mapping and its safety rules.
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>

#include <norvikinet/http_server/detail/PagePath.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/RealPath.h>

namespace norvik {

EHTTPServerPageStaticFile::CStaticFileSession::CStaticFileSession(EHTTPServerPageStaticFile& page)
    : CSessionBase(page)
{
}

bool EHTTPServerPageStaticFile::CStaticFileSession::SetURL(const EInetURL& url,
                                                           const Chaine& method)
{
    if (!CSessionBase::SetURL(url, method)) return false;
    m_localPath = static_cast<EHTTPServerPageStaticFile&>(PageServer()).LocalPathName(url);
    if (m_localPath.IsEmpty()) SetError(EHTTPStatusLine::NotFound);
    return !IsInError();
}

void EHTTPServerPageStaticFile::CStaticFileSession::SendPage(EHTTPSendResponse& response)
{
    SendFile(response, m_localPath);
}

EHTTPServerPageStaticFile::EHTTPServerPageStaticFile(const EInetURL& rootURL,
                                                     const Chaine& rootLocalDir)
    : EHTTPServerPageBase("GET,HEAD"), m_rootURL(rootURL), m_rootDir(rootLocalDir)
{
}

EHTTPServerPageStaticFile::~EHTTPServerPageStaticFile() = default;

Chaine EHTTPServerPageStaticFile::LocalPathName(const EInetURL& url) const
{
    // The reference is decoded: "%2e%2e" is ".." and "%00" a NUL byte here.
    const Chaine reference = url.Reference();
    if (reference.Find('\0') >= 0 || reference.Find('\\') >= 0 || reference.Find(':') >= 0) {
        return Chaine();
    }
    for (int start = 0; start <= reference.GetLength();) {
        int end = reference.Find('/', start);
        if (end < 0) end = reference.GetLength();
        if (reference.Mid(start, end - start) == "..") return Chaine();
        start = end + 1;
    }
    const detail::PagePath path = detail::PagePath::Parse(reference);
    const detail::PagePath root = detail::PagePath::Parse(m_rootURL.Reference());
    if (!path.IsAtOrBelow(root)) return Chaine();

    Chaine realRoot;
    if (!platform::RealPath(m_rootDir, realRoot)) return Chaine();
    Chaine joined = realRoot;
    for (std::size_t i = root.components.size(); i < path.components.size(); ++i) {
        joined += '/';
        joined += path.components[i];
    }
    Chaine real;
    if (!platform::RealPath(joined, real)) return Chaine();
    if (!platform::IsInsideFolder(real, realRoot)) return Chaine();  // a link that leads out
    if (platform::CFile::TypeOf(real) != platform::CFile::FileType::regular) return Chaine();
    return real;
}

EHTTPServerPageBase::CSessionBase* EHTTPServerPageStaticFile::AllocSession()
{
    return new CStaticFileSession(*this);
}

}  // namespace norvik
