// The file-descriptor calls of the platform layer on POSIX.
#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform::posix {
namespace {

// Calls `call` again while it fails with EINTR; the errno of a failure, else 0.
template <typename Call>
int Retry(Call call) noexcept
{
    // Each caller's lambda stores the system call's result in its own variable and also returns
    // it, so the sign is tested here while the descriptor or byte count stays with the caller.
    for (;;) {
        if (call() >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

FileStatus FromStat(const struct stat& st) noexcept
{
    FileStatus status;
    status.type = S_ISREG(st.st_mode)   ? FileType::regular
                  : S_ISDIR(st.st_mode) ? FileType::directory
                                        : FileType::other;
    // A negative st_size would turn into a huge number in the unsigned field, so it counts as 0.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.links = static_cast<std::uint64_t>(st.st_nlink);
    return status;
}

// One call moves at most this much: read and write take a size_t but return a ssize_t.
constexpr std::size_t kMaxChunk = static_cast<std::size_t>(INT_MAX);

}  // namespace

int Open(const char* path, int flags, unsigned int mode, int& fd) noexcept
{
    fd = -1;
    // O_CLOEXEC is added whatever the caller's flags, so a program started by exec does not
    // inherit the descriptor. A failed open leaves `fd` at -1.
    return Retry([&] { return fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode)); });
}

int Close(int fd) noexcept
{
    // Close does not go through Retry: on Linux the descriptor is already released when close
    // reports EINTR, and a second call could close one that another thread has just been given.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

int ReadSome(int fd, void* buffer, std::size_t count, std::size_t& got) noexcept
{
    got = 0;
    ssize_t n = 0;
    const int err =
        Retry([&] { return n = ::read(fd, buffer, count < kMaxChunk ? count : kMaxChunk); });
    // After a failure n is -1, which would become a huge size_t; `got` then stays 0. Success with
    // `got` 0 for a nonzero count means end of file.
    if (err == 0) got = static_cast<std::size_t>(n);
    return err;
}

int ReadFull(int fd, void* buffer, std::size_t count, std::size_t& got) noexcept
{
    got = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (got < count) {
        std::size_t n = 0;
        if (const int err = ReadSome(fd, p + got, count - got, n); err != 0) return err;
        // End of file is no error: the result is 0 with `got` below `count`, so callers must
        // compare the two. After an error `got` still tells how much arrived before it.
        if (n == 0) break;
        got += n;
    }
    return 0;
}

int ReadFullAt(int fd, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& got) noexcept
{
    got = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (got < count) {
        const std::size_t chunk = count - got < kMaxChunk ? count - got : kMaxChunk;
        ssize_t n = 0;
        // pread leaves the descriptor's file position alone. Each round continues behind what has
        // arrived: with offset 100 and 40 bytes got, the next read starts at 140.
        if (const int err = Retry(
                [&] { return n = ::pread(fd, p + got, chunk, static_cast<off_t>(offset + got)); });
            err != 0)
            return err;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int Duplicate(int fd, int& copy) noexcept
{
    copy = -1;
    // The copy gets the lowest free number and is close-on-exec from the start, with no moment in
    // between when an exec could leak it.
    return Retry([&] { return copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int WriteAll(int fd, const void* data, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    while (written < count) {
        // A count of 3,000,000,000 is first asked for as 2,147,483,647 bytes; whatever a call did
        // not take is offered again in the next round.
        const std::size_t chunk = count - written < kMaxChunk ? count - written : kMaxChunk;
        ssize_t n = 0;
        if (const int err = Retry([&] { return n = ::write(fd, p + written, chunk); }); err != 0)
            return err;
        // A write that takes nothing without failing would keep this loop running for ever, so it
        // ends as a full disk.
        if (n == 0) return ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteOnce(int fd, const void* data, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    // The data must go out in a single write, so a count too big for one call is refused instead
    // of split.
    if (count > kMaxChunk) return EFBIG;
    ssize_t n = 0;
    const int err = Retry([&] { return n = ::write(fd, data, count); });
    if (err != 0) return err;
    written = static_cast<std::size_t>(n);
    // A short write is not continued; it is reported as ENOSPC, with `written` telling how much
    // went out.
    return written == count ? 0 : ENOSPC;
}

int Seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) noexcept
{
    const off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
    // Unlike the outputs of the other calls, `position` is left untouched on failure.
    if (pos < 0) return errno;
    position = static_cast<std::uint64_t>(pos);
    return 0;
}

int Truncate(int fd, std::uint64_t length) noexcept
{
    // A larger length would become negative in the signed off_t.
    if (length > static_cast<std::uint64_t>(INT64_MAX)) return EINVAL;
    return Retry([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
}

int RestrictToOwner(int fd) noexcept
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Only regular files are changed, and one that already gives group and others nothing is left
    // as it is.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return 0;
    // Keeps just the owner's bits: 0644 becomes 0600 and 0755 becomes 0700. Set-user-ID,
    // set-group-ID and sticky bits go too.
    return Retry([&] { return ::fchmod(fd, st.st_mode & 0700); });
}

int Sync(int fd) noexcept
{
    return Retry([&] { return ::fsync(fd); });
}

int LockNoWait(int fd, bool exclusive) noexcept
{
    // When another open of the file holds a conflicting lock, this returns EWOULDBLOCK at once.
    // The lock belongs to the open file, so descriptors made by Duplicate share it.
    return Retry([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
}

int Lock(int fd, bool exclusive) noexcept
{
    return Retry([&] { return ::flock(fd, exclusive ? LOCK_EX : LOCK_SH); });
}

int Unlock(int fd) noexcept
{
    return Retry([&] { return ::flock(fd, LOCK_UN); });
}

int Rename(const char* from, const char* to) noexcept
{
    return ::rename(from, to) == 0 ? 0 : errno;
}

int MakeDirectory(const char* path, unsigned int mode) noexcept
{
    return ::mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// `length` serves only the NUL check; stat itself reads up to the terminator, so `path` must be
// NUL-terminated as well.
int Status(const char* path, std::size_t length, FileStatus& status) noexcept
{
    status = FileStatus{};
    if (std::memchr(path, '\0', length) != nullptr) return EINVAL;  // names another file
    struct stat st {};
    if (::stat(path, &st) != 0) return errno;
    status = FromStat(st);
    return 0;
}

int Status(int fd, FileStatus& status) noexcept
{
    status = FileStatus{};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    status = FromStat(st);
    return 0;
}

int Unlink(const char* path) noexcept
{
    return ::unlink(path) != 0 ? errno : 0;
}

// `name` must be writable and end in XXXXXX; those six characters are overwritten, and the caller
// needs the result to rename or unlink the file.
int MakeTemporary(char* name, int& fd) noexcept
{
    fd = -1;
    // mkostemp creates the file with mode 0600, whatever the umask.
    return Retry([&] { return fd = ::mkostemp(name, O_CLOEXEC); });
}

bool WorkingFolder(char* buffer, std::size_t size) noexcept
{
    return ::getcwd(buffer, size) != nullptr;
}

}  // namespace norvik::platform::posix
