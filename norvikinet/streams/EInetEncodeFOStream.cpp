// Encoding native text for the stream below.
#include <norvikinet/streams/EInetEncodeFOStream.h>

namespace norvik {

EInetEncodeFOStream::EInetEncodeFOStream(EInetOStream& destination)
    : EInetEncodeFOStream(&destination)
{
}

// Without a destination the buffer falls back to ISO-8859-1.
EInetEncodeFOStream::EInetEncodeFOStream(EInetOStream* destination)
    : EInetFilterOStream(destination),
      m_buffer(destination ? destination->GetEncoding() : EInetEncodedBuffer::eISO8859_1)
{
}

bool EInetEncodeFOStream::Write(const unsigned char* data, unsigned int size)
{
    if (!m_markWritten) {
        // The mark goes into the buffer ahead of the first text, so both leave in one write.
        m_buffer.AddEncodingMark();
        m_markWritten = true;
    }
    m_buffer.Add(reinterpret_cast<const char*>(data), size);
    const int length = m_buffer.GetEncodedBufferLength();
    if (length > 0 &&
        !EInetFilterOStream::Write(m_buffer.EncodedBytes(), static_cast<unsigned int>(length)))
        return false;
    // Reached only after the destination took everything. After a refusal the bytes stay, and the
    // next Write appends behind them and offers them all again in order.
    m_buffer.DeleteEncodedBuffer(static_cast<unsigned int>(length));
    return true;
}

}  // namespace norvik
