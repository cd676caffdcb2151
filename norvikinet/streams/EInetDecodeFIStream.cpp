// Decoding a source into native text, finding its encoding on the way when needed.
#include <norvikinet/streams/EInetDecodeFIStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <algorithm>
#include <cstring>

namespace norvik {
namespace {

// The mark of a document shorter than the four bytes DetectEncoding needs; removes it.
EInetEncodedBuffer::eType ShortMark(EInetEncodedBuffer& buffer)
{
    // Read gets here only once the source has ended, when waiting for a fourth byte is pointless.
    // A document of just FF FE gives eUTF16LE and leaves the buffer empty, so it reads as an empty
    // text rather than an undetermined one.
    const unsigned int n = static_cast<unsigned int>(buffer.GetEncodedBufferLength());
    const unsigned char* p = buffer.EncodedBytes();
    if (n >= 4) return EInetEncodedBuffer::eUndefined;  // DetectEncoding has looked already
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        buffer.DeleteEncodedBuffer(3);
        return EInetEncodedBuffer::eUTF8;
    }
    if (n >= 2 && std::memcmp(p, "\xFE\xFF", 2) == 0) {
        buffer.DeleteEncodedBuffer(2);
        return EInetEncodedBuffer::eUTF16BE;
    }
    if (n >= 2 && std::memcmp(p, "\xFF\xFE", 2) == 0) {
        buffer.DeleteEncodedBuffer(2);
        return EInetEncodedBuffer::eUTF16LE;
    }
    return EInetEncodedBuffer::eUndefined;
}

}  // namespace

EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer& buffer)
    : EInetFilterIStream(source), m_buffer(&buffer), m_ownsBuffer(false)
{
}

// A null buffer makes the stream create one and own it; a given one stays the caller's to release.
EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer* buffer)
    : EInetFilterIStream(source),
      m_buffer(buffer ? buffer : new EInetEncodedBuffer()),
      m_ownsBuffer(buffer == nullptr)
{
}

EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer::eType encoding)
    : EInetFilterIStream(source), m_buffer(new EInetEncodedBuffer(encoding)), m_ownsBuffer(true)
{
}

EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer::eType encoding)
    : EInetFilterIStream(source), m_buffer(new EInetEncodedBuffer(encoding)), m_ownsBuffer(true)
{
}

// The destructor deletes an owned buffer, so two streams must not hold the same one: the copy gets
// a duplicate. A caller's buffer is shared, and bytes taken by one stream are then gone for the
// other.
EInetDecodeFIStream::EInetDecodeFIStream(const EInetDecodeFIStream& other)
    : EInetFilterIStream(other),
      m_buffer(other.m_ownsBuffer ? new EInetEncodedBuffer(*other.m_buffer) : other.m_buffer),
      m_ownsBuffer(other.m_ownsBuffer)
{
}

EInetDecodeFIStream& EInetDecodeFIStream::operator=(const EInetDecodeFIStream& other)
{
    if (this == &other) return *this;
    // The new buffer is made before anything is changed, so a failed allocation leaves this stream
    // as it was.
    EInetEncodedBuffer* buffer =
        other.m_ownsBuffer ? new EInetEncodedBuffer(*other.m_buffer) : other.m_buffer;
    EInetFilterIStream::operator=(other);
    if (m_ownsBuffer) delete m_buffer;
    m_buffer = buffer;
    m_ownsBuffer = other.m_ownsBuffer;
    return *this;
}

EInetDecodeFIStream::~EInetDecodeFIStream()
{
    if (m_ownsBuffer) delete m_buffer;
}

EInetEncodedBuffer::eType EInetDecodeFIStream::GetEncoding()
{
    return EInetEncodedBuffer::eWindows1252;
}

// Native text collected while the encoding was being found goes out unchanged.
unsigned int EInetDecodeFIStream::HandOver(unsigned char* out, unsigned int size)
{
    // Bytes beyond size stay in the buffer, and Read empties it before turning to the source
    // again. With 10 bytes collected and a size of 4, three calls give 4, 4 and 2.
    const unsigned int k =
        std::min(size, static_cast<unsigned int>(m_buffer->GetEncodedBufferLength()));
    std::memcpy(out, m_buffer->EncodedBytes(), k);
    m_buffer->DeleteEncodedBuffer(k);
    return k;
}

unsigned int EInetDecodeFIStream::Read(unsigned char* out, unsigned int size)
{
    // A source asked for 0 bytes would have nothing to give, and a count of 0 is taken below as
    // its end.
    if (size == 0) return 0;
    EInetEncodedBuffer& buffer = *m_buffer;
    EInetIStream* source = SourceStream();
    if (buffer.Type() == EInetEncodedBuffer::eUndefined && source)
        buffer.SetType(EncodingOf(*source));
    for (;;) {
        // Native input needs no conversion. What was collected goes out first to keep the order;
        // after that the source writes straight into the caller's buffer.
        if (buffer.IsNativeInputType()) {
            if (buffer.GetEncodedBufferLength() > 0) return HandOver(out, size);
            return EInetFilterIStream::Read(out, size);
        }
        const unsigned int length = static_cast<unsigned int>(buffer.GetEncodedBufferLength());
        // GetEncodedBuffer moves the unread bytes to the front, so they fill the first length
        // places and the new bytes land right behind them.
        unsigned char* p = buffer.GetEncodedBuffer(length + size);
        unsigned int got = 0;
        try {
            got = EInetFilterIStream::Read(p + length, size);
        } catch (...) {
            // The buffer has to be released on this path too; cutting it back to length keeps the
            // bytes that had arrived before the failed read.
            buffer.ReleaseEncodedBuffer(static_cast<int>(length));
            throw;
        }
        buffer.ReleaseEncodedBuffer(static_cast<int>(length + std::min(got, size)));

        while (buffer.Type() == EInetEncodedBuffer::eUndefined) {
            EInetEncodedBuffer::eType found =
                source ? EncodingOf(*source) : EInetEncodedBuffer::eUndefined;
            // The source's own answer comes first; a mark is looked for, and removed, only when it
            // has none.
            if (found == EInetEncodedBuffer::eUndefined) found = buffer.DetectEncoding();
            if (found == EInetEncodedBuffer::eUndefined && got == 0) {
                // The source ended: a document shorter than four bytes may still be marked.
                found = ShortMark(buffer);
                if (found == EInetEncodedBuffer::eUndefined) {
                    // A source that ended without giving a byte is an empty text, not an error.
                    if (buffer.GetEncodedBufferLength() == 0) return 0;
                    throw EInetStreamException(msg::kEncodingUndetermined, LibraryModule());
                }
            }
            if (found == EInetEncodedBuffer::eUndefined) {
                if (static_cast<unsigned int>(buffer.GetEncodedBufferLength()) >= kDetectLimit)
                    throw EInetStreamException(msg::kEncodingUndetermined, LibraryModule());
                // The type stays undefined, so the extraction below is passed over and the outer
                // loop reads more bytes behind these.
                break;
            }
            buffer.SetType(found);
            if (buffer.IsNativeInputType()) return HandOver(out, size);
        }

        unsigned int produced = 0;
        if (buffer.Type() != EInetEncodedBuffer::eUndefined && buffer.GetEncodedBufferLength() > 0)
            produced = buffer.ExtractTo(reinterpret_cast<char*>(out), size);
        // Nothing produced while got is above 0 means that only part of a character is there, so
        // the loop reads on. In UTF-8, E2 82 gives nothing yet, and AC from the next read
        // completes it to one native byte.
        if (produced > 0) return produced;
        if (got == 0) {
            // End of the source with an incomplete character left: one default character
            // says so rather than losing it.
            if (buffer.GetEncodedBufferLength() > 0) {
                // The leftover is removed before the default character goes out, so the next call
                // finds an empty buffer and reports the end instead of repeating it. The size is
                // at least 1 here, so out[0] exists.
                buffer.DeleteEncodedBuffer(
                    static_cast<unsigned int>(buffer.GetEncodedBufferLength()));
                out[0] = static_cast<unsigned char>(platform::kDefaultChar);
                return 1;
            }
            return 0;
        }
    }
}

}  // namespace norvik
