// ConfinedFolder: a folder held open, beneath which regular files are opened for reading
// without ever leaving it. The kernel resolves each path under the folder's descriptor
// (openat2 with RESOLVE_BENEATH), so neither ".." nor a symbolic link can lead out, whatever
// happens to the tree meanwhile; a path that passes through a symbolic link is resolved in
// full (realpath) and opened only when it stays inside. Thread-safe once opened; nothing
// throws but allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/CFile.h>

#include <cstdint>
#include <string_view>

namespace norvik::platform {

class NORVIKINET_API ConfinedFolder {
public:
    ConfinedFolder() noexcept = default;
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    /// Opens the folder `path` (closing any folder opened before): 0, or the errno value
    /// (ENOSYS when the kernel cannot open files beneath a folder: the caller checks paths
    /// itself then).
    int Open(const Chaine& path);
    bool IsOpen() const noexcept { return m_fd >= 0; }
    /// The folder's canonical path, as it was when opened.
    const Chaine& Path() const noexcept { return m_path; }

    /// Opens the regular file `relative` (components separated by '/', none of them "..")
    /// beneath the folder for reading, with a shared lock taken without waiting (the
    /// deny-write share mode). `canonical` receives its canonical path and `size` its length.
    /// 0; ENOENT when there is no such file or it leads outside; EISDIR for a folder; ENXIO
    /// for a FIFO, a device or a socket; EWOULDBLOCK when a writer holds the file (the path
    /// and size are filled, the file is not open); another errno value on failure.
    int OpenFile(std::string_view relative, CFile& file, Chaine& canonical,
                 std::uint64_t& size) const;

private:
    int m_fd = -1;
    Chaine m_path;
};

}  // namespace norvik::platform
