// ESMTPClient: sends Internet mail documents to an SMTP server over one blocking connection:
// HELO, MAIL FROM, RCPT TO, DATA with the document's source, QUIT. Every step is reported as a
// status that another thread may read, and Cancel from another thread stops the exchange at
// its next step (the socket's waiting call is cancelled). Opt-in: TLS (STARTTLS or implicit)
// with the server's certificate verified, and AUTH PLAIN or LOGIN, never in the clear. Does
// not own the documents or the terminal. Results are ints (nonzero for success); nothing throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/CSocket.h>
#include <norvikinet/platform/CString.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace norvik {

class CInternetMailDoc;
class EInetOStream;

namespace platform {
class CArchive;
class CSocketFile;
}  // namespace platform

/// The steps of an ESMTPClient; -1 means failure and 0 cancelled.
enum eSMTPClientStatus : std::int32_t {
    eSMTPClientError = -1,
    eSMTPClientCancelled = 0,
    eSMTPClientConnecting = 1,
    eSMTPClientConnected = 2,
    eSMTPClientDisconnecting = 3,
    eSMTPClientDisconnected = 4,
    eSMTPClientGreeting = 5,
    eSMTPClientSender = 6,
    eSMTPClientRecipients = 7,
    eSMTPClientData = 8,
};

class NORVIKINET_API ESMTPClient : private platform::CSocket {
public:
    using CString = platform::CString;

    /// How the connection is protected.
    enum eSecurity {
        /// Plain SMTP, as the dialogue has always been (the default).
        eSecurityNone = 0,
        /// Plain connection upgraded with STARTTLS before anything else is said.
        eSecurityStartTls = 1,
        /// TLS from the first byte (the submission port 465).
        eSecurityTls = 2,
    };

    /// Why the last Connect or Send failed, beside the status (GetFailure).
    enum eFailure {
        eFailureNone = 0,
        /// Cancel was called.
        eFailureCancelled,
        /// The server name could not be looked up or the connection was refused.
        eFailureConnect,
        /// The connection broke (or the server closed it) in the middle of the dialogue.
        eFailureConnectionLost,
        /// The server answered a command with an unexpected reply (GetFailureText has it).
        eFailureReply,
        /// STARTTLS was asked for, and the server does not offer it.
        eFailureTlsNotOffered,
        /// The TLS handshake failed.
        eFailureTls,
        /// The server's certificate is not trusted or not issued for its name.
        eFailureCertificate,
        /// Credentials were given, and the server offers neither AUTH PLAIN nor AUTH LOGIN.
        eFailureAuthNotOffered,
        /// The server refused the credentials.
        eFailureAuthRefused,
        /// Credentials were given for a connection that is not encrypted: refused, unsent.
        eFailureCredentialsNeedTls,
        /// The document has no sender (From) or no recipient (To).
        eFailureNoAddress,
        /// An address, a name or another header field of the document holds a carriage
        /// return or line feed, which would inject commands or header lines: nothing was sent.
        eFailureUnsafeMail,
        /// Writing the document's source failed (a file could not be read); the connection is
        /// dropped so that the server delivers no truncated mail.
        eFailureSource,
    };

    /// The longest reply line taken from a server (its line end not counted).
    static constexpr std::size_t kMaxReplyLineLength = 4096;
    /// The most lines of a multi-line EHLO reply that are kept as the server's extensions.
    static constexpr std::size_t kMaxExtensions = 256;

    /// Status 4, nothing else set.
    ESMTPClient();
    ESMTPClient(const ESMTPClient&) = delete;
    ESMTPClient& operator=(const ESMTPClient&) = delete;
    /// Disconnects first when connected.
    ~ESMTPClient() override;

    /// Connects to `server` (a name or a dotted address) on `port` and greets it; with a
    /// security setting or credentials also upgrades and authenticates.
    int Connect(const char* server, int port);
    /// Sends one mail on the open connection; may be called again after a success.
    int Send(CInternetMailDoc* doc);
    /// Says QUIT and closes; always 1.
    int Disconnect();
    /// Stops the exchange at its next step and cancels the socket's waiting call. Any thread.
    void Cancel();
    /// True when the socket file exists and the status is not 3.
    int IsConnected();
    /// The status, read under the lock. Any thread.
    eSMTPClientStatus GetStatus();
    /// The recipient the server refused in the last Send; empty when none. Any thread.
    CString GetRefusedDest();
    /// The stream that receives a copy of the dialogue ("> " commands, "< " replies; secrets
    /// masked); null stops it. Not owned.
    void SetTerminal(EInetOStream* terminal);

    /// The protection of the next Connect (default eSecurityNone).
    void SetSecurity(eSecurity security);
    eSecurity GetSecurity();
    /// Credentials for AUTH at the next Connect; an empty user removes them. Sent only over an
    /// encrypted connection.
    void SetCredentials(const char* user, const char* password);
    /// The trusted CA certificates (a PEM file) for TLS; null or empty: the system's store.
    void SetCAFile(const char* path);
    /// Why the last Connect or Send failed; eFailureNone after a success. Any thread.
    eFailure GetFailure();
    /// The failure told in words: the server's reply, the system's or the TLS library's reason.
    CString GetFailureText();

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t size, void* place) noexcept
    {
        return ::operator new(size, place);
    }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
    static void operator delete(void* p, void* place) noexcept { ::operator delete(p, place); }

protected:
    /// Reads one reply (the last line of a multi-line one) and returns its number, 0 when
    /// cancelled, when the connection failed or the line does not start with digits.
    int GetLine(CString& line);
    int GetLine();
    /// Writes `line` ending with "\r\n" and flushes; 0 when cancelled or the write failed.
    int PutLine(CString line);
    /// Sets the status (0 instead of -1 or 4 once cancelled); 0 when cancelled.
    int SetStatus(eSMTPClientStatus status);

private:
    int ReadReply(CString& line, std::vector<CString>* lines);
    int PutCommand(CString line, const char* echo);
    void Echo(const CString& text);
    bool IsCancelled();
    void Fail(eFailure failure, CString text);
    void FailFromSocket();
    int ConnectFailed();
    bool Greet(const CString& localAddress);
    bool Hello(const CString& argument, std::vector<CString>& extensions);
    bool UpgradeToTls();
    bool Authenticate(const std::vector<CString>& extensions);
    bool IsUnsafe(CInternetMailDoc& doc) const;
    void ReleaseArchives();

    std::recursive_mutex m_lock;
    int m_cancelled = 0;
    std::unique_ptr<platform::CSocketFile> m_socketFile;
    std::unique_ptr<platform::CArchive> m_in;
    std::unique_ptr<platform::CArchive> m_out;
    eSMTPClientStatus m_status = eSMTPClientDisconnected;
    CInternetMailDoc* m_writing = nullptr;
    EInetOStream* m_terminal = nullptr;
    CString m_refusedDest;

    eSecurity m_security = eSecurityNone;
    CString m_user;
    std::string m_password;
    CString m_caFile;
    CString m_serverName;
    eFailure m_failure = eFailureNone;
    CString m_failureText;
    CString m_lastReply;
    bool m_broken = false;  // the exchange cannot go on: close without QUIT
};

}  // namespace norvik
