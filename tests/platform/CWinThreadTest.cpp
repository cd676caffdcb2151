// Worker threads: the function runs with its argument, a suspended thread waits for
// ResumeThread, a kept thread is joined with its exit code, an auto-deleting one cleans up
// after itself, and a thread deleted before it was resumed never runs its function.
#include <norvikinet/platform/CWinThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace norvik::platform {
namespace {

struct Work {
    std::atomic<int> runs{0};
    std::promise<void> done;
};

unsigned int Count(void* param)
{
    auto* work = static_cast<Work*>(param);
    ++work->runs;
    return 42;
}

unsigned int CountAndSignal(void* param)
{
    auto* work = static_cast<Work*>(param);
    ++work->runs;
    work->done.set_value();
    return 0;
}

TEST(CWinThreadTest, KeptThreadIsJoinedWithItsExitCode)
{
    Work work;
    CWinThread* thread = AfxBeginThread(&Count, &work, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = false;
    EXPECT_EQ(work.runs.load(), 0);  // suspended: nothing runs before ResumeThread
    EXPECT_EQ(thread->ResumeThread(), 1u);
    EXPECT_TRUE(thread->Join());
    EXPECT_EQ(work.runs.load(), 1);
    EXPECT_EQ(thread->ExitCode(), 42u);
    EXPECT_FALSE(thread->Join());  // once only
    delete thread;
}

TEST(CWinThreadTest, AutoDeletingThreadRunsAndDeletesItself)
{
    Work work;
    std::future<void> done = work.done.get_future();
    ASSERT_NE(AfxBeginThread(&CountAndSignal, &work), nullptr);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(work.runs.load(), 1);
    // The object is gone with its thread; LeakSanitizer would report it otherwise.
}

TEST(CWinThreadTest, ThreadDeletedBeforeItWasResumedNeverRuns)
{
    Work work;
    CWinThread* thread = AfxBeginThread(&Count, &work, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = false;
    delete thread;
    EXPECT_EQ(work.runs.load(), 0);
}

TEST(CWinThreadTest, NullFunctionIsRefused)
{
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace norvik::platform
