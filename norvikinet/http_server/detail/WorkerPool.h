// The threads of the server's connection workers: each runs a job (the server's accepting
// loop) until the job returns, and ends then; a thread that ended is joined by the next Spawn
// or by Join. Spawn may be called from any thread, the pool's own included; Join from a
// thread outside the pool. Internal.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace norvik::detail {

class WorkerPool {
public:
    using Job = void (*)(void* argument);

    WorkerPool() noexcept = default;
    /// Join.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Runs `job(argument)` on a new thread; false (and nothing runs) when the system has no
    /// thread to give.
    bool Spawn(Job job, void* argument);
    /// Waits until every thread's job has returned, and joins them.
    void Join();

    /// Threads whose job has not returned yet.
    std::size_t ThreadCount() const;

private:
    struct Slot {
        std::thread thread;
        bool ended = false;
    };

    void Run(Slot* slot, Job job, void* argument);
    // Joins the threads that ended; under m_lock.
    void Reap(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    std::list<Slot> m_slots;  // every thread not joined yet
    std::size_t m_running = 0;
};

}  // namespace norvik::detail
