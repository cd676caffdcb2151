// POSIX implementation of the platform file object, on the wrapped calls of detail/Posix.h.
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/WholeFile.h>

#include <norvikinet/platform/detail/Environment.h>
#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include <fcntl.h>

namespace norvik::platform {
namespace {

// Wraps one POSIX descriptor, with m_fd at -1 meaning closed. Open, OpenTemporary and Attach first
// drop a descriptor already held, and Close or Abort gives it up. Reads, writes, seeks and length
// calls throw EBADF on a closed file, by way of Throw, which adds m_path to the exception.
// ReadWholeRegularFile builds on the class and turns file errors into an empty text.
Chaine AbsolutePath(const Chaine& path)
{
    if (path.StartsWith("/")) return path;
    char cwd[PATH_MAX];
    // Without a working folder the relative path is returned as it stands; the system can still
    // resolve it.
    if (!posix::WorkingFolder(cwd, sizeof cwd)) return path;
    Chaine full(cwd);
    // The root folder already ends in a slash, so "a" becomes "/a" there and not "//a".
    if (!full.EndsWith("/")) full += '/';
    return full + path;
}

// The lock a share mode asks for, given the access.
enum class Lock { none, shared, exclusive };

Lock LockFor(unsigned int flags)
{
    // The share mode is compared as a whole value, not bit by bit, since shareDenyRead (0x30)
    // contains the bits of both 0x10 and 0x20. Flags 0x21, writing with shareDenyWrite, give an
    // exclusive lock; 0x20, reading with it, gives a shared one.
    const unsigned int share = flags & 0x70u;
    const bool writes = (flags & 0x3u) != CFile::modeRead;
    switch (share) {
        case CFile::shareExclusive:
        case CFile::shareDenyRead:
            return Lock::exclusive;
        case CFile::shareDenyWrite:
            return writes ? Lock::exclusive : Lock::shared;
        default:
            return Lock::none;
    }
}

CFile::FileType TypeFrom(posix::FileType type) noexcept
{
    switch (type) {
        case posix::FileType::regular:
            return CFile::FileType::regular;
        case posix::FileType::directory:
            return CFile::FileType::directory;
        case posix::FileType::other:
            return CFile::FileType::other;
        case posix::FileType::missing:
            break;
    }
    return CFile::FileType::missing;
}

}  // namespace

CFile::CFile(const Chaine& path, unsigned int flags)
{
    Open(path, flags);
}

CFile::~CFile()
{
    // Abort rather than Close, because Close can throw and a destructor must not.
    Abort();
}

void CFile::Throw(int err) const
{
    throw CFileException::FromErrno(err, m_path);
}

bool CFile::Open(const Chaine& path, unsigned int flags, CFileException* error)
{
    // The file held before is closed even if the new open then fails.
    Abort();
    const Chaine full = AbsolutePath(path);
    int oflags = 0;
    // modeRead is 0 and cannot be tested as a bit, so it is the default case.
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
    if (flags & modeCreateNew) oflags |= O_CREAT | O_EXCL;
    if (flags & modeNonBlocking) oflags |= O_NONBLOCK;
    int fd = -1;
    int err = 0;
    // A lock another opener holds is a sharing violation, whatever errno flock gave.
    bool heldElsewhere = false;
    if (path.IsEmpty()) {
        err = ENOENT;
    } else if (path.view().find('\0') != std::string_view::npos) {
        err = EINVAL;  // the system would open the file named by the text before the NUL
    } else {
        err = posix::Open(full.c_str(), oflags,
                          (flags & (modePrivate | modeCreateNew)) ? 0600 : 0666, fd);
    }
    // Lock before truncating, so that a file another opener holds is left intact.
    if (fd >= 0) {
        posix::FileStatus st;
        const Lock lock = LockFor(flags);
        // The status is read once, ahead of the lock: its type serves both the folder test and the
        // truncation test further down.
        err = posix::Status(fd, st);
        // open() lets a folder be opened for reading; it is no file, so refuse it here rather
        // than at the first read, with a size that means nothing.
        if (err == 0 && st.type == posix::FileType::directory) err = EISDIR;
        if (err == 0 && lock != Lock::none) {
            err = posix::LockNoWait(fd, lock == Lock::exclusive);
            heldElsewhere = err == EWOULDBLOCK;
        }
        // The mode passed to open applies only to a file it creates, so an existing file has its
        // rights cut here. This waits for the lock, so a file another opener holds keeps its
        // rights.
        if (err == 0 && (flags & modePrivate)) err = posix::RestrictToOwner(fd);
        // Devices (/dev/null, /dev/full) have nothing to cut.
        if (err == 0 && (flags & modeCreate) && !(flags & modeNoTruncate) &&
            st.type == posix::FileType::regular)
            err = posix::Truncate(fd, 0);
        if (err != 0) {
            // Closing the descriptor also gives up a lock taken above.
            posix::Close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        const CFileException e = heldElsewhere
                                     ? CFileException(CFileException::sharingViolation, err, full)
                                     : CFileException::FromErrno(err, full);
        if (error == nullptr) throw e;
        *error = e;
        return false;
    }
    // The members change only after every step has succeeded, so a failed Open leaves the object
    // closed.
    m_fd = fd;
    m_path = full;
    return true;
}

Chaine CFile::TemporaryFolder()
{
    const std::optional<Chaine> dir = EnvironmentValue("TMPDIR");
    return dir ? *dir : Chaine("/tmp");
}

void CFile::OpenTemporary(const Chaine& prefix)
{
    Abort();
    Chaine folder = TemporaryFolder();
    if (!folder.EndsWith("/")) folder += '/';
    std::string name = (AbsolutePath(folder) + prefix + "XXXXXX").ToStdString();
    int fd = -1;
    // The call replaces the XXXXXX inside name itself, which is why a writable std::string is
    // passed and why m_path is taken from it afterwards.
    if (const int err = posix::MakeTemporary(name.data(), fd); err != 0)
        throw CFileException::FromErrno(err, Chaine(name));
    posix::LockNoWait(fd, true);  // a fresh file: nobody else can hold it
    m_fd = fd;
    m_path = Chaine(name);
}

unsigned int CFile::Read(void* buffer, unsigned int count)
{
    if (m_fd < 0) Throw(EBADF);
    std::size_t got = 0;
    if (const int err = posix::ReadSome(m_fd, buffer, count, got); err != 0) Throw(err);
    return static_cast<unsigned int>(got);
}

unsigned int CFile::ReadFull(void* buffer, unsigned int count)
{
    if (m_fd < 0) Throw(EBADF);
    std::size_t got = 0;
    if (const int err = posix::ReadFull(m_fd, buffer, count, got); err != 0) Throw(err);
    return static_cast<unsigned int>(got);
}

unsigned int CFile::ReadAt(void* buffer, unsigned int count, std::uint64_t offset) const
{
    if (m_fd < 0) Throw(EBADF);
    std::size_t got = 0;
    if (const int err = posix::ReadFullAt(m_fd, buffer, count, offset, got); err != 0) Throw(err);
    return static_cast<unsigned int>(got);
}

std::unique_ptr<CFile> CFile::Duplicate() const
{
    if (m_fd < 0) Throw(EBADF);
    auto copy = std::make_unique<CFile>();
    // The descriptor goes straight into the copy, which owns it from then on and closes it on its
    // own.
    if (const int err = posix::Duplicate(m_fd, copy->m_fd); err != 0) Throw(err);
    copy->m_path = m_path;
    return copy;
}

void CFile::Write(const void* data, unsigned int count)
{
    if (m_fd < 0) Throw(EBADF);
    std::size_t written = 0;
    // A failure may come after part of the data has reached the file; the exception does not say
    // how much.
    if (const int err = posix::WriteAll(m_fd, data, count, written); err != 0) Throw(err);
}

std::uint64_t CFile::Seek(std::int64_t offset, int from)
{
    if (m_fd < 0) Throw(EBADF);
    std::uint64_t position = 0;
    if (const int err = posix::Seek(m_fd, offset, from, position); err != 0) Throw(err);
    return position;
}

std::uint64_t CFile::GetLength() const
{
    if (m_fd < 0) Throw(EBADF);
    posix::FileStatus st;
    if (const int err = posix::Status(m_fd, st); err != 0) Throw(err);
    return st.size;
}

void CFile::SetLength(std::uint64_t length)
{
    if (m_fd < 0) Throw(EBADF);
    if (const int err = posix::Truncate(m_fd, length); err != 0) Throw(err);
}

CFile::FileType CFile::Type() const noexcept
{
    posix::FileStatus st;
    if (m_fd < 0 || posix::Status(m_fd, st) != 0) return FileType::missing;
    return TypeFrom(st.type);
}

CFile::FileType CFile::TypeOf(const Chaine& path) noexcept
{
    posix::FileStatus st;
    if (path.IsEmpty() ||
        posix::Status(path.c_str(), static_cast<std::size_t>(path.GetLength()), st) != 0)
        return FileType::missing;
    return TypeFrom(st.type);
}

void CFile::Flush()
{
    if (m_fd < 0) Throw(EBADF);
    const int err = posix::Sync(m_fd);
    // fsync gives EINVAL or EROFS for a descriptor that does not support syncing, such as a pipe,
    // so these two do not count as failures.
    if (err != 0 && err != EINVAL && err != EROFS) Throw(err);
}

void CFile::Close()
{
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before the close, so the object is closed even when this throws. The destructor then
    // cannot close the same number again, which might by that time belong to another file.
    m_fd = -1;
    if (const int err = posix::Close(fd); err != 0) Throw(err);
}

void CFile::Attach(int fd, const Chaine& path) noexcept
{
    // The descriptor held so far is closed first, so fd must not be the one this object already
    // owns.
    Abort();
    m_fd = fd;
    m_path = path;
}

void CFile::Abort() noexcept
{
    if (m_fd < 0) return;
    posix::Close(m_fd);
    m_fd = -1;
}

void CFile::Remove(const Chaine& path)
{
    if (path.view().find('\0') != std::string_view::npos)
        throw CFileException::FromErrno(EINVAL, path);  // would remove another file
    if (const int err = posix::Unlink(path.c_str()); err != 0)
        throw CFileException::FromErrno(err, path);
}

// Returns the whole content or an empty text. A missing, special, empty, oversized or unreadable
// file all look the same to the caller.
Chaine ReadWholeRegularFile(const Chaine& path, std::uint64_t maxLength)
{
    // Non-blocking: opening a FIFO must not wait for a writer (only regular files are read).
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::modeNonBlocking, &error)) return Chaine();
    std::uint64_t length = 0;
    try {
        // Anything but a regular file is given length 0 and so leaves by the same test as an empty
        // file. Files that report length 0 although they have content, as many under /proc do,
        // come back empty too.
        length = file.Type() == CFile::FileType::regular ? file.GetLength() : 0;
    } catch (const CFileException&) {
        return Chaine();
    }
    Chaine text;
    // The last bound is one below the largest 32-bit int, so the cast to int cannot overflow
    // whatever maxLength allows.
    if (length == 0 || length > maxLength || length > 0x7FFFFFFE) return text;
    const int size = static_cast<int>(length);
    char* buffer = text.GetBuffer(size);
    unsigned int got = 0;
    // The exception is caught here so that ReleaseBuffer still follows GetBuffer after a failed
    // read.
    try {
        got = file.ReadFull(buffer, static_cast<unsigned int>(size));
    } catch (const CFileException&) {
        got = 0;
    }
    // A file that shrank after its length was taken yields nothing rather than a part: 60 bytes
    // read of 100 expected release the buffer at 0. If it grew, only the first 100 are returned.
    text.ReleaseBuffer(got == static_cast<unsigned int>(size) ? size : 0);
    return text;
}

}  // namespace norvik::platform
