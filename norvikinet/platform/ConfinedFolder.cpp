// Files opened beneath a folder descriptor with openat2(2), which glibc does not wrap.
#include <norvikinet/platform/ConfinedFolder.h>

#include <norvikinet/platform/RealPath.h>
#include <norvikinet/platform/detail/Posix.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

// Nothing may lead out, nor pass through a symbolic link (one that does is resolved apart,
// see OpenFile) or a /proc "magic" link. Non-blocking, so that opening a FIFO does not wait
// for a writer; it changes nothing for a regular file.
constexpr std::uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
constexpr std::uint64_t kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// openat2 beneath `folder`; the descriptor, or -1 with the errno value in `error`.
int OpenBeneath(int folder, const char* relative, std::uint64_t flags, int& error) noexcept
{
    open_how how{};
    how.flags = flags;
    how.resolve = kResolve;
    // EAGAIN: a rename raced the check that nothing leads out; the kernel asks to try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        error = errno;
        if (error != EINTR && error != EAGAIN) break;
    }
    return -1;
}

bool Unsupported(int error) noexcept
{
    // Older kernels, and sandboxes whose system-call filter refuses what it does not know.
    return error == ENOSYS || error == EPERM;
}

}  // namespace

ConfinedFolder::~ConfinedFolder()
{
    if (m_fd >= 0) posix::Close(m_fd);
}

int ConfinedFolder::Open(const Chaine& path)
{
    if (m_fd >= 0) posix::Close(m_fd);
    m_fd = -1;
    int error = 0;
    Chaine real;
    if (!RealPath(path, real, &error)) return error != 0 ? error : ENOENT;
    int fd = -1;
    if (const int err = posix::Open(real.c_str(), O_PATH | O_DIRECTORY, 0, fd); err != 0) {
        return err;
    }
    // The kernel's support shows on the folder itself.
    const int probe = OpenBeneath(fd, ".", O_PATH | O_CLOEXEC, error);
    if (probe < 0) {
        posix::Close(fd);
        return Unsupported(error) ? ENOSYS : error;
    }
    posix::Close(probe);
    m_fd = fd;
    m_path = real;
    return 0;
}

int ConfinedFolder::OpenFile(std::string_view relative, CFile& file, Chaine& canonical,
                             std::uint64_t& size) const
{
    file.Abort();
    size = 0;
    if (m_fd < 0) return EBADF;
    if (relative.empty()) return EISDIR;  // the folder itself
    if (relative.find('\0') != std::string_view::npos) return ENOENT;
    const std::string name(relative);
    const Chaine prefix = m_path == "/" ? Chaine() : m_path;
    int error = 0;
    int fd = OpenBeneath(m_fd, name.c_str(), kFileFlags, error);
    if (fd >= 0) {
        canonical = prefix + "/" + Chaine(name.data(), static_cast<int>(name.size()));
    } else if (error == ELOOP || error == EXDEV) {
        // A symbolic link on the way: the path it leads to, opened only when inside, and
        // then again without following any link, so that a link swapped in meanwhile fails.
        Chaine real;
        if (!RealPath(prefix + "/" + Chaine(name.data(), static_cast<int>(name.size())), real)) {
            return ENOENT;
        }
        if (real == m_path) return EISDIR;
        if (!IsInsideFolder(real, m_path)) return ENOENT;
        const std::string inner(
            real.view().substr(static_cast<std::size_t>(prefix.GetLength()) + 1));
        fd = OpenBeneath(m_fd, inner.c_str(), kFileFlags, error);
        if (fd < 0) return error == ELOOP || error == EXDEV ? ENOENT : error;
        canonical = real;
    } else {
        return error;
    }
    posix::FileStatus st;
    int err = posix::Status(fd, st);
    if (err == 0 && st.type == posix::FileType::directory) err = EISDIR;
    if (err == 0 && st.type != posix::FileType::regular) err = ENXIO;
    if (err == 0) {
        size = st.size;
        err = posix::LockNoWait(fd, false);
    }
    if (err != 0) {
        posix::Close(fd);
        return err;
    }
    file.Attach(fd, canonical);
    return 0;
}

}  // namespace norvik::platform
