// EInetSocketIStream: reads a connected socket, waiting at most the receive time-out for each
// read (both parts 0: no limit). The socket is not owned. A read that times out throws
// EInetStreamException msg::kTimeout; any other socket failure (a socket closed under the stream, a
// cancelled wait) throws EInetWinErrStreamException with the system's text. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/streams/EInetIStream.h>

struct timeval;

namespace norvik {

class NORVIKINET_API EInetSocketIStream : public EInetIStream {
public:
    /// The handle of no socket.
    static constexpr unsigned int kNoSocket = 0xFFFFFFFFu;
    /// WaitForData's "no limit".
    static constexpr unsigned int kWaitForever = 0xFFFFFFFFu;
    /// What Receive asks of the socket at a time.
    static constexpr unsigned int kBufferSize = 1024;

    EInetSocketIStream(unsigned int socket, const timeval& timeout);
    EInetSocketIStream(unsigned int socket, unsigned int seconds, unsigned int microseconds);
    EInetSocketIStream(const EInetSocketIStream&) = default;
    EInetSocketIStream& operator=(const EInetSocketIStream&) = default;
    ~EInetSocketIStream() override;

    unsigned int Socket() const noexcept { return m_socket; }
    unsigned int TimeoutSeconds() const noexcept { return m_seconds; }
    unsigned int TimeoutMicroseconds() const noexcept { return m_microseconds; }

    /// Waits at most `seconds` (kWaitForever: no limit; 0: only looks) until the socket is
    /// readable or its peer has closed; false when the time ran out. Throws
    /// EInetWinErrStreamException on a socket failure.
    bool WaitForData(unsigned int seconds) override;

    /// Throws EInetWinErrStreamException with `error` (an errno value or a Windows code the
    /// library names) and the texts of `module` (the system's when null).
    [[noreturn]] static void ThrowWinErr(unsigned long error,
                                         const platform::MessageTable* module = nullptr);

protected:
    /// kBufferSize.
    unsigned int GetBufferSize() override;
    /// One receive of at most `size` bytes after waiting for the first; 0 when the peer
    /// closed. Throws as the class comment says.
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

    void SetSocket(unsigned int socket) noexcept { m_socket = socket; }

private:
    unsigned int m_socket;
    unsigned int m_seconds;
    unsigned int m_microseconds;
};

}  // namespace norvik
