// The idle-message queue and its delivery through the user-interface thread's loop.
#include <norvikinet/http_server/EIdleMessageManager.h>

#include <norvikinet/platform/MessageLoop.h>

#include <deque>
#include <mutex>
#include <vector>

namespace norvik {
namespace {

// Gives the manager's reference back on every path, a throwing Process included.
struct Releaser {
    EIdleMessageManager::IIdleMessage* message;
    ~Releaser() { message->Release(); }
};

}  // namespace

EIdleMessageManager::IIdleMessage::~IIdleMessage() = default;

struct EIdleMessageManager::Impl : std::enable_shared_from_this<Impl> {
    mutable std::mutex mutex;
    std::deque<IIdleMessage*> pending;
    std::weak_ptr<platform::MessageLoop> loop;
    bool deliveryQueued = false;

    // Asks the attached loop for one delivery run unless one is queued. Under the lock.
    void QueueDeliveryLocked()
    {
        if (deliveryQueued || pending.empty()) return;
        const auto l = loop.lock();
        if (!l) return;
        deliveryQueued = true;
        std::weak_ptr<Impl> self = weak_from_this();
        l->Post([self] {
            if (const auto impl = self.lock()) impl->Deliver();
        });
    }

    // On the user-interface thread: the messages pending when the run starts, one at a
    // time, so that a message posted meanwhile waits for the next run.
    void Deliver()
    {
        std::size_t count;
        {
            std::lock_guard<std::mutex> lock(mutex);
            deliveryQueued = false;
            count = pending.size();
        }
        for (; count > 0; --count) {
            IIdleMessage* m;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (pending.empty()) return;  // taken by ProcessPendingMessages
                m = pending.front();
                pending.pop_front();
            }
            try {
                Releaser release{m};
                m->Process();
            } catch (...) {
                // The messages behind this one get a run of their own.
                std::lock_guard<std::mutex> lock(mutex);
                QueueDeliveryLocked();
                throw;
            }
        }
    }
};

EIdleMessageManager::EIdleMessageManager() : m_impl(std::make_shared<Impl>()) {}

EIdleMessageManager::~EIdleMessageManager()
{
    std::deque<IIdleMessage*> left;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        left.swap(m_impl->pending);
    }
    for (IIdleMessage* m : left) m->Release();
}

EIdleMessageManager& EIdleMessageManager::Default()
{
    // Never destroyed: workers may still post while the process exits.
    static EIdleMessageManager* const manager = new EIdleMessageManager;
    return *manager;
}

void EIdleMessageManager::Post(IIdleMessage* message)
{
    if (message == nullptr) return;
    message->AddRef();
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->pending.push_back(message);
    m_impl->QueueDeliveryLocked();
}

bool EIdleMessageManager::ProcessPendingMessages(const std::type_info& type)
{
    std::vector<IIdleMessage*> taken;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        auto& q = m_impl->pending;
        for (auto it = q.begin(); it != q.end();) {
            const IIdleMessage& message = **it;
            if (typeid(message) == type) {
                taken.push_back(*it);
                it = q.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        try {
            Releaser release{taken[i]};
            taken[i]->Process();
        } catch (...) {
            // The ones not reached stay pending, ahead of the others.
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            m_impl->pending.insert(m_impl->pending.begin(),
                                   taken.begin() + static_cast<std::ptrdiff_t>(i + 1), taken.end());
            m_impl->QueueDeliveryLocked();
            throw;
        }
    }
    return !taken.empty();
}

void EIdleMessageManager::AttachToCurrentThread()
{
    Attach(platform::MessageLoop::CurrentShared());
}

void EIdleMessageManager::Attach(std::shared_ptr<platform::MessageLoop> loop)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->loop = loop;
    // A delivery queued on the previous loop may never run; ask the new one.
    m_impl->deliveryQueued = false;
    m_impl->QueueDeliveryLocked();
}

std::size_t EIdleMessageManager::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->pending.size();
}

}  // namespace norvik
