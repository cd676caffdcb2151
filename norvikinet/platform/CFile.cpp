// POSIX implementation of the platform file object.
#include <norvikinet/platform/CFile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

Chaine AbsolutePath(const Chaine& path)
{
    if (path.StartsWith("/")) return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    Chaine full(cwd);
    if (!full.EndsWith("/")) full += '/';
    return full + path;
}

// The lock a share mode asks for, given the access: 0 for none.
int LockFor(unsigned int flags)
{
    const unsigned int share = flags & 0x70u;
    const bool writes = (flags & 0x3u) != CFile::modeRead;
    switch (share) {
        case CFile::shareExclusive:
        case CFile::shareDenyRead:
            return LOCK_EX;
        case CFile::shareDenyWrite:
            return writes ? LOCK_EX : LOCK_SH;
        default:
            return 0;
    }
}

}  // namespace

CFile::CFile(const Chaine& path, unsigned int flags)
{
    Open(path, flags);
}

CFile::~CFile()
{
    Abort();
}

void CFile::Throw(int err) const
{
    throw CFileException::FromErrno(err, m_path);
}

bool CFile::Open(const Chaine& path, unsigned int flags, CFileException* error)
{
    Abort();
    const Chaine full = AbsolutePath(path);
    int oflags = O_CLOEXEC;
    switch (flags & 0x3u) {
        case modeWrite:
            oflags |= O_WRONLY;
            break;
        case modeReadWrite:
            oflags |= O_RDWR;
            break;
        default:
            oflags |= O_RDONLY;
            break;
    }
    if (flags & modeCreate) oflags |= O_CREAT;
    int fd = -1;
    int err = 0;
    if (path.IsEmpty()) {
        err = ENOENT;
    } else if (path.view().find('\0') != std::string_view::npos) {
        err = EINVAL;  // the system would open the file named by the text before the NUL
    } else {
        do {
            fd = ::open(full.c_str(), oflags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) err = errno;
    }
    // Lock before truncating, so that a file another opener holds is left intact.
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            // open() lets a folder be opened for reading; it is no file, so refuse it here
            // rather than at the first read, with a size that means nothing.
            err = EISDIR;
        } else if (const int lock = LockFor(flags); lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
            err = errno == EWOULDBLOCK ? ETXTBSY : errno;
        } else if ((flags & modeCreate) && !(flags & modeNoTruncate) && S_ISREG(st.st_mode) &&
                   ::ftruncate(fd, 0) != 0) {
            // Devices (/dev/null, /dev/full) have nothing to cut.
            err = errno;
        }
        if (err != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        CFileException e = CFileException::FromErrno(err, full);
        if (err == ETXTBSY) e = CFileException(CFileException::sharingViolation, err, full);
        if (error == nullptr) throw e;
        *error = e;
        return false;
    }
    m_fd = fd;
    m_path = full;
    return true;
}

Chaine CFile::TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? Chaine(dir) : Chaine("/tmp");
}

void CFile::OpenTemporary(const Chaine& prefix)
{
    Abort();
    Chaine folder = TemporaryFolder();
    if (!folder.EndsWith("/")) folder += '/';
    std::string name = (AbsolutePath(folder) + prefix + "XXXXXX").ToStdString();
    // mkostemp creates the file with mode 0600, whatever the umask.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw CFileException::FromErrno(errno, Chaine(name));
    ::flock(fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it
    m_fd = fd;
    m_path = Chaine(name);
}

unsigned int CFile::Read(void* buffer, unsigned int count)
{
    if (m_fd < 0) Throw(EBADF);
    if (count > static_cast<unsigned int>(INT_MAX)) count = INT_MAX;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Throw(errno);
    return static_cast<unsigned int>(n);
}

void CFile::Write(const void* data, unsigned int count)
{
    if (m_fd < 0) Throw(EBADF);
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw(errno);
        }
        if (n == 0) Throw(ENOSPC);
        p += n;
        count -= static_cast<unsigned int>(n);
    }
}

std::uint64_t CFile::Seek(std::int64_t offset, int from)
{
    if (m_fd < 0) Throw(EBADF);
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), from);
    if (pos < 0) Throw(errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetLength() const
{
    if (m_fd < 0) Throw(EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) Throw(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::Flush()
{
    if (m_fd < 0) Throw(EBADF);
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) Throw(errno);
}

void CFile::Close()
{
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error: never retry it.
    if (::close(fd) != 0 && errno != EINTR) Throw(errno);
}

void CFile::Abort() noexcept
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

void CFile::Remove(const Chaine& path)
{
    if (path.view().find('\0') != std::string_view::npos)
        throw CFileException::FromErrno(EINVAL, path);  // would remove another file
    if (::unlink(path.c_str()) != 0) throw CFileException::FromErrno(errno, path);
}

}  // namespace norvik::platform
