// EInetFileIStream: reads a file, opened by path (and then owned) or given open by the caller
// (never closed on destruction, never deleted). Copies share the file: an owned file is closed,
// and removed from the disk when asked, once the last copy is gone. File failures throw
// EInetFileStreamException; a failure while closing in the destructor goes to the debug sink.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetIStream.h>

#include <cstdint>
#include <memory>

namespace norvik {

class EInetOwnedFile;

class NORVIKINET_API EInetFileIStream : public EInetIStream {
public:
    /// The size of each read from the file.
    static constexpr unsigned int kBufferSize = 4096;
    /// How a file is opened by path: read, deny writers (a shared lock), not inherited.
    static constexpr unsigned int kOpenFlags = platform::CFile::modeRead |
                                               platform::CFile::shareDenyWrite |
                                               platform::CFile::modeNoInherit;

    /// Opens `path` for reading; with `deleteWhenDone` the file is removed from the disk when
    /// the stream is destroyed. Throws EInetFileStreamException when it cannot be opened.
    explicit EInetFileIStream(const Chaine& path, bool deleteWhenDone = false);
    explicit EInetFileIStream(const char* path, bool deleteWhenDone = false)
        : EInetFileIStream(Chaine(path), deleteWhenDone)
    {
    }
    /// Reads the caller's open file from its current position; the caller keeps it.
    explicit EInetFileIStream(platform::CFile* file);
    EInetFileIStream(const EInetFileIStream&);
    EInetFileIStream& operator=(const EInetFileIStream&);
    ~EInetFileIStream() override;

    /// Closes the file (the caller's too); throws EInetFileStreamException on failure.
    virtual void Close() const;
    /// Calls Close().
    void End() const { Close(); }

    /// The file's length when the stream was opened.
    std::uint64_t SizeTotal() const noexcept { return m_total; }
    /// The bytes read so far.
    std::uint64_t SizeRead() const noexcept { return m_read; }
    /// The file's full path.
    Chaine Path() const;
    platform::CFile* File() const noexcept { return m_file; }
    /// True when the stream opened the file itself (and closes it).
    bool OwnsFile() const noexcept { return m_owned != nullptr; }

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    platform::CFile* m_file = nullptr;
    std::uint64_t m_total = 0;
    std::uint64_t m_read = 0;
    std::shared_ptr<EInetOwnedFile> m_owned;  // set when the file is ours
};

}  // namespace norvik
