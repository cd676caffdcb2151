// The background mail sender: its worker thread, its statuses and the process-wide map of
// the senders' cancel timers.
#include <norvikinet/mail/EInternetMailSender.h>

#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/ESMTPClient.h>
#include <norvikinet/platform/CMap.h>
#include <norvikinet/platform/CWinThread.h>

#include <utility>

namespace norvik {
namespace {

using TimerKey = std::pair<const platform::MessageLoop*, platform::MessageLoop::TimerId>;

// Timer ids are the loop's own: the loop is part of the key.
struct TimerMap {
    // Guards senders and is held for the whole of a timer tick, so a sender cannot leave the map
    // while OnTimer is still using it.
    std::mutex lock;
    platform::CMap<TimerKey, EInternetMailSender*> senders;
};

// One map serves all senders in the process; the language makes the creation of the function-local
// static thread-safe.
TimerMap& Timers()
{
    static TimerMap* map = new TimerMap;  // never destroyed: senders may outlive statics
    return *map;
}

// A port of 0 or less counts as not given: with implicit TLS it becomes 465, with STARTTLS or no
// protection 25, since STARTTLS begins on the plain port.
int PortOf(const ESMTPFinder::sCandidate& c)
{
    if (c.port > 0) return c.port;
    return c.security == ESMTPClient::eSecurityTls ? EInternetMailSender::kDefaultTlsPort
                                                   : EInternetMailSender::kDefaultPort;
}

// The client's protection and credentials as the candidate's source gave them.
void Configure(ESMTPClient& client, const ESMTPFinder::sCandidate& c,
               const platform::CString& password)
{
    client.SetSecurity(c.security);
    if (!c.caFile.IsEmpty()) client.SetCAFile(c.caFile.c_str());
    if (!c.user.IsEmpty()) client.SetCredentials(c.user.c_str(), password.c_str());
}

}  // namespace

// Hands Send's arguments to the new thread. ThreadMain frees it, or Send does when no thread could
// be created.
struct EInternetMailSender::ThreadStart {
    EInternetMailSender* sender;
    CInternetMailDoc* doc;
};

EInternetMailSender::EInternetMailSender() : m_loop(platform::MessageLoop::CurrentShared())
{
    platform::MessageLoop* loop = m_loop.get();
    TimerMap& map = Timers();
    // Held across both steps: a tick on another thread that comes before SetAt waits here instead
    // of missing the entry.
    std::lock_guard mapLock(map.lock);
    // The callback captures the loop and not this object; OnTimer must find the sender through the
    // map, which tells whether it still exists.
    m_timer = m_loop->SetTimer(0, kCancelTimerInterval,
                               [loop](platform::MessageLoop::TimerId id) { OnTimer(loop, id); });
    map.senders.SetAt(TimerKey(loop, m_timer), this);
}

EInternetMailSender::~EInternetMailSender()
{
    // A worker still closing the connection is cancelled too: the server's answer to QUIT is
    // waited for without a time limit, and this waits for the worker.
    if (IsSending() || HasRunningWorker()) Cancel();
    {
        // Once this block is left, a tick has either finished with this sender or will find no
        // entry for it.
        TimerMap& map = Timers();
        std::lock_guard mapLock(map.lock);
        m_loop->KillTimer(m_timer);
        map.senders.RemoveKey(TimerKey(m_loop.get(), m_timer));
    }
    // The worker uses this object until it ends: wait for it (after the cancel above).
    JoinEnded(true);
}

// Takes the map's lock first and the sender's second. Code that holds a sender's lock must
// therefore not take the map's lock, or the two could deadlock.
void EInternetMailSender::OnTimer(platform::MessageLoop* loop, platform::MessageLoop::TimerId id)
{
    TimerMap& map = Timers();
    std::lock_guard mapLock(map.lock);
    EInternetMailSender* const* sender = map.senders.Find(TimerKey(loop, id));
    if (sender == nullptr) return;
    std::lock_guard lock((*sender)->m_lock);
    // Repeated at each tick while the client exists, so a cancel that fell between two blocking
    // calls still reaches the next one.
    if ((*sender)->m_cancelled && (*sender)->m_client != nullptr) (*sender)->m_client->Cancel();
}

int EInternetMailSender::Send(CInternetMailDoc* doc)
{
    // Frees the workers that have already ended, without waiting for one that still runs.
    JoinEnded(false);
    {
        std::lock_guard lock(m_lock);
        m_server.Empty();
        // Cancel's flag is cleared only here: a cancel made before this point does not touch the
        // new send, one made after it does.
        m_cancelled = 0;
    }
    // Set before the thread exists, so a caller that polls right after Send does not see the
    // finished status of the previous mail.
    SetStatus(eEMailSenderConnecting);
    auto* start = new ThreadStart{this, doc};
    // Created suspended so that the auto-delete flag and the list entry are in place before the
    // worker can run or end.
    platform::CWinThread* thread = platform::AfxBeginThread(
        &ThreadMain, start, platform::THREAD_PRIORITY_NORMAL, 0, platform::CREATE_SUSPENDED);
    if (thread == nullptr) {
        delete start;
        SetStatus(eEMailSenderFailed);
        return 0;
    }
    // JoinEnded joins and deletes the thread object, so the object must not delete itself when the
    // thread ends.
    thread->m_bAutoDelete = false;
    {
        std::lock_guard threadsLock(m_threadsLock);
        m_threads.push_back(thread);
    }
    thread->ResumeThread();
    return 1;
}

unsigned int EInternetMailSender::ThreadMain(void* param)
{
    ThreadStart* start = static_cast<ThreadStart*>(param);
    EInternetMailSender* sender = start->sender;
    CInternetMailDoc* doc = start->doc;
    delete start;
    return static_cast<unsigned int>(sender->SendAndWait(doc));
}

// Runs on the worker after Send, or directly on the caller's thread. Candidates are tried in order
// until one connects; a mail refused after that is not offered to the next server.
int EInternetMailSender::SendAndWait(CInternetMailDoc* doc)
{
    // The interface language is the process's here: the thread needs no setting of its own.
    std::vector<sCandidate> servers;
    PasswordSource passwords;
    bool fromFinder;
    {
        // Works on copies: SetServers and SetPasswordSource affect the next send only, and the
        // password source can be called without the lock.
        std::lock_guard lock(m_lock);
        servers = m_servers;
        passwords = m_passwords;
        fromFinder = servers.empty();
    }
    if (fromFinder) ESMTPFinder().GetCandidates(servers);
    {
        std::lock_guard lock(m_lock);
        m_client = nullptr;
        m_refusedDest.Empty();
        m_failureText.Empty();
    }

    ESMTPClient* client = nullptr;
    const sCandidate* chosen = nullptr;
    for (const sCandidate& candidate : servers) {
        // A result of 0 means that a cancel is pending, so no further server is tried.
        if (!SetStatus(eEMailSenderConnecting)) {
            SetStatus(eEMailSenderCancelled);
            return 0;
        }
        CString password;
        // The source is tested before it is called, because calling an empty std::function throws.
        // A candidate without a user skips both tests.
        if (!candidate.user.IsEmpty() && !(passwords && passwords(candidate, password))) {
            // A server that asks for a login this sender cannot give.
            std::lock_guard lock(m_lock);
            m_failureText = candidate.server + ": no password for " + candidate.user;
            continue;
        }
        {
            // The client is configured completely before the lock is released; until then neither
            // Cancel nor the timer can see it.
            std::lock_guard lock(m_lock);
            client = new ESMTPClient;
            client->SetTerminal(m_terminal);
            Configure(*client, candidate, password);
            m_client = client;
            m_server = candidate.server;
            NotifyLocked();
            // A cancel that came before the client existed reaches it at once.
            if (m_cancelled) client->Cancel();
        }
        // Connect blocks, so it runs without the sender's lock; otherwise Cancel could not get in
        // to interrupt it.
        if (client->Connect(candidate.server.c_str(), PortOf(candidate))) {
            chosen = &candidate;
            break;
        }
        // Clearing the pointer and deleting the client happen under one lock, so Cancel, OnTimer
        // and SetTerminal cannot meet a freed client.
        std::lock_guard lock(m_lock);
        m_failureText = candidate.server + ": " + client->GetFailureText();
        m_client = nullptr;
        delete client;
        client = nullptr;
    }
    if (chosen == nullptr) {
        // A cancel during the last attempt is a cancel, not a failure.
        SetStatus(IsCancelled() ? eEMailSenderCancelled : eEMailSenderFailed);
        return 0;
    }
    // Only a server that came from the finder is remembered, not one given through SetServers.
    if (fromFinder) ESMTPFinder().SetDefaultServer(chosen->server.c_str());

    const int result = SetStatus(eEMailSenderSending) ? client->Send(doc) : 0;
    SetStatus(eEMailSenderDisconnecting);
    {
        std::lock_guard lock(m_lock);
        // QUIT and its answer are then left out of the copied dialogue.
        client->SetTerminal(nullptr);
    }
    // Outside the sender's lock: QUIT waits for the server, and Cancel and the status must
    // stay available meanwhile.
    client->Disconnect();
    {
        std::lock_guard lock(m_lock);
        // Read after Disconnect but before the delete. The client keeps its first failure, so
        // trouble with QUIT does not replace the reason the mail was refused.
        m_refusedDest = client->GetRefusedDest();
        if (!result) m_failureText = chosen->server + ": " + client->GetFailureText();
        m_client = nullptr;
        delete client;
    }
    SetStatus(result ? eEMailSenderReady : eEMailSenderFailed);
    return result;
}

void EInternetMailSender::Cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = 1;
    if (m_client != nullptr) m_client->Cancel();
}

bool EInternetMailSender::IsCancelled()
{
    std::lock_guard lock(m_lock);
    return m_cancelled != 0;
}

eEMailSenderStatus EInternetMailSender::GetStatus()
{
    std::lock_guard lock(m_lock);
    return m_status;
}

int EInternetMailSender::IsFinished()
{
    const eEMailSenderStatus s = GetStatus();
    return s == eEMailSenderFailed || s == eEMailSenderCancelled || s == eEMailSenderReady;
}

// Disconnecting (4) is neither sending nor finished: both this and IsFinished give 0 for it.
int EInternetMailSender::IsSending()
{
    const eEMailSenderStatus s = GetStatus();
    return s == eEMailSenderConnecting || s == eEMailSenderSending;
}

platform::CString EInternetMailSender::GetServer()
{
    std::lock_guard lock(m_lock);
    return m_server;
}

void EInternetMailSender::GetServer(CString& server)
{
    server = GetServer();
}

void EInternetMailSender::GetRefusedDest(CString& dest)
{
    std::lock_guard lock(m_lock);
    dest = m_refusedDest;
}

platform::CString EInternetMailSender::GetFailureText()
{
    std::lock_guard lock(m_lock);
    return m_failureText;
}

void EInternetMailSender::SetTerminal(EInetOStream* terminal)
{
    std::lock_guard lock(m_lock);
    m_terminal = terminal;
    // The client under way changes over at once; later clients get the stored pointer in
    // SendAndWait.
    if (m_client != nullptr) m_client->SetTerminal(terminal);
}

void EInternetMailSender::SetServers(std::vector<sCandidate> servers)
{
    std::lock_guard lock(m_lock);
    m_servers = std::move(servers);
}

void EInternetMailSender::SetPasswordSource(PasswordSource source)
{
    std::lock_guard lock(m_lock);
    m_passwords = std::move(source);
}

void EInternetMailSender::SetStatusObserver(StatusObserver observer)
{
    std::lock_guard lock(m_lock);
    // Tasks already posted share the old function and still call it after a replacement. An empty
    // function is stored as null, which NotifyLocked tests.
    m_observer = observer ? std::make_shared<StatusObserver>(std::move(observer)) : nullptr;
}

void EInternetMailSender::Wait()
{
    JoinEnded(true);
}

int EInternetMailSender::SetStatus(eEMailSenderStatus status)
{
    std::lock_guard lock(m_lock);
    // Tests the old status, not the new one: after a cancel in status 1,
    // SetStatus(eEMailSenderConnecting) stores 0 and returns 0.
    if (m_cancelled && m_status == eEMailSenderReady)
        m_status = eEMailSenderCancelled;
    else
        m_status = status;
    NotifyLocked();
    return m_cancelled ? 0 : 1;
}

void EInternetMailSender::NotifyLocked()
{
    if (!m_observer) return;
    // The task holds copies only: it may run after the sender is gone.
    m_loop->Post([observer = m_observer, status = m_status, server = m_server] {
        (*observer)(status, server);
    });
}

bool EInternetMailSender::HasRunningWorker()
{
    std::lock_guard threadsLock(m_threadsLock);
    for (platform::CWinThread* thread : m_threads)
        if (!thread->HasEnded()) return true;
    return false;
}

// Takes the threads out of the list under the lock but joins them outside it, so a long wait does
// not block HasRunningWorker. With all set, it blocks until every listed worker has ended.
void EInternetMailSender::JoinEnded(bool all)
{
    std::vector<platform::CWinThread*> done;
    {
        std::lock_guard threadsLock(m_threadsLock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (all || (*it)->HasEnded()) {
                done.push_back(*it);
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (platform::CWinThread* thread : done) {
        thread->Join();
        delete thread;
    }
}

}  // namespace norvik
