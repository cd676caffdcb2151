// The blocking, cancellable socket over platform/Socket, with TLS over platform/TlsChannel.
#include <norvikinet/platform/CSocket.h>

#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/platform/detail/TlsChannel.h>

#include <netinet/in.h>
#include <cerrno>

namespace norvik::platform {

// Keeps one socket handle and an optional TLS channel on top of it, and reports failures as a
// return value plus a stored error. The order of calls is Create, Connect, then StartTls if
// wanted; Receive and Send use the channel when it exists and the bare handle otherwise. The
// owner's waiting calls read the handle without holding the lock, so that a cancel or abort can
// take it while they wait.
CSocket::CSocket() = default;

CSocket::~CSocket()
{
    Close();
}

bool CSocket::Fail(int error)
{
    m_lastError = error;
    return false;
}

// Number and text are set together, because GetLastErrorText returns m_tlsErrorText only when the
// number is kTlsError.
bool CSocket::FailTls(TlsFailure failure, CString text)
{
    m_tlsFailure = failure;
    m_tlsErrorText = std::move(text);
    m_lastError = kTlsError;
    return false;
}

bool CSocket::Create()
{
    // Tested before the guard below is taken, since IsOpen locks the same non-recursive mutex.
    if (IsOpen()) return Fail(EISCONN);
    SocketHandle handle = kNoSocket;
    if (const int err = CreateTcpSocket(handle); err != 0) return Fail(err);
    std::lock_guard lock(m_handleLock);
    m_handle = handle;
    m_lastError = 0;
    return true;
}

bool CSocket::Connect(const char* host, unsigned int port)
{
    if (m_handle < 0) return Fail(EBADF);
    // The range check must precede the narrowing cast, which would turn 65536 into port 0.
    if (host == nullptr || port > 65535) return Fail(EINVAL);
    sockaddr_in address{};
    if (const int err = ResolveIPv4(host, static_cast<unsigned short>(port), address); err != 0) {
        return Fail(err);
    }
    if (const int err = ConnectSocket(m_handle, address); err != 0) return Fail(err);
    // The archives gather each command and the source in blocks: nothing is gained by Nagle's
    // algorithm, and a short last block would wait for the server's delayed acknowledgement.
    SetNoDelay(m_handle, true);
    m_lastError = 0;
    return true;
}

int CSocket::Receive(void* buffer, int size)
{
    if (m_handle < 0) return Fail(EBADF), -1;
    // Returns before the cast to size_t, where a negative size would become huge. This 0 looks the
    // same as a closed peer, so a loop reading to the end must ask for at least one byte.
    if (size <= 0) return 0;
    std::size_t received = 0;
    const int err =
        m_tls
            ? m_tls->Read(buffer, static_cast<std::size_t>(size), received, m_tlsErrorText)
            : ReceiveSome(m_handle, buffer, static_cast<std::size_t>(size), kWaitForever, received);
    if (err != 0) return Fail(err), -1;
    return static_cast<int>(received);
}

int CSocket::Send(const void* data, int size)
{
    if (m_handle < 0) return Fail(EBADF), -1;
    if (size <= 0) return 0;
    std::size_t sent = 0;
    const int err =
        m_tls ? m_tls->Write(data, static_cast<std::size_t>(size), m_tlsErrorText)
              : SendAll(m_handle, data, static_cast<std::size_t>(size), kWaitForever, sent);
    // The partial count in sent is dropped, so after an error the caller cannot learn how much
    // went out.
    if (err != 0) return Fail(err), -1;
    return size;
}

bool CSocket::GetSockName(CString& address, unsigned int& port)
{
    IPv4Endpoint endpoint;
    if (const int err = LocalEndpointOf(m_handle, endpoint); err != 0) return Fail(err);
    const unsigned char* o = endpoint.address.octets;
    address = CString::Format("%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    port = endpoint.port;
    return true;
}

bool CSocket::StartTls(const TlsSettings& settings)
{
    m_tlsFailure = tlsNone;
    m_tlsErrorText.Empty();
    if (m_handle < 0) return Fail(EBADF);
    if (m_tls) return Fail(EISCONN);
    std::unique_ptr<TlsChannel> channel;
    TlsFailure failure = tlsNone;
    CString text;
    const int err = TlsChannel::Start(m_handle, settings, channel, failure, text);
    if (err == kTlsError) return FailTls(failure, std::move(text));
    // A failure that carries an errno value is classed as a handshake failure but keeps its own
    // number.
    if (err != 0) {
        m_tlsFailure = tlsHandshake;
        return Fail(err);
    }
    m_tls = std::move(channel);
    m_lastError = 0;
    return true;
}

void CSocket::CancelBlockingCall()
{
    // Held across the test and the call, so that Close cannot release the handle in between and
    // let the system reuse its number for another socket.
    std::lock_guard lock(m_handleLock);
    if (m_handle >= 0) platform::CancelBlockingCall(m_handle);
}

void CSocket::AbortSocket()
{
    std::lock_guard lock(m_handleLock);
    if (m_handle >= 0) platform::AbortSocket(m_handle);
}

void CSocket::Close()
{
    // The channel was started on this handle, so it is destroyed first, while the descriptor is
    // still open.
    m_tls.reset();
    std::lock_guard lock(m_handleLock);
    if (m_handle < 0) return;
    CloseSocket(m_handle);
    m_handle = -1;
}

bool CSocket::IsOpen() const
{
    std::lock_guard lock(m_handleLock);
    return m_handle >= 0;
}

CString CSocket::GetLastErrorText() const
{
    if (m_lastError == 0) return CString();
    if (m_lastError == kTlsError) return m_tlsErrorText;
    CString text;
    if (!SystemErrorText(static_cast<unsigned long>(m_lastError), text)) {
        text = CString::Format("error %d", m_lastError);
    }
    return text;
}

}  // namespace norvik::platform
