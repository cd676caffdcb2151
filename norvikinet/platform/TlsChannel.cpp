// The TLS client session on OpenSSL: memory buffers on both sides, pumped through the
// socket's own cancellable calls.
#include <norvikinet/platform/detail/TlsChannel.h>

#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/Socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace norvik::platform {

namespace {

// Encrypted bytes moved between the session and the socket at once.
constexpr std::size_t kPumpSize = 16 * 1024;

// The reason OpenSSL queued for the failure of this thread's last call.
CString QueuedErrorText(const char* fallback)
{
    // Takes the oldest queued error, then empties the queue so that the remaining entries are not
    // blamed on a later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The system's trusted certificates, read once for the process: the bundle is large, and
// every connection would otherwise parse it again. Null when it cannot be read.
X509_STORE* SystemStore()
{
    // A static local is initialised once even when several threads connect together. A failure is
    // kept too: after a null the bundle is not tried again in this process.
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        if (s != nullptr && X509_STORE_set_default_paths(s) != 1) {
            X509_STORE_free(s);
            s = nullptr;
        }
        return s;
    }();
    return store;
}

}  // namespace

// Owns the OpenSSL objects of one channel. Start fills the fields step by step and the destructor
// copes with a half-filled session, so an early return frees what was made so far.
struct TlsChannel::Session {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* fromNetwork = nullptr;  // owned by ssl once attached
    BIO* toNetwork = nullptr;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        // SSL_free takes the attached BIOs with it; Start frees them itself when it fails before
        // attaching them.
        if (ssl != nullptr) SSL_free(ssl);
        if (context != nullptr) SSL_CTX_free(context);
    }
};

TlsChannel::TlsChannel(int socket) : m_socket(socket), m_session(std::make_unique<Session>()) {}

// Defined here because the unique_ptr needs the complete Session to delete it. No closing alert is
// sent.
TlsChannel::~TlsChannel() = default;

// Drives the handshake to its end before handing the channel out. The result is 0, kTlsError with
// `failure` and `text` set, or the errno value of a failed socket call with `failure` left at
// tlsNone. `channel` stays null unless the result is 0.
int TlsChannel::Start(int socket, const CSocket::TlsSettings& settings,
                      std::unique_ptr<TlsChannel>& channel, CSocket::TlsFailure& failure,
                      CString& text)
{
    channel.reset();
    failure = CSocket::tlsNone;
    text.Empty();
    auto fail = [&](CSocket::TlsFailure why, CString reason) {
        failure = why;
        text = std::move(reason);
        return CSocket::kTlsError;
    };
    if (settings.serverName.IsEmpty()) {
        return fail(CSocket::tlsCertificate, "no server name to verify the certificate against");
    }

    // Errors left on this thread by unrelated calls would otherwise turn up in the texts below.
    ERR_clear_error();
    std::unique_ptr<TlsChannel> made(new TlsChannel(socket));
    Session& s = *made->m_session;
    s.context = SSL_CTX_new(TLS_client_method());
    if (s.context == nullptr) return fail(CSocket::tlsHandshake, QueuedErrorText("SSL_CTX_new"));
    SSL_CTX_set_min_proto_version(s.context, TLS1_2_VERSION);
    SSL_CTX_set_verify(s.context, SSL_VERIFY_PEER, nullptr);
    int loaded = 0;
    // A given CA file takes the place of the system's certificates; there is no falling back when
    // it does not load.
    if (!settings.caFile.IsEmpty()) {
        loaded = SSL_CTX_load_verify_locations(s.context, settings.caFile.c_str(), nullptr);
    } else if (X509_STORE* const system = SystemStore(); system != nullptr) {
        // set1 takes a reference of its own, so freeing this context leaves the shared store alive
        // for other connections.
        SSL_CTX_set1_cert_store(s.context, system);
        loaded = 1;
    }
    if (loaded != 1) {
        return fail(CSocket::tlsCertificate,
                    "cannot load the trusted certificates " +
                        (settings.caFile.IsEmpty() ? CString("of the system") : settings.caFile) +
                        ": " + QueuedErrorText("unknown reason"));
    }
    s.ssl = SSL_new(s.context);
    if (s.ssl == nullptr) return fail(CSocket::tlsHandshake, QueuedErrorText("SSL_new"));

    // A dotted address is checked against the certificate's IP entries, a name against its
    // DNS names (and sent as SNI).
    IPv4Address address;
    const char* name = settings.serverName.c_str();
    const bool isAddress = ParseIPv4(settings.serverName.view(), address);
    const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), name)
                                : SSL_set1_host(s.ssl, name);
    // SNI carries DNS names and not addresses, so the second call is skipped for a dotted address.
    if (named != 1 || (!isAddress && SSL_set_tlsext_host_name(s.ssl, name) != 1)) {
        return fail(CSocket::tlsCertificate, "cannot verify against the name " +
                                                 settings.serverName + ": " +
                                                 QueuedErrorText("unknown reason"));
    }

    s.fromNetwork = BIO_new(BIO_s_mem());
    s.toNetwork = BIO_new(BIO_s_mem());
    // Neither BIO belongs to the SSL yet, so both are freed by hand; BIO_free accepts the null
    // one.
    if (s.fromNetwork == nullptr || s.toNetwork == nullptr) {
        BIO_free(s.fromNetwork);
        BIO_free(s.toNetwork);
        return fail(CSocket::tlsHandshake, QueuedErrorText("BIO_new"));
    }
    BIO_set_mem_eof_return(s.fromNetwork, -1);  // empty means "wait for more", not the end
    SSL_set_bio(s.ssl, s.fromNetwork, s.toNetwork);
    SSL_set_connect_state(s.ssl);

    for (;;) {
        ERR_clear_error();
        // OpenSSL sees memory buffers alone: this call reads what Fill stored and leaves its
        // answer for Flush. Flushing comes before the result is tested because the call that
        // succeeds may also have written the client's last message.
        const int result = SSL_do_handshake(s.ssl);
        // The session's own alert goes out too when the handshake failed.
        const int flushed = made->Flush();
        if (result == 1) break;
        const int error = SSL_get_error(s.ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (flushed != 0) return flushed;
            if (error == SSL_ERROR_WANT_READ) {
                if (const int err = made->Fill(text); err != 0) {
                    // An errno from the socket leaves `failure` at tlsNone, which tells a
                    // cancelled or broken connection from a TLS fault.
                    if (err == CSocket::kTlsError) failure = CSocket::tlsHandshake;
                    return err;
                }
            }
            continue;
        }
        // The verify result separates a rejected certificate from other handshake failures, so the
        // caller gets the precise reason.
        const long verify = SSL_get_verify_result(s.ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            return fail(CSocket::tlsCertificate, CString("certificate verify failed: ") +
                                                     X509_verify_cert_error_string(verify));
        }
        return fail(CSocket::tlsHandshake,
                    "TLS handshake failed: " + QueuedErrorText("the peer broke the protocol"));
    }
    // SSL_VERIFY_PEER fails the handshake already; this states what is relied on.
    if (SSL_get0_peer_certificate(s.ssl) == nullptr || SSL_get_verify_result(s.ssl) != X509_V_OK) {
        return fail(CSocket::tlsCertificate, "the server's certificate was not verified");
    }
    channel = std::move(made);
    return 0;
}

int TlsChannel::Flush()
{
    unsigned char buffer[kPumpSize];
    // Empties the buffer in pieces: 40000 pending bytes go out as 16384, 16384 and 7232. The wait
    // for room has no time limit, but a cancel of the socket ends it.
    while (BIO_ctrl_pending(m_session->toNetwork) > 0) {
        const int n = BIO_read(m_session->toNetwork, buffer, sizeof buffer);
        if (n <= 0) break;
        std::size_t sent = 0;
        if (const int err =
                SendAll(m_socket, buffer, static_cast<std::size_t>(n), kWaitForever, sent);
            err != 0) {
            return err;
        }
    }
    return 0;
}

int TlsChannel::Fill(CString& text)
{
    unsigned char buffer[kPumpSize];
    std::size_t received = 0;
    // One receive may bring part of a TLS record or several; callers repeat their SSL call, which
    // asks again if it needs more.
    if (const int err = ReceiveSome(m_socket, buffer, sizeof buffer, kWaitForever, received);
        err != 0) {
        return err;
    }
    if (received == 0) {
        // The peer closed without ending the session: what it sent is all there is.
        BIO_set_mem_eof_return(m_session->fromNetwork, 0);
        // Success is returned here so that the session first uses up what is buffered. With the
        // end-of-file value now 0, its next read on the empty buffer meets the end instead of
        // asking for more.
        m_peerClosed = true;
        text = "the peer closed the connection";
        return 0;
    }
    if (BIO_write(m_session->fromNetwork, buffer, static_cast<int>(received)) !=
        static_cast<int>(received)) {
        text = QueuedErrorText("BIO_write");
        return CSocket::kTlsError;
    }
    return 0;
}

int TlsChannel::Read(void* buffer, std::size_t size, std::size_t& received, CString& text)
{
    received = 0;
    if (size == 0) return 0;
    // SSL_read counts in int, so a larger buffer is filled only in part; the caller goes by
    // `received`.
    const int want = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(m_session->ssl, buffer, want);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return Flush();  // a key update may want an answer
        }
        const int error = SSL_get_error(m_session->ssl, n);
        // The peer's closing alert: 0 with `received` 0 is the orderly end of the data.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Flush before Fill: the peer may be waiting for these bytes before it sends anything,
            // and both sides would then wait forever.
            if (const int err = Flush(); err != 0) return err;
            if (error == SSL_ERROR_WANT_READ) {
                if (m_peerClosed) return 0;
                if (const int err = Fill(text); err != 0) return err;
            }
            continue;
        }
        // A peer that closed without its closing alert ends the data as well.
        if (m_peerClosed) {
            ERR_clear_error();
            return 0;
        }
        text = "TLS read failed: " + QueuedErrorText("the peer broke the protocol");
        return CSocket::kTlsError;
    }
}

int TlsChannel::Write(const void* data, std::size_t size, CString& text)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    // `done` moves only on success, so after a WANT result the same pointer and length are passed
    // again, as OpenSSL requires of a repeated SSL_write.
    while (done < size) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, INT_MAX));
        ERR_clear_error();
        const int n = SSL_write(m_session->ssl, bytes + done, chunk);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            // SSL_write has only put the encrypted bytes in memory; they reach the socket here, so
            // a return of 0 means that all the data was handed to the system.
            if (const int err = Flush(); err != 0) return err;
            continue;
        }
        const int error = SSL_get_error(m_session->ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (const int err = Flush(); err != 0) return err;
            if (error == SSL_ERROR_WANT_READ) {
                // The session needs input that can no longer come. Unlike in Read, this is an
                // error, since data is still unsent.
                if (m_peerClosed) return EPIPE;
                if (const int err = Fill(text); err != 0) return err;
            }
            continue;
        }
        text = "TLS write failed: " + QueuedErrorText("the peer broke the protocol");
        return CSocket::kTlsError;
    }
    return 0;
}

}  // namespace norvik::platform
