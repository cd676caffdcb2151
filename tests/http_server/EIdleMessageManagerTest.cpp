// The idle-message manager: messages from many threads processed once each on the
// user-interface thread, references given back, pending messages flushed by type.
#include <norvikinet/http_server/EIdleMessageManager.h>

#include <norvikinet/platform/MessageLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using namespace std::chrono_literals;
using platform::MessageLoop;

// Counts the Message objects alive in the whole program. Tests compare it with a value taken at
// their start, so a reference that is leaked or never given back shows up as a difference.
std::atomic<int> g_alive{0};

// The counter and thread id below are plain fields without a lock: Process is expected on the
// thread that runs the loop, and the tests read them on that same thread.
class Message : public EIdleMessageManager::IIdleMessage, public ECountedUnknown {
public:
    explicit Message(std::function<void()> onProcess = {}) : m_onProcess(std::move(onProcess))
    {
        ++g_alive;
    }
    ~Message() override { --g_alive; }
    void Process() override
    {
        // The count and thread are recorded before the callback, so a callback that throws still
        // leaves its message marked as processed.
        ++m_processed;
        m_thread = std::this_thread::get_id();
        // Calling an empty std::function would throw std::bad_function_call, and the callback is
        // optional.
        if (m_onProcess) m_onProcess();
    }
    int Processed() const { return m_processed; }
    std::thread::id Thread() const { return m_thread; }

private:
    std::function<void()> m_onProcess;
    int m_processed = 0;
    std::thread::id m_thread;
};

// Adds no behaviour; it exists to give a second dynamic type, so that a flush by typeid can be
// seen to pick one type and leave the other.
class OtherMessage : public Message {
public:
    using Message::Message;
};

// Runs the calling thread's loop until `done`, at most 10 seconds.
void RunUntil(const std::function<bool()>& done)
{
    MessageLoop& loop = MessageLoop::Current();
    // Reaching the deadline ends the wait without an error, so callers check their condition again
    // afterwards. An exception thrown by a message leaves through RunOnce and ends the wait early.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) loop.RunOnce(100ms);
}

TEST(EIdleMessageManagerTest, MessagesFromManyThreadsAreProcessedOnceOnTheAttachedThread)
{
    EIdleMessageManager manager;
    manager.AttachToCurrentThread();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::atomic<int> processed{0};
    std::vector<Message*> kept;  // one extra reference each, to inspect them afterwards
    std::mutex keptLock;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto* m = new Message([&] { ++processed; });
                // Taken before Post, because afterwards another thread may process the message.
                // The count is then two: one for the poster, one for the kept list.
                m->AddRef();
                {
                    std::lock_guard<std::mutex> lock(keptLock);
                    kept.push_back(m);
                }
                manager.Post(m);
                m->Release();  // the poster's reference, as the server's workers do
            }
        });
    }
    // Once the workers are joined, all 8 * 200 = 1600 messages have been posted and the kept list
    // can be read without its lock.
    for (auto& w : workers) w.join();
    RunUntil([&] { return processed.load() == kThreads * kEach; });
    EXPECT_EQ(processed.load(), kThreads * kEach);
    EXPECT_EQ(manager.PendingCount(), 0u);
    for (Message* m : kept) {
        EXPECT_EQ(m->Processed(), 1);
        EXPECT_EQ(m->Thread(), std::this_thread::get_id());
        // Creation gives 1, AddRef 2, the manager's reference 3; the poster's Release and the
        // manager's bring it back to 1, the one dropped below.
        EXPECT_EQ(m->RefCount(), 1u);  // the manager gave its reference back
        m->Release();
    }
}

TEST(EIdleMessageManagerTest, PendingMessagesOfOneTypeAreProcessedOnDemand)
{
    const int before = g_alive.load();
    {
        EIdleMessageManager manager;  // not attached: messages wait
        std::vector<int> order;
        for (int i = 0; i < 3; ++i) {
            auto* a = new Message([&order, i] { order.push_back(i); });
            manager.Post(a);
            a->Release();
            // The marker -1 differs from each index 0 to 2, so a message of the derived type
            // flushed by mistake would show in the order.
            auto* b = new OtherMessage([&order] { order.push_back(-1); });
            manager.Post(b);
            b->Release();
        }
        EXPECT_EQ(manager.PendingCount(), 6u);
        EXPECT_TRUE(manager.ProcessPendingMessages(typeid(Message)));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));  // the dynamic type, not a base
        // No message of exactly this type is left, so the second call reports false although three
        // of the derived type still wait.
        EXPECT_FALSE(manager.ProcessPendingMessages(typeid(Message)));
        EXPECT_EQ(manager.PendingCount(), 3u);
        EXPECT_EQ(g_alive.load(), before + 3);  // processed ones are gone

        // Attaching a loop delivers what waits.
        manager.AttachToCurrentThread();
        RunUntil([&] { return manager.PendingCount() == 0; });
        EXPECT_EQ(order.size(), 6u);
        EXPECT_EQ(g_alive.load(), before);

        // A manager destroyed with pending messages releases them unprocessed.
        manager.Attach(nullptr);
        // With no loop attached this message stays pending until the manager is destroyed at the
        // end of the scope; its callback fails the test if it ever runs.
        auto* late = new Message([] { ADD_FAILURE() << "processed after the end"; });
        manager.Post(late);
        late->Release();
    }
    EXPECT_EQ(g_alive.load(), before);
}

TEST(EIdleMessageManagerTest, AThrowingMessageIsReleasedAndTheOthersStillCome)
{
    const int before = g_alive.load();
    EIdleMessageManager manager;
    manager.AttachToCurrentThread();
    int after = 0;
    auto* bad = new Message([] { throw std::runtime_error("boom"); });
    auto* good = new Message([&] { ++after; });
    // Posted first, so that the throw comes while the good message is still waiting; otherwise the
    // wait could end on its condition with nothing thrown.
    manager.Post(bad);
    manager.Post(good);
    bad->Release();
    good->Release();
    EXPECT_THROW(RunUntil([&] { return after == 1; }), std::runtime_error);
    // The exception ended the first wait, so the loop has to be run again for the message that was
    // left.
    RunUntil([&] { return after == 1; });
    EXPECT_EQ(after, 1);
    // The manager is still alive here, so both references, the throwing message's included, were
    // given back during processing and not by its destructor.
    EXPECT_EQ(g_alive.load(), before);
}

TEST(EIdleMessageManagerTest, DefaultIsOneManager)
{
    EXPECT_EQ(&EIdleMessageManager::Default(), &EIdleMessageManager::Default());
    // A default-constructed id stands for no thread, which lets the wait below use it as "not
    // processed yet".
    std::thread::id processedOn;
    EIdleMessageManager::Default().AttachToCurrentThread();
    auto* m = new Message([&] { processedOn = std::this_thread::get_id(); });
    // Joining before the Release below keeps the message alive while the other thread posts it.
    std::thread([m] { EIdleMessageManager::Default().Post(m); }).join();
    m->Release();
    RunUntil([&] { return processedOn != std::thread::id(); });
    EXPECT_EQ(processedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace norvik
