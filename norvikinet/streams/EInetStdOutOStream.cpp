// Writing to a stdio file.
#include <norvikinet/streams/EInetStdOutOStream.h>

namespace norvik {

bool EInetStdOutOStream::Write(const unsigned char* data, unsigned int size)
{
    if (m_file != nullptr && size > 0) std::fwrite(data, size, 1, m_file);
    return true;
}

Chaine EInetStdOutOStream::GetEOLData() const
{
    return "\n";
}

}  // namespace norvik
