// The memory-backed streams.
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/WholeFile.h>

#include <algorithm>
#include <cstring>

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
        const char* from = m_text.c_str() + m_read;
        std::memcpy(buffer, from, k);
        m_read += k;
        // Reads go on in order: the block after the next one is asked for now, so that it
        // has come from memory when it is copied (a large text is not in the caches).
        const unsigned int ahead = std::min(left - k, 2 * kMaxReadSize);
        for (unsigned int i = kMaxReadSize; i < ahead; i += 64)
            __builtin_prefetch(from + k + i, 0, 2);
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

using platform::CFile;

namespace {

// A dump is one Chaine, whose length is an int.
constexpr std::uint64_t kMaxDumpLength = 0x7FFFFFFE;

}  // namespace

EInetMemDumpIStream::EInetMemDumpIStream(const Chaine& path)
    : EInetChaineIStream(platform::ReadWholeRegularFile(path, kMaxDumpLength))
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
    if (slash > 0 && CFile::TypeOf(m_path.Left(slash)) != CFile::FileType::directory) return;
    // Non-blocking: a FIFO without a reader fails at once instead of hanging the destructor.
    // The old content is cut only after the new one is written whole.
    CFile file;
    platform::CFileException error;
    if (!file.Open(
            m_path,
            CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::modeNonBlocking,
            &error))
        return;
    try {
        file.Write(m_collected.c_str(), static_cast<unsigned int>(m_collected.GetLength()));
    } catch (const platform::CFileException&) {
        return;
    }
    try {
        file.SetLength(static_cast<std::uint64_t>(m_collected.GetLength()));
    } catch (const platform::CFileException&) {
        // a FIFO or a device has no length to set
    }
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
