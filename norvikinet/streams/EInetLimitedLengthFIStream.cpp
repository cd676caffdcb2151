// Reading a source up to a given length.
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include <algorithm>

namespace norvik {

EInetLimitedLengthFIStream::EInetLimitedLengthFIStream(EInetIStream& source, std::uint64_t length)
    : EInetLimitedLengthFIStream(&source, length)
{
}

EInetLimitedLengthFIStream::EInetLimitedLengthFIStream(EInetIStream* source, std::uint64_t length)
    : EInetFilterIStream(source), m_limit(length), m_remaining(length)
{
    // Runs after both counters are set, because Receive calls this class's Read, which depends on
    // them. The check keeps construction from reading the device.
    if (source != nullptr && source->ContentLength() > 0) Receive();
}

unsigned int EInetLimitedLengthFIStream::GetBufferSize()
{
    const unsigned int own = EInetFilterIStream::GetBufferSize();
    if (m_limit == 0) return own;
    // At least 1, since Receive would take 0 as no preference.
    const std::uint64_t remaining = std::max<std::uint64_t>(m_remaining, 1);
    // The source's 0 means no preference: the remaining count decides then.
    const std::uint64_t size = own == 0 ? remaining : std::min<std::uint64_t>(own, remaining);
    return static_cast<unsigned int>(std::min<std::uint64_t>(size, kMaxReadSize));
}

unsigned int EInetLimitedLengthFIStream::Read(unsigned char* buffer, unsigned int size)
{
    // Tested before m_remaining, which is also 0 when there is no limit.
    if (m_limit == 0) return EInetFilterIStream::Read(buffer, size);
    if (m_remaining == 0) return 0;
    // Receive raises a request for 1 byte to 2, so with one byte remaining this clamp is what
    // leaves the next byte in the source.
    const auto k = static_cast<unsigned int>(std::min<std::uint64_t>(size, m_remaining));
    const unsigned int got = EInetFilterIStream::Read(buffer, k);
    m_remaining -= std::min<std::uint64_t>(got, m_remaining);
    return got;
}

}  // namespace norvik
