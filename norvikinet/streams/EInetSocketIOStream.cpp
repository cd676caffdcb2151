// Reading and writing over one socket, connected here or given.
#include <norvikinet/streams/EInetSocketIOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/url/EInetURL.h>

#include <cerrno>
#include <exception>

namespace norvik {

// Joins a reading and a writing side on one socket. The host and URL constructors start both sides
// without a socket, then resolve, connect and hand the new descriptor to both. The owned handle
// decides the ending: when it is set, destruction shuts the socket down and closes it, and when a
// socket was passed in, it stays unset and closing does nothing.
EInetSocketIOStream::EInetSocketIOStream(const Chaine& host, unsigned short port,
                                         const timeval& timeout, EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(kNoSocket, timeout), EInetSocketOStream(kNoSocket, encoding)
{
    Connect(host, port);
}

EInetSocketIOStream::EInetSocketIOStream(const Chaine& host, unsigned short port,
                                         unsigned int seconds, unsigned int microseconds,
                                         EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(kNoSocket, seconds, microseconds), EInetSocketOStream(kNoSocket, encoding)
{
    Connect(host, port);
}

EInetSocketIOStream::EInetSocketIOStream(const EInetURL& url, const timeval& timeout,
                                         EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(kNoSocket, timeout), EInetSocketOStream(kNoSocket, encoding)
{
    Connect(url);
}

EInetSocketIOStream::EInetSocketIOStream(const EInetURL& url, unsigned int seconds,
                                         unsigned int microseconds,
                                         EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(kNoSocket, seconds, microseconds), EInetSocketOStream(kNoSocket, encoding)
{
    Connect(url);
}

EInetSocketIOStream::EInetSocketIOStream(unsigned int socket, const timeval& timeout,
                                         EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(socket, timeout), EInetSocketOStream(socket, encoding)
{
}

EInetSocketIOStream::EInetSocketIOStream(unsigned int socket, unsigned int seconds,
                                         unsigned int microseconds,
                                         EInetEncodedBuffer::eType encoding)
    : EInetSocketIStream(socket, seconds, microseconds), EInetSocketOStream(socket, encoding)
{
}

EInetSocketIOStream::~EInetSocketIOStream()
{
    if (m_owned == kNoSocket) return;
    try {
        // WaitForEndWrite inside it can throw, and an exception leaving a destructor would end the
        // program. The descriptor has been released by the time the handler runs.
        CloseSocket();
    } catch (const std::exception& e) {
        platform::DebugOutput(Chaine("EInetSocketIOStream: closing failed: ") + e.what());
    }
}

unsigned int EInetSocketIOStream::Connect(sockaddr_in& address)
{
    platform::SocketHandle socket = platform::kNoSocket;
    if (const int err = platform::CreateTcpSocket(socket)) {
        throw EInetWinErrException(static_cast<unsigned long>(err));
    }
    const unsigned int seconds = TimeoutSeconds();
    const unsigned int microseconds = TimeoutMicroseconds();
    // Connecting shares the receive time-out: 2 seconds and 500000 microseconds give 2.5 seconds,
    // while 0 and 0 wait without limit.
    const platform::WaitTime wait =
        seconds == 0 && microseconds == 0
            ? platform::kWaitForever
            : std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
    if (const int err = platform::ConnectSocket(socket, address, wait)) {
        // The new socket must be closed here: nothing else holds it yet, and when a constructor
        // made this call the destructor will not run.
        platform::CloseSocket(socket);
        m_owned = kNoSocket;
        throw EInetWinErrException(static_cast<unsigned long>(err));
    }
    m_owned = static_cast<unsigned int>(socket);
    // Both sides must get the same handle. The reading side also drops any bytes kept from an
    // earlier socket.
    EInetSocketIStream::SetSocket(m_owned);
    EInetSocketOStream::SetSocket(m_owned);
    return m_owned;
}

unsigned int EInetSocketIOStream::Connect(const Chaine& host, unsigned short port)
{
    m_owned = kNoSocket;
    platform::SockAddrStorage address;
    GetSockAddr(address.Get(), host, port);
    return Connect(address.Get());
}

unsigned int EInetSocketIOStream::Connect(const EInetURL& url)
{
    return Connect(url.Server(), url.Port(true));
}

// The host is taken by value because it may be replaced before the lookup.
void EInetSocketIOStream::GetSockAddr(sockaddr_in& address, Chaine host, unsigned short port)
{
    if (host.IsEmpty() || host.EqualsNoCase("localhost")) host = "127.0.0.1";
    if (port == 0) port = 80;
    // The resolver's own code is not passed on, so every failed lookup looks the same to the
    // caller.
    if (platform::ResolveIPv4(host, port, address) != 0) {
        errno = EINVAL;
        throw EInetException(msg::kServerNotFound, LibraryModule());
    }
}

void EInetSocketIOStream::CloseSocket()
{
    if (m_owned == kNoSocket) return;
    const auto socket = static_cast<platform::SocketHandle>(m_owned);
    // Whatever happens while finishing, the descriptor is released and both sides closed.
    struct Release {
        EInetSocketIOStream* self;
        platform::SocketHandle socket;
        // Runs on a normal return and when WaitForEndWrite throws. Clearing the owned handle makes
        // a second CloseSocket return at once, so the descriptor is not closed twice.
        ~Release()
        {
            platform::CloseSocket(socket);
            self->m_owned = kNoSocket;
            self->EInetSocketIStream::SetSocket(kNoSocket);
            self->EInetSocketOStream::SetClosed();
        }
    } release{this, socket};
    // Skipped after a failed write. Running out of time only returns false, which is ignored, and
    // the shutdown goes ahead.
    if (!IsFailed()) WaitForEndWrite(kCloseWriteSeconds);
    platform::ShutdownSocket(socket, true, true);
    bool ready = false;
    // Neither the returned code nor the ready flag matters, because the socket is closed next
    // either way. Together the two waits can hold the caller for about 15 + 60 = 75 seconds.
    platform::WaitSocket(socket, true, true, std::chrono::seconds(kCloseDrainSeconds), ready);
}

}  // namespace norvik
