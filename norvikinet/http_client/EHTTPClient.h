// EHTTPClient: HTTP requests (sent as HTTP/1.0) over a socket of its own, directly or through
// an HTTP proxy; it answers NTLM and Negotiate challenges of the server and of the proxy by
// itself, hands the reply body out as a stream or writes it into a file, and reports progress
// through two virtual operations. Redirects go back to the caller (Redirect). Every exchange
// blocks the calling thread; one client is used by one thread at a time and is not copyable.
// Throws the socket streams' exceptions, EInetHTTPStatusException for refused requests when
// asked to, EInetHTTPException msg::kHttpBadStatusLine for a reply it cannot frame, EHTTPClient::
// ExceptionUnsupportedProxy (msg::kProxyProtocolUnsupported) for a proxy it cannot speak to.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdint>
#include <memory>

namespace norvik {

class EHTTPReadResponse;
class EInetChaineIStream;
class EInetComputeSizeOStream;
class EInetIStream;
class EInetLimitedLengthFIStream;
class EInetLimitedLengthFOStream;
class EInetOStream;
class ENTLMSession;

class NORVIKINET_API EHTTPClient {
public:
    /// The ten phases of an exchange, as OnStepProgress reports them.
    enum Step : std::int32_t {
        eStepResolve = 0,     ///< an exchange starts, and just before the name is looked up
        eStepConnect = 1,     ///< just before the socket connects
        eStepServerAuth = 2,  ///< the request starts again with a first step for the server
        eStepProxyAuth = 3,   ///< the same for the proxy
        eStepSendHeader = 4,  ///< the request line and header are about to be written
        eStepSendBody = 5,    ///< the body: bytes sent of its length
        eStepWaitReply = 6,   ///< waiting for the reply
        eStepReadHeader = 7,  ///< the status line has arrived
        eStepReadBody = 8,    ///< the header has been read; then bytes received of the length
        eStepClose = 9,       ///< the connection is about to be closed
    };

    /// The proxy settings name a protocol other than "http" (a SOCKS or HTTPS proxy): message
    /// msg::kProxyProtocolUnsupported followed by the protocol. Thrown before any connection is
    /// made.
    class NORVIKINET_API ExceptionUnsupportedProxy : public EInetException {
    public:
        explicit ExceptionUnsupportedProxy(const Chaine& protocol);
    };

    class CHTTPSocketIOStream;
    class CCheckSuccessFOStream;

    /// The default read time-out of a connection, in seconds.
    static constexpr unsigned int kDefaultTimeout = 60;
    /// How long BeginSend waits, after the header, for a server that answers before the body.
    static constexpr unsigned int kEarlyReplyWaitSeconds = 1;

    /// Copies the proxy; the request is built for `url` and `method` (HTTP/1.0), through the
    /// proxy when it is used for the URL, with Basic proxy credentials when the proxy has a
    /// user name. Connects nothing yet.
    EHTTPClient(const EInetURL& url, const Chaine& method, const EHTTPProxy& proxy);
    /// Refused: a copy would own the connection, the response and the sessions twice.
    EHTTPClient(const EHTTPClient&) = delete;
    EHTTPClient& operator=(const EHTTPClient&) = delete;
    /// Deletes the sessions and the response, closes the connection (step 9); a failure on
    /// the way, also one thrown by an overriding progress operation, is dropped.
    virtual ~EHTTPClient();

    // Settings, for connections opened afterwards
    void SetTimeOut(unsigned int seconds) noexcept { m_timeout = seconds; }
    unsigned int Timeout() const noexcept { return m_timeout; }
    /// When not empty, every byte received (in) or sent (out) is also written to that file,
    /// created anew (mode 0600: it holds credentials in the clear) at each connection; it
    /// stays on disk. A file that cannot be created or written is left out silently.
    void SetCarbonFileIn(const Chaine& path) { m_carbonIn = path; }
    void SetCarbonFileOut(const Chaine& path) { m_carbonOut = path; }
    const Chaine& CarbonFileIn() const noexcept { return m_carbonIn; }
    const Chaine& CarbonFileOut() const noexcept { return m_carbonOut; }

    /// Closes the connection and deletes the response, then prepares a request for `url` and
    /// `method`, keeping what `flags` says (see EHTTPSendRequest::ResetFlags). The
    /// authentication sessions stay only with flags 1 or 3 for the same method and URL.
    void Reset(const EInetURL& url, const Chaine& method, EHTTPSendRequest::ResetFlags flags);
    /// Reset to the reply's Location, with `method` (empty: the current one).
    void Redirect(Chaine method, EHTTPSendRequest::ResetFlags flags);

    // The request
    EHTTPHeader& ReqHeader() { return m_request.Header(); }
    const EHTTPHeader& ReqHeader() const { return m_request.Header(); }
    EMimeDocFormData& ReqDoc() { return m_request.Doc(); }
    const EMimeDocFormData& ReqDoc() const { return m_request.Doc(); }
    const Chaine& Method() const { return m_request.Method(); }
    const EInetURL& URL() const { return m_request.URL(); }
    const EHTTPProxy& Proxy() const noexcept { return m_proxy; }
    void SetFormDataMode(bool on) { ReqDoc().SetFormDataMode(on); }
    EMimePartFile* AddReqDocFile(const Chaine& path, const Chaine& contentType,
                                 const Chaine& transferEncoding);
    EMimePartBuffer* AddReqFormData(const Chaine& data, const Chaine& name,
                                    const Chaine& contentType, const Chaine& transferEncoding);
    EMimePartFile* AddReqFormDataFile(const Chaine& path, const Chaine& name,
                                      const Chaine& contentType, const Chaine& transferEncoding);
    void SetKeepAlive() { m_request.SetKeepAlive(); }
    void RemoveKeepAlive() { m_request.RemoveKeepAlive(); }
    bool HasKeepAlive() const { return m_request.HasKeepAlive(); }
    /// The product token of the library stays last.
    void SetUserAgent(const Chaine& name, const Chaine& version);
    void AddUserAgent(const Chaine& name, const Chaine& version);
    void SetAuthorization(const Chaine& value);
    void SetBasicAuthorization(const Chaine& user, const Chaine& password);
    void SetBasicAuthorization(const EInetURL& url);
    void SetBasicProxyAuthorization(const Chaine& user, const Chaine& password);
    void SetProxyAuthorization(const Chaine& value);
    bool HasProxyAuthorization() const;
    bool SetNTLMNegociateAuthorization(ENTLMSession* session);
    bool SetNTLMAuthenticateAuthorization(ENTLMSession* session, const Chaine& challenge);
    bool SetNTLMNegociateProxyAuthorization(ENTLMSession* session);
    bool SetNTLMAuthenticateProxyAuthorization(ENTLMSession* session, const Chaine& challenge);
    void SetContentEncoding(const Chaine& value);
    void SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding);
    void SetContentTypeXML(EInetEncodedBuffer::eType encoding);
    void SetFrom(const Chaine& value);
    void SetIfModifiedSince(const ETimeStamp& stamp);
    void SetReferer(const EInetURL& url);
    void SetSOAPAction(const Chaine& action);
    void SetSOAPAction(const EInetURL& url);
    void SetSOAPAction(const char* action);
    void AddNoCache();
    void SetNoCache();
    void AddPragma(const Chaine& name, const Chaine& value);

    // Exchanges (all block the calling thread)
    /// Sends the whole request with its document and reads the reply header. With
    /// `mustSucceed`, a status other than 2xx throws EInetHTTPStatusException (the
    /// connection stays open until Reset or destruction); otherwise the connection is closed.
    void Exec(bool mustSucceed);
    /// The same, then writes the reply body into the file `path` (until the connection ends
    /// when the reply has no Content-Length). With `onlyIfSuccess`, a status other than 2xx
    /// returns false and creates no file. File errors throw EInetFileStreamException.
    bool ExecTo(const Chaine& path, bool mustSucceed, bool onlyIfSuccess);
    /// Opens the exchange and returns the stream for exactly `length` body bytes; give it
    /// back to EndSend. `encoding` is the connection's for a new connection.
    EInetLimitedLengthFOStream* BeginSend(std::uint64_t length, EInetEncodedBuffer::eType encoding,
                                          bool mustSucceed);
    /// Releases the body stream and waits for the reply header.
    void EndSend(EInetLimitedLengthFOStream* body);
    /// After EndSend: true when an authentication step was prepared and the request must be
    /// sent again (BeginSend, body, EndSend once more).
    bool MustRetry();
    /// The reply body as a stream (sending the request first when no exchange is open);
    /// give it back to CloseRecv, which closes the connection.
    EInetLimitedLengthFIStream* BeginRecv(bool mustSucceed);
    void CloseRecv(EInetLimitedLengthFIStream* body);
    /// False before the first exchange and after Reset; otherwise, without waiting, whether
    /// the status line (`header` false) or the whole header has arrived.
    bool HasReply(bool header);
    /// The same from what has already been read, without reading.
    bool HasReply(bool header) const;

    // The reply, once its header has been read (a response must exist)
    const EHTTPStatusLine& ReplyStatus() const;
    const EHTTPHeader& ReplyHeader() const;
    bool IsReplyInformation() const { return ReplyStatus().IsInformation(); }
    bool IsReplySuccess() const { return ReplyStatus().IsSuccess(); }
    bool IsReplyRedirect() const { return ReplyStatus().IsRedirect(); }
    bool IsReplyClientErr() const { return ReplyStatus().IsClientErr(); }
    bool IsReplyServerErr() const { return ReplyStatus().IsServerErr(); }
    EHTTPMethodSet Allow() const { return ReplyHeader().Allow(); }
    Chaine AuthenticateChallenge(const Chaine& method) const
    {
        return ReplyHeader().AuthenticateChallenge(method);
    }
    Chaine AuthenticateRealm(const Chaine& method) const
    {
        return ReplyHeader().AuthenticateRealm(method);
    }
    Chaine ContentEncoding() const { return ReplyHeader().ContentEncoding(); }
    std::uint64_t ContentLength() const { return ReplyHeader().ContentLength(); }
    EInetURL ContentLocation() const { return ReplyHeader().ContentLocation(); }
    EMimeHeaderLineContentType ContentType() const { return ReplyHeader().ContentType(); }
    ETimeStamp Date() const { return ReplyHeader().Date(); }
    ETimeStamp Expires() const { return ReplyHeader().Expires(); }
    ETimeStamp LastModified() const { return ReplyHeader().LastModified(); }
    EInetURL Location() const { return ReplyHeader().Location(); }
    Chaine Server() const { return ReplyHeader().Server(); }
    PTableau<EMimeHeaderLineProxyAuthenticate> ProxyAuthenticate() const
    {
        return ReplyHeader().ProxyAuthenticate();
    }
    Chaine ProxyAuthenticateChallenge(const Chaine& method) const
    {
        return ReplyHeader().ProxyAuthenticateChallenge(method);
    }
    Chaine ProxyAuthenticateRealm(const Chaine& method) const
    {
        return ReplyHeader().ProxyAuthenticateRealm(method);
    }
    PTableau<EMimeHeaderLineWWWAuthenticate> WWWAuthenticate() const
    {
        return ReplyHeader().WWWAuthenticate();
    }
    bool HasBasicAuthenticate() const { return ReplyHeader().HasBasicAuthenticate(); }
    bool HasBasicProxyAuthenticate() const { return ReplyHeader().HasBasicProxyAuthenticate(); }
    bool HasNoCache() const { return ReplyHeader().HasNoCache(); }
    bool IsContentTypeXML() const { return ReplyHeader().IsContentTypeXML(); }

    /// The authentication state (0 to 5), for diagnostics.
    int AuthState() const noexcept { return m_authState; }

protected:
    /// OnStepProgress, then OnSessionProgress with the session's percentage.
    void CallProgress(Step step, std::uint64_t done, std::uint64_t total);
    /// The percentage of the whole exchange that a step report stands for (0 to 100).
    static unsigned int SessionPercent(Step step, std::uint64_t done, std::uint64_t total);
    /// Progress of one phase; this class does nothing. May throw to abandon the transfer.
    virtual void OnStepProgress(Step step, std::uint64_t done, std::uint64_t total);
    /// Progress of the whole exchange in percent; this class does nothing. May throw.
    virtual void OnSessionProgress(unsigned int percent);

    /// Whether a challenge line has the scheme "NTLM" or "Negotiate".
    static bool HasNTLM(PTableau<EMimeHeaderLineWWWAuthenticate> list);
    static bool HasNTLM(PTableau<EMimeHeaderLineProxyAuthenticate> list);
    /// "Negotiate" when a line offers it, else the first NTLM-kind scheme; empty when none.
    static Chaine GetBestNTLMPackage(PTableau<EMimeHeaderLineWWWAuthenticate> list);
    static Chaine GetBestNTLMPackage(PTableau<EMimeHeaderLineProxyAuthenticate> list);
    /// The token of the first NTLM-kind line; empty when none.
    static Chaine GetNTLMChallenge(PTableau<EMimeHeaderLineWWWAuthenticate> list);
    static Chaine GetNTLMChallenge(PTableau<EMimeHeaderLineProxyAuthenticate> list);

private:
    friend class CHTTPSocketIOStream;

    void InitExec(EInetEncodedBuffer::eType encoding, bool mustSucceed);
    void SendAll(bool mustSucceed);
    bool ReadReplyHeader(bool wait);
    bool MustRetry(EInetLimitedLengthFOStream*& body);
    template <typename Line>
    bool AuthenticationStep(const PTableau<Line>& list, bool proxy,
                            EInetLimitedLengthFOStream*& body);
    void DrainChallengeBody();
    void CloseIOStream();
    void DeleteResponse();
    void DeleteAuthSessions();
    void SetKeepAliveForAuth();
    void SetProxyCredentials();
    void SetReceiveLength();
    void CompleteHost();
    bool ReplyHasNoBody() const;
    [[noreturn]] void ThrowStatus() const;
    void RequireResponse() const;

    EHTTPProxy m_proxy;
    unsigned int m_timeout = kDefaultTimeout;
    EHTTPSendRequest m_request;
    std::unique_ptr<EHTTPReadResponse> m_response;
    std::unique_ptr<CHTTPSocketIOStream> m_connection;
    std::unique_ptr<CCheckSuccessFOStream> m_checkOutput;
    EInetOStream* m_output = nullptr;
    Chaine m_carbonIn;
    Chaine m_carbonOut;
    int m_authState = 0;
    std::unique_ptr<ENTLMSession> m_proxySession;
    std::unique_ptr<ENTLMSession> m_serverSession;
    bool m_keepAliveForAuth = false;
    std::unique_ptr<EInetChaineIStream> m_emptyBody;  // the source of a reply without body
};

/// Writes one request body in a scope: BeginSend on construction, EndSend on destruction.
/// Used in a loop while the client's MustRetry() says so. Throws what BeginSend throws.
class NORVIKINET_API CSendHTTPClient {
public:
    CSendHTTPClient(EHTTPClient* client, std::uint64_t length, EInetEncodedBuffer::eType encoding,
                    bool mustSucceed);
    /// Ends `size` when it is still open, and announces its count and encoding.
    CSendHTTPClient(EHTTPClient* client, EInetComputeSizeOStream& size, bool mustSucceed);
    /// Not copyable: two adaptors would end the same body twice.
    CSendHTTPClient(const CSendHTTPClient&) = delete;
    CSendHTTPClient& operator=(const CSendHTTPClient&) = delete;
    /// EndSend; a failure while unwinding from another one is left out.
    ~CSendHTTPClient() noexcept(false);

    EInetLimitedLengthFOStream& Stream() { return *m_stream; }
    operator EInetLimitedLengthFOStream&() { return *m_stream; }  // NOLINT: adaptor

private:
    EHTTPClient* m_client;
    EInetLimitedLengthFOStream* m_stream;
};

/// Reads one reply body in a scope: BeginRecv on construction, CloseRecv on destruction.
class NORVIKINET_API CRecvHTTPClient {
public:
    CRecvHTTPClient(EHTTPClient* client, bool mustSucceed);
    /// Not copyable: two adaptors would close the same body twice.
    CRecvHTTPClient(const CRecvHTTPClient&) = delete;
    CRecvHTTPClient& operator=(const CRecvHTTPClient&) = delete;
    /// CloseRecv; a failure while unwinding from another one is left out.
    ~CRecvHTTPClient() noexcept(false);

    EInetIStream& Stream();
    operator EInetIStream&() { return Stream(); }  // NOLINT: adaptor

private:
    EHTTPClient* m_client;
    EInetLimitedLengthFIStream* m_stream;
};

}  // namespace norvik
