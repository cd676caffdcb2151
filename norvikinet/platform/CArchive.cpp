// The line-oriented archive over a file or another byte device.
#include <norvikinet/platform/CArchive.h>

#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/CFileException.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace norvik::platform {

namespace {

// Buffers bytes between a caller and a Device, in the one direction chosen at construction. When
// storing, Write gathers bytes in m_buffer and Flush hands them on; when loading, Fill refills
// m_buffer and Read and ReadString consume it from m_begin up to m_end. A CFile is reached through
// the FileDevice adapter, so the other methods deal only with m_device. Close and Abort clear that
// pointer, after which Require refuses further loads and stores.
CFileException TooLong()
{
    return CFileException::FromErrno(EMSGSIZE, CString());
}

class FileDevice final : public CArchive::Device {
public:
    explicit FileDevice(CFile& file) : m_file(file) {}
    unsigned int Read(void* buffer, unsigned int count) override
    {
        return m_file.Read(buffer, count);
    }
    void Write(const void* data, unsigned int count) override { m_file.Write(data, count); }

private:
    CFile& m_file;
};

}  // namespace

CArchive::Device::~Device() = default;

CArchive::CArchive(CFile* file, Mode mode) : m_file(file), m_mode(mode)
{
    if (file == nullptr) throw std::invalid_argument("CArchive: no file");
    m_fileDevice = std::make_unique<FileDevice>(*file);
    m_device = m_fileDevice.get();
    m_buffer.reserve(kBufferSize);
}

CArchive::CArchive(Device* device, Mode mode) : m_device(device), m_mode(mode)
{
    if (device == nullptr) throw std::invalid_argument("CArchive: no device");
    m_buffer.reserve(kBufferSize);
}

CArchive::~CArchive()
{
    try {
        Flush();
    } catch (...) {  // a destructor cannot report it; Close does
    }
}

void CArchive::Require(Mode mode) const
{
    if (m_device == nullptr) throw std::logic_error("CArchive: closed");
    if (m_mode != mode)
        throw std::logic_error(mode == load ? "CArchive: not loading" : "CArchive: not storing");
}

void CArchive::Write(const void* data, unsigned int count)
{
    Require(store);
    const char* p = static_cast<const char*>(data);
    // With 4000 bytes buffered, a write of 200 would pass 4096, so the 4000 are flushed and the
    // 200 buffered. A write of 5000 goes straight to the device, but still after the flush, which
    // keeps the bytes in order.
    if (m_buffer.size() + count > kBufferSize) {
        Flush();
        if (count >= kBufferSize) {
            m_device->Write(p, count);
            return;
        }
    }
    m_buffer.insert(m_buffer.end(), p, p + count);
}

void CArchive::WriteString(std::string_view text)
{
    Write(text.data(), static_cast<unsigned int>(text.size()));
}

void CArchive::Flush()
{
    // The null test also makes the destructor's flush do nothing after Close or Abort.
    if (m_device == nullptr || m_mode != store || m_buffer.empty()) return;
    // Emptied first: after a failing write the bytes are not sent a second time.
    std::vector<char> pending;
    pending.swap(m_buffer);
    m_buffer.reserve(kBufferSize);
    m_device->Write(pending.data(), static_cast<unsigned int>(pending.size()));
}

void CArchive::Abort() noexcept
{
    m_buffer.clear();
    m_begin = m_end = 0;
    m_device = nullptr;
    m_file = nullptr;
}

void CArchive::Close()
{
    Flush();
    m_device = nullptr;
    m_file = nullptr;
}

bool CArchive::Fill()
{
    if (m_ended) return false;
    // Read and ReadString call this only once everything is consumed, so the offsets restart at 0
    // and the buffer does not grow beyond kBufferSize.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        m_buffer.clear();
    }
    const std::size_t old = m_buffer.size();
    m_buffer.resize(old + kBufferSize);
    const unsigned int got = m_device->Read(m_buffer.data() + old, kBufferSize);
    m_buffer.resize(old + got);
    m_end = m_buffer.size();
    // The end is remembered, so the device is not read again after it has once returned 0.
    if (got == 0) m_ended = true;
    return got != 0;
}

unsigned int CArchive::Read(void* buffer, unsigned int count)
{
    Require(load);
    char* out = static_cast<char*>(buffer);
    unsigned int done = 0;
    while (done < count) {
        if (m_begin == m_end && !Fill()) break;
        const std::size_t n = std::min<std::size_t>(count - done, m_end - m_begin);
        std::memcpy(out + done, m_buffer.data() + m_begin, n);
        m_begin += n;
        done += static_cast<unsigned int>(n);
    }
    return done;
}

bool CArchive::ReadString(CString& line)
{
    return ReadString(line, static_cast<std::size_t>(-1));
}

bool CArchive::ReadString(CString& line, std::size_t maxLength)
{
    Require(load);
    line.Empty();
    bool any = false;
    for (;;) {
        if (m_begin == m_end && !Fill()) return any;
        const char* start = m_buffer.data() + m_begin;
        const std::size_t avail = m_end - m_begin;
        const void* nl = std::memchr(start, '\n', avail);
        const std::size_t taken = static_cast<std::size_t>(line.GetLength());
        // One byte more than the limit may be a carriage return before the line feed.
        const std::size_t room =
            maxLength == static_cast<std::size_t>(-1) ? maxLength : maxLength + 1;
        if (nl == nullptr) {
            // The subtraction cannot wrap: each earlier piece passed this same test, so taken is
            // at most room.
            if (avail > room - taken) throw TooLong();
            line.Append(start, static_cast<int>(avail));
            m_begin = m_end;
            any = true;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
        if (n > room - taken) throw TooLong();
        line.Append(start, static_cast<int>(n));
        m_begin += n + 1;
        // The test is made on the assembled line, not on the buffer, so a carriage return that
        // ended one fill is removed even when its line feed opens the next.
        if (line.EndsWith("\r")) line.Truncate(line.GetLength() - 1);
        // With a limit of 5, "hello\r" and "hello!" both pass the looser test above with 6 bytes.
        // The first has shrunk to 5 by now and is accepted; the second is still 6 and throws.
        if (static_cast<std::size_t>(line.GetLength()) > maxLength) throw TooLong();
        return true;
    }
}

}  // namespace norvik::platform
