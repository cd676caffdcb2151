// Writing exactly the announced number of bytes.
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>

#include <algorithm>
#include <exception>

namespace norvik {

EInetLimitedLengthFOStream::EInetLimitedLengthFOStream(EInetOStream& destination,
                                                       std::uint64_t length)
    : EInetLimitedLengthFOStream(&destination, length)
{
}

EInetLimitedLengthFOStream::EInetLimitedLengthFOStream(EInetOStream* destination,
                                                       std::uint64_t length)
    : EInetFilterOStream(destination), m_limit(length)
{
}

EInetLimitedLengthFOStream::~EInetLimitedLengthFOStream()
{
    try {
        // In a destructor this call resolves to this class's own Close. The catch matters because
        // an exception leaving a destructor ends the program.
        Close();
    } catch (const std::exception& e) {
        platform::DebugOutput(Chaine("EInetLimitedLengthFOStream: closing failed: ") + e.what());
    }
}

bool EInetLimitedLengthFOStream::Write(const unsigned char* data, unsigned int size)
{
    const std::uint64_t room = m_limit - std::min(m_sent, m_limit);
    const auto k = static_cast<unsigned int>(std::min<std::uint64_t>(size, room));
    // Covers an empty write as well as a used-up limit: both return false without throwing.
    if (k == 0) return false;
    const bool ok = EInetFilterOStream::Write(data, k);
    if (ok) m_sent += k;
    // Thrown only by the write that crosses the limit, after the fitting part was passed on and
    // counted. With limit 10 and 8 sent, a write of 5 passes 2, sets m_sent to 10 and throws; the
    // next write returns false.
    if (k < size) throw EInetException(msg::kTooMuchDataSent, LibraryModule());
    return ok;
}

void EInetLimitedLengthFOStream::Close()
{
    EInetFilterOStream::Close();
}

}  // namespace norvik
