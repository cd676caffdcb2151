// Static files: the URL-to-file mapping and its safety rules.
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>

#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/detail/PagePath.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/ConfinedFolder.h>
#include <norvikinet/platform/RealPath.h>

#include <cerrno>

namespace norvik {
namespace {

// Set once the kernel has shown it cannot open files beneath a folder.
std::atomic<bool> g_noConfinement{false};

}  // namespace

EHTTPServerPageStaticFile::CStaticFileSession::CStaticFileSession(EHTTPServerPageStaticFile& page)
    : CSessionBase(page)
{
}

EHTTPServerPageStaticFile::CStaticFileSession::~CStaticFileSession() = default;

// The base class judges the request first, so one it refuses never reaches the disk. Success here
// means a path was found, not that a file is open: m_file may still be null, and SendPage deals
// with that.
bool EHTTPServerPageStaticFile::CStaticFileSession::SetURL(const EInetURL& url,
                                                           const Chaine& method)
{
    if (!CSessionBase::SetURL(url, method)) return false;
    // The cast holds because a session can only be constructed with an EHTTPServerPageStaticFile.
    m_localPath =
        static_cast<EHTTPServerPageStaticFile&>(PageServer()).FindFile(url, &m_file, m_size);
    if (m_localPath.IsEmpty()) SetError(EHTTPStatusLine::NotFound);
    return !IsInError();
}

void EHTTPServerPageStaticFile::CStaticFileSession::SendPage(EHTTPSendResponse& response)
{
    // No file is open in two cases: the path came from CheckedPath, which opens nothing, or the
    // open gave EWOULDBLOCK. SendFile then works from the path alone.
    if (!m_file) {
        SendFile(response, m_localPath);
        return;
    }
    // The file opened by SetURL: not looked up, opened nor measured again.
    response.Doc().AddFile(std::move(m_file), m_size, m_localPath, Chaine(), Chaine());
    // The move above has left m_file null, so File() gives null from here on.
    response.SendAll();
}

EHTTPServerPageStaticFile::EHTTPServerPageStaticFile(const EInetURL& rootURL,
                                                     const Chaine& rootLocalDir)
    : EHTTPServerPageBase("GET,HEAD"), m_rootURL(rootURL), m_rootDir(rootLocalDir)
{
}

EHTTPServerPageStaticFile::~EHTTPServerPageStaticFile() = default;

// Double-checked opening: the acquire load pairs with the release store below, so a thread that
// sees the pointer also sees the folder fully opened. Once set, m_root is never replaced, so the
// raw pointer stays valid as long as the page.
const platform::ConfinedFolder* EHTTPServerPageStaticFile::Root() const
{
    if (const auto* root = m_rootOpen.load(std::memory_order_acquire)) return root;
    if (g_noConfinement.load(std::memory_order_relaxed)) return nullptr;
    std::lock_guard<std::mutex> lock(m_rootLock);
    // Another thread may have opened the folder while this one waited; the lock already gives the
    // ordering, so a relaxed load is enough.
    if (const auto* root = m_rootOpen.load(std::memory_order_relaxed)) return root;
    auto folder = std::make_unique<platform::ConfinedFolder>();
    const int err = folder->Open(m_rootDir);
    // The flag is shared by every static page in the process. A thread that misses the relaxed
    // store merely tries the open once more.
    if (err == ENOSYS) g_noConfinement.store(true, std::memory_order_relaxed);
    // Missing for now: tried again at the next request.
    if (err != 0) return nullptr;
    m_root = std::move(folder);
    m_rootOpen.store(m_root.get(), std::memory_order_release);
    return m_root.get();
}

Chaine EHTTPServerPageStaticFile::LocalPathName(const EInetURL& url) const
{
    std::uint64_t size = 0;
    return FindFile(url, nullptr, size);
}

Chaine EHTTPServerPageStaticFile::FindFile(const EInetURL& url,
                                           std::unique_ptr<platform::CFile>* file,
                                           std::uint64_t& size) const
{
    // The reference is decoded: "%2e%2e" is ".." and "%00" a NUL byte here.
    const Chaine reference = url.Reference();
    // A colon is refused anywhere, not just after a drive letter: "/docs/a:b.txt" gives an empty
    // path, hence 404.
    if (reference.Find('\0') >= 0 || reference.Find('\\') >= 0 || reference.Find(':') >= 0) {
        return Chaine();
    }
    // Looks at whole components before any parsing, so "/a/../b" is refused even though it would
    // stay under the root, while "/a..b" passes. For "/a/.." the pieces are "", "a" and "..",
    // starting at 0, 1 and 3.
    for (int start = 0; start <= reference.GetLength();) {
        int end = reference.Find('/', start);
        if (end < 0) end = reference.GetLength();
        if (reference.Mid(start, end - start) == "..") return Chaine();
        start = end + 1;
    }
    const detail::PagePath path = detail::PagePath::Parse(reference);
    const detail::PagePath root = detail::PagePath::Parse(m_rootURL.Reference());
    if (!path.IsAtOrBelow(root)) return Chaine();

    Chaine relative;
    // Keeps what follows the root's components: root "/files" and path "/files/img/a.png" give
    // "img/a.png". A request for the root itself leaves this empty.
    for (std::size_t i = root.components.size(); i < path.components.size(); ++i) {
        if (!relative.IsEmpty()) relative += '/';
        relative += path.components[i];
    }
    const platform::ConfinedFolder* folder = Root();
    // On this branch `file` and `size` are left untouched.
    if (folder == nullptr) return CheckedPath(relative);

    auto opened = std::make_unique<platform::CFile>();
    Chaine canonical;
    const int err = folder->OpenFile(relative.view(), *opened, canonical, size);
    // A file another opener holds is found all the same; sending it gives what it gives.
    if (err != 0 && err != EWOULDBLOCK) return Chaine();
    if (file != nullptr && err == 0) *file = std::move(opened);
    return canonical;
}

Chaine EHTTPServerPageStaticFile::CheckedPath(const Chaine& relative) const
{
    Chaine realRoot;
    // The root is resolved as well, since a link within m_rootDir would otherwise make every
    // resolved file seem to lie outside it.
    if (!platform::RealPath(m_rootDir, realRoot)) return Chaine();
    Chaine joined = realRoot;
    if (!relative.IsEmpty()) {
        joined += '/';
        joined += relative;
    }
    Chaine real;
    if (!platform::RealPath(joined, real)) return Chaine();
    if (!platform::IsInsideFolder(real, realRoot)) return Chaine();  // a link that leads out
    // Tested on the resolved path, so a link to a regular file inside the folder is accepted and a
    // directory, the root included, is not.
    if (platform::CFile::TypeOf(real) != platform::CFile::FileType::regular) return Chaine();
    return real;
}

EHTTPServerPageBase::CSessionBase* EHTTPServerPageStaticFile::AllocSession()
{
    return new CStaticFileSession(*this);
}

}  // namespace norvik
