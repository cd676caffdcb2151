// Copies from a file to a descriptor inside the kernel: copy_file_range between files (the
// file system may share or copy the blocks itself), sendfile to anything else (a pipe, a
// socket, a device); from mappings of the source between files whose positions do not meet
// page for page; and the descriptor of a stdio file.
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/FileCopy.h>
#include <norvikinet/platform/detail/Posix.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace norvik::platform {

namespace {

constexpr std::uint64_t kPageSize = 4096;
// The block of a copy through memory: large enough that the calls cost nothing beside the
// copying, small enough to stay in the caches.
constexpr std::size_t kMemoryCopyBlock = std::size_t{1} << 20;

// True when `to` is a regular file whose position is not where `offset` lies in its page.
// Between such files the kernel's copy writes each page in two pieces: 256 MiB after a
// 176-byte head, into a file whose contents it replaced, took 1.6 times as long as writing from
// a mapping of the source (which copies each byte once, and is as fast as cat's copy page for
// page). Into a new file the two cost about the same.
bool PagesMisaligned(int to, std::uint64_t offset) noexcept
{
    posix::FileStatus status;
    if (posix::Status(to, status) != 0 || status.type != posix::FileType::regular) return false;
    std::uint64_t position = 0;
    if (posix::Seek(to, 0, SEEK_CUR, position) != 0) return false;
    return position % kPageSize != offset % kPageSize;
}

// Copies through a buffer of this process; returns how many bytes reached `to`.
std::uint64_t CopyThroughBuffer(int from, int to, std::uint64_t offset,
                                std::uint64_t count) noexcept
{
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kMemoryCopyBlock]);
    if (!buffer) return 0;
    std::uint64_t copied = 0;
    while (copied < count) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, kMemoryCopyBlock));
        std::size_t got = 0;
        const int readError = posix::ReadFullAt(from, buffer.get(), want, offset + copied, got);
        std::size_t written = 0;
        const int writeError = posix::WriteAll(to, buffer.get(), got, written);
        copied += written;
        if (readError != 0 || writeError != 0 || got < want) break;
    }
    return copied;
}

// Copies from mappings of the source, a block at a time, up to its end; through a buffer when
// it cannot be mapped. A file cut meanwhile ends the copy: writing from a page past its new end
// fails (EFAULT) instead of raising a signal, since the kernel reads the mapping.
std::uint64_t CopyThroughMemory(int from, int to, std::uint64_t offset,
                                std::uint64_t count) noexcept
{
    posix::FileStatus status;
    if (posix::Status(from, status) != 0 || status.type != posix::FileType::regular)
        return CopyThroughBuffer(from, to, offset, count);
    if (offset >= status.size) return 0;
    count = std::min(count, status.size - offset);
    std::uint64_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = offset + copied;
        const auto skip = static_cast<std::size_t>(at % kPageSize);
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(count - copied, kMemoryCopyBlock - skip));
        void* map = ::mmap(nullptr, skip + want, PROT_READ, MAP_SHARED | MAP_POPULATE, from,
                           static_cast<off_t>(at - skip));
        if (map == MAP_FAILED) return copied + CopyThroughBuffer(from, to, at, count - copied);
        std::size_t written = 0;
        const int writeError = posix::WriteAll(to, static_cast<char*>(map) + skip, want, written);
        ::munmap(map, skip + want);
        copied += written;
        if (writeError != 0) break;
    }
    return copied;
}

}  // namespace

std::uint64_t CFile::CopyTo(int to, std::uint64_t offset, std::uint64_t count) const noexcept
{
    if (m_fd < 0 || to < 0) return 0;
    if (PagesMisaligned(to, offset)) return CopyThroughMemory(m_fd, to, offset, count);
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
