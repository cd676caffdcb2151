// EIdleMessageManager: hands messages posted on any thread to the user-interface thread, the
// thread whose message loop (platform::MessageLoop) the manager is attached to, where each
// message's Process runs once. The manager holds its own reference on each pending message
// and releases it after Process. Until a thread attaches, messages wait; a thread may also
// process the pending messages of one type at once (ProcessPendingMessages). Thread-safe.
// Process may throw; the message is released all the same and the exception goes on.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/EUnknown.h>

#include <cstddef>
#include <memory>
#include <typeinfo>

namespace norvik {

namespace platform {
class MessageLoop;
}

class NORVIKINET_API EIdleMessageManager {
public:
    /// A message: reference-counted (EUnknown), processed once on the user-interface thread.
    class NORVIKINET_API IIdleMessage : public virtual EUnknown {
    public:
        ~IIdleMessage() override;
        virtual void Process() = 0;
    };

    EIdleMessageManager();
    /// Releases the messages still pending, without processing them.
    ~EIdleMessageManager();
    EIdleMessageManager(const EIdleMessageManager&) = delete;
    EIdleMessageManager& operator=(const EIdleMessageManager&) = delete;

    /// The process-wide manager; it lives until the process ends.
    static EIdleMessageManager& Default();

    /// Queues `message` (null is ignored) with a reference of the manager's own. Any thread.
    void Post(IIdleMessage* message);
    /// Processes now, on the calling thread and in posting order, every pending message
    /// whose dynamic type is `type`; true when there was at least one.
    bool ProcessPendingMessages(const std::type_info& type);

    /// Makes the calling thread the user-interface thread: its message loop delivers the
    /// messages from now on, those already pending first.
    void AttachToCurrentThread();
    /// The same with a given loop (null detaches: messages wait again).
    void Attach(std::shared_ptr<platform::MessageLoop> loop);
    /// The number of messages waiting.
    std::size_t PendingCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace norvik
