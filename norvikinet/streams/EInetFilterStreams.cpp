// The filter bases: reading through a source, writing through a destination.
#include <norvikinet/streams/EInetFilterStreams.h>

#include <algorithm>
#include <cstring>

namespace norvik {

EInetFilterIStream::~EInetFilterIStream()
{
    // With nothing unread the source is left exactly as it is, so its buffer is not rebuilt for a
    // filter that was drained.
    if (m_source == nullptr || IsEmpty()) {
        return;
    }
    // Give back what was read ahead: our unread bytes, then the source's unread bytes.
    Chaine rest(Content(), static_cast<int>(ContentLength()));
    // The filter's bytes come first because they were read earlier: with "AB" unread here and "CD"
    // unread in the source, the source ends up holding "ABCD".
    rest.Append(m_source->Content(), static_cast<int>(m_source->ContentLength()));
    m_source->ReplaceContent(rest);
}

bool EInetFilterIStream::WaitForData(unsigned int timeout)
{
    return m_source ? m_source->WaitForData(timeout) : false;
}

unsigned int EInetFilterIStream::GetBufferSize()
{
    // Receive takes 0 as no preference and asks for kMaxReadSize; without a source, Read then
    // returns 0 and Receive reports false.
    return m_source ? m_source->GetBufferSize() : 0;
}

unsigned int EInetFilterIStream::Read(unsigned char* buffer, unsigned int size)
{
    if (m_source == nullptr || size == 0) {
        return 0;
    }
    // Buffered bytes are handed out alone, even when fewer than asked: with size 4096 and 10
    // buffered, this call returns 10 and the next one goes to the device. The copy precedes
    // Consume, which moves Content() past those bytes.
    const unsigned int available = m_source->ContentLength();
    if (available > 0) {
        const unsigned int k = std::min(size, available);
        std::memcpy(buffer, m_source->Content(), k);
        m_source->Consume(k);
        return k;
    }
    // Reached only once the source's buffer is empty; going to its device sooner would deliver
    // bytes out of order.
    return m_source->Read(buffer, size);
}

EInetEncodedBuffer::eType EInetFilterIStream::GetEncoding()
{
    return m_source ? m_source->GetEncoding() : EInetEncodedBuffer::eUndefined;
}

EInetFilterOStream::EInetFilterOStream(EInetOStream* destination) noexcept
    : EInetOStream(destination ? destination->m_encoding : EInetEncodedBuffer::eISO8859_1),
      m_destination(destination)
{
}

EInetFilterOStream::~EInetFilterOStream() = default;

EInetEncodedBuffer::eType EInetFilterOStream::GetEncoding()
{
    return m_destination ? m_destination->GetEncoding() : EncodingField();
}

bool EInetFilterOStream::Write(const unsigned char* data, unsigned int size)
{
    return m_destination ? m_destination->Write(data, size) : false;
}

void EInetFilterOStream::Close()
{
    if (m_destination) {
        m_destination->Close();
    }
}

Chaine EInetFilterOStream::GetEOLData() const
{
    return m_destination ? m_destination->GetEOLData() : EInetOStream::GetEOLData();
}

Chaine EInetFilterOStream::GetTabData(unsigned int count) const
{
    return m_destination ? m_destination->GetTabData(count) : EInetOStream::GetTabData(count);
}

}  // namespace norvik
