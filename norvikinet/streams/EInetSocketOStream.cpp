// Writing to a socket: every byte, without SIGPIPE.
#include <norvikinet/streams/EInetSocketOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/UserNotice.h>

#include <exception>

namespace norvik {

namespace {

// Sends whole blocks to a socket that it does not close. Write returns only when everything was
// sent and throws otherwise. WaitForEndWrite lets a caller wait for writability, and destruction
// does a similar bounded wait unless the socket is unset or a write has failed.
platform::SocketHandle Handle(unsigned int socket) noexcept
{
    return socket == EInetSocketOStream::kNoSocket ? platform::kNoSocket
                                                   : static_cast<platform::SocketHandle>(socket);
}

}  // namespace

EInetSocketOStream::EInetSocketOStream(unsigned int socket, EInetEncodedBuffer::eType encoding)
    : EInetOStream(encoding), m_socket(socket)
{
}

EInetSocketOStream::~EInetSocketOStream()
{
    // Nothing to wait for on a closed socket, or after a failed write.
    if (m_socket == kNoSocket || IsFailed()) return;
    bool ready = false;
    // The result is ignored, unlike in WaitForEndWrite, because a destructor must not throw.
    platform::WaitSocket(Handle(m_socket), false, true, std::chrono::seconds(kWriteWaitSeconds),
                         ready);
}

bool EInetSocketOStream::WaitForEndWrite(unsigned int seconds)
{
    const platform::WaitTime wait =
        seconds == kWaitForever ? platform::kWaitForever : std::chrono::seconds(seconds);
    bool ready = false;
    if (const int err = platform::WaitSocket(Handle(m_socket), false, true, wait, ready)) {
        throw EInetWinErrStreamException(static_cast<unsigned long>(err));
    }
    // False means that the time ran out; a socket failure throws instead.
    return ready;
}

bool EInetSocketOStream::Write(const unsigned char* data, unsigned int size)
{
    std::size_t sent = 0;
    // The count sent is not passed on, so after an exception the caller cannot tell how much of
    // the block went out.
    if (const int err = platform::SendAll(Handle(m_socket), data, size,
                                          std::chrono::seconds(kWriteWaitSeconds), sent)) {
        throw EInetWinErrStreamException(static_cast<unsigned long>(err));
    }
    return true;
}

}  // namespace norvik
