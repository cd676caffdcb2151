// The memory-backed streams.
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik {

unsigned int EInetChaineIStream::GetBufferSize()
{
    return static_cast<unsigned int>(m_text.GetLength()) - m_read;
}

unsigned int EInetChaineIStream::Read(unsigned char* buffer, unsigned int size)
{
    // Not GetBufferSize(): a subclass may override it, and the copy must stay in the text.
    const unsigned int left = static_cast<unsigned int>(m_text.GetLength()) - m_read;
    const unsigned int k = std::min(size, left);
    if (k > 0) {
        std::memcpy(buffer, m_text.c_str() + m_read, k);
        m_read += k;
    }
    return k;
}

bool EInetChaineOStream::Write(const unsigned char* data, unsigned int size)
{
    if (m_target != nullptr && size > 0) {
        m_target->Append(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    return true;
}

unsigned int EInetBlobIStream::GetBufferSize()
{
    return m_source ? m_source->Size() - std::min(m_read, m_source->Size()) : 0;
}

unsigned int EInetBlobIStream::Read(unsigned char* buffer, unsigned int size)
{
    // Our own count, not a subclass's override: the copy must stay in the blob.
    const unsigned int k = std::min(size, EInetBlobIStream::GetBufferSize());
    if (k > 0) {
        std::memcpy(buffer, m_source->Data() + m_read, k);
        m_read += k;
    }
    return k;
}

bool EInetBlobOStream::Write(const unsigned char* data, unsigned int size)
{
    if (size == 0) {
        return true;
    }
    if (m_target == nullptr || size > sBlob::kMaxSize - m_target->Size()) {
        return false;
    }
    m_target->Append(data, size);
    return true;
}

namespace {

// Reads a whole regular file; empty on any failure or short read.
Chaine ReadWholeFile(const Chaine& path)
{
    if (path.IsEmpty()) return Chaine();
    // Non-blocking: opening a FIFO must not wait for a writer (only regular files are read).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Chaine();
    Chaine text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < 0x7FFFFFFF) {
        const int size = static_cast<int>(st.st_size);
        char* p = text.GetBuffer(size);
        int got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, p + got, static_cast<size_t>(size - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<int>(n);
        }
        text.ReleaseBuffer(got == size ? size : 0);
    }
    ::close(fd);
    return text;
}

}  // namespace

EInetMemDumpIStream::EInetMemDumpIStream(const Chaine& path)
    : EInetChaineIStream(ReadWholeFile(path))
{
}

EInetMemDumpOStream::EInetMemDumpOStream(const Chaine& path, EInetEncodedBuffer::eType encoding)
    : EInetChaineOStream(static_cast<Chaine*>(nullptr), encoding), m_path(path)
{
    Retarget(&m_collected);
}

EInetMemDumpOStream::EInetMemDumpOStream(const EInetMemDumpOStream& other)
    : EInetChaineOStream(other), m_collected(other.m_collected), m_path(other.m_path)
{
    Retarget(&m_collected);
}

EInetMemDumpOStream& EInetMemDumpOStream::operator=(const EInetMemDumpOStream& other)
{
    if (this != &other) {
        EInetChaineOStream::operator=(other);
        m_collected = other.m_collected;
        m_path = other.m_path;
        Retarget(&m_collected);
    }
    return *this;
}

EInetMemDumpOStream::~EInetMemDumpOStream()
{
    if (m_path.IsEmpty()) return;
    const int slash = m_path.ReverseFind('/');
    if (slash > 0) {
        struct stat st {};
        const Chaine folder = m_path.Left(slash);
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    }
    // Non-blocking: a FIFO without a reader fails at once instead of hanging the destructor.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return;
    const char* p = m_collected.c_str();
    size_t left = static_cast<size_t>(m_collected.GetLength());
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok) {
        [[maybe_unused]] const int r = ::ftruncate(fd, m_collected.GetLength());
    }
    ::close(fd);
}

std::uint64_t EInetComputeSizeOStream::Size(bool end)
{
    if (end) End();
    return m_count;
}

bool EInetComputeSizeOStream::Write(const unsigned char*, unsigned int size)
{
    m_count += size;
    return true;
}

}  // namespace norvik
