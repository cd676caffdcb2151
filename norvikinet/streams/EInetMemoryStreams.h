// Memory-backed streams: input from a string, a blob or a whole file read at once; output to
// a caller's string, a blob, a file written when the stream is destroyed, or nowhere while
// counting the bytes. They never fail and throw nothing of their own. Targets and sources
// given by pointer are the caller's and must outlive the stream.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/sBlob.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>

namespace norvik {

/// Reads a copy of a text.
class NORVIKINET_API EInetChaineIStream : public EInetIStream {
public:
    explicit EInetChaineIStream(const Chaine& text) : m_text(text) {}
    explicit EInetChaineIStream(const Chaine* text) : m_text(text ? *text : Chaine()) {}

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    Chaine m_text;
    std::uint32_t m_read = 0;
};

/// Appends every byte written to the caller's string.
class NORVIKINET_API EInetChaineOStream : public EInetOStream {
public:
    explicit EInetChaineOStream(Chaine& target,
                                EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetOStream(encoding), m_target(&target)
    {
    }
    explicit EInetChaineOStream(Chaine* target,
                                EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetOStream(encoding), m_target(target)
    {
    }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    void Retarget(Chaine* target) noexcept { m_target = target; }

private:
    Chaine* m_target;
};

/// Reads the bytes of a blob (not copied: the blob must not change while it is read).
class NORVIKINET_API EInetBlobIStream : public EInetIStream {
public:
    explicit EInetBlobIStream(const sBlob* source) : m_source(source) {}

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    const sBlob* m_source;
    std::uint32_t m_read = 0;
};

/// Appends every byte written to a blob, which grows (and is marked modified). A write that
/// would take the blob beyond sBlob::kMaxSize is refused (Send then throws msg::kWriteFailed).
class NORVIKINET_API EInetBlobOStream : public EInetOStream {
public:
    explicit EInetBlobOStream(sBlob* target,
                              EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetOStream(encoding), m_target(target)
    {
    }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    sBlob* m_target;
};

/// Reads the whole content of a file, loaded at construction. A missing, empty or unreadable
/// file, or a short read, gives an empty stream; nothing is thrown.
class NORVIKINET_API EInetMemDumpIStream : public EInetChaineIStream {
public:
    explicit EInetMemDumpIStream(const Chaine& path);
};

/// Collects the output in memory and stores it in a file when destroyed: the file is created
/// or replaced in place (written from its start and cut at the end). Nothing is written when
/// the path is empty or its folder does not exist; failures are silent.
/// The folder is the text before the last '/' (a '\\' or ':' is an ordinary file-name
/// character on Linux).
class NORVIKINET_API EInetMemDumpOStream : public EInetChaineOStream {
public:
    explicit EInetMemDumpOStream(
        const Chaine& path, EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    /// The copy collects into its own text (a copy of the original's so far).
    EInetMemDumpOStream(const EInetMemDumpOStream& other);
    EInetMemDumpOStream& operator=(const EInetMemDumpOStream& other);
    ~EInetMemDumpOStream() override;

    const Chaine& Collected() const noexcept { return m_collected; }
    const Chaine& Path() const noexcept { return m_path; }

private:
    Chaine m_collected;
    Chaine m_path;
};

/// Counts the bytes written (64-bit, no wrapping) and stores none.
class NORVIKINET_API EInetComputeSizeOStream : public EInetOStream {
public:
    explicit EInetComputeSizeOStream(
        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1, bool flag = false)
        : EInetOStream(encoding), m_flag(flag)
    {
    }

    std::uint64_t Size() const noexcept { return m_count; }
    /// With `end`, first closes the stream as End() does (when not closed yet).
    std::uint64_t Size(bool end);
    void Reset() noexcept { m_count = 0; }
    /// The flag given at construction; counting does not depend on it.
    bool Flag() const noexcept { return m_flag; }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    std::uint64_t m_count = 0;
    bool m_flag;
};

}  // namespace norvik
