// CWinThread and AfxBeginThread: a worker thread of the framework on std::thread, running a
// function with one argument. By default the object deletes itself when the function returns
// (m_bAutoDelete), so the caller must not touch it after starting; a caller that wants to
// wait for the thread starts it suspended, clears m_bAutoDelete, resumes it and later calls
// Join, then deletes the object. Priority and stack size are the system's defaults here.
// Nothing throws but std::bad_alloc; a thread the system refuses gives a null result.
#pragma once

#include <norvikinet/Export.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace norvik::platform {

/// The function a worker thread runs; its result is the thread's exit code.
using AFX_THREADPROC = unsigned int (*)(void* param);

/// Thread priorities as the framework names them; only the normal one is used here.
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
/// Creation flag: the thread waits for ResumeThread before it calls its function.
inline constexpr unsigned int CREATE_SUSPENDED = 0x4u;

class NORVIKINET_API CWinThread {
public:
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    /// Waits for the thread when it still runs (a thread never resumed ends without running
    /// its function).
    virtual ~CWinThread();

    /// True (the default): the object deletes itself when the thread's function returns.
    /// Change it only while the thread is suspended.
    bool m_bAutoDelete = true;

    /// Lets a suspended thread run; returns the previous suspend count (1, then 0).
    unsigned long ResumeThread();
    /// Waits until the thread has ended (not for auto-deleting threads, nor from the thread
    /// itself, which are refused with false).
    bool Join();
    /// True once the thread's function has returned (or was abandoned).
    bool HasEnded() const;
    /// The function's result once the thread has ended; 0 before.
    unsigned int ExitCode() const;
    /// True on the thread this object runs.
    bool IsCurrentThread() const noexcept;

private:
    friend NORVIKINET_API CWinThread* AfxBeginThread(AFX_THREADPROC, void*, int, unsigned int,
                                                     unsigned int);
    CWinThread(AFX_THREADPROC proc, void* param, bool suspended);
    void Main();

    AFX_THREADPROC m_proc;
    void* m_param;
    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_suspended;
    bool m_abandoned = false;
    bool m_ended = false;
    unsigned int m_exitCode = 0;
    std::thread m_thread;
};

/// Starts `proc(param)` on a new thread. `priority` and `stackSize` are accepted for the
/// framework's signature and leave the system's defaults; `flags` may hold CREATE_SUSPENDED.
/// Null when the system cannot start a thread.
NORVIKINET_API CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param,
                                          int priority = THREAD_PRIORITY_NORMAL,
                                          unsigned int stackSize = 0, unsigned int flags = 0);

}  // namespace norvik::platform
