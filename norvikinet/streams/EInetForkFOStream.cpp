// Writing to two destinations at once.
#include <norvikinet/streams/EInetForkFOStream.h>

namespace norvik {

EInetForkFOStream::EInetForkFOStream(EInetOStream& first, EInetOStream& second)
    : EInetForkFOStream(&first, &second)
{
}

EInetForkFOStream::EInetForkFOStream(EInetOStream* first, EInetOStream* second)
    : EInetFilterOStream(first), m_second(second), m_tap(second)
{
}

// The tap is built anew on the shared second destination, so the stream state of the other fork's
// tap is not copied.
EInetForkFOStream::EInetForkFOStream(const EInetForkFOStream& other)
    : EInetFilterOStream(other), m_second(other.m_second), m_tap(other.m_second)
{
}

EInetForkFOStream& EInetForkFOStream::operator=(const EInetForkFOStream& other)
{
    EInetFilterOStream::operator=(other);
    m_second = other.m_second;
    m_tap = Tap(other.m_second);
    return *this;
}

EInetForkFOStream::~EInetForkFOStream() = default;

bool EInetForkFOStream::Write(const unsigned char* data, unsigned int size)
{
    // A failure here leaves the second destination untouched. The reverse does not hold: when the
    // second is null or fails, the result is false although the first already has the bytes.
    if (!EInetFilterOStream::Write(data, size)) return false;
    return m_second != nullptr && m_tap.Put(data, size);
}

}  // namespace norvik
