// EInetFileOStream: writes a file, created by path or as a temporary file (then owned), or
// given open by the caller (never closed on destruction). Copies share the file: an owned
// file is closed, and removed from the disk when asked, once the last copy is gone. File
// failures throw EInetFileStreamException; a failure while closing in the destructor goes to
// the debug sink (call End() to see it as an exception).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetOStream.h>

#include <memory>

namespace norvik {

class EInetOwnedFile;

class NORVIKINET_API EInetFileOStream : public EInetOStream {
public:
    /// How a file is opened: created or truncated, write, deny other writers, not inherited.
    static constexpr unsigned int kOpenFlags =
        platform::CFile::modeCreate | platform::CFile::modeWrite | platform::CFile::shareDenyWrite |
        platform::CFile::modeNoInherit;
    /// The name prefix of temporary files.
    static constexpr const char* kTempPrefix = "TMP";

    /// Creates or truncates `path`; with `deleteWhenDone` the file is removed from the disk
    /// when the stream is destroyed. Throws EInetFileStreamException when it cannot be opened.
    /// (A C string is a path, never the flag of the temporary-file constructor.)
    explicit EInetFileOStream(const Chaine& path, bool deleteWhenDone = false,
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    explicit EInetFileOStream(const char* path, bool deleteWhenDone = false,
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetFileOStream(Chaine(path), deleteWhenDone, encoding)
    {
    }
    /// Creates a new temporary file "TMPxxxxxx" (mode 0600) in $TMPDIR, else /tmp.
    explicit EInetFileOStream(bool deleteWhenDone = true,
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    /// Writes the caller's open file at its current position; the caller keeps it.
    explicit EInetFileOStream(platform::CFile* file,
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetFileOStream(const EInetFileOStream&);
    EInetFileOStream& operator=(const EInetFileOStream&);
    ~EInetFileOStream() override;

    /// The file's full path.
    const Chaine& Path() const noexcept { return m_path; }
    platform::CFile* File() const noexcept { return m_file; }
    /// True when the stream opened the file itself (and closes it).
    bool OwnsFile() const noexcept { return m_owned != nullptr; }

protected:
    /// Writes every byte or throws EInetFileStreamException (disk full...).
    bool Write(const unsigned char* data, unsigned int size) override;
    /// Lets the kernel copy the bytes into the file (the rest, if any, goes through Write).
    std::uint64_t WriteFromFile(const platform::CFile& file, std::uint64_t offset,
                                unsigned int size) override;
    /// Closes the file when it is open; throws EInetFileStreamException on failure.
    void Close() override;

private:
    platform::CFile* m_file = nullptr;
    Chaine m_path;
    std::shared_ptr<EInetOwnedFile> m_owned;  // set when the file is ours
};

}  // namespace norvik
