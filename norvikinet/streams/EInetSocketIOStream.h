// EInetSocketIOStream: reading and writing over one socket, either one it connects itself
// to a host and port or to a URL's server (then owned, and closed by the destructor), or a
// connected socket given by its owner (left open). Connecting throws EInetException
// msg::kServerNotFound when the host is not found (before any socket exists) and
// EInetWinErrException when the socket cannot be made or the connection fails. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/streams/EInetSocketIStream.h>
#include <norvikinet/streams/EInetSocketOStream.h>

struct sockaddr_in;
struct timeval;

namespace norvik {

class EInetURL;

class NORVIKINET_API EInetSocketIOStream : public EInetSocketIStream, public EInetSocketOStream {
public:
    using EInetSocketIStream::kNoSocket;
    /// How long closing an owned socket waits for writability, and then for the last bytes.
    static constexpr unsigned int kCloseWriteSeconds = 15;
    static constexpr unsigned int kCloseDrainSeconds = 60;

    /// Connects to `host` (a name or a dotted address; "" and "localhost" are 127.0.0.1) on
    /// `port` (0 is 80). The receive time-out, when not 0, also limits the connecting.
    EInetSocketIOStream(const Chaine& host, unsigned short port, const timeval& timeout,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetSocketIOStream(const Chaine& host, unsigned short port, unsigned int seconds,
                        unsigned int microseconds,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    /// Connects to the URL's server on its port (the scheme's default when it has none).
    EInetSocketIOStream(const EInetURL& url, const timeval& timeout,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetSocketIOStream(const EInetURL& url, unsigned int seconds, unsigned int microseconds,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    /// Works on the connected `socket`, which stays its owner's.
    EInetSocketIOStream(unsigned int socket, const timeval& timeout,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetSocketIOStream(unsigned int socket, unsigned int seconds, unsigned int microseconds,
                        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    /// Not copyable: both copies would close the owned socket.
    EInetSocketIOStream(const EInetSocketIOStream&) = delete;
    EInetSocketIOStream& operator=(const EInetSocketIOStream&) = delete;
    /// Closes an owned socket (CloseSocket); failures go to the debug sink.
    ~EInetSocketIOStream() override;

    /// The socket both sides work on.
    unsigned int Socket() const noexcept { return EInetSocketIStream::Socket(); }
    /// The socket this stream opened and will close; kNoSocket when it works on a given one.
    unsigned int OwnedSocket() const noexcept { return m_owned; }

protected:
    /// Opens a socket and connects it to `address`; on success it is owned and returned.
    unsigned int Connect(sockaddr_in& address);
    unsigned int Connect(const Chaine& host, unsigned short port);
    unsigned int Connect(const EInetURL& url);
    /// The IPv4 address of `host` and `port` ("" and "localhost" in any case are 127.0.0.1,
    /// port 0 is 80). Throws EInetException msg::kServerNotFound (errno EINVAL) when the host is
    /// not found.
    static void GetSockAddr(sockaddr_in& address, Chaine host, unsigned short port);
    /// Closes an owned socket: waits for writability, shuts both directions down, waits for
    /// the peer, closes; both sides are then unusable.
    void CloseSocket();

private:
    unsigned int m_owned = kNoSocket;
};

}  // namespace norvik
