// The server object: the registry by port, starting and stopping, the accept path on the
// user-interface thread, the worker set, the local-address test and the intrusion notices.
#include <norvikinet/http_server/EHTTPServer.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/http_server/detail/EHTTPServerParts.h>
#include <norvikinet/http_server/detail/EInetIntrusionExceptions.h>
#include <norvikinet/http_server/detail/WorkerPool.h>
#include <norvikinet/platform/MessageLoop.h>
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

// At most this many connections are taken per readiness of the listening socket, so that a
// flood does not starve the loop's other work.
constexpr int kAcceptsPerWakeUp = 64;

// How long accepting pauses when every descriptor is taken and none is in reserve.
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

EHTTPServer::CSocketListen::CSocketListen(EHTTPServer& server, platform::SocketHandle socket,
                                          std::shared_ptr<platform::MessageLoop> loop)
    : m_server(server),
      m_socket(socket),
      m_loop(std::move(loop)),
      m_reserve(platform::OpenReserve())
{
}

EHTTPServer::CSocketListen::~CSocketListen()
{
    if (m_pauseTimer != 0) m_loop->KillTimer(m_pauseTimer);
    if (m_watched) m_loop->Unwatch(m_socket);
    platform::CloseSocket(m_socket);
    platform::CloseReserve(m_reserve);
}

int EHTTPServer::CSocketListen::Watch()
{
    int error = 0;
    m_watched = m_loop->Watch(
        m_socket, platform::MessageLoop::kReadable, [this](unsigned int) { m_server.OnAccept(); },
        &error);
    return m_watched ? 0 : (error != 0 ? error : static_cast<int>(std::errc::invalid_argument));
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

void EHTTPServer::CSocketListen::Pause(std::chrono::milliseconds time)
{
    if (m_watched) m_loop->Unwatch(m_socket);
    m_watched = false;
    m_pauseTimer = m_loop->SetTimer(m_pauseTimer, time, [this](platform::MessageLoop::TimerId) {
        m_loop->KillTimer(m_pauseTimer);
        m_pauseTimer = 0;
        RenewReserve();
        Watch();
    });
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
      m_pool(std::make_unique<detail::WorkerPool>(std::chrono::milliseconds(m_workerIdleTime)))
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
    m_pool->Shutdown();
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
        listen =
            std::make_unique<CSocketListen>(*this, socket, platform::MessageLoop::CurrentShared());
        error = listen->Watch();
    }
    if (error != 0) {
        listen.reset();
        NotifyErrorStart(error);
        return false;
    }
    if (m_port == 0) {
        m_port = platform::LocalPort(socket);
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto& map = PortToServer();
        map[m_port] = this;
        const auto zero = map.find(0);
        if (zero != map.end() && zero->second == this) map.erase(zero);
    } else {
        Declare(this);
    }
    // The notices go to the thread that accepts: this one.
    EIdleMessageManager::Default().AttachToCurrentThread();
    m_listen = std::move(listen);
    return true;
}

void EHTTPServer::Stop()
{
    if (!IsRunning()) return;
    m_stopping.store(true);
    m_listen.reset();
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_noWorker.wait(lock, [this] { return m_workerCount.load() == 0; });
    }
    // The kept threads end too: after Stop the process has the threads it had before Start.
    m_pool->Shutdown();
    EIdleMessageManager::Default().ProcessPendingMessages(typeid(CIntrusionMsg));
    NotifyStop();
}

bool EHTTPServer::IsStopping() const
{
    return m_stopping.load();
}

void EHTTPServer::SetSoftware(const Chaine& name, const Chaine& version)
{
    m_softwareName = name;
    m_softwareVersion = version;
}

std::size_t EHTTPServer::WorkerCount() const
{
    return m_workerCount.load();
}

std::size_t EHTTPServer::WorkerThreadCount() const
{
    return m_pool->ThreadCount();
}

void EHTTPServer::SetWorkerIdleTime(unsigned int milliseconds)
{
    m_workerIdleTime = milliseconds;
    m_pool->SetIdleTime(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------------------------
// Accepting

void EHTTPServer::OnAccept()
{
    for (int i = 0; i < kAcceptsPerWakeUp && m_listen; ++i) {
        platform::SockAddrStorage client;
        platform::SocketHandle socket = platform::kNoSocket;
        if (const int err = platform::AcceptPending(m_listen->Socket(), socket, client.Get());
            err != 0) {
            // Without a descriptor the connection stays queued and the socket readable: the
            // loop would come straight back here.
            if (err == static_cast<int>(std::errc::too_many_files_open) ||
                err == static_cast<int>(std::errc::too_many_files_open_in_system)) {
                if (ShedWithoutDescriptor()) continue;
            }
            return;
        }
        // The stopping flag and the count only grow on this thread: neither can change
        // between the test and the hand-over but by workers leaving.
        if (m_stopping.load(std::memory_order_relaxed)) {
            platform::CloseSocket(socket);
            continue;
        }
        if (m_workerCount.load(std::memory_order_relaxed) >= m_maxWorkers) {
            RefuseBusy(socket, client.Get(),
                       Chaine::Format("Too many connections (at most %u at once): answered 503",
                                      m_maxWorkers));
            continue;
        }
        auto* worker = new CThreadConnection(this, socket, client.Get());
        AddThread(worker);
        if (!m_pool->Run(&CThreadConnection::Main, worker)) {
            // Nothing runs it: it leaves the count as a worker would.
            RemoveThread(worker);
            delete worker;
            platform::CloseSocket(socket);
        }
    }
}

bool EHTTPServer::ShedWithoutDescriptor()
{
    CSocketListen& listen = *m_listen;
    if (listen.HasReserve()) {
        listen.GiveUpReserve();
        platform::SockAddrStorage client;
        platform::SocketHandle socket = platform::kNoSocket;
        const int err = platform::AcceptPending(listen.Socket(), socket, client.Get());
        if (err == 0) {
            // The record is written while the reserve is still free: the log needs a
            // descriptor of its own.
            RefuseBusy(socket, client.Get(), "No file descriptor left: answered 503");
        }
        listen.RenewReserve();
        // ETIMEDOUT: another thread's descriptor came back meanwhile and nobody is waiting.
        if (err == static_cast<int>(std::errc::timed_out)) return false;
        if (err == 0 && listen.HasReserve()) return true;
    }
    // No reserve to shed with: the waiting clients stay queued until descriptors come back.
    listen.Pause(kDescriptorPause);
    return false;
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

void EHTTPServer::AddThread(const CThreadConnection*)
{
    m_workerCount.fetch_add(1, std::memory_order_relaxed);
}

void EHTTPServer::RemoveThread(const CThreadConnection*)
{
    std::size_t count = m_workerCount.load(std::memory_order_relaxed);
    while (count > 1) {
        if (m_workerCount.compare_exchange_weak(count, count - 1, std::memory_order_release,
                                                std::memory_order_relaxed)) {
            return;
        }
    }
    // Perhaps the last: under the lock, since Stop may destroy the server as soon as it sees
    // the count at 0.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_workerCount.fetch_sub(1, std::memory_order_acq_rel) == 1) m_noWorker.notify_all();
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
