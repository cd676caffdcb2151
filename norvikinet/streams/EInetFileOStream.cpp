// Writing a file through the stream framework.
#include <norvikinet/streams/EInetFileOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/detail/EInetOwnedFile.h>

namespace norvik {

// Sends the output stream's bytes to a file, either from memory through Write or straight from
// another file through WriteFromFile. The constructors differ in where the file comes from, but
// all leave m_file as the pointer the other methods use, with m_owned holding a file the stream
// opened itself.
EInetFileOStream::EInetFileOStream(const Chaine& path, bool deleteWhenDone,
                                   EInetEncodedBuffer::eType encoding)
    : EInetOStream(encoding), m_owned(OpenOwnedFile(path, kOpenFlags, deleteWhenDone))
{
    // Set in the body because m_file is declared before m_owned, so an initializer would run
    // before m_owned exists.
    m_file = m_owned->File();
    m_path = m_file->GetFilePath();
}

EInetFileOStream::EInetFileOStream(bool deleteWhenDone, EInetEncodedBuffer::eType encoding)
    : EInetOStream(encoding), m_owned(OpenOwnedTemporaryFile(deleteWhenDone))
{
    m_file = m_owned->File();
    m_path = m_file->GetFilePath();
}

EInetFileOStream::EInetFileOStream(platform::CFile* file, EInetEncodedBuffer::eType encoding)
    : EInetOStream(encoding), m_file(file)
{
    if (m_file) m_path = m_file->GetFilePath();
}

EInetFileOStream::EInetFileOStream(const EInetFileOStream&) = default;
EInetFileOStream& EInetFileOStream::operator=(const EInetFileOStream&) = default;
EInetFileOStream::~EInetFileOStream() = default;

bool EInetFileOStream::Write(const unsigned char* data, unsigned int size)
{
    if (m_file == nullptr) return false;
    try {
        m_file->Write(data, size);
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
    return true;
}

// Returns the number of bytes copied, which may be less than `size`; 0 without an open file leaves
// everything to Write.
std::uint64_t EInetFileOStream::WriteFromFile(const platform::CFile& file, std::uint64_t offset,
                                              unsigned int size)
{
    if (m_file == nullptr || !m_file->IsOpen()) return 0;
    return file.CopyTo(m_file->Handle(), offset, size);
}

void EInetFileOStream::Close()
{
    // The IsOpen test makes a second Close harmless, also when a copy sharing the file has closed
    // it already.
    if (m_file == nullptr || !m_file->IsOpen()) return;
    try {
        m_file->Close();
    } catch (const platform::CFileException& e) {
        throw EInetFileStreamException(e);
    }
}

}  // namespace norvik
