// Threads kept for reuse by the server's connection workers: a job goes to a thread that has
// finished its last one, or to a new thread when none is free, so that a job never waits for
// another job. A thread left without work for the idle time ends. Run and Shutdown belong to
// one thread (the server's user-interface thread); the pool's threads run the jobs. A job is
// handed over through the thread's own wake-up: the shared lock guards the lists only, never a
// wait. The threads run in the batch scheduling class, so that waking one never preempts the
// thread that hands out the jobs. Internal.
#pragma once

#include <norvikinet/platform/detail/WakeEvent.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvik::detail {

class WorkerPool {
public:
    using Job = void (*)(void* argument);

    explicit WorkerPool(std::chrono::milliseconds idleTime) noexcept : m_idleTime(idleTime) {}
    /// Shutdown.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Runs `job(argument)` on a free thread, or on a new one; false (and nothing runs) when
    /// the system has no thread to give.
    bool Run(Job job, void* argument);
    /// Ends every thread once its job is done, and waits for them. The pool can be used again.
    void Shutdown();
    /// How long a thread without work is kept; for the threads that go idle from now on.
    void SetIdleTime(std::chrono::milliseconds idleTime);

    /// Threads that exist now (free and busy).
    std::size_t ThreadCount() const;
    /// Threads waiting for a job.
    std::size_t IdleCount() const;

private:
    struct Slot {
        std::thread thread;
        platform::WakeEvent wake;
        // Set under the lock by Run (or before the thread starts), then signalled; null when
        // woken by Shutdown.
        Job job = nullptr;
        void* argument = nullptr;
    };

    void Loop(Slot* slot);
    // Joins and frees the threads that ended for lack of work.
    void Reap();

    mutable std::mutex m_lock;
    std::chrono::milliseconds m_idleTime;
    std::vector<std::unique_ptr<Slot>> m_slots;  // every running thread
    std::vector<Slot*> m_idle;                   // free ones, the last to finish on top
    std::vector<std::unique_ptr<Slot>> m_ended;  // ended, still to be joined
    std::atomic<bool> m_anyEnded{false};         // m_ended may hold some
    bool m_shutdown = false;
};

}  // namespace norvik::detail
