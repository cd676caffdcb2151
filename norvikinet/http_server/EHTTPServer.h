// EHTTPServer: the embedded HTTP server for a PDF reader on the same machine. The server is the
// root page node: the application registers its pages, then calls Start on its user-interface
// thread, and THAT THREAD MUST RUN ITS MESSAGE LOOP (platform::MessageLoop::Run or RunOnce):
// connections are accepted and intrusion notices delivered (NotifyIntrusion) there. Each
// connection carries one request, handled by a worker of its own (on a thread kept from an
// earlier connection, or a new one: never behind another connection) that answers with
// "Connection: close", writes one log record and closes. The worker threads run in the batch
// scheduling class (SCHED_BATCH): the same share of the processor, but waking one never
// preempts the user-interface thread. Every request the reader would not send
// is refused, logged and reported as an intrusion. Start, Stop, the notifications and the
// registry of servers by port belong to the user-interface thread; the workers only read the
// configuration, so configure and register pages before Start. Nothing here throws but
// allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/EHTTPServerLog.h>
#include <norvikinet/http_server/EHTTPServerPageNode.h>
#include <norvikinet/http_server/sIntrusionInfos.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct sockaddr_in;

namespace norvik {

namespace platform {
class MessageLoop;
}
namespace detail {
class WorkerPool;
}

class NORVIKINET_API EHTTPServer : public EHTTPServerPageNode {
public:
    using sIntrusionInfos = norvik::sIntrusionInfos;
    class CSocketListen;
    class CIntrusionMsg;
    class CThreadConnection;

    /// The request size without a limit (MaxRequestLength's default).
    static constexpr unsigned int kNoRequestLimit = 0xFFFFFFFFu;
    /// The receive time-out of a connection's socket stream, in seconds.
    static constexpr unsigned int kReceiveTimeoutSeconds = 120;
    /// How long closing a connection waits for the client to finish, in seconds, and how many
    /// bytes it reads from a client that goes on sending before giving up.
    static constexpr unsigned int kDefaultCloseWaitSeconds = 15;
    static constexpr std::size_t kCloseDrainBytes = 256 * 1024;
    /// The backlog of the listening socket (measured under load: 5 drops connections).
    static constexpr int kDefaultBacklog = 128;
    /// The most connections handled at once; a client beyond it is answered 503 at once.
    static constexpr unsigned int kDefaultMaxWorkers = 512;
    /// How long the thread of a finished worker is kept for the next connection, in seconds.
    static constexpr unsigned int kDefaultWorkerIdleSeconds = 30;

    /// A new server for `port` (0: the system chooses at Start), registered with Declare.
    static EHTTPServer* Create(unsigned short port);
    /// Registers `server` under its current port, replacing any other server of that port.
    static void Declare(EHTTPServer* server);
    /// The server registered for `port`, or null.
    static EHTTPServer* Server(unsigned short port);

    /// Stops the server and removes it from the registry. A derived server calls Stop before
    /// its own members go: the workers use the page tree's virtual functions until then.
    ~EHTTPServer() override;
    EHTTPServer(const EHTTPServer&) = delete;
    EHTTPServer& operator=(const EHTTPServer&) = delete;

    /// Called by Start first; false vetoes the start.
    virtual bool NotifyStart();
    /// Called when listening fails, with the errno value.
    virtual void NotifyErrorStart(int error);
    /// Called on the user-interface thread once for every intrusion notice; the record lives
    /// for the call only.
    virtual void NotifyIntrusion(const sIntrusionInfos& infos);
    /// Called at the end of Stop.
    virtual void NotifyStop();

    /// Listens on every IPv4 interface on the port and accepts on the calling thread's loop
    /// (which also becomes the thread the intrusion notices are delivered on). False when
    /// NotifyStart vetoes, when listening fails (after NotifyErrorStart) or when the server
    /// is already running.
    bool Start();
    /// Accepts no more connections, waits for every worker to finish, delivers the notices
    /// still pending, then NotifyStop. Final: a server started again after Stop closes every
    /// connection at once. Nothing when not running.
    void Stop();

    bool IsRunning() const noexcept { return m_listen != nullptr; }
    bool IsStopping() const;
    /// The port; after Start with port 0, the one the system chose.
    unsigned short Port() const noexcept { return m_port; }

    /// The application's token on every Server line, before the product token.
    void SetSoftware(const Chaine& name, const Chaine& version);
    const Chaine& SoftwareName() const noexcept { return m_softwareName; }
    const Chaine& SoftwareVersion() const noexcept { return m_softwareVersion; }

    /// Whether clients of other machines are refused (true unless set otherwise: the server
    /// exists for a reader on this machine), and with it a Referer naming another host.
    void SetRefuseRemote(bool refuse) noexcept { m_refuseRemote = refuse; }
    bool RefuseRemote() const noexcept { return m_refuseRemote; }
    /// The largest Content-Length accepted; a larger one is refused (403) as an intrusion.
    void SetMaxRequestLength(unsigned int length) noexcept { m_maxRequestLength = length; }
    unsigned int MaxRequestLength() const noexcept { return m_maxRequestLength; }

    /// The most connections handled at once (at least 1); set before Start.
    void SetMaxWorkers(unsigned int count) noexcept { m_maxWorkers = count > 0 ? count : 1; }
    unsigned int MaxWorkers() const noexcept { return m_maxWorkers; }
    /// How long a worker thread without a connection is kept for the next one, in
    /// milliseconds (a new connection goes to a kept thread, or to a new one when none is
    /// free: it never waits for another connection's worker). Stop ends every kept thread.
    void SetWorkerIdleTime(unsigned int milliseconds);
    unsigned int WorkerIdleTime() const noexcept { return m_workerIdleTime; }
    /// The listening socket's backlog; set before Start.
    void SetBacklog(int backlog) noexcept { m_backlog = backlog > 0 ? backlog : 1; }
    int Backlog() const noexcept { return m_backlog; }
    /// How long each wait for request bytes lasts, in seconds (5 unless set); set before Start.
    void SetRequestWait(unsigned int seconds) noexcept { m_requestWait = seconds; }
    unsigned int RequestWait() const noexcept { return m_requestWait; }
    /// How long closing waits for the client to finish, in seconds; set before Start.
    void SetCloseWait(unsigned int seconds) noexcept { m_closeWait = seconds; }
    unsigned int CloseWait() const noexcept { return m_closeWait; }

    /// The server's log (one record per connection).
    EHTTPServerLog& Log() noexcept { return m_log; }
    /// The connections being handled now.
    std::size_t WorkerCount() const;
    /// The worker threads that exist now, those kept for the next connection included.
    std::size_t WorkerThreadCount() const;

    /// True when `address` is an IPv4 address of this machine (127.0.0.1 at once, others by a
    /// bind test whose answer is kept for the life of the process).
    static bool IsLocalAddress(const sockaddr_in* address);

protected:
    /// The page tree's base URL is "http://localhost:<port>"; the software is the application's
    /// short name and version when it has a short name.
    explicit EHTTPServer(unsigned short port);

    /// True when remote access is allowed, else IsLocalAddress.
    bool CanConnect(const sockaddr_in* address) const;
    /// Worker bookkeeping: counted from accept to the end of its close.
    void AddThread(const CThreadConnection* worker);
    void RemoveThread(const CThreadConnection* worker);

private:
    friend class CSocketListen;
    friend class CThreadConnection;
    friend class CIntrusionMsg;

    // On the user-interface thread, for each connection the listening socket has waiting.
    void OnAccept();
    // A connection the server cannot take (beyond the worker limit, or without a descriptor
    // left): 503 and a record saying why (or nothing for a refused remote client).
    void RefuseBusy(int socket, const sockaddr_in& client, const Chaine& reason);
    // Every descriptor is taken: sheds the first waiting connection with the reserve
    // descriptor, or pauses accepting a moment; false when accepting is paused.
    bool ShedWithoutDescriptor();
    // Posts a notice of `infos` to the idle-message manager (any thread).
    void PostIntrusion(const sIntrusionInfos& infos);

    unsigned short m_port;
    std::unique_ptr<CSocketListen> m_listen;
    EHTTPServerLog m_log;
    bool m_refuseRemote = true;
    unsigned int m_maxRequestLength = kNoRequestLimit;
    Chaine m_softwareName;
    Chaine m_softwareVersion;
    unsigned int m_maxWorkers = kDefaultMaxWorkers;
    int m_backlog = kDefaultBacklog;
    unsigned int m_requestWait;
    unsigned int m_closeWait = kDefaultCloseWaitSeconds;
    unsigned int m_workerIdleTime = kDefaultWorkerIdleSeconds * 1000;

    // The workers counted by AddThread and RemoveThread. Only the last one to leave takes the
    // lock, so that Stop, waiting under it, cannot miss it: the others leave without meeting
    // each other or the accepting thread.
    std::atomic<std::size_t> m_workerCount{0};
    std::mutex m_lock;
    std::condition_variable m_noWorker;          // signalled when the count reaches 0
    std::unique_ptr<detail::WorkerPool> m_pool;  // the threads the workers run on
    std::atomic<bool> m_stopping{false};
};

}  // namespace norvik
