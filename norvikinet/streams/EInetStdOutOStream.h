// EInetStdOutOStream: writes to a C stdio file (the standard output by default), not owned,
// with LF line ends. Its encoding says what the terminal reads: UTF-8 by default, the
// encoding of Linux consoles (stack an EInetEncodeFOStream to convert native text). Never
// fails: fwrite errors are ignored. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdio>

namespace norvik {

class NORVIKINET_API EInetStdOutOStream : public EInetOStream {
public:
    explicit EInetStdOutOStream(std::FILE* file = stdout,
                                EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eUTF8)
        : EInetOStream(encoding), m_file(file)
    {
    }

    std::FILE* File() const noexcept { return m_file; }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    /// Flushes the stdio file and lets the kernel copy the bytes into its descriptor (the
    /// rest, if any, goes through Write, which leaves an error on the stdio file).
    std::uint64_t WriteFromFile(const platform::CFile& file, std::uint64_t offset,
                                unsigned int size) override;
    /// "\n" alone.
    Chaine GetEOLData() const override;

private:
    std::FILE* m_file;
};

}  // namespace norvik
