// EInetDecodeFIStream: reads an encoded source and delivers native text (Windows-1252). The
// encoding is the buffer's, else the source's, else found from a byte order mark within the
// first 1024 bytes. Throws EInetException msg::kUtf8EmptySequence to msg::kEncodingNotImplemented
// on malformed or unsupported input and EInetStreamException msg::kEncodingUndetermined when no
// encoding can be found. One thread at a time.
//
// Two choices for cases the format leaves open:
// - When the source ends before an encoding is found, a last look for a complete mark is
//   made (an empty UTF-16 document is only its two-byte mark); when there is still none,
//   collected bytes throw msg::kEncodingUndetermined as they would after 1024 bytes. Nothing is
//   dropped silently. Likewise an incomplete character left at the very end comes out as one "?".
// - A copy of a stream that owns its buffer gets its own copy of that buffer, so each stream
//   releases its own exactly once; a copy of a stream on a caller's buffer shares it.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetFilterStreams.h>

namespace norvik {

class NORVIKINET_API EInetDecodeFIStream : public EInetFilterIStream {
public:
    /// Bytes collected without finding an encoding before msg::kEncodingUndetermined is thrown.
    static constexpr unsigned int kDetectLimit = 1024;

    /// Decodes with the caller's buffer, whose encoding says how the source is encoded
    /// (eUndefined: the source's, else detected). The buffer must outlive the stream.
    EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer& buffer);
    EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer* buffer);
    /// Decodes with a buffer of its own in `encoding`.
    EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer::eType encoding);
    EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer::eType encoding);
    EInetDecodeFIStream(const EInetDecodeFIStream& other);
    EInetDecodeFIStream& operator=(const EInetDecodeFIStream& other);
    ~EInetDecodeFIStream() override;

    /// The buffer in use (its encoding is the one found so far).
    EInetEncodedBuffer& Buffer() const noexcept { return *m_buffer; }
    /// True when the stream created its buffer.
    bool OwnsBuffer() const noexcept { return m_ownsBuffer; }

protected:
    /// Always eWindows1252: the stream delivers native text.
    EInetEncodedBuffer::eType GetEncoding() override;
    unsigned int Read(unsigned char* out, unsigned int size) override;

private:
    unsigned int HandOver(unsigned char* out, unsigned int size);

    EInetEncodedBuffer* m_buffer;
    bool m_ownsBuffer;
};

}  // namespace norvik
