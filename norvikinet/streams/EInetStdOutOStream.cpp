// Writing to a stdio file.
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/FileCopy.h>

namespace norvik {

bool EInetStdOutOStream::Write(const unsigned char* data, unsigned int size)
{
    // With a null file the bytes are dropped, and the write still counts as done.
    if (m_file != nullptr && size > 0) std::fwrite(data, size, 1, m_file);
    return true;
}

std::uint64_t EInetStdOutOStream::WriteFromFile(const platform::CFile& file, std::uint64_t offset,
                                                unsigned int size)
{
    // A negative descriptor means there is no kernel copy: 0 is returned, which leaves the whole
    // range to Write.
    const int fd = platform::StdioDescriptor(m_file);
    return fd < 0 ? 0 : file.CopyTo(fd, offset, size);
}

Chaine EInetStdOutOStream::GetEOLData() const
{
    return "\n";
}

}  // namespace norvik
