// EInetSocketIStream: reads a connected socket, waiting at most the receive time-out for each
// read (both parts 0: no limit). The socket is not owned. A read that times out throws
// EInetStreamException msg::kTimeout; any other socket failure (a socket closed under the stream, a
// cancelled wait) throws EInetWinErrStreamException with the system's text. One thread.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/streams/EInetIStream.h>

#include <vector>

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
    /// readable or its peer has closed; false when the time ran out. What has arrived already
    /// is received at once and kept for the next Read (which also reports an end or a failure
    /// met meanwhile): the wait, and its system call, only when nothing has. Throws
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

    /// Changes the socket; what WaitForData kept of the previous one is dropped.
    void SetSocket(unsigned int socket) noexcept;

private:
    bool HasFound() const noexcept { return m_foundBegin < m_foundEnd || m_foundState != 0; }
    unsigned int TakeFound(unsigned char* buffer, unsigned int size);
    [[noreturn]] static void ThrowReadError(int error);

    unsigned int m_socket;
    unsigned int m_seconds;
    unsigned int m_microseconds;
    // What WaitForData received and Read has not taken yet: bytes [m_foundBegin, m_foundEnd),
    // then the state after them (0 nothing, kFoundEnd the peer's close, else an errno value).
    static constexpr int kFoundEnd = -1;
    std::vector<unsigned char> m_found;
    unsigned int m_foundBegin = 0;
    unsigned int m_foundEnd = 0;
    int m_foundState = 0;
};

}  // namespace norvik
