// The server object: the registry by port, starting and stopping, the accepting worker
// threads, the worker set, the local-address test and the intrusion notices.
#include <norvikinet/http_server/EHTTPServer.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/http_server/detail/EHTTPServerParts.h>
#include <norvikinet/http_server/detail/EInetIntrusionExceptions.h>
#include <norvikinet/http_server/detail/WorkerPool.h>
#include <norvikinet/platform/ServerSockets.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/Socket.h>

#include <cstring>
#include <map>
#include <system_error>
#include <typeinfo>

namespace norvik {
namespace {

// The registry behind Create, Declare and Server, and the cache of IsLocalAddress. Both are
// guarded: the registry belongs to the user-interface thread, but a lock costs nothing there
// and keeps a second thread with servers of its own safe.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}
std::map<unsigned short, EHTTPServer*>& PortToServer()
{
    static std::map<unsigned short, EHTTPServer*> map;
    return map;
}
std::mutex& LocalCacheLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::uint32_t, bool>& InAddrToLocal()
{
    static std::map<std::uint32_t, bool> map;
    return map;
}

constexpr std::uint32_t kLoopbackNetworkOrder = 0x0100007Fu;  // 127.0.0.1 as sin_addr holds it

// How long a thread's accepting pauses when every descriptor is taken and none is in reserve,
// or when accepting fails for another reason the next attempt would meet at once.
constexpr std::chrono::milliseconds kDescriptorPause{100};

// What a client beyond the worker limit receives.
constexpr char kBusyResponse[] =
    "HTTP/1.0 503 Service Unavailable\r\n"
    "Connection: close\r\n"
    "Retry-After: 1\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// The listening socket

EHTTPServer::CSocketListen::CSocketListen(platform::SocketHandle socket)
    : m_socket(socket), m_reserve(platform::OpenReserve())
{
}

EHTTPServer::CSocketListen::~CSocketListen()
{
    platform::CloseSocket(m_socket);
    platform::CloseReserve(m_reserve);
}

void EHTTPServer::CSocketListen::GiveUpReserve()
{
    platform::CloseReserve(m_reserve);
    m_reserve = -1;
}

void EHTTPServer::CSocketListen::RenewReserve()
{
    if (m_reserve < 0) m_reserve = platform::OpenReserve();
}

// ---------------------------------------------------------------------------------------------
// Registry

EHTTPServer* EHTTPServer::Create(unsigned short port)
{
    auto* server = new EHTTPServer(port);
    Declare(server);
    return server;
}

void EHTTPServer::Declare(EHTTPServer* server)
{
    if (server == nullptr) return;
    std::lock_guard<std::mutex> lock(RegistryLock());
    PortToServer()[server->Port()] = server;
}

EHTTPServer* EHTTPServer::Server(unsigned short port)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    const auto& map = PortToServer();
    const auto it = map.find(port);
    return it == map.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Life

EHTTPServer::EHTTPServer(unsigned short port)
    : EHTTPServerPageNode(EInetURL(Chaine::Format("http://localhost:%u", unsigned{port}))),
      m_port(port),
      m_log(port, Chaine()),
      m_requestWait(EHTTPReadRequest::kReceiveWaitSeconds),
      m_pool(std::make_unique<detail::WorkerPool>())
{
    if (!AppInfo::ShortName().IsEmpty()) {
        const std::uint64_t v = GetThisAppVersionValue(0);
        m_softwareName = AppInfo::ShortName();
        m_softwareVersion =
            Chaine::Format("%d.%d.%d.%d", static_cast<int>((v >> 48) & 0xFFFF),
                           static_cast<int>((v >> 32) & 0xFFFF),
                           static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
    }
}

EHTTPServer::~EHTTPServer()
{
    Stop();
    m_pool->Join();
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& map = PortToServer();
    for (auto it = map.begin(); it != map.end();) {
        it = it->second == this ? map.erase(it) : std::next(it);
    }
}

bool EHTTPServer::NotifyStart()
{
    return true;
}

void EHTTPServer::NotifyErrorStart(int) {}

void EHTTPServer::NotifyIntrusion(const sIntrusionInfos&) {}

void EHTTPServer::NotifyStop() {}

bool EHTTPServer::Start()
{
    // A second Start would leak the first listening socket and its watch.
    if (IsRunning()) return false;
    if (!NotifyStart()) return false;

    platform::SocketHandle socket = platform::kNoSocket;
    int error = platform::ListenTcp(m_port, true, m_backlog, socket);
    std::unique_ptr<CSocketListen> listen;
    if (error == 0) {
        listen = std::make_unique<CSocketListen>(socket);
        error = platform::SetAcceptWait(socket, m_workerIdleTime);
    }
    const unsigned short constructionPort = m_port;
    if (error == 0) {
        // Known before any worker runs: the workers read it.
        if (m_port == 0) m_port = platform::LocalPort(socket);
        // The notices go to the thread that started the server: this one.
        EIdleMessageManager::Default().AttachToCurrentThread();
        // The first thread waiting for a connection; each one that takes a connection starts
        // the next when it was the last one waiting.
        m_listen = std::move(listen);
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_waiting = 1;
        }
        if (!m_pool->Spawn(&EHTTPServer::AcceptorMain, this)) {
            error = static_cast<int>(std::errc::resource_unavailable_try_again);
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_waiting = 0;
            listen = std::move(m_listen);
            m_port = constructionPort;
        }
    }
    if (error != 0) {
        listen.reset();
        NotifyErrorStart(error);
        return false;
    }
    if (constructionPort == 0) {
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto& map = PortToServer();
        map[m_port] = this;
        const auto zero = map.find(0);
        if (zero != map.end() && zero->second == this) map.erase(zero);
    } else {
        Declare(this);
    }
    return true;
}

void EHTTPServer::Stop()
{
    if (!IsRunning()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    // No connection is accepted from now on; the threads waiting for one end.
    platform::WakeAcceptors(m_listen->Socket());
    {
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        m_noWorker.wait(lock, [this] { return m_workers.empty(); });
    }
    // Every thread ends: after Stop the process has the threads it had before Start. The
    // socket is closed only then, when no thread can wait on it any more.
    m_pool->Join();
    m_listen.reset();
    EIdleMessageManager::Default().ProcessPendingMessages(typeid(CIntrusionMsg));
    NotifyStop();
}

bool EHTTPServer::IsStopping() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_stopping;
}

void EHTTPServer::SetSoftware(const Chaine& name, const Chaine& version)
{
    m_softwareName = name;
    m_softwareVersion = version;
}

std::size_t EHTTPServer::WorkerCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_workers.size();
}

std::size_t EHTTPServer::WorkerThreadCount() const
{
    return m_pool->ThreadCount();
}

void EHTTPServer::SetWorkerIdleTime(unsigned int milliseconds)
{
    m_workerIdleTime = milliseconds;
    if (m_listen) platform::SetAcceptWait(m_listen->Socket(), milliseconds);
}

// ---------------------------------------------------------------------------------------------
// Accepting

void EHTTPServer::AcceptorMain(void* server)
{
    static_cast<EHTTPServer*>(server)->AcceptLoop();
}

void EHTTPServer::AcceptLoop()
{
    // The socket stays open until every thread of the pool has ended (Stop).
    const platform::SocketHandle listener = m_listen->Socket();
    for (;;) {
        platform::SockAddrStorage client;
        platform::SocketHandle socket = platform::kNoSocket;
        const int err = platform::AcceptPending(listener, socket, client.Get());
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        --m_waiting;
        if (m_stopping) {
            if (err == 0) platform::CloseSocket(socket);
            return;
        }
        if (err != 0) {
            // Waited the idle time with another thread waiting beside: this one ends.
            if (err == static_cast<int>(std::errc::timed_out) && m_waiting > 0) return;
            ++m_waiting;
            lock.unlock();
            if (err == static_cast<int>(std::errc::too_many_files_open) ||
                err == static_cast<int>(std::errc::too_many_files_open_in_system)) {
                ShedWithoutDescriptor();
            } else if (err != static_cast<int>(std::errc::timed_out)) {
                // Another failure (no memory for the connection, say): not at once again.
                PauseUnlessStopping(kDescriptorPause);
            }
            continue;
        }
        const bool busy = m_workers.size() >= m_maxWorkers;
        // The descriptor of the connection was held while this thread waited: whether its
        // handling can open anything more is another question.
        if (busy || !platform::DescriptorLeft(socket)) {
            lock.unlock();
            try {
                RefuseBusy(
                    socket, client.Get(),
                    busy ? Chaine::Format("Too many connections (at most %u at once): answered 503",
                                          m_maxWorkers)
                         : Chaine("No file descriptor left: answered 503"));
            } catch (...) {  // out of memory for the record: the connection is closed
            }
            lock.lock();
            ++m_waiting;
            continue;
        }
        CThreadConnection worker(this, socket, client.Get());
        AddThread(&worker);
        // The last thread waiting took this connection: another waits for the next one, so
        // that no connection waits for this one's end. Counted at once, so that no second
        // thread is started for it.
        const bool another = m_waiting == 0;
        if (another) ++m_waiting;
        lock.unlock();
        if (another && !m_pool->Spawn(&EHTTPServer::AcceptorMain, this)) {
            // No thread to give: the next connections wait for a busy thread to finish.
            lock.lock();
            --m_waiting;
            lock.unlock();
        }
        worker.Run();
        lock.lock();
        ++m_waiting;
    }
}

void EHTTPServer::PauseUnlessStopping(std::chrono::milliseconds time)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    m_stopped.wait_for(lock, time, [this] { return m_stopping; });
}

void EHTTPServer::ShedWithoutDescriptor()
{
    {
        std::lock_guard<std::mutex> shed(m_shedLock);
        CSocketListen& listen = *m_listen;
        listen.RenewReserve();
        if (listen.HasReserve() && platform::ConnectionQueued(listen.Socket())) {
            listen.GiveUpReserve();
            platform::SockAddrStorage client;
            platform::SocketHandle socket = platform::kNoSocket;
            // The connection may have gone to a thread that had a descriptor meanwhile: then
            // this waits for the next one, at most the idle time.
            const int err = platform::AcceptPending(listen.Socket(), socket, client.Get());
            if (err == 0) {
                try {
                    RefuseBusy(socket, client.Get(), "No file descriptor left: answered 503");
                } catch (...) {  // out of memory for the record: the connection is closed
                }
            }
            listen.RenewReserve();
            if (err == 0 && listen.HasReserve()) return;
        }
    }
    // No reserve to shed with: the waiting clients stay queued until descriptors come back.
    PauseUnlessStopping(kDescriptorPause);
}

void EHTTPServer::RefuseBusy(int socket, const sockaddr_in& client, const Chaine& reason)
{
    if (!CanConnect(&client)) {
        // As a worker would: no response at all for a client of another machine.
        const detail::EInetIntrusionRemoteException intrusion(client);
        platform::CloseSocket(socket);
        PostIntrusion(intrusion.Infos());
        m_log.AddLog(EHTTPServerLog::RequestIntrusion, client, Chaine(), Chaine(),
                     intrusion.Message());
        return;
    }
    // Take what the client has sent already, so that closing does not reset the connection
    // before it has read the answer; never wait on this thread.
    char scratch[4096];
    std::size_t got = 0;
    platform::ReceiveSome(socket, scratch, sizeof scratch, platform::WaitTime{0}, got);
    std::size_t sent = 0;
    platform::SendAll(socket, kBusyResponse, sizeof kBusyResponse - 1, platform::WaitTime{0}, sent);
    platform::ShutdownSocket(socket, false, true);
    platform::CloseSocket(socket);
    m_log.AddLog(EHTTPServerLog::RequestRejected, client, Chaine(), Chaine(), reason);
}

void EHTTPServer::AddThread(const CThreadConnection* worker)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_workers.insert(worker);
}

void EHTTPServer::RemoveThread(const CThreadConnection* worker)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_workers.erase(worker);
    // Under the lock: Stop may destroy the server as soon as it sees the set empty.
    if (m_workers.empty()) m_noWorker.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Addresses and notices

bool EHTTPServer::IsLocalAddress(const sockaddr_in* address)
{
    if (address == nullptr || !platform::IsIPv4(*address)) return false;
    const std::uint32_t value = platform::NetworkOrderAddressOf(*address);
    if (value == kLoopbackNetworkOrder) return true;
    {
        std::lock_guard<std::mutex> lock(LocalCacheLock());
        const auto it = InAddrToLocal().find(value);
        if (it != InAddrToLocal().end()) return it->second;
    }
    // The bind test runs outside the lock; two workers testing one address agree.
    const bool local = platform::CanBindLocally(*address);
    std::lock_guard<std::mutex> lock(LocalCacheLock());
    return InAddrToLocal().emplace(value, local).first->second;
}

bool EHTTPServer::CanConnect(const sockaddr_in* address) const
{
    return !m_refuseRemote || IsLocalAddress(address);
}

void EHTTPServer::PostIntrusion(const sIntrusionInfos& infos)
{
    auto* notice = new CIntrusionMsg(this, infos);
    EIdleMessageManager::Default().Post(notice);
    notice->Release();
}

}  // namespace norvik
