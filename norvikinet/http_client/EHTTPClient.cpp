// EHTTPClient: opening, sending, the authentication retries, the reply and progress.
#include <norvikinet/http_client/EHTTPClient.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/http_client/detail/DownloadFile.h>
#include <norvikinet/http_client/detail/EHTTPClientStreams.h>
#include <norvikinet/http_client/detail/EndOfScope.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/platform/CFileException.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <vector>

namespace norvik {

namespace {

// Sends one HTTP request over a plain connection and reads its reply. BeginSend opens the
// connection if needed, writes the header, looks briefly for an early answer and hands out the
// body stream; EndSend waits for the reply header, and MustRetry then decides whether the request
// goes again. m_authState carries the NTLM exchange across these calls: 0 at rest, 1 and 2 for the
// proxy's steps sent, 3 and 4 for the server's, 5 after a reply that is neither 401 nor 407. Reset
// closes the connection and drops the reply before another request.
constexpr unsigned int kUnsupportedProxyMessage = msg::kProxyProtocolUnsupported;
constexpr unsigned int kBadReplyMessage = msg::kHttpBadStatusLine;
// One read of a body copied into a file: large enough that the system calls cost little.

[[noreturn]] void ThrowBadReply()
{
    throw EInetHTTPException(kBadReplyMessage, LibraryModule());
}

template <typename Line>
bool HasNTLMIn(const PTableau<Line>& list)
{
    for (int i = 0; i < list.GetSize(); ++i) {
        const Chaine scheme = list[i].Method();
        if (scheme.EqualsNoCase("NTLM") || scheme.EqualsNoCase("Negotiate")) return true;
    }
    return false;
}

// A Negotiate line that IsNTLM accepts wins wherever it stands in the list; otherwise the first
// accepted line gives its scheme. The result is empty when no line is accepted.
template <typename Line>
Chaine BestPackageIn(const PTableau<Line>& list)
{
    Chaine first;
    bool found = false;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (!list[i].IsNTLM()) continue;
        const Chaine scheme = list[i].Method();
        if (scheme.EqualsNoCase("Negotiate")) return Chaine("Negotiate");
        if (!found) {
            first = scheme;
            found = true;
        }
    }
    return first;
}

// Takes the challenge of the first line that IsNTLM accepts. An empty result makes
// AuthenticationStep give up the exchange.
template <typename Line>
Chaine ChallengeIn(const PTableau<Line>& list)
{
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i].IsNTLM()) return list[i].Challenge();
    return {};
}

// The accessors return references, so a client without a response needs an object that outlives
// the call; this constant one is shared by such clients.
const EHTTPStatusLine& NoStatus()
{
    static const EHTTPStatusLine status;
    return status;
}

const EHTTPHeader& NoHeader()
{
    static const EHTTPHeader header;
    return header;
}

}  // namespace

EHTTPClient::ExceptionUnsupportedProxy::ExceptionUnsupportedProxy(const Chaine& protocol)
    : EInetException(kUnsupportedProxyMessage, LibraryModule())
{
    SetMessage(Message() + " (" + protocol + ")");
}

// ---------------------------------------------------------------------------------------------
// Construction and settings

EHTTPClient::EHTTPClient(const EInetURL& url, const Chaine& method, const EHTTPProxy& proxy)
    : m_proxy(proxy), m_request(url, method, proxy.IsUsingProxy(url), EHTTP::HTTP10)
{
    SetProxyCredentials();
}

EHTTPClient::~EHTTPClient()
{
    // Nothing may leave a destructor: a socket failure, or an application's progress
    // operation that throws to abandon the transfer, is dropped here.
    try {
        DeleteAuthSessions();
        DeleteResponse();
        CloseIOStream();
    } catch (const std::exception& e) {
        platform::DebugOutput(Chaine("EHTTPClient: closing failed: ") + e.what());
    } catch (...) {
        platform::DebugOutput("EHTTPClient: closing failed");
    }
}

// Without a user name the request is left as it is, even if the proxy has a password.
void EHTTPClient::SetProxyCredentials()
{
    if (!m_proxy.AuthorizationUser().IsEmpty())
        m_request.SetBasicProxyAuthorization(m_proxy.AuthorizationUser(),
                                             m_proxy.AuthorizationPassword());
}

EMimePartFile* EHTTPClient::AddReqDocFile(const Chaine& path, const Chaine& contentType,
                                          const Chaine& transferEncoding)
{
    return ReqDoc().AddFile(path, contentType, transferEncoding);
}

EMimePartBuffer* EHTTPClient::AddReqFormData(const Chaine& data, const Chaine& name,
                                             const Chaine& contentType,
                                             const Chaine& transferEncoding)
{
    return ReqDoc().AddFDData(data, name, contentType, transferEncoding);
}

EMimePartFile* EHTTPClient::AddReqFormDataFile(const Chaine& path, const Chaine& name,
                                               const Chaine& contentType,
                                               const Chaine& transferEncoding)
{
    return ReqDoc().AddFDFile(path, name, contentType, transferEncoding);
}

// This setter and those down to AddPragma pass their values to the stored request; nothing goes
// out until a send begins.
void EHTTPClient::SetUserAgent(const Chaine& name, const Chaine& version)
{
    m_request.SetUserAgent(name, version);
}
void EHTTPClient::AddUserAgent(const Chaine& name, const Chaine& version)
{
    m_request.AddUserAgent(name, version);
}
void EHTTPClient::SetAuthorization(const Chaine& value)
{
    m_request.SetAuthorization(value);
}
void EHTTPClient::SetBasicAuthorization(const Chaine& user, const Chaine& password)
{
    m_request.SetBasicAuthorization(user, password);
}
void EHTTPClient::SetBasicAuthorization(const EInetURL& url)
{
    m_request.SetBasicAuthorization(url);
}
void EHTTPClient::SetBasicProxyAuthorization(const Chaine& user, const Chaine& password)
{
    m_request.SetBasicProxyAuthorization(user, password);
}
void EHTTPClient::SetProxyAuthorization(const Chaine& value)
{
    m_request.SetProxyAuthorization(value);
}
bool EHTTPClient::HasProxyAuthorization() const
{
    return m_request.HasProxyAuthorization();
}
bool EHTTPClient::SetNTLMNegociateAuthorization(ENTLMSession* session)
{
    return m_request.SetNTLMNegociateAuthorization(session);
}
bool EHTTPClient::SetNTLMAuthenticateAuthorization(ENTLMSession* session, const Chaine& challenge)
{
    return m_request.SetNTLMAuthenticateAuthorization(session, challenge);
}
bool EHTTPClient::SetNTLMNegociateProxyAuthorization(ENTLMSession* session)
{
    return m_request.SetNTLMNegociateProxyAuthorization(session);
}
bool EHTTPClient::SetNTLMAuthenticateProxyAuthorization(ENTLMSession* session,
                                                        const Chaine& challenge)
{
    return m_request.SetNTLMAuthenticateProxyAuthorization(session, challenge);
}
void EHTTPClient::SetContentEncoding(const Chaine& value)
{
    m_request.SetContentEncoding(value);
}
void EHTTPClient::SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding)
{
    m_request.SetContentType(type, encoding);
}
void EHTTPClient::SetContentTypeXML(EInetEncodedBuffer::eType encoding)
{
    m_request.SetContentTypeXML(encoding);
}
void EHTTPClient::SetFrom(const Chaine& value)
{
    m_request.SetFrom(value);
}
void EHTTPClient::SetIfModifiedSince(const ETimeStamp& stamp)
{
    m_request.SetIfModifiedSince(stamp);
}
void EHTTPClient::SetReferer(const EInetURL& url)
{
    m_request.SetReferer(url);
}
void EHTTPClient::SetSOAPAction(const Chaine& action)
{
    m_request.SetSOAPAction(action);
}
void EHTTPClient::SetSOAPAction(const EInetURL& url)
{
    m_request.SetSOAPAction(url);
}
void EHTTPClient::SetSOAPAction(const char* action)
{
    m_request.SetSOAPAction(action);
}
void EHTTPClient::AddNoCache()
{
    m_request.AddNoCache();
}
void EHTTPClient::SetNoCache()
{
    m_request.SetNoCache();
}
void EHTTPClient::AddPragma(const Chaine& name, const Chaine& value)
{
    m_request.AddPragma(name, value);
}

// ---------------------------------------------------------------------------------------------
// Progress

unsigned int EHTTPClient::SessionPercent(Step step, std::uint64_t done, std::uint64_t total)
{
    // Each phase owns the span from `base` to `base + k`. Sending a body covers 25 to 50, so 300
    // bytes of 1200 give 25 + 25 * 300 / 1200, which is 31 after rounding down.
    unsigned int base = 0;
    unsigned int k = 0;
    switch (step) {
        case eStepResolve:
        case eStepConnect:
            base = 0, k = 20;
            break;
        case eStepServerAuth:
        case eStepProxyAuth:
        case eStepSendHeader:
            base = 20, k = 5;
            break;
        case eStepSendBody:
            base = 25, k = 25;
            break;
        case eStepWaitReply:
            base = 50, k = 15;
            break;
        case eStepReadHeader:
        case eStepReadBody:
            base = 65, k = 35;
            break;
        case eStepClose:
        default:
            return 100;
    }
    // A total of 0 counts as 1 to avoid a division by zero: with nothing done the phase stands at
    // its base (50 for eStepWaitReply), with anything done at its end (65).
    const std::uint64_t t = total == 0 ? 1 : total;
    // A phase never counts for more than its own share (done beyond total, a total of 0), so
    // the percentage stays within 0 to 100 and never goes back.
    __extension__ using Wide = unsigned __int128;
    // The product is taken in 128 bits because k * done can exceed 64 bits for a very large
    // `done`. Once `done` reaches `t` there is no division and the full share counts.
    const std::uint64_t share =
        done < t ? static_cast<std::uint64_t>(Wide{k} * done / t) : std::uint64_t{k};
    return base + static_cast<unsigned int>(std::min<std::uint64_t>(share, k));
}

// The step is reported before the session's percentage, so an exception thrown by the first
// operation keeps the second from being called.
void EHTTPClient::CallProgress(Step step, std::uint64_t done, std::uint64_t total)
{
    OnStepProgress(step, done, total);
    OnSessionProgress(SessionPercent(step, done, total));
}

void EHTTPClient::OnStepProgress(Step, std::uint64_t, std::uint64_t) {}

void EHTTPClient::OnSessionProgress(unsigned int) {}

// ---------------------------------------------------------------------------------------------
// NTLM helpers

bool EHTTPClient::HasNTLM(PTableau<EMimeHeaderLineWWWAuthenticate> list)
{
    return HasNTLMIn(list);
}
// One overload for each header line type lets the AuthenticationStep template use the same call
// for a server's list and a proxy's.
bool EHTTPClient::HasNTLM(PTableau<EMimeHeaderLineProxyAuthenticate> list)
{
    return HasNTLMIn(list);
}
Chaine EHTTPClient::GetBestNTLMPackage(PTableau<EMimeHeaderLineWWWAuthenticate> list)
{
    return BestPackageIn(list);
}
Chaine EHTTPClient::GetBestNTLMPackage(PTableau<EMimeHeaderLineProxyAuthenticate> list)
{
    return BestPackageIn(list);
}
Chaine EHTTPClient::GetNTLMChallenge(PTableau<EMimeHeaderLineWWWAuthenticate> list)
{
    return ChallengeIn(list);
}
Chaine EHTTPClient::GetNTLMChallenge(PTableau<EMimeHeaderLineProxyAuthenticate> list)
{
    return ChallengeIn(list);
}

// ---------------------------------------------------------------------------------------------
// Connection life

void EHTTPClient::InitExec(EInetEncodedBuffer::eType encoding, bool mustSucceed)
{
    // This client speaks plain HTTP only, to the server or to an HTTP proxy: a SOCKS or
    // HTTPS proxy, or an https URL reached directly, would get bytes it cannot read (and
    // credentials in the clear where the user expected an encrypted channel).
    const Chaine& protocol = m_proxy.GetProtocol(URL());
    if (!protocol.EqualsNoCase("http")) throw ExceptionUnsupportedProxy(protocol);
    // Without a proxy the URL's own scheme decides; through a proxy, the protocol tested above is
    // what counts here.
    if (!m_proxy.IsUsingProxy(URL())) {
        const Chaine scheme = URL().Protocol(true);
        if (!scheme.EqualsNoCase("http")) throw ExceptionUnsupportedProxy(scheme);
    }
    Chaine server;
    unsigned short port = 0;
    m_proxy.GetServer(URL(), server, port);

    CallProgress(eStepResolve, 0, 0);
    // If connecting throws, the assignment does not happen: m_connection stays null when BeginSend
    // made the call, and the next send tries again from the start.
    m_connection = std::make_unique<CHTTPSocketIOStream>(this, server, port, m_timeout, encoding,
                                                         m_carbonIn, m_carbonOut);
    m_response = std::make_unique<EHTTPReadResponse>(static_cast<EInetIStream&>(*m_connection));
    if (mustSucceed) {
        // m_output borrows one of two streams, the checking one laid over the connection and the
        // response or the bare connection. It owns neither, so CloseIOStream clears it before they
        // go.
        m_checkOutput = std::make_unique<CCheckSuccessFOStream>(
            static_cast<EInetOStream&>(*m_connection), *m_response);
        m_output = m_checkOutput.get();
    } else {
        m_checkOutput.reset();
        m_output = m_connection.get();
    }
}

void EHTTPClient::CloseIOStream()
{
    // A second call does nothing, so eStepClose is reported once for a connection and callers need
    // not know whether it is still open.
    if (!m_connection) return;
    CallProgress(eStepClose, 0, 0);
    m_output = nullptr;
    // Released before the connection it was built over.
    m_checkOutput.reset();
    m_connection.reset();
}

void EHTTPClient::DeleteResponse()
{
    m_response.reset();
}

void EHTTPClient::DeleteAuthSessions()
{
    m_proxySession.reset();
    m_serverSession.reset();
}

// NTLM authenticates a connection, so both steps must travel on the same one. HTTP/1.0 has to ask
// for that with a header, while HTTP/1.1 connections persist by default. If the caller had already
// asked for keep-alive, the mark stays unset and the caller's choice is not undone later.
void EHTTPClient::SetKeepAliveForAuth()
{
    if (m_request.HasKeepAlive()) return;
    if (m_request.Version() == EHTTP::HTTP10) m_request.SetKeepAlive();
    m_keepAliveForAuth = true;
}

void EHTTPClient::Reset(const EInetURL& url, const Chaine& method,
                        EHTTPSendRequest::ResetFlags flags)
{
    // The arguments may be this client's own URL and method: keep copies.
    const EInetURL newUrl(url);
    const Chaine newMethod(method);
    const bool keeps =
        flags == EHTTPSendRequest::ResetFlags(1) || flags == EHTTPSendRequest::kKeepAll;
    // The sessions survive only a reset that keeps the request for the same method and URL.
    // AuthenticationStep depends on this: it resets with kKeepAll right after storing its new
    // session, and needs that session for the header it sets next.
    if (!(keeps && newMethod == Method() && newUrl == URL())) DeleteAuthSessions();
    CloseIOStream();
    DeleteResponse();
    m_request.Reset(newUrl, m_proxy.IsUsingProxy(newUrl), newMethod, flags);
    // A keep-alive added for the exchange would otherwise stay in the kept header and go out with
    // the next request. SetKeepAliveForAuth adds one for HTTP/1.0 alone, hence the version test.
    if (keeps && m_keepAliveForAuth && m_request.Version() == EHTTP::HTTP10)
        m_request.Header().Remove(Chaine("Connection"));
    m_keepAliveForAuth = false;
    m_authState = 0;
    SetProxyCredentials();
}

void EHTTPClient::Redirect(Chaine method, EHTTPSendRequest::ResetFlags flags)
{
    // Copied out before Reset, which deletes the response.
    EInetURL target = Location();
    if (target.IsEmpty()) ThrowBadReply();  // a redirect that names no place
    // A relative Location (RFC 7231) is resolved against the request's URL, rather than
    // sent to the local machine for want of a server.
    if (target.Server().IsEmpty()) {
        EInetURL base = URL();
        base.MoveToRelative(target);
        target = base;
    }
    // An empty method repeats the current one, so a POST is redirected as a POST unless the caller
    // names another method.
    if (method.IsEmpty()) method = Method();
    Reset(target, method, flags);
}

// ---------------------------------------------------------------------------------------------
// Sending

EInetLimitedLengthFOStream* EHTTPClient::BeginSend(std::uint64_t length,
                                                   EInetEncodedBuffer::eType encoding,
                                                   bool mustSucceed)
{
    // Another round is made only after a first authentication step. AuthenticationStep has by then
    // closed the connection through Reset, so the next pass opens a new one and makes a new body
    // stream.
    bool repeat = false;
    EInetLimitedLengthFOStream* body = nullptr;
    do {
        // A connection still open is used again, as the second authentication step requires, and
        // the last reply is cleared from the response. `encoding` and `mustSucceed` then have no
        // effect, since InitExec alone applies them.
        if (!m_connection)
            InitExec(encoding, mustSucceed);
        else
            m_response->Reset();
        // The length stays unknown while the header goes out; the body's own length is set after
        // the loop, when its stream is ready for the caller.
        if (m_connection->SendLength() != CHTTPSocketIOStream::kUnknownLength)
            m_connection->SetSendLength(CHTTPSocketIOStream::kUnknownLength);
        // A repeated round has already reported its authentication step, so it does not announce
        // the header again.
        if (!repeat) CallProgress(eStepSendHeader, 0, 0);
        repeat = false;
        CompleteHost();
        {
            // The request line and header go out in one write.
            EInetOStreamUseBuffer buffered(m_output);
            // The buffer lives for this block only, so that the header is on its way before the
            // wait for an answer begins.
            body = m_request.BeginSend(*m_output, length);
        }
        try {
            // A server may answer the header before the body (a challenge, a refusal).
            m_connection->WaitForData(kEarlyReplyWaitSeconds);
            // With `false` a server that has said nothing yet is no obstacle: the loop ends and
            // the body is sent as usual. MustRetry may release the stream and set `body` to null.
            if (ReadReplyHeader(false) && MustRetry(body)) {
                switch (m_authState) {
                    case 1:
                        CallProgress(eStepProxyAuth, 0, 1);
                        repeat = true;  // the body stream was released by MustRetry
                        break;
                    case 3:
                        CallProgress(eStepServerAuth, 0, 1);
                        repeat = true;
                        break;
                    case 2:
                    case 4: {
                        // The challenge came before any of the body was sent, so only the request
                        // line and header go again, now with the credentials, on the same
                        // connection. The stream in `body` still serves, and no further round is
                        // needed.
                        m_response->Reset();
                        EInetOStreamUseBuffer buffered(m_output);
                        m_request.SendRequest(*m_output);
                        m_request.SendHeader(*m_output);
                        break;
                    }
                    default:
                        break;
                }
            }
        } catch (...) {
            // Released without waiting for a reply: the failure goes on as it is.
            m_request.EndSend(body);
            throw;
        }
    } while (repeat);
    m_connection->SetSendLength(length);
    CallProgress(eStepSendBody, 0, length);
    return body;
}

void EHTTPClient::CompleteHost()
{
    // The header leaves the Host value empty for the local machine; servers such as nginx
    // refuse such a request (400), so it names the host as the URL does, and its port.
    const Chaine name("Host");
    // Only a Host line that is present but empty is filled in; a value set by the caller stays,
    // and a missing line is not added.
    if (!ReqHeader().Exist(name) || !ReqHeader().Get(name, 0).Value().IsEmpty()) return;
    Chaine host = URL().Server();
    if (host.IsEmpty()) host = "127.0.0.1";
    const unsigned short port = URL().Port(true);
    if (port != 80) host += Chaine::Format(":%u", static_cast<unsigned int>(port));
    ReqHeader().SetValue(name, host);
}

void EHTTPClient::EndSend(EInetLimitedLengthFOStream* body)
{
    m_request.EndSend(body);
    // Waits for the whole reply header, so that a MustRetry called next can judge the reply. The
    // wait is skipped when the connection or the response is already gone.
    if (m_connection && m_response) ReadReplyHeader(true);
}

void EHTTPClient::SendAll(bool mustSucceed)
{
    // Each round sends the whole document again, since a challenge that arrives after the body has
    // used up that sending. The loop ends when MustRetry finds no step to take, as for a 200 reply
    // or for credentials that were refused.
    do {
        const std::uint64_t length = ReqDoc().GetContentLength(2);
        EInetLimitedLengthFOStream* body =
            BeginSend(length, EInetEncodedBuffer::eWindows1252, mustSucceed);
        try {
            m_request.SendDoc(body);
        } catch (...) {
            m_request.EndSend(body);
            throw;
        }
        EndSend(body);
    } while (MustRetry());
}

// ---------------------------------------------------------------------------------------------
// The reply

bool EHTTPClient::ReadReplyHeader(bool wait)
{
    if (wait) CallProgress(eStepWaitReply, 0, 0);
    // `wait` governs the status line alone: without it, a reply that has not begun gives false.
    // Once the status is there, the rest of the header is waited for in either case.
    if (!m_response->ReadStatus(wait)) return false;
    CallProgress(eStepReadHeader, 0, 0);
    m_response->ReadHeader(true);
    // A connection that ended before any reply, or inside the header, is no reply.
    const EHTTPStatusLine& status = m_response->Status();
    if (status.Version() == EHTTP::HTTP09 && status.Code() == EHTTPStatusLine::NoContent &&
        m_response->Header().IsEmpty())
        ThrowBadReply();
    // An HTTP/0.9 reply has no header that could be cut short, so the end of the input is accepted
    // for it.
    if (m_response->GetState() == EHTTPReadResponse::kInputEnded &&
        status.Version() != EHTTP::HTTP09)
        ThrowBadReply();
    CallProgress(eStepReadBody, 0, 0);
    // State 5 matches none of the steps in AuthenticationStep, so a later 401 starts a new
    // exchange instead of being taken for a refusal.
    const int code = status.Code();
    if (code != EHTTPStatusLine::Unauthorized &&
        code != EHTTPStatusLine::ProxyAuthenticationRequired)
        m_authState = 5;
    return true;
}

bool EHTTPClient::MustRetry()
{
    // Used once the body stream has been ended: a null stream tells AuthenticationStep that there
    // is none to release.
    EInetLimitedLengthFOStream* none = nullptr;
    return MustRetry(none);
}

bool EHTTPClient::MustRetry(EInetLimitedLengthFOStream*& body)
{
    if (!m_response) return false;
    // The response outlives its connection after CloseIOStream. Then only a header already read
    // counts; with the connection open, whatever has arrived is read without waiting.
    if (m_connection ? !m_response->ReadHeader(false) : !m_response->HasHeader()) return false;
    const int code = m_response->Status().Code();
    if (code == EHTTPStatusLine::Unauthorized)
        return AuthenticationStep(m_response->Header().WWWAuthenticate(), false, body);
    // A proxy's challenge is answered only if the proxy's settings allow NTLM; a server's 401 has
    // no such condition. For other codes the reply belongs to the caller.
    if (code == EHTTPStatusLine::ProxyAuthenticationRequired && m_proxy.CanUseNTLM())
        return AuthenticationStep(m_response->Header().ProxyAuthenticate(), true, body);
    return false;
}

// Prepares the request for its next step and returns true if it must be sent again; false leaves
// the reply to the caller. For a server: a 401 in state 0 sets up the first message on a new
// connection (state 3), the challenge that comes back gives the second (state 4), and a 401 in
// state 4 means refusal.
template <typename Line>
bool EHTTPClient::AuthenticationStep(const PTableau<Line>& list, bool proxy,
                                     EInetLimitedLengthFOStream*& body)
{
    std::unique_ptr<ENTLMSession>& session = proxy ? m_proxySession : m_serverSession;
    const int firstStepSent = proxy ? 1 : 3;
    const int secondStepSent = proxy ? 2 : 4;
    if (m_authState == secondStepSent) return false;  // the credentials were refused

    if (m_authState == firstStepSent) {
        // Second step, on the same connection as the first.
        if (!m_connection) return false;
        // No challenge in the list means that the other side did not go on with the exchange, so
        // its reply stands.
        const Chaine challenge = GetNTLMChallenge(list);
        if (challenge.IsEmpty()) return false;
        const bool set =
            proxy ? m_request.SetNTLMAuthenticateProxyAuthorization(session.get(), challenge)
                  : m_request.SetNTLMAuthenticateAuthorization(session.get(), challenge);
        if (!set) return false;  // the provider refused the challenge: the reply is the caller's
        // The connection is used again, so the challenge's body must be out of the way before the
        // next reply can be read from it.
        DrainChallengeBody();
        // The exchange needs no further request on this connection, so a keep-alive added for it
        // is withdrawn; one the caller had set stays.
        if (m_keepAliveForAuth) m_request.RemoveKeepAlive();
        m_authState = secondStepSent;
        return true;
    }

    // First step, on a new connection kept alive for the second.
    if (!HasNTLM(list)) return false;
    // A new context for each first step: a session that has been through an exchange
    // already cannot answer a new challenge.
    // The proxy authenticates as itself: its session names the proxy (HTTP@proxy), not the
    // destination, for Kerberos to find the right service.
    EInetURL target = URL();
    if (proxy)
        target = EInetURL("http://" + m_proxy.Server() + ":" +
                          Chaine::Format("%u", static_cast<unsigned int>(m_proxy.Port())) + "/");
    auto fresh = std::make_unique<ENTLMSession>(GetBestNTLMPackage(list), Method(), target);
    if (!fresh->IsDLLLoaded()) return false;
    // Without credentials the request would go again unchanged, for the same refusal.
    if (fresh->BuildNTLMNegociateAuthorizationString().IsEmpty()) return false;
    // Stored only after the checks above, so an attempt given up there leaves the earlier session
    // untouched.
    session = std::move(fresh);
    // A challenge that came early finds BeginSend's body stream still open. The caller's pointer
    // is cleared before EndSend, which waits for a reply and can throw; otherwise the catch block
    // in BeginSend would release the same stream again.
    if (body != nullptr) {
        EInetLimitedLengthFOStream* ended = body;
        body = nullptr;  // released here, whatever happens next
        EndSend(ended);
    }
    Reset(URL(), Method(), EHTTPSendRequest::kKeepAll);
    // The keep-alive mark, the NTLM header and the state are set after Reset, because Reset clears
    // the mark and puts the state back to 0.
    SetKeepAliveForAuth();
    if (proxy)
        m_request.SetNTLMNegociateProxyAuthorization(session.get());
    else
        m_request.SetNTLMNegociateAuthorization(session.get());
    m_authState = firstStepSent;
    return true;
}

void EHTTPClient::DrainChallengeBody()
{
    std::uint64_t n = m_response->Header().ContentLength();
    if (n == 0 || !m_connection) return;
    EInetIStream& input = *m_connection;
    // Only the challenge's own bytes are taken: anything after them belongs to the next reply.
    for (;;) {
        // With 300 bytes to drop and 120 at hand, 120 are taken and 180 remain. If 200 are there
        // after the next Receive, 180 go and 20 stay for the next reply. The end of the input also
        // ends the loop.
        const auto take =
            static_cast<unsigned int>(std::min<std::uint64_t>(n, input.ContentLength()));
        input.Extract(take);
        n -= take;
        if (n == 0 || !input.Receive()) return;
    }
}

void EHTTPClient::ThrowStatus() const
{
    throw EInetHTTPStatusException(m_response->Status().Code());
}

void EHTTPClient::Exec(bool mustSucceed)
{
    SendAll(mustSucceed);
    ReadReplyHeader(true);
    // A throw here leaves the connection open and the reply readable; Reset or the destructor
    // releases them.
    if (mustSucceed && !m_response->Status().IsSuccess()) ThrowStatus();
    // Only the connection goes: the response stays, so ReplyStatus and ReplyHeader still answer
    // after Exec.
    CloseIOStream();
}

bool EHTTPClient::ExecTo(const Chaine& path, bool mustSucceed, bool onlyIfSuccess)
{
    SendAll(mustSucceed);
    ReadReplyHeader(true);
    const bool success = m_response->Status().IsSuccess();
    if (mustSucceed && !success) ThrowStatus();
    // Decided before the file is created, so an unsuccessful reply does not empty a file already
    // at `path`.
    if (onlyIfSuccess && !success) return false;
    SetReceiveLength();

    std::unique_ptr<platform::CFile> file = http_detail::CreateDownloadFile(path);
    EInetLimitedLengthFIStream* body = BeginRecv(mustSucceed);
    try {
        // What has already been read, then large reads straight from the connection.
        auto flush = [&] {
            if (body->IsEmpty()) return;
            file->Write(body->Content(), body->ContentLength());
            body->Extract(EInetIStream::kAll);
        };
        flush();
        // For a reply without a body, nothing may be taken from the connection. Otherwise the
        // bytes that arrived with the header are passed through `body` first, as the large reads
        // below go past its buffer.
        const bool none = ReplyHasNoBody();
        while (!none && m_connection->ContentLength() > 0 && body->Receive()) flush();
        // A reply without a body counts as limited with 0 bytes remaining, so the copy reads
        // nothing and the file stays empty. In other cases a maximum of 0 means that no length was
        // given, and the copy runs until the connection ends.
        const bool limited = none || body->MaxContentLength() != 0;
        const std::uint64_t remaining =
            http_detail::CopyToFile(*file, limited, none ? 0 : body->Remain(),
                                    [this](unsigned char* buffer, unsigned int size) {
                                        return m_connection->ReadInto(buffer, size);
                                    });
        // A body cut short is no download: the server closed before its Content-Length.
        if (limited && remaining > 0) throw EInetWinErrStreamException(ECONNRESET);
        CloseRecv(body);
        body = nullptr;
        // Closed here rather than by the destructor, so that a failure at this last point reaches
        // the caller as EInetFileStreamException. `body` is null by now, and the handler does not
        // release it twice.
        file->Close();
    } catch (const platform::CFileException& e) {
        m_response->ReleaseFullBody(body);
        throw EInetFileStreamException(e);
    } catch (...) {
        m_response->ReleaseFullBody(body);
        throw;
    }
    return true;
}

EInetLimitedLengthFIStream* EHTTPClient::BeginRecv(bool mustSucceed)
{
    // With no open connection, as before a first send or after Exec, the whole request is sent, so
    // calling this after Exec repeats the request.
    if (!m_connection || !m_response) SendAll(mustSucceed);
    if (!m_response->HasHeader()) {
        CallProgress(eStepWaitReply, 0, 0);
        m_response->ReadHeader(true);
    }
    if (mustSucceed && !m_response->Status().IsSuccess()) ThrowStatus();
    SetReceiveLength();
    if (ReplyHasNoBody()) {
        // Whatever its Content-Length says: the bytes after it belong to no body.
        if (!m_emptyBody) m_emptyBody = std::make_unique<EInetChaineIStream>(Chaine());
        // The stream reads from m_emptyBody, which is a member so that it lasts as long as the
        // caller may read. The caller gives the stream back through CloseRecv.
        return new EInetLimitedLengthFIStream(*m_emptyBody, 0);
    }
    return m_response->GetFullBody();
}

bool EHTTPClient::ReplyHasNoBody() const
{
    const int code = m_response->Status().Code();
    // HTTP gives no body to an answer to HEAD, nor to codes 100 to 199, 204 and 304. A HEAD reply
    // may still state the length that a GET would have brought.
    return Method().EqualsNoCase("HEAD") || code / 100 == 1 || code == 204 || code == 304;
}

void EHTTPClient::SetReceiveLength()
{
    // The body bytes that arrived with the header count as received.
    m_connection->SetReceiveLength(m_response->Header().ContentLength());
    // With a Content-Length of 1000 and 300 bytes already in the connection's buffer, the count
    // starts at 300.
    m_connection->CountReceived(m_connection->ContentLength());
}

void EHTTPClient::CloseRecv(EInetLimitedLengthFIStream* body)
{
    // The stream goes before the connection it reads from. If the response has been deleted in the
    // meantime, nobody else can take the stream back, so it is deleted directly.
    if (m_response)
        m_response->ReleaseFullBody(body);
    else
        delete body;
    CloseIOStream();
}

// Reads whatever has arrived, without waiting, so repeated calls can carry the reply forward.
// After the connection is closed, only what was read before counts.
bool EHTTPClient::HasReply(bool header)
{
    if (!m_response) return false;
    if (!m_connection) return header ? m_response->HasHeader() : m_response->HasStatus();
    return header ? m_response->ReadHeader(false) : m_response->ReadStatus(false);
}

// The const form reads nothing from the connection: it tells what earlier calls have found, and
// polling it alone brings no reply nearer.
bool EHTTPClient::HasReply(bool header) const
{
    if (!m_response) return false;
    return header ? m_response->HasHeader() : m_response->HasStatus();
}

// The reference to a real status lasts until Reset deletes the response or a new connection
// replaces it.
const EHTTPStatusLine& EHTTPClient::ReplyStatus() const
{
    return m_response ? m_response->Status() : NoStatus();
}

const EHTTPHeader& EHTTPClient::ReplyHeader() const
{
    return m_response ? m_response->Header() : NoHeader();
}

// ---------------------------------------------------------------------------------------------
// Scope adaptors

CSendHTTPClient::CSendHTTPClient(EHTTPClient* client, std::uint64_t length,
                                 EInetEncodedBuffer::eType encoding, bool mustSucceed)
    : m_client(client), m_stream(client->BeginSend(length, encoding, mustSucceed))
{
}

CSendHTTPClient::CSendHTTPClient(EHTTPClient* client, EInetComputeSizeOStream& size,
                                 bool mustSucceed)
    : m_client(client), m_stream(nullptr)
{
    // The count must be finished before Size() is asked for, which is why the stream is opened in
    // the body and not in the initializer list.
    if (!size.IsClosed()) size.End();
    m_stream = client->BeginSend(size.Size(), size.GetEncoding(), mustSucceed);
}

// EndSend waits for the reply and can throw, and the caller should hear of that, hence
// noexcept(false). An exception that escapes while another unwinds the stack would end the
// program, so the call goes through EndUnlessUnwinding.
CSendHTTPClient::~CSendHTTPClient() noexcept(false)
{
    if (m_stream == nullptr) return;
    http_detail::EndUnlessUnwinding([this] { m_client->EndSend(m_stream); });
}

CRecvHTTPClient::CRecvHTTPClient(EHTTPClient* client, bool mustSucceed)
    : m_client(client), m_stream(client->BeginRecv(mustSucceed))
{
}

// Gives the body stream back and closes the connection with it. The reference from Stream() must
// not be used after this.
CRecvHTTPClient::~CRecvHTTPClient() noexcept(false)
{
    if (m_stream == nullptr) return;
    http_detail::EndUnlessUnwinding([this] { m_client->CloseRecv(m_stream); });
}

EInetIStream& CRecvHTTPClient::Stream()
{
    return *m_stream;
}

}  // namespace norvik
