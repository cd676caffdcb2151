// Reading a file through the stream framework.
#include <norvikinet/streams/EInetFileIStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/detail/EInetOwnedFile.h>

namespace norvik {

// Feeds file contents to the input stream framework through Read and turns platform file errors
// into EInetFileStreamException. Both constructors end with a raw m_file pointer that the other
// methods use; m_owned is set only for a file opened by path and keeps it alive.
EInetFileIStream::EInetFileIStream(const Chaine& path, bool deleteWhenDone)
{
    m_owned = OpenOwnedFile(path, kOpenFlags, deleteWhenDone);
    m_file = m_owned->File();
    try {
        m_total = m_file->GetLength();
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
}

// A null file is accepted: the total stays 0, Read returns 0 and Close does nothing. The total is
// the whole length, even if reading starts further on.
EInetFileIStream::EInetFileIStream(platform::CFile* file) : m_file(file)
{
    if (m_file == nullptr) return;
    try {
        m_total = m_file->GetLength();
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
}

EInetFileIStream::EInetFileIStream(const EInetFileIStream&) = default;
EInetFileIStream& EInetFileIStream::operator=(const EInetFileIStream&) = default;
EInetFileIStream::~EInetFileIStream() = default;

void EInetFileIStream::Close() const
{
    if (m_file == nullptr) return;
    try {
        m_file->Close();
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
}

Chaine EInetFileIStream::Path() const
{
    return m_file ? m_file->GetFilePath() : Chaine();
}

unsigned int EInetFileIStream::GetBufferSize()
{
    return kBufferSize;
}

unsigned int EInetFileIStream::Read(unsigned char* buffer, unsigned int size)
{
    if (m_file == nullptr || size == 0) return 0;
    unsigned int got = 0;
    try {
        got = m_file->Read(buffer, size);
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
    // Counts the bytes really delivered, which may be fewer than `size`. Each copy of the stream
    // has its own count, although the file is shared.
    m_read += got;
    return got;
}

}  // namespace norvik
