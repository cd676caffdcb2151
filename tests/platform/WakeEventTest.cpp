// The one-waiter wake-up: a signal is never lost, whether it comes before the wait or during
// it, signals do not add up, and a wait without one ends at its time-out.
#include <norvikinet/platform/detail/WakeEvent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace norvik::platform {
namespace {

using namespace std::chrono_literals;

TEST(WakeEventTest, ASignalBeforeTheWaitIsKeptOnceAndAWaitWithoutOneTimesOut)
{
    WakeEvent event;
    event.Signal();
    event.Signal();
    EXPECT_TRUE(event.WaitFor(0ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.WaitFor(30ms)) << "two signals counted as two";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    // A time-out leaves the event usable.
    event.Signal();
    event.Wait();
}

TEST(WakeEventTest, NoSignalIsLostBetweenTwoThreads)
{
    // Each side waits for the other's signal: a lost wake-up stops the exchange, which the
    // bounded waits report instead of hanging.
    constexpr int kRounds = 20000;
    WakeEvent ping, pong;
    int lost = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.WaitFor(10s)) {
                ++lost;
                return;
            }
            pong.Signal();
        }
    });
    for (int i = 0; i < kRounds && lost == 0; ++i) {
        ping.Signal();
        if (!pong.WaitFor(10s)) {
            ADD_FAILURE() << "round " << i << ": no answer";
            ping.Signal();  // lets the other side end
            break;
        }
    }
    other.join();
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace norvik::platform
