// EInternetMailSender: sends a mail document in the background. Send starts a worker thread
// that tries the candidate SMTP servers (ESMTPFinder's, or those given) in order with an
// ESMTPClient, sends the mail through the first that accepts the connection and remembers it
// as the default server; the application polls the status from its own thread. Cancel may be
// called from any thread; a 250 ms timer on the creating thread's message loop passes a
// pending cancel on to the client. The document must outlive the send. Destruction asks a
// running send to cancel and waits for its worker. Nothing throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mail/ESMTPFinder.h>
#include <norvikinet/platform/CString.h>
#include <norvikinet/platform/MessageLoop.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvik {

class CInternetMailDoc;
class EInetOStream;
class ESMTPClient;

namespace platform {
class CWinThread;
}

/// The sender's progress; -1 and 0 and 1 are the finished states.
enum eEMailSenderStatus : std::int32_t {
    eEMailSenderFailed = -1,        ///< no server could be reached, or the mail was refused
    eEMailSenderCancelled = 0,      ///< cancelled
    eEMailSenderReady = 1,          ///< nothing under way (initial), or the last mail was sent
    eEMailSenderConnecting = 2,     ///< looking for a server and connecting
    eEMailSenderSending = 3,        ///< sending the mail
    eEMailSenderDisconnecting = 4,  ///< closing the connection after sending
};

class NORVIKINET_API EInternetMailSender {
public:
    using CString = platform::CString;
    using sCandidate = ESMTPFinder::sCandidate;
    /// Gives the password for a candidate that names a user; false when there is none (the
    /// candidate is then skipped). Called on the sending thread, never under a lock.
    using PasswordSource = std::function<bool(const sCandidate& candidate, CString& password)>;

    /// The interval of the timer that passes a cancel on to the client.
    static constexpr std::chrono::milliseconds kCancelTimerInterval{250};
    /// The port of a candidate that names none: SMTP's, or SMTPS's with implicit TLS.
    static constexpr int kDefaultPort = 25;
    static constexpr int kDefaultTlsPort = 465;

    /// Status 1, not cancelled; starts the timer on the calling thread's message loop.
    EInternetMailSender();
    EInternetMailSender(const EInternetMailSender&) = delete;
    EInternetMailSender& operator=(const EInternetMailSender&) = delete;
    /// Cancels a running send, stops the timer and waits for the worker threads to end.
    virtual ~EInternetMailSender();

    /// Starts sending `doc` on a worker thread; 1 when it started, else 0 with status -1.
    int Send(CInternetMailDoc* doc);
    /// Sends `doc` on the calling thread; nonzero when a server accepted the mail.
    int SendAndWait(CInternetMailDoc* doc);
    /// Asks the send under way to stop; any thread.
    void Cancel();

    eEMailSenderStatus GetStatus();
    /// The status is -1, 0 or 1.
    int IsFinished();
    /// The status is 2 or 3.
    int IsSending();
    /// The server being tried, then the server used.
    CString GetServer();
    void GetServer(CString& server);
    /// The recipient that the server refused in the last send; empty when none.
    void GetRefusedDest(CString& dest);
    /// Why the last send failed, as its client told it (a reply, the system's or TLS's
    /// reason); empty after a success.
    CString GetFailureText();
    /// The stream that receives a copy of each client's dialogue (not owned; null: none).
    void SetTerminal(EInetOStream* terminal);

    /// The servers to try instead of the finder's (an empty list: the finder's again). A
    /// server given here is not written into the application's profile.
    void SetServers(std::vector<sCandidate> servers);
    /// Where passwords come from for candidates that name a user.
    void SetPasswordSource(PasswordSource source);
    /// Told each status as it is set and each server as it is tried, with the other field at
    /// that moment: posted to the
    /// creating thread's message loop, so it runs there, in order, when that loop runs (also
    /// after the sender is gone). Null stops it.
    using StatusObserver = std::function<void(eEMailSenderStatus status, const CString& server)>;
    void SetStatusObserver(StatusObserver observer);
    /// Waits until the worker threads started by Send have ended (not from a worker).
    void Wait();

protected:
    /// Under the lock: 0 when cancelled and the status is 1, else `status`. 1 when not
    /// cancelled, else 0.
    int SetStatus(eEMailSenderStatus status);

private:
    struct ThreadStart;
    static unsigned int ThreadMain(void* param);
    static void OnTimer(platform::MessageLoop* loop, platform::MessageLoop::TimerId id);
    bool IsCancelled();
    void NotifyLocked();
    void JoinEnded(bool all);
    bool HasRunningWorker();

    std::recursive_mutex m_lock;
    int m_cancelled = 0;
    ESMTPClient* m_client = nullptr;
    platform::MessageLoop::TimerId m_timer = 0;
    CString m_server;
    eEMailSenderStatus m_status = eEMailSenderReady;
    EInetOStream* m_terminal = nullptr;
    CString m_refusedDest;
    CString m_failureText;

    std::shared_ptr<platform::MessageLoop> m_loop;
    std::vector<sCandidate> m_servers;
    PasswordSource m_passwords;
    std::shared_ptr<StatusObserver> m_observer;
    std::mutex m_threadsLock;
    std::vector<platform::CWinThread*> m_threads;
};

}  // namespace norvik
