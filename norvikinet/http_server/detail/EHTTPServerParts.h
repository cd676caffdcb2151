// The server's nested classes: the listening socket its worker threads accept on, the
// intrusion notice carried to the user-interface thread, and the worker of one connection.
// Internal.
#pragma once

#include <norvikinet/foundation/EUnknown.h>
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/platform/Socket.h>

namespace norvik {

/// The listening socket, on which the worker threads wait for connections, and the
/// descriptor kept in reserve (used under the server's shed lock).
class EHTTPServer::CSocketListen {
public:
    explicit CSocketListen(platform::SocketHandle socket);
    /// Closes the socket; no thread may wait on it any more.
    ~CSocketListen();
    CSocketListen(const CSocketListen&) = delete;
    CSocketListen& operator=(const CSocketListen&) = delete;

    platform::SocketHandle Socket() const noexcept { return m_socket; }

    /// The descriptor kept for shedding a connection when the process has none left.
    bool HasReserve() const noexcept { return m_reserve >= 0; }
    void GiveUpReserve();
    void RenewReserve();

private:
    platform::SocketHandle m_socket;
    int m_reserve;
};

/// One intrusion notice: made on a worker, processed on the user-interface thread.
class EHTTPServer::CIntrusionMsg : public EIdleMessageManager::IIdleMessage,
                                   public ECountedUnknown {
public:
    CIntrusionMsg(EHTTPServer* server, const sIntrusionInfos& infos)
        : m_server(server), m_infos(infos)
    {
    }
    void Process() override { m_server->NotifyIntrusion(m_infos); }

private:
    EHTTPServer* m_server;  // not owned; Stop delivers every notice before the server goes
    sIntrusionInfos m_infos;
};

/// The worker of one connection: reads the request, answers, logs, closes. It runs on the
/// thread of the server's pool that accepted the connection.
class EHTTPServer::CThreadConnection {
public:
    CThreadConnection(EHTTPServer* server, platform::SocketHandle socket,
                      const sockaddr_in& client);
    CThreadConnection(const CThreadConnection&) = delete;
    CThreadConnection& operator=(const CThreadConnection&) = delete;

    /// The whole connection; the worker has left the server's set at the end.
    void Run();

private:
    // The whole request; always false (the thread ends and ExitInstance runs).
    bool InitInstance();
    // Closes the connection, then leaves the worker set.
    void ExitInstance();
    // Reads the request line and hands the request to the page tree.
    void HandleRequest(class EInetSocketIOStream& stream, class EHTTPSendResponse& response,
                       class EInetURL& url, sIntrusionInfos& infos);
    void Log(int type, const Chaine& method, const Chaine& uri, const Chaine& message);
    // A request longer than the maximum: 403, the notice and the record of an intrusion.
    void RefuseTooLarge(class EHTTPSendResponse& response, sIntrusionInfos& infos);

    EHTTPServer* m_server;
    platform::SocketHandle m_socket;
    platform::SockAddrStorage m_client;
};

}  // namespace norvik
