// Copies from a file to a descriptor inside the kernel: copy_file_range between files (the
// file system may share or copy the blocks itself), sendfile to anything else (a pipe, a
// socket, a device); and the descriptor of a stdio file.
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/FileCopy.h>

#include <algorithm>
#include <cerrno>

#include <sys/sendfile.h>
#include <unistd.h>

namespace norvik::platform {

std::uint64_t CFile::CopyTo(int to, std::uint64_t offset, std::uint64_t count) const noexcept
{
    if (m_fd < 0 || to < 0) return 0;
    std::uint64_t copied = 0;
    bool rangeCopy = true;  // copy_file_range until the kernel says it cannot, then sendfile
    while (copied < count) {
        const auto step = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - copied, std::uint64_t{1} << 30));
        ssize_t n = 0;
        if (rangeCopy) {
            auto in = static_cast<off64_t>(offset + copied);
            n = ::copy_file_range(m_fd, &in, to, nullptr, step, 0);
        } else {
            auto in = static_cast<off_t>(offset + copied);
            n = ::sendfile(to, m_fd, &in, step);
        }
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) break;  // the file ended
        if (errno == EINTR) continue;
        // No such copy between these two (another file system, an output opened for
        // appending, a descriptor kind the call does not take): try sendfile once, else the
        // caller copies. Any other error (disk full, a closed pipe, a non-blocking output
        // that is full) is left for the caller's own write to meet and report.
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EBADF;
        if (rangeCopy && unsupported) {
            rangeCopy = false;
            continue;
        }
        break;
    }
    return copied;
}

int StdioDescriptor(std::FILE* file) noexcept
{
    if (file == nullptr || std::fflush(file) != 0) return -1;
    return ::fileno(file);
}

}  // namespace norvik::platform
