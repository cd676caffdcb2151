// The server's nested classes: the listening socket on the user-interface thread's loop, the
// intrusion notice carried to that thread, and the worker of one connection. Internal.
#pragma once

#include <norvikinet/foundation/EUnknown.h>
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/platform/MessageLoop.h>
#include <norvikinet/platform/Socket.h>

#include <chrono>
#include <memory>

namespace norvik {

/// The listening socket, watched by the loop of the thread that called Start.
class EHTTPServer::CSocketListen {
public:
    CSocketListen(EHTTPServer& server, platform::SocketHandle socket,
                  std::shared_ptr<platform::MessageLoop> loop);
    /// Stops watching and closes the socket.
    ~CSocketListen();
    CSocketListen(const CSocketListen&) = delete;
    CSocketListen& operator=(const CSocketListen&) = delete;

    /// Starts watching; the errno value when the loop refuses.
    int Watch();
    platform::SocketHandle Socket() const noexcept { return m_socket; }

    /// The descriptor kept for shedding a connection when the process has none left.
    bool HasReserve() const noexcept { return m_reserve >= 0; }
    void GiveUpReserve();
    void RenewReserve();
    /// Stops watching for `time`, then renews the reserve and watches again.
    void Pause(std::chrono::milliseconds time);

private:
    EHTTPServer& m_server;
    platform::SocketHandle m_socket;
    std::shared_ptr<platform::MessageLoop> m_loop;
    bool m_watched = false;
    int m_reserve;
    platform::MessageLoop::TimerId m_pauseTimer = 0;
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

/// The worker of one connection: reads the request, answers, logs, closes. It runs on a thread
/// of the server's pool and deletes itself at its end.
class EHTTPServer::CThreadConnection {
public:
    CThreadConnection(EHTTPServer* server, platform::SocketHandle socket,
                      const sockaddr_in& client);
    CThreadConnection(const CThreadConnection&) = delete;
    CThreadConnection& operator=(const CThreadConnection&) = delete;

    /// The whole connection, on a thread of the server's pool; deletes `self` at the end.
    static void Main(void* self);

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
    // The whole request was read (a header without a body): the client has nothing more to
    // send, so closing need not wait for it.
    bool m_requestRead = false;
};

}  // namespace norvik
