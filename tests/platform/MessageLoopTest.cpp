// The per-thread message loop: tasks posted from many threads, descriptor callbacks, thread
// timers, Quit and RunOnce as another main loop would drive it.
#include <norvikinet/platform/MessageLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

using namespace std::chrono_literals;

// Every Run in these tests is bounded: the guard timer ends it with -1 when the expected
// work does not happen.
constexpr auto kGuard = 10s;

// Keeps a reference to the loop, so the loop must outlive the timer. The first argument 0 asks for
// a new id. A guard that fires makes Run return -1, which then fails the test's comparison with
// its expected code instead of hanging the run.
void Guard(MessageLoop& loop)
{
    loop.SetTimer(0, kGuard, [&loop](MessageLoop::TimerId) { loop.Quit(-1); });
}

TEST(MessageLoopTest, PostsFromManyThreadsRunOnTheLoopThreadInEachPostersOrder)
{
    MessageLoop loop;
    Guard(loop);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Starting at -1 lets the first task of a thread, i = 0, pass the check i == last[t] + 1.
    std::vector<int> last(kThreads, -1);  // touched on the loop thread only
    int total = 0;
    bool outOfOrder = false;
    bool wrongThread = false;
    const auto loopThread = std::this_thread::get_id();

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the for loop changes it while the threads are starting; the rest is
        // shared by reference and must live until the joins.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.Post([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) wrongThread = true;
                    // Only the order within one poster is promised. Tasks of different threads may
                    // interleave freely, hence one counter per thread.
                    if (i != last[t] + 1) outOfOrder = true;
                    last[t] = i;
                    // The task that makes the count 8 * 2000 = 16000 ends the run, whichever
                    // thread posted it. The count needs no lock because the tasks run one after
                    // another on the loop thread.
                    if (++total == kThreads * kPerThread) loop.Quit(7);
                });
            }
        });
    }
    // Runs while the posters are still posting. The joins follow even when the guard ended the
    // run, since destroying a joinable std::thread terminates the process.
    const int code = loop.Run();
    for (auto& p : posters) p.join();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(total, kThreads * kPerThread);
    EXPECT_FALSE(outOfOrder);
    EXPECT_FALSE(wrongThread);
}

TEST(MessageLoopTest, QuitCases)
{
    {
        SCOPED_TRACE("quit before Run ends the next Run at once, once");
        MessageLoop loop;
        loop.Quit(3);
        // The early Quit is remembered and used up by this Run. The next Run has to wait for its
        // own Quit, so it returns 4 and not 3 again.
        EXPECT_EQ(loop.Run(), 3);
        Guard(loop);
        loop.Post([&] { loop.Quit(4); });
        EXPECT_EQ(loop.Run(), 4);
    }
    {
        SCOPED_TRACE("quit from another thread wakes a waiting Run");
        MessageLoop loop;
        Guard(loop);
        // Set from inside a task, so the other thread calls Quit only once Run is dispatching.
        // Without it the Quit could come first and repeat the case above.
        std::promise<void> running;
        loop.Post([&] { running.set_value(); });
        std::thread other([&] {
            running.get_future().wait();
            loop.Quit(5);
        });
        EXPECT_EQ(loop.Run(), 5);
        other.join();
    }
    {
        SCOPED_TRACE("tasks behind the quitting one stay queued for the next run");
        MessageLoop loop;
        Guard(loop);
        int ran = 0;
        loop.Post([&] { loop.Quit(1); });
        loop.Post([&] { ++ran; });
        EXPECT_EQ(loop.Run(), 1);
        EXPECT_EQ(ran, 0);
        // RunOnce returns how many callbacks it ran: the one task left behind by the Quit.
        EXPECT_EQ(loop.RunOnce(0ms), 1);
        EXPECT_EQ(ran, 1);
    }
    {
        SCOPED_TRACE("nested Run: Quit ends the inner one");
        MessageLoop loop;
        Guard(loop);
        int inner = 0;
        // The inner Run picks up the task that quits with 10 and returns 10 to this callback.
        // Quit(11) then applies to the outer Run, which must not have ended with the inner one.
        loop.Post([&] {
            loop.Post([&] { loop.Quit(10); });
            inner = loop.Run();
            loop.Quit(11);
        });
        EXPECT_EQ(loop.Run(), 11);
        EXPECT_EQ(inner, 10);
    }
}

TEST(MessageLoopTest, RepeatingTimerTicksUntilKilled)
{
    MessageLoop loop;
    Guard(loop);
    int ticks = 0;
    const auto id = loop.SetTimer(0, 2ms, [&](MessageLoop::TimerId tid) {
        if (++ticks == 3) {
            // Killing a timer from its own callback is allowed and reports true, as the timer
            // still exists at that moment.
            EXPECT_TRUE(loop.KillTimer(tid));
            // A tick after the kill would count a fourth time before this quit is seen.
            loop.Post([&] { loop.Quit(0); });
        }
    });
    // 0 is the argument that asks for a new id, so it cannot be an id itself.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(loop.KillTimer(id));
}

TEST(MessageLoopTest, TimerIds)
{
    MessageLoop loop;
    Guard(loop);
    // An hour is far beyond the guard, so these two never fire; only their ids matter.
    const auto a = loop.SetTimer(0, 1h, [](MessageLoop::TimerId) {});
    const auto b = loop.SetTimer(0, 1h, [](MessageLoop::TimerId) {});
    EXPECT_NE(a, b);
    // A named timer set again is replaced: only the second callback runs, with the id.
    std::vector<int> seen;
    loop.SetTimer(42, 1h, [&](MessageLoop::TimerId) { seen.push_back(1); });
    // Setting id 42 again returns 42 and puts 1 ms in place of the hour. Had the first timer
    // survived, the Run would still end, but KillTimer below could not tell; seen records which
    // callback ran.
    EXPECT_EQ(loop.SetTimer(42, 1ms,
                            [&](MessageLoop::TimerId tid) {
                                seen.push_back(static_cast<int>(tid));
                                loop.KillTimer(tid);
                                loop.Quit(0);
                            }),
              42u);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(seen, std::vector<int>{42});
    // Both are still known, so replacing and killing timer 42 left the others in place.
    EXPECT_TRUE(loop.KillTimer(a));
    EXPECT_TRUE(loop.KillTimer(b));
}

TEST(MessageLoopTest, TimerSetFromAnotherThreadWakesTheLoop)
{
    MessageLoop loop;
    Guard(loop);
    std::thread::id ranOn;
    // The loop may already be asleep until its 10 s guard when this timer is set, so SetTimer has
    // to wake it to work out a shorter wait. The callback still belongs on the loop's thread, not
    // on the one that set it.
    std::thread other([&] {
        loop.SetTimer(7, 1ms, [&](MessageLoop::TimerId tid) {
            ranOn = std::this_thread::get_id();
            loop.KillTimer(tid);
            loop.Quit(0);
        });
    });
    EXPECT_EQ(loop.Run(), 0);
    other.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Owns both ends and closes them at scope end; -1 marks an end that was not opened. The tests
// declare it after the loop, so it closes first, and they remove their watches before that.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    int Read() const { return fds[0]; }
    int Write() const { return fds[1]; }
};

TEST(MessageLoopTest, DescriptorReadinessCallbacks)
{
    MessageLoop loop;
    Guard(loop);
    Pipe pipe;
    std::string received;
    ASSERT_TRUE(loop.Watch(pipe.Read(), MessageLoop::kReadable, [&](unsigned int events) {
        EXPECT_TRUE(events & MessageLoop::kReadable);
        char buf[64];
        const auto n = ::read(pipe.Read(), buf, sizeof buf);
        // The two writes may arrive as "hel" and "lo" or as one "hello", so the text is gathered
        // until it is whole.
        if (n > 0) received.append(buf, static_cast<std::size_t>(n));
        if (received == "hello") {
            loop.Unwatch(pipe.Read());
            loop.Quit(0);
        }
    }));
    std::thread writer([&] {
        EXPECT_EQ(::write(pipe.Write(), "hel", 3), 3);
        EXPECT_EQ(::write(pipe.Write(), "lo", 2), 2);
    });
    EXPECT_EQ(loop.Run(), 0);
    writer.join();
    EXPECT_EQ(received, "hello");

    // Refused descriptors are reported, not thrown.
    int error = 0;
    EXPECT_FALSE(loop.Watch(
        -1, MessageLoop::kReadable, [](unsigned int) {}, &error));
    EXPECT_EQ(error, EBADF);
}

TEST(MessageLoopTest, UnwatchInsideACallbackStopsAnotherReadyWatch)
{
    MessageLoop loop;
    Guard(loop);
    Pipe a, b;
    int calls = 0;
    // Both are ready in the same round; whichever runs first removes the other.
    auto cb = [&](int other) {
        // other is copied because it is a parameter of cb and gone by the time the callback runs.
        return [&, other](unsigned int) {
            ++calls;
            loop.Unwatch(other);
        };
    };
    ASSERT_TRUE(loop.Watch(a.Read(), MessageLoop::kReadable, cb(b.Read())));
    ASSERT_TRUE(loop.Watch(b.Read(), MessageLoop::kReadable, cb(a.Read())));
    // Both bytes are written before the loop runs, so a single poll finds both descriptors ready.
    ASSERT_EQ(::write(a.Write(), "x", 1), 1);
    ASSERT_EQ(::write(b.Write(), "y", 1), 1);
    // The watch that was removed is neither called nor counted, although its descriptor was
    // already known to be ready.
    EXPECT_EQ(loop.RunOnce(1s), 1);
    EXPECT_EQ(calls, 1);
    // One of the two watches is gone by now; which one depends on the order they ran in, so both
    // are named.
    loop.Unwatch(a.Read());
    loop.Unwatch(b.Read());
}

TEST(MessageLoopTest, AnotherMainLoopDrivesItThroughItsDescriptor)
{
    MessageLoop loop;
    EXPECT_EQ(loop.RunOnce(0ms), 0);
    pollfd pfd{loop.FileDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);  // nothing to do: not readable

    std::atomic<int> ran{0};
    std::thread poster([&] { loop.Post([&] { ++ran; }); });
    // Joined first, so the post is complete before the poll. The 5000 ms below is only an upper
    // bound.
    poster.join();
    EXPECT_EQ(::poll(&pfd, 1, 5000), 1);
    EXPECT_EQ(loop.RunOnce(0ms), 1);
    EXPECT_EQ(ran.load(), 1);

    // A Quit does not stop a loop that is only driven by RunOnce.
    loop.Quit(0);
    loop.Post([&] { ++ran; });
    loop.Post([&] { ++ran; });
    // Both tasks run in one round despite the pending Quit, and RunOnce counts them.
    EXPECT_EQ(loop.RunOnce(0ms), 2);
    EXPECT_EQ(loop.Run(), 0);  // the pending quit is still there for a Run
}

TEST(MessageLoopTest, CurrentIsOnePerThread)
{
    MessageLoop& mine = MessageLoop::Current();
    EXPECT_EQ(&mine, &MessageLoop::Current());
    EXPECT_TRUE(mine.IsLoopThread());
    MessageLoop* theirs = nullptr;
    bool theirsIsLoopThreadThere = false;
    std::thread t([&] {
        // IsLoopThread is asked on the thread itself. After the join the pointer is only compared,
        // not dereferenced, as the thread it belongs to has ended.
        theirs = &MessageLoop::Current();
        theirsIsLoopThreadThere = theirs->IsLoopThread();
    });
    t.join();
    EXPECT_NE(theirs, &mine);
    EXPECT_TRUE(theirsIsLoopThreadThere);
}

}  // namespace
}  // namespace norvik::platform
