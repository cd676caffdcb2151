// EInetSocketOStream: writes to a connected socket; every byte of a write is sent, and a
// peer that has gone never raises SIGPIPE. The socket is not owned. A failing send (also on a
// socket closed under the stream, or a peer that takes nothing for kWriteWaitSeconds) throws
// EInetWinErrStreamException and leaves the stream failed. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetOStream.h>

namespace norvik {

class NORVIKINET_API EInetSocketOStream : public EInetOStream {
public:
    /// The handle of no socket, and of a closed output side.
    static constexpr unsigned int kNoSocket = 0xFFFFFFFFu;
    /// WaitForEndWrite's "no limit".
    static constexpr unsigned int kWaitForever = 0xFFFFFFFFu;
    /// How long a write, and the destructor, wait for the socket to take bytes.
    static constexpr unsigned int kWriteWaitSeconds = 15;

    explicit EInetSocketOStream(
        unsigned int socket, EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetSocketOStream(const EInetSocketOStream&) = default;
    EInetSocketOStream& operator=(const EInetSocketOStream&) = default;
    /// When the socket is not closed, waits at most kWriteWaitSeconds for it to be writable.
    ~EInetSocketOStream() override;

    unsigned int Socket() const noexcept { return m_socket; }

    /// Waits at most `seconds` (kWaitForever: no limit) until the socket is writable; false
    /// when the time ran out. Throws EInetWinErrStreamException on a socket failure.
    virtual bool WaitForEndWrite(unsigned int seconds);
    /// Marks the output side closed (the socket handle becomes kNoSocket).
    void SetClosed() noexcept { m_socket = kNoSocket; }

protected:
    /// Sends all `size` bytes; true. Throws as the class comment says.
    bool Write(const unsigned char* data, unsigned int size) override;

    void SetSocket(unsigned int socket) noexcept { m_socket = socket; }

private:
    unsigned int m_socket;
};

}  // namespace norvik
