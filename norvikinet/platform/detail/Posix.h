// The file-descriptor calls of the platform layer, each wrapped once: interrupted calls are
// retried and short reads and writes continued here, and every wrapper returns its failure as
// an errno value (0 for success) instead of leaving it in errno. Internal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvik::platform::posix {

/// What a path or a descriptor names.
enum class FileType { missing, regular, directory, other };

struct FileStatus {
    FileType type = FileType::missing;
    std::uint64_t size = 0;
    std::uint64_t links = 0;  // names in folders; 0 once the file has been removed
};

/// open(2) with O_CLOEXEC added; `fd` is -1 on failure.
int Open(const char* path, int flags, unsigned int mode, int& fd) noexcept;
/// close(2), never retried: Linux releases the descriptor even when it reports EINTR, which
/// therefore counts as success.
int Close(int fd) noexcept;
/// One read(2) of at most `count` bytes; `got` 0 at the end.
int ReadSome(int fd, void* buffer, std::size_t count, std::size_t& got) noexcept;
/// Reads until `count` bytes or the end; `got` says how many arrived, also on failure.
int ReadFull(int fd, void* buffer, std::size_t count, std::size_t& got) noexcept;
/// pread(2) until `count` bytes or the end, from `offset` (the descriptor's position stays).
int ReadFullAt(int fd, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& got) noexcept;
/// fcntl(F_DUPFD_CLOEXEC): a second descriptor on the same open file; `copy` -1 on failure.
int Duplicate(int fd, int& copy) noexcept;
/// Writes all `count` bytes, continuing short writes; a write that takes nothing is ENOSPC.
/// `written` says how many went out, also on failure.
int WriteAll(int fd, const void* data, std::size_t count, std::size_t& written) noexcept;
/// One write(2), retried only when interrupted: for records that must reach a file whole or
/// not at all (O_APPEND). A short write is ENOSPC; `written` says how many went out.
int WriteOnce(int fd, const void* data, std::size_t count, std::size_t& written) noexcept;
/// lseek(2); `position` receives the new offset.
int Seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) noexcept;
/// ftruncate(2).
int Truncate(int fd, std::uint64_t length) noexcept;
/// Takes the group's and the other users' rights from the open regular file `fd`.
int RestrictToOwner(int fd) noexcept;
/// fsync(2).
int Sync(int fd) noexcept;
/// flock(2) with LOCK_NB added: EWOULDBLOCK when another opener holds the lock.
int LockNoWait(int fd, bool exclusive) noexcept;
/// flock(2), waiting for the lock.
int Lock(int fd, bool exclusive) noexcept;
/// flock(2) with LOCK_UN.
int Unlock(int fd) noexcept;
/// rename(2).
int Rename(const char* from, const char* to) noexcept;
/// mkdir(2) with `mode`; EEXIST when the path exists.
int MakeDirectory(const char* path, unsigned int mode) noexcept;
/// stat(2) of a path (following links); a path holding a NUL byte is EINVAL.
int Status(const char* path, std::size_t length, FileStatus& status) noexcept;
/// fstat(2).
int Status(int fd, FileStatus& status) noexcept;
/// unlink(2).
int Unlink(const char* path) noexcept;
/// mkostemp(3) with O_CLOEXEC: `name` ends in "XXXXXX", replaced by the created name.
int MakeTemporary(char* name, int& fd) noexcept;
/// The process's working folder into `buffer`; false when it does not fit or is gone.
bool WorkingFolder(char* buffer, std::size_t size) noexcept;

}  // namespace norvik::platform::posix
