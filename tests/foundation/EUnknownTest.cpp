// The reference-counting base: the interface query that never answers, the count that starts
// at 1 and deletes the object at 0, also when references are given back on several threads.
#include <norvikinet/foundation/EUnknown.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norvik {
namespace {

// Counts its destructions, so that a test sees the object go exactly once.
class Counted : public ECountedUnknown {
public:
    explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { m_destroyed.fetch_add(1); }

private:
    std::atomic<int>& m_destroyed;
};

TEST(EUnknownTest, QueryInterfaceAnswersNoInterface)
{
    std::atomic<int> destroyed{0};
    auto* object = new Counted(destroyed);
    const EInterfaceId ids[] = {EInterfaceId{},
                                EInterfaceId{0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}};
    for (const EInterfaceId& iid : ids) {
        std::uint32_t status = 0;
        EXPECT_EQ(object->QueryInterface(iid, &status), nullptr);
        EXPECT_EQ(status, 0x80004002u);
        EXPECT_EQ(object->QueryInterface(iid, nullptr), nullptr);
    }
    EXPECT_EQ(object->RefCount(), 1u);  // the query takes no reference
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(EUnknownTest, CountStartsAtOneAndDeletesAtZero)
{
    std::atomic<int> destroyed{0};
    EUnknown* object = new Counted(destroyed);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);

    // A copy is a new object with its own count.
    Counted original(destroyed);
    original.AddRef();
    auto* copy = new Counted(original);
    EXPECT_EQ(copy->RefCount(), 1u);
    EXPECT_EQ(original.RefCount(), 2u);
    copy->Release();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(EUnknownTest, ReleasesOnSeveralThreadsDeleteOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    for (int trial = 0; trial < 20; ++trial) {
        std::atomic<int> destroyed{0};
        auto* object = new Counted(destroyed);
        for (int t = 0; t < kThreads; ++t) object->AddRef();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([object] {
                for (int i = 0; i < kRounds; ++i) {
                    object->AddRef();
                    object->Release();
                }
                object->Release();  // this thread's own reference
            });
        object->Release();  // the creator's reference, while the threads still run
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(destroyed.load(), 1) << trial;
    }
}

}  // namespace
}  // namespace norvik
