// EHTTPServerPageStaticFile: serves the files of a local folder (GET and HEAD) under a root
// URL. A request is served only from inside the folder: a path holding ".." (plain or
// encoded), a NUL byte ("%00"), a backslash or a drive letter is refused, and the file is
// resolved (symbolic links followed) and refused unless it lies inside the folder, itself
// resolved; refusals and missing files answer 404. Safe to share between worker threads.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/url/EInetURL.h>

namespace norvik {

class NORVIKINET_API EHTTPServerPageStaticFile : public EHTTPServerPageBase {
public:
    class NORVIKINET_API CStaticFileSession : public CSessionBase {
    public:
        explicit CStaticFileSession(EHTTPServerPageStaticFile& page);
        /// The base checks, then the file: 404 when there is none to serve.
        bool SetURL(const EInetURL& url, const Chaine& method) override;
        /// Sends the file (type and length from the file).
        void SendPage(EHTTPSendResponse& response) override;
        const Chaine& LocalPathName() const noexcept { return m_localPath; }
        bool IsFileFound() const noexcept { return !m_localPath.IsEmpty(); }

    private:
        Chaine m_localPath;
    };

    EHTTPServerPageStaticFile(const EInetURL& rootURL, const Chaine& rootLocalDir);
    ~EHTTPServerPageStaticFile() override;

    const EInetURL& RootURL() const noexcept { return m_rootURL; }
    const Chaine& RootLocalDir() const noexcept { return m_rootDir; }

    /// The canonical path of the regular file `url` names under the root folder; empty when
    /// it names none or the path is refused (see the class comment).
    Chaine LocalPathName(const EInetURL& url) const;

    CSessionBase* AllocSession() override;

private:
    EInetURL m_rootURL;
    Chaine m_rootDir;
};

}  // namespace norvik
