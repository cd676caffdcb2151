// Worker threads of the framework on std::thread.
#include <norvikinet/platform/CWinThread.h>

#include <system_error>

namespace norvik::platform {

CWinThread::CWinThread(AFX_THREADPROC proc, void* param, bool suspended)
    : m_proc(proc), m_param(param), m_suspended(suspended)
{
}

CWinThread::~CWinThread()
{
    {
        // A thread deleted before it was resumed ends without running its function.
        std::lock_guard lock(m_mutex);
        if (m_suspended) {
            m_abandoned = true;
            m_suspended = false;
            m_resumed.notify_all();
        }
    }
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();  // an auto-deleting thread deleting itself
        else
            m_thread.join();
    }
}

void CWinThread::Main()
{
    {
        std::unique_lock lock(m_mutex);
        m_resumed.wait(lock, [this] { return !m_suspended; });
        if (m_abandoned) {
            m_ended = true;
            return;
        }
    }
    const unsigned int code = m_proc(m_param);
    bool autoDelete;
    {
        std::lock_guard lock(m_mutex);
        m_exitCode = code;
        m_ended = true;
        autoDelete = m_bAutoDelete;
    }
    if (autoDelete) delete this;
}

unsigned long CWinThread::ResumeThread()
{
    std::lock_guard lock(m_mutex);
    const unsigned long previous = m_suspended ? 1 : 0;
    m_suspended = false;
    m_resumed.notify_all();
    return previous;
}

bool CWinThread::Join()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_bAutoDelete) return false;
    }
    if (!m_thread.joinable() || IsCurrentThread()) return false;
    m_thread.join();
    return true;
}

bool CWinThread::HasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

unsigned int CWinThread::ExitCode() const
{
    std::lock_guard lock(m_mutex);
    return m_ended ? m_exitCode : 0;
}

bool CWinThread::IsCurrentThread() const noexcept
{
    return m_thread.get_id() == std::this_thread::get_id();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int /*priority*/,
                           unsigned int /*stackSize*/, unsigned int flags)
{
    if (proc == nullptr) return nullptr;
    auto* thread = new CWinThread(proc, param, (flags & CREATE_SUSPENDED) != 0);
    // The thread may delete the object as soon as it runs: hold it suspended until the
    // std::thread is stored, then let it go as the caller asked.
    const bool suspended = thread->m_suspended;
    thread->m_suspended = true;
    try {
        thread->m_thread = std::thread(&CWinThread::Main, thread);
    } catch (const std::system_error&) {
        delete thread;
        return nullptr;
    }
    if (!suspended) thread->ResumeThread();
    return thread;
}

}  // namespace norvik::platform
