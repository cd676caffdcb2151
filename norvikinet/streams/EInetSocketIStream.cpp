// Reading a socket with a receive time-out.
#include <norvikinet/streams/EInetSocketIStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/resources/MessageIds.h>

#include <cerrno>

namespace norvik {

namespace {

platform::SocketHandle Handle(unsigned int socket) noexcept
{
    return socket == EInetSocketIStream::kNoSocket ? platform::kNoSocket
                                                   : static_cast<platform::SocketHandle>(socket);
}

}  // namespace

EInetSocketIStream::EInetSocketIStream(unsigned int socket, const timeval& timeout)
    : m_socket(socket)
{
    platform::SplitTimeval(timeout, m_seconds, m_microseconds);
}

EInetSocketIStream::EInetSocketIStream(unsigned int socket, unsigned int seconds,
                                       unsigned int microseconds)
    : m_socket(socket), m_seconds(seconds), m_microseconds(microseconds)
{
}

EInetSocketIStream::~EInetSocketIStream() = default;

bool EInetSocketIStream::WaitForData(unsigned int seconds)
{
    const platform::WaitTime wait =
        seconds == kWaitForever ? platform::kWaitForever : std::chrono::seconds(seconds);
    bool ready = false;
    if (const int err = platform::WaitSocket(Handle(m_socket), true, false, wait, ready)) {
        ThrowWinErr(static_cast<unsigned long>(err));
    }
    return ready;
}

void EInetSocketIStream::ThrowWinErr(unsigned long error, const platform::MessageTable* module)
{
    throw EInetWinErrStreamException(error, module);
}

unsigned int EInetSocketIStream::GetBufferSize()
{
    return kBufferSize;
}

unsigned int EInetSocketIStream::Read(unsigned char* buffer, unsigned int size)
{
    const platform::WaitTime wait =
        m_seconds == 0 && m_microseconds == 0
            ? platform::kWaitForever
            : std::chrono::seconds(m_seconds) + std::chrono::microseconds(m_microseconds);
    std::size_t got = 0;
    const int err = platform::ReceiveSome(Handle(m_socket), buffer, size, wait, got);
    if (err == ETIMEDOUT) throw EInetStreamException(msg::kTimeout, LibraryModule());
    if (err != 0) ThrowWinErr(static_cast<unsigned long>(err));
    return static_cast<unsigned int>(got);
}

}  // namespace norvik
