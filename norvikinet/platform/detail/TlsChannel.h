// TlsChannel: a TLS client session (OpenSSL) over a connected socket of platform/Socket. The
// session works on memory buffers; the encrypted bytes go through the socket's own calls, so
// every wait stays a poll on the socket and its cancel event (a cancel fails the call with
// ECANCELED) and a closed peer never raises SIGPIPE. One thread at a time.
#pragma once

#include <norvikinet/platform/CSocket.h>

#include <cstddef>
#include <memory>

namespace norvik::platform {

class TlsChannel {
public:
    /// Runs the handshake on `socket` and verifies the server's certificate against
    /// `settings` (the system's store or the CA file; the name or address). 0 and the
    /// channel, or an errno value (ECANCELED, a socket error) or CSocket::kTlsError with
    /// `failure` and `text` telling why.
    static int Start(int socket, const CSocket::TlsSettings& settings,
                     std::unique_ptr<TlsChannel>& channel, CSocket::TlsFailure& failure,
                     CString& text);
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;
    ~TlsChannel();

    /// Decrypted bytes, at most `size`, waiting for the first: 0 and `received` (0 when the
    /// peer ended the session or closed), or an error as Start's.
    int Read(void* buffer, std::size_t size, std::size_t& received, CString& text);
    /// Encrypts and sends all `size` bytes; 0 or an error as Start's.
    int Write(const void* data, std::size_t size, CString& text);

private:
    struct Session;
    explicit TlsChannel(int socket);

    int Flush();
    int Fill(CString& text);

    int m_socket;
    bool m_peerClosed = false;
    std::unique_ptr<Session> m_session;
};

}  // namespace norvik::platform
