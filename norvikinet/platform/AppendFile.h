// Appending whole records to a log file: each append is one write(2) on a descriptor opened
// with O_APPEND, so that records of several writers never interleave and a process killed at
// any moment leaves the records it had written whole (at most the one being written is cut).
// Thread-safe; nothing throws but allocation.
#pragma once

#include <norvikinet/Export.h>

#include <string>
#include <string_view>

namespace norvik::platform {

/// Appends `record` to the file `path`, created with `mode` when missing; when the file is
/// empty, `prefixWhenEmpty` goes first, in the same write. 0 when every byte was written,
/// else the errno value (ENOSPC for a short write). Callers serialise their appends when
/// the empty-file test must hold between them.
NORVIKINET_API int AppendRecord(const std::string& path, std::string_view prefixWhenEmpty,
                                std::string_view record, unsigned int mode) noexcept;

/// The same in two steps, so that a caller serialises only the append: Open (created with
/// `mode` when missing) may run in parallel for many writers, Append under the caller's lock.
/// The file may stay open for many appends. The descriptor is closed with the object.
class NORVIKINET_API AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    /// 0, or the errno value of the failure.
    int Open(const std::string& path, unsigned int mode) noexcept;
    /// As AppendRecord; EBADF when not open. ENOENT, and nothing written, when the file has
    /// been removed since it was opened (open the path again). When the file is empty the
    /// prefix and the record go under an exclusive flock, the emptiness tested again, so
    /// that writers of other processes do not both write the prefix.
    int Append(std::string_view prefixWhenEmpty, std::string_view record) noexcept;
    /// Append for a file that has its prefix already: EAGAIN, and nothing written, when the
    /// file is empty. Needs no lock of the caller beside other such appends on this object
    /// (the kernel keeps each O_APPEND write whole); Open, Close and Append exclude it.
    int AppendUnlessEmpty(std::string_view record) noexcept;
    bool IsOpen() const noexcept { return m_fd >= 0; }
    /// Closes now; 0 or the errno value of the close.
    int Close() noexcept;

private:
    int m_fd = -1;
};

}  // namespace norvik::platform
