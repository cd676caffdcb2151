// The reusable threads of the server's connection workers.
#include <norvikinet/http_server/detail/WorkerPool.h>

#include <norvikinet/platform/detail/ThreadScheduling.h>

#include <algorithm>
#include <system_error>

namespace norvik::detail {

WorkerPool::~WorkerPool()
{
    Shutdown();
}

bool WorkerPool::Run(Job job, void* argument)
{
    Reap();
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_idle.empty()) {
        Slot* slot = m_idle.back();
        m_idle.pop_back();
        slot->job = job;
        slot->argument = argument;
        // The slot stays: a thread with a job does not end, and Shutdown runs on this thread.
        lock.unlock();
        slot->wake.Signal();
        return true;
    }
    // The new thread is listed before it starts, and started without the lock: creating a
    // thread takes long, and the threads finishing their jobs meanwhile must be able to become
    // free, or the next connections would find none and start still more threads.
    auto owned = std::make_unique<Slot>();
    Slot* slot = owned.get();
    slot->job = job;
    slot->argument = argument;
    m_slots.push_back(std::move(owned));
    lock.unlock();
    try {
        // Only this thread (Run, Reap, Shutdown) touches slot->thread.
        slot->thread = std::thread(&WorkerPool::Loop, this, slot);
    } catch (const std::system_error&) {
        lock.lock();
        m_slots.erase(std::find_if(m_slots.begin(), m_slots.end(),
                                   [slot](const auto& s) { return s.get() == slot; }));
        return false;
    }
    return true;
}

void WorkerPool::Loop(Slot* slot)
{
    // Woken on the processor of the thread that hands it a job, a worker would otherwise
    // preempt it there: the accepting thread would wait behind the connections it has just
    // handed out while the next ones queue up. A failure leaves the thread as it is.
    platform::MakeCurrentThreadBatch();
    for (;;) {
        // Null: woken by Shutdown.
        if (slot->job == nullptr) return;
        slot->job(slot->argument);
        std::chrono::milliseconds idleTime;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            slot->job = nullptr;
            if (m_shutdown) return;
            m_idle.push_back(slot);
            idleTime = m_idleTime;
        }
        if (slot->wake.WaitFor(idleTime)) continue;
        std::unique_lock<std::mutex> lock(m_lock);
        if (slot->job != nullptr || m_shutdown) {
            // Run or Shutdown took the slot off the free list just now: its signal is on the
            // way (it is sent after the lock is released).
            lock.unlock();
            slot->wake.Wait();
            continue;
        }
        // No work for the idle time: leave the pool; Run or Shutdown joins this thread.
        m_idle.erase(std::find(m_idle.begin(), m_idle.end(), slot));
        const auto it = std::find_if(m_slots.begin(), m_slots.end(),
                                     [slot](const auto& s) { return s.get() == slot; });
        m_ended.push_back(std::move(*it));
        m_slots.erase(it);
        m_anyEnded.store(true, std::memory_order_release);
        return;
    }
}

void WorkerPool::Reap()
{
    // Most calls find nothing: no lock taken for them.
    if (!m_anyEnded.load(std::memory_order_acquire)) return;
    std::vector<std::unique_ptr<Slot>> ended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_anyEnded.store(false, std::memory_order_relaxed);
        ended.swap(m_ended);
    }
    for (auto& slot : ended) slot->thread.join();
}

void WorkerPool::Shutdown()
{
    std::vector<std::unique_ptr<Slot>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shutdown = true;
        for (Slot* slot : m_idle) slot->wake.Signal();
        m_idle.clear();
        all.swap(m_slots);
        for (auto& slot : m_ended) all.push_back(std::move(slot));
        m_ended.clear();
    }
    for (auto& slot : all) slot->thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_shutdown = false;
}

void WorkerPool::SetIdleTime(std::chrono::milliseconds idleTime)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_idleTime = idleTime;
}

std::size_t WorkerPool::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_slots.size() + m_ended.size();
}

std::size_t WorkerPool::IdleCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size();
}

}  // namespace norvik::detail
