// The worker of one connection: the request sequence from the remote test to the page tree's
// answer, the intrusion checks, the one log record, and the closing of the connection.
#include <norvikinet/http_server/detail/EHTTPServerParts.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/detail/EInetIntrusionExceptions.h>
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/ServerSockets.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/streams/EInetSocketIOStream.h>
#include <norvikinet/url/EInetURL.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

namespace norvik {
namespace {

// The longest text of an unexpected failure written to the log.
constexpr int kMaxFailureText = 2048;

// Ends the page session on every path out of the request's steps.
struct SessionGuard {
    IHTTPServerPage& page;
    IHTTPServerPage::IPageSession* session;
    ~SessionGuard()
    {
        if (session != nullptr) page.EndRequest(session);
    }
};

// Sends a refusal; a client that is gone meanwhile changes nothing (the connection still has
// its one record, the intrusion's).
void SendIgnoringFailure(EHTTPSendResponse& response)
{
    try {
        response.SendAll();
    } catch (const EInetException&) {
    }
}

void SendErrorIgnoringFailure(IHTTPServerPage::IPageSession& session, EHTTPSendResponse& response)
{
    try {
        session.SendError(response);
    } catch (const EInetException&) {
    }
}

}  // namespace

EHTTPServer::CThreadConnection::CThreadConnection(EHTTPServer* server,
                                                  platform::SocketHandle socket,
                                                  const sockaddr_in& client)
    : m_server(server), m_socket(socket)
{
    std::memcpy(&m_client.Get(), &client, sizeof(platform::SockAddrStorage));
}

void EHTTPServer::CThreadConnection::Main(void* argument)
{
    auto* self = static_cast<CThreadConnection*>(argument);
    self->InitInstance();
    self->ExitInstance();
    // Out of the worker set now: Stop may go on, but waits for the pool's threads.
    delete self;
}

void EHTTPServer::CThreadConnection::Log(int type, const Chaine& method, const Chaine& uri,
                                         const Chaine& message)
{
    m_server->m_log.AddLog(static_cast<EHTTPServerLog::RequestType>(type), m_client.Get(), method,
                           uri, message);
}

bool EHTTPServer::CThreadConnection::InitInstance()
{
    const sockaddr_in& client = m_client.Get();
    try {
        if (!m_server->CanConnect(&client)) throw detail::EInetIntrusionRemoteException(client);

        EInetSocketIOStream stream(static_cast<unsigned int>(m_socket), kReceiveTimeoutSeconds, 0,
                                   EInetEncodedBuffer::eUTF8);
        EHTTPSendResponse response(EHTTPStatusLine::NotFound, EHTTP::HTTP10, Chaine());
        response.SetDefaultStream(static_cast<EInetSocketOStream*>(&stream));
        if (!m_server->SoftwareName().IsEmpty()) {
            response.SetServer(m_server->SoftwareName(), m_server->SoftwareVersion());
        }
        response.SetNoCache();
        response.SetExpired();
        response.SetConnection("close");

        EInetURL url;
        url.SetProtocol("http", true);
        // The connection's local address by name, as SetSocketServer gives it, with the
        // name kept a while: every connection asks for the same one.
        if (const Chaine local = platform::CachedLocalHostNameOf(m_socket); !local.IsEmpty()) {
            url.SetServer(local, false, false);
        }
        url.SetPort(m_server->Port());
        // The Location line follows the URL as the request is read; it is written into the
        // header only before a send, as the URL stands then.

        sIntrusionInfos infos =
            detail::IntrusionFrom(sIntrusionInfos::IntrusionInvalidRequest, client);
        HandleRequest(stream, response, url, infos);
    } catch (const detail::EInetIntrusionException& e) {
        m_server->PostIntrusion(e.Infos());
        Log(EHTTPServerLog::RequestIntrusion, e.Infos().method, e.Infos().uri, e.Message());
    } catch (const EInetException& e) {
        Log(EHTTPServerLog::RequestError, Chaine(), Chaine(), e.Message());
    } catch (const std::exception& e) {
        Log(EHTTPServerLog::RequestError, Chaine(), Chaine(),
            Chaine(e.what()).Left(kMaxFailureText));
    } catch (...) {
        Log(EHTTPServerLog::RequestError, Chaine(), Chaine(), "Unexpected failure");
    }
    return false;
}

void EHTTPServer::CThreadConnection::HandleRequest(EInetSocketIOStream& stream,
                                                   EHTTPSendResponse& response, EInetURL& url,
                                                   sIntrusionInfos& infos)
{
    EHTTPServer& server = *m_server;
    const sockaddr_in& client = m_client.Get();
    EHTTPReadRequest request(stream);
    request.SetReceiveWait(server.m_requestWait);

    // The request line: a malformed one is answered, then reported as an intrusion.
    try {
        request.ExtractRequestLine();
    } catch (const EHTTPReadRequest::ExceptionBadRequest& e) {
        const bool tooLong =
            dynamic_cast<const EHTTPReadRequest::ExceptionBadRequestLineTooLong*>(&e) != nullptr;
        response.SetStatus(
            tooLong ? EHTTPStatusLine::RequestURITooLarge : EHTTPStatusLine::BadRequest,
            EHTTP::HTTP10, Chaine());
        response.SetLocation(url);
        response.SetContentTypeHTML();
        SendIgnoringFailure(response);
        throw detail::EInetIntrusionSyntaxException(client, e);
    }
    url.SetReference(request.URI(), true, true);
    if (request.Method() == "HEAD") response.SetOnlyHead(true);
    infos.uri = request.URI();
    infos.method = request.Method();

    try {
        SessionGuard guard{server, server.StartRequest()};
        IHTTPServerPage::IPageSession& session = *guard.session;

        if (!session.SetURL(EInetURL(request.URI()), request.Method()) || session.IsInError()) {
            server.PostIntrusion(infos);
            response.SetLocation(url);
            SendErrorIgnoringFailure(session, response);
            Log(EHTTPServerLog::RequestIntrusion, infos.method, infos.uri, Chaine());
            return;
        }

        request.ExtractHeader();
        m_requestRead =
            request.Header().ContentLength() == 0 && !request.Header().Exist("Transfer-Encoding");
        const Chaine host = request.Header().Host();
        if (!host.IsEmpty()) url.SetServer(host, true, false);
        response.SetLocation(url);
        infos.header = request.Header();

        if (request.Header().ContentLength() > server.m_maxRequestLength) {
            RefuseTooLarge(response, infos);
            return;
        }
        // The limit holds for what is read too: a POST without Content-Length runs until the
        // client closes, and a page reading it would buffer whatever the client sends.
        request.SetMaxBodyLength(server.m_maxRequestLength);

        if (server.m_refuseRemote) {
            const Chaine refererHost = request.Header().Referer().Server();
            if (!refererHost.IsEmpty() && refererHost != "localhost") {
                platform::IPv4Address address;
                platform::SockAddrStorage referer;
                bool local = false;
                if (platform::ParseIPv4(std::string_view(refererHost), address)) {
                    platform::SetIPv4(referer.Get(), address.octets[0], address.octets[1],
                                      address.octets[2], address.octets[3], 0);
                    local = IsLocalAddress(&referer.Get());
                }
                if (!local) {
                    infos.type = sIntrusionInfos::IntrusionInvalidReferer;
                    server.PostIntrusion(infos);
                    response.SetStatus(EHTTPStatusLine::Forbidden, EHTTP::HTTP10, Chaine());
                    response.SetContentTypeHTML();
                    SendIgnoringFailure(response);
                    Log(EHTTPServerLog::RequestIntrusion, infos.method, infos.uri, refererHost);
                    return;
                }
            }
        }

        if (!session.SetRequestHeader(request.Header()) || session.IsInError()) {
            infos.type = sIntrusionInfos::IntrusionInconsistentHeader;
            server.PostIntrusion(infos);
            SendErrorIgnoringFailure(session, response);
            Log(EHTTPServerLog::RequestIntrusion, infos.method, infos.uri, Chaine());
            return;
        }

        bool accepted = false;
        try {
            accepted = session.SetFullRequest(request) && !session.IsInError();
        } catch (const EHTTPReadRequest::ExceptionRequestTooLarge&) {
            RefuseTooLarge(response, infos);
            return;
        }
        if (!accepted) {
            session.SendError(response);
            Log(EHTTPServerLog::RequestRejected, infos.method, infos.uri, Chaine());
            return;
        }
        response.SetStatus(EHTTPStatusLine::OK, EHTTP::HTTP10, Chaine());
        session.SendPage(response);
        Log(response.Status().Code() == EHTTPStatusLine::OK ? EHTTPServerLog::RequestOk
                                                            : EHTTPServerLog::RequestRejected,
            infos.method, infos.uri, Chaine());
    } catch (const detail::EInetIntrusionException&) {
        throw;
    } catch (const EInetException& e) {
        Log(EHTTPServerLog::RequestError, infos.method, infos.uri, e.Message());
    }
}

void EHTTPServer::CThreadConnection::RefuseTooLarge(EHTTPSendResponse& response,
                                                    sIntrusionInfos& infos)
{
    infos.type = sIntrusionInfos::IntrusionRequestTooLarge;
    m_server->PostIntrusion(infos);
    response.SetStatus(EHTTPStatusLine::Forbidden, EHTTP::HTTP10, Chaine());
    response.SetContentTypeHTML();
    SendIgnoringFailure(response);
    Log(EHTTPServerLog::RequestIntrusion, infos.method, infos.uri, Chaine());
}

void EHTTPServer::CThreadConnection::ExitInstance()
{
    if (m_socket != platform::kNoSocket) {
        // Our side is finished; the client closes its side once it has read the response.
        // Wait for that, reading (and dropping) what it still sends: closing with unread input
        // would reset the connection and could destroy the response before the client read it.
        platform::ShutdownSocket(m_socket, false, true);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(m_server->m_closeWait);
        std::size_t drained = 0;
        char scratch[1024];
        // What is there already; then nothing is left unread. A client whose whole request
        // was read sends nothing more: closing now cannot reset the connection, and the
        // thread is free at once. Any other waits for the client's end.
        std::size_t got = 0;
        const int first =
            platform::ReceiveSome(m_socket, scratch, sizeof scratch, platform::WaitTime{0}, got);
        bool waitForEnd = first == 0 ? got > 0 : !m_requestRead;
        if (first != 0 && first != static_cast<int>(std::errc::timed_out)) waitForEnd = false;
        drained = got;
        while (waitForEnd && drained < kCloseDrainBytes) {
            const auto left = std::chrono::duration_cast<platform::WaitTime>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            std::size_t n = 0;
            if (platform::ReceiveSome(m_socket, scratch, sizeof scratch, left, n) != 0) break;
            if (n == 0) break;
            drained += n;
        }
        // No lingering: the kernel sends what is left, then the end, after the close as it
        // would during a lingering one, but the thread is free at once instead of waiting
        // until the client has read it all.
        platform::CloseSocket(m_socket);
        m_socket = platform::kNoSocket;
    }
    m_server->RemoveThread(this);
}

}  // namespace norvik
