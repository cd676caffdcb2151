// The threads of the server's connection workers.
#include <norvikinet/http_server/detail/WorkerPool.h>

#include <system_error>
#include <vector>

namespace norvik::detail {

WorkerPool::~WorkerPool()
{
    Join();
}

bool WorkerPool::Spawn(Job job, void* argument)
{
    std::unique_lock<std::mutex> lock(m_lock);
    Reap(lock);
    m_slots.emplace_back();
    Slot* slot = &m_slots.back();
    try {
        // The new thread takes the lock held here before it marks its end.
        slot->thread = std::thread(&WorkerPool::Run, this, slot, job, argument);
    } catch (const std::system_error&) {
        m_slots.pop_back();
        return false;
    }
    ++m_running;
    return true;
}

void WorkerPool::Run(Slot* slot, Job job, void* argument)
{
    job(argument);
    std::lock_guard<std::mutex> lock(m_lock);
    slot->ended = true;
    --m_running;
}

void WorkerPool::Reap(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::thread> ended;
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (it->ended) {
            ended.push_back(std::move(it->thread));
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty()) return;
    // They have returned from their job already: joining takes no time, but not under the lock
    // their last step needed.
    lock.unlock();
    for (auto& thread : ended) thread.join();
    lock.lock();
}

void WorkerPool::Join()
{
    // A thread may spawn another before it ends: until none is left.
    for (;;) {
        std::list<Slot> all;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_slots.empty()) return;
            all.swap(m_slots);
        }
        // The nodes keep their addresses: the threads mark their end in `all`.
        for (auto& slot : all) slot.thread.join();
        std::lock_guard<std::mutex> lock(m_lock);
        all.clear();
    }
}

std::size_t WorkerPool::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

}  // namespace norvik::detail
