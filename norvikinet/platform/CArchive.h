// CArchive: a buffered, line-oriented archive that either loads from or stores to a byte
// device: a CFile, or any CArchive::Device (a socket file implements it). Does not own the
// file or device. Device failures propagate as the device's exceptions (CFileException for a
// CFile). One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CString.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace norvik::platform {

class CFile;

class NORVIKINET_API CArchive {
public:
    enum Mode { store = 0, load = 1 };

    /// A source or sink of bytes under an archive.
    class NORVIKINET_API Device {
    public:
        virtual ~Device();
        /// Reads at most `count` bytes; 0 at the end of the data.
        virtual unsigned int Read(void* buffer, unsigned int count) = 0;
        /// Writes all `count` bytes or throws.
        virtual void Write(const void* data, unsigned int count) = 0;
    };

    /// Bytes gathered before they go to the device, and read from it at once.
    static constexpr unsigned int kBufferSize = 4096;

    /// An archive over `file`, which must stay open while the archive is used.
    CArchive(CFile* file, Mode mode);
    /// An archive over `device`, which must outlive the archive.
    CArchive(Device* device, Mode mode);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    /// Writes what is still buffered when storing; a failure then is lost (call Close to see it).
    ~CArchive();

    bool IsLoading() const noexcept { return m_mode == load; }
    bool IsStoring() const noexcept { return m_mode == store; }
    /// The file under the archive, or null over another device.
    CFile* GetFile() const noexcept { return m_file; }

    /// Stores `count` bytes. Throws std::logic_error on a loading archive.
    void Write(const void* data, unsigned int count);
    /// Stores the bytes of `text` (no line end added).
    void WriteString(std::string_view text);
    /// Loads at most `count` bytes; fewer only at the end of the data.
    unsigned int Read(void* buffer, unsigned int count);
    /// Loads the next line into `line` without its line end (a line feed, and a carriage return
    /// before it); a carriage return elsewhere stays in the line. False, with an empty line,
    /// when the data has ended; a last line without a line end is still returned.
    bool ReadString(CString& line);
    /// The same for a line of at most `maxLength` bytes (its line end not counted): a longer
    /// line throws CFileException (EMSGSIZE), so that a peer cannot make it grow without end.
    bool ReadString(CString& line, std::size_t maxLength);
    /// True when no loaded byte waits unread in the buffer (always true when storing).
    bool IsBufferEmpty() const noexcept { return m_begin == m_end; }
    /// Sends the buffered bytes to the device (storing); nothing when loading.
    void Flush();
    /// Flushes, then detaches from the device; further use throws std::logic_error.
    void Close();
    /// Detaches from the device without writing what is buffered (the bytes are dropped).
    void Abort() noexcept;

private:
    bool Fill();
    void Require(Mode mode) const;

    std::unique_ptr<Device> m_fileDevice;  // the adapter over m_file
    Device* m_device = nullptr;
    CFile* m_file = nullptr;
    Mode m_mode;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;  // loading: the unread bytes are m_buffer[m_begin, m_end)
    std::size_t m_end = 0;
    bool m_ended = false;
};

}  // namespace norvik::platform
