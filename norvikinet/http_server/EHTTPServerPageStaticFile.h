// EHTTPServerPageStaticFile: serves the files of a local folder (GET and HEAD) under a root
// URL. A request is served only from inside the folder: a path holding ".." (plain or
// encoded), a NUL byte ("%00"), a backslash or a drive letter is refused, and the file is
// resolved (symbolic links followed) and refused unless it lies inside the folder, itself
// resolved; refusals and missing files answer 404. The folder is opened once, at the first
// request that finds it, and files are opened beneath it by the kernel (nothing can lead out
// of it between the check and the open); a folder put in its place later is not seen. Safe
// to share between worker threads.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/url/EInetURL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace norvik {

namespace platform {
class CFile;
class ConfinedFolder;
}  // namespace platform

class NORVIKINET_API EHTTPServerPageStaticFile : public EHTTPServerPageBase {
public:
    class NORVIKINET_API CStaticFileSession : public CSessionBase {
    public:
        explicit CStaticFileSession(EHTTPServerPageStaticFile& page);
        ~CStaticFileSession() override;
        /// The base checks, then the file, opened here: 404 when there is none to serve.
        bool SetURL(const EInetURL& url, const Chaine& method) override;
        /// Sends the file (type and length from the file).
        void SendPage(EHTTPSendResponse& response) override;
        const Chaine& LocalPathName() const noexcept { return m_localPath; }
        bool IsFileFound() const noexcept { return !m_localPath.IsEmpty(); }
        /// The file found, open from SetURL until SendPage; null when none is open.
        const platform::CFile* File() const noexcept { return m_file.get(); }

    private:
        Chaine m_localPath;
        std::unique_ptr<platform::CFile> m_file;
        std::uint64_t m_size = 0;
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
    // LocalPathName, and the file opened when `file` is given (null when it could not be
    // opened, the path found all the same).
    Chaine FindFile(const EInetURL& url, std::unique_ptr<platform::CFile>* file,
                    std::uint64_t& size) const;
    // The folder opened beneath which files are opened; null while it cannot be opened, or
    // when the kernel cannot open files beneath a folder (the paths are checked alone then).
    const platform::ConfinedFolder* Root() const;
    // Without a folder opened: the canonical path of the checked `components` when it lies
    // inside the resolved folder and is a regular file.
    Chaine CheckedPath(const Chaine& relative) const;

    EInetURL m_rootURL;
    Chaine m_rootDir;
    mutable std::mutex m_rootLock;
    mutable std::unique_ptr<platform::ConfinedFolder> m_root;  // under m_rootLock until set
    mutable std::atomic<const platform::ConfinedFolder*> m_rootOpen{nullptr};
};

}  // namespace norvik
