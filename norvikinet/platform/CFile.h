// CFile: an open file of the library (open, read, write, seek, length, flush) on POSIX calls,
// each retried on EINTR and continued on short transfers. Owns its descriptor (close-on-exec unless
// asked otherwise) and closes it when destroyed. Share modes become flock advisory locks taken
// without waiting. Failures throw CFileException by value. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/CFileException.h>

#include <cstdint>
#include <memory>

namespace norvik::platform {

class NORVIKINET_API CFile {
public:
    /// Open flags; combine one access mode, at most one share mode and the options.
    enum OpenFlags : unsigned int {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,     ///< no lock
        shareExclusive = 0x0010,  ///< exclusive lock
        shareDenyWrite = 0x0020,  ///< writers lock exclusively, readers shared
        shareDenyRead = 0x0030,   ///< exclusive lock
        shareDenyNone = 0x0040,   ///< no lock
        modeNoInherit = 0x0080,   ///< not inherited by child processes (always the case here)
        modeCreate = 0x1000,      ///< create, or truncate an existing file
        modeNoTruncate = 0x2000,  ///< with modeCreate: keep an existing file's content
        modePrivate = 0x4000,     ///< created with mode 0600; an existing file loses the other
                                  ///< users' rights (a file holding secrets)
        /// Creates a new private file (mode 0600); fails with EEXIST (GetOsError) when
        /// the path names anything already, a link included (O_CREAT | O_EXCL).
        modeCreateNew = 0x8000,
        /// Opening does not wait (a FIFO without a peer: reading opens at once, writing fails
        /// with ENXIO), and reads and writes of a FIFO or a device do not wait either.
        modeNonBlocking = 0x10000,
    };

    /// What a path or an open file is.
    enum class FileType { missing, regular, directory, other };

    /// A closed file.
    CFile() noexcept = default;
    /// Opens `path`; throws CFileException on failure.
    CFile(const Chaine& path, unsigned int flags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    /// Closes the file when open; a failure of that close is lost (call Close to see it).
    virtual ~CFile();

    /// Opens `path` (closing first when open). On failure returns false and fills `error`
    /// when given, or throws CFileException when `error` is null.
    bool Open(const Chaine& path, unsigned int flags, CFileException* error = nullptr);
    /// Creates a new file named "<folder>/<prefix>XXXXXX" with mkstemp (mode 0600) and opens
    /// it for reading and writing with an exclusive lock. The folder is $TMPDIR, else /tmp.
    void OpenTemporary(const Chaine& prefix);
    /// The folder of temporary files: $TMPDIR when set and not empty, else "/tmp".
    static Chaine TemporaryFolder();

    /// Reads at most `count` bytes; 0 at the end of the file. Retries interrupted calls.
    unsigned int Read(void* buffer, unsigned int count);
    /// Reads until `count` bytes have arrived or the file ends; the number read.
    unsigned int ReadFull(void* buffer, unsigned int count);
    /// Reads up to `count` bytes from `offset`, short only at the end of the file, without
    /// moving the file position (several readers may share the file).
    unsigned int ReadAt(void* buffer, unsigned int count, std::uint64_t offset) const;
    /// A second CFile on the same open file, as dup(2) gives: the position and the share lock
    /// are shared, the lock staying while either is open.
    std::unique_ptr<CFile> Duplicate() const;
    /// Writes all `count` bytes (short writes are continued); throws on failure (diskFull...).
    void Write(const void* data, unsigned int count);
    /// Moves the file position; `from` is SEEK_SET, SEEK_CUR or SEEK_END. Returns the position.
    std::uint64_t Seek(std::int64_t offset, int from);
    /// The file's length in bytes.
    std::uint64_t GetLength() const;
    /// Cuts or extends the file to `length` bytes (extended with zeros).
    void SetLength(std::uint64_t length);
    /// What the open file is; missing when closed.
    FileType Type() const noexcept;
    /// What `path` names (links followed); missing when it cannot be examined.
    static FileType TypeOf(const Chaine& path) noexcept;
    /// Flushes the file's data to the disk.
    void Flush();
    /// Closes the file; throws when the system reports an error (the file is closed anyway).
    /// Closing a closed file does nothing.
    void Close();
    /// Closes the file, ignoring errors.
    void Abort() noexcept;
    /// Takes over the open descriptor `fd` of the file `path` (closing first when open); the
    /// file then owns it.
    void Attach(int fd, const Chaine& path) noexcept;

    bool IsOpen() const noexcept { return m_fd >= 0; }
    /// The descriptor, -1 when closed.
    int Handle() const noexcept { return m_fd; }
    /// The full path of the file (made absolute when it was opened).
    const Chaine& GetFilePath() const noexcept { return m_path; }

    /// Copies up to `count` bytes of this file from `offset` (its own position unchanged) to
    /// the open descriptor `to`, at that descriptor's position, inside the kernel
    /// (copy_file_range, else sendfile), or from a mapping of this file into a regular file
    /// whose position does not meet `offset` page for page (faster there). Returns how many were
    /// copied: fewer when this file ends first, when the kernel cannot copy between the two or when
    /// writing fails; the caller writes the rest itself, and meets any error there. Never throws.
    std::uint64_t CopyTo(int to, std::uint64_t offset, std::uint64_t count) const noexcept;

    /// Removes a file from the disk; throws CFileException on failure.
    static void Remove(const Chaine& path);

private:
    [[noreturn]] void Throw(int err) const;

    int m_fd = -1;
    Chaine m_path;
};

}  // namespace norvik::platform
