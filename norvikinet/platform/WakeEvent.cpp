// The futex behind the one-waiter wake-up.
#include <norvikinet/platform/detail/WakeEvent.h>

#include <cerrno>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norvik::platform {

// Lets one thread sleep until another signals, with the whole state in one atomic word that is
// also the futex. A waiter first tries to consume a signal, then marks the word kSleeping and
// enters the kernel; the signaller swaps in kSignalled and wakes it only if it had been marked.
// Signals sent before a wait are kept, but several of them merge into one.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

void WakeEvent::Signal() noexcept
{
    // The release order pairs with the acquire in Consume, so the woken thread sees what was
    // written before the signal.
    if (m_state.exchange(kSignalled, std::memory_order_release) == kSleeping) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1,
                nullptr, nullptr, 0);
    }
}

bool WakeEvent::Consume() noexcept
{
    std::uint32_t expected = kSignalled;
    return m_state.compare_exchange_strong(expected, kIdle, std::memory_order_acquire,
                                           std::memory_order_relaxed);
}

void WakeEvent::Sleep(std::int64_t nanoseconds) noexcept
{
    timespec relative{};
    timespec* bound = nullptr;
    if (nanoseconds >= 0) {
        // FUTEX_WAIT takes a relative time: 1,500,000,000 ns becomes 1 s and 500,000,000 ns. A
        // negative argument leaves bound null and sleeps without limit.
        relative.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        relative.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        bound = &relative;
    }
    // Returns at once when the state is no longer kSleeping (EAGAIN), when woken, interrupted
    // or timed out: the caller looks at the state again in every case.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, kSleeping,
            bound, nullptr, 0);
}

bool WakeEvent::WaitFor(std::chrono::milliseconds timeout) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Consume()) return true;
        std::uint32_t expected = kIdle;
        // After a spurious wake the word is still kSleeping; the exchange then fails harmlessly
        // and the thread sleeps again for the time left.
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_relaxed) &&
            expected == kSignalled) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            // Not waiting any more, unless the signal came meanwhile.
            expected = kSleeping;
            // Failure here means a signal arrived at the deadline, and the next Consume takes it
            // and returns true.
            if (m_state.compare_exchange_strong(expected, kIdle, std::memory_order_relaxed)) {
                return false;
            }
            continue;
        }
        Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
}

void WakeEvent::Wait() noexcept
{
    for (;;) {
        if (Consume()) return;
        std::uint32_t expected = kIdle;
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_relaxed) &&
            expected == kSignalled) {
            continue;
        }
        Sleep(-1);
    }
}

}  // namespace norvik::platform
