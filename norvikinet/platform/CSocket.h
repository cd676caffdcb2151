// CSocket: a blocking IPv4 stream socket whose waiting call another thread can cancel
// (CancelBlockingCall), optionally carried over TLS once connected (StartTls, on OpenSSL,
// with the server's certificate and name verified). Each call waits in poll on the socket and
// its cancel event, so a cancel fails only the call in progress (or the next one). One thread
// uses the socket; CancelBlockingCall and AbortSocket may come from any thread, also while the
// owner closes it. Nothing throws but allocation; failures return false or -1 with
// GetLastError (an errno value) and GetLastErrorText.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CString.h>

#include <memory>
#include <mutex>

namespace norvik::platform {

class TlsChannel;

class NORVIKINET_API CSocket {
public:
    /// How the server's certificate is checked when TLS starts.
    struct TlsSettings {
        /// The name (or dotted address) the certificate must be issued for.
        CString serverName;
        /// A file of trusted CA certificates (PEM); empty: the system's store.
        CString caFile;
    };

    /// Why StartTls failed.
    enum TlsFailure {
        tlsNone = 0,
        /// The TLS handshake itself failed (protocol, the peer went away).
        tlsHandshake,
        /// The certificate is not trusted, expired or not issued for the server's name.
        tlsCertificate,
    };

    /// Marks the error of a TLS failure (GetLastError), beside the errno values.
    static constexpr int kTlsError = -2;

    CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    /// Closes the socket.
    virtual ~CSocket();

    /// Creates the stream socket (any local port, no local address).
    bool Create();
    /// Looks `host` up (a name or a dotted address) and connects to it and `port`, waiting
    /// until it is done or cancelled (ECANCELED). The look-up itself cannot be cancelled.
    bool Connect(const char* host, unsigned int port);
    /// Receives at most `size` bytes, waiting for the first: their count, 0 when the peer
    /// closed its side, -1 on failure.
    int Receive(void* buffer, int size);
    /// Sends all `size` bytes: `size`, or -1 on failure (nothing more is known to be sent).
    int Send(const void* data, int size);
    /// The local address of the connected socket as dotted text, and its port.
    bool GetSockName(CString& address, unsigned int& port);

    /// Starts TLS on the connected socket and verifies the server: afterwards Receive and Send
    /// carry the bytes encrypted. False with GetTlsFailure telling why; the socket should then
    /// be closed (the peer may be inside the handshake).
    bool StartTls(const TlsSettings& settings);
    /// True once StartTls succeeded (until Close).
    bool IsEncrypted() const noexcept { return m_tls != nullptr; }
    TlsFailure GetTlsFailure() const noexcept { return m_tlsFailure; }

    /// Makes the call waiting on this socket (or, when none waits, the next one) fail with
    /// ECANCELED; the socket stays usable. Any thread; nothing happens when it is closed.
    void CancelBlockingCall();
    /// Shuts both directions down, so that every call on the socket ends at once. Any thread.
    void AbortSocket();
    /// Closes the socket (and ends TLS without a closing alert). Nothing when not open.
    void Close();
    bool IsOpen() const;

    /// The errno value of the last failure (kTlsError for a TLS failure), 0 after success.
    int GetLastError() const noexcept { return m_lastError; }
    /// The text of the last failure: the system's text, or the TLS library's reason.
    CString GetLastErrorText() const;

private:
    bool Fail(int error);
    bool FailTls(TlsFailure failure, CString text);

    mutable std::mutex m_handleLock;  // the handle against Close while another thread cancels
    int m_handle = -1;
    std::unique_ptr<TlsChannel> m_tls;
    int m_lastError = 0;
    TlsFailure m_tlsFailure = tlsNone;
    CString m_tlsErrorText;
};

}  // namespace norvik::platform
