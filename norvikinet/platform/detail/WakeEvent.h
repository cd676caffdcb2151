// A wake-up for one waiting thread, on a futex: any thread signals, the one thread that owns the
// event waits. Signalling an event nobody sleeps on costs no system call, and a waiter that
// finds the signal already there does not sleep. The server's pool hands connections to its
// threads with it, without a shared lock around the wait. Internal (exported for the tests).
#pragma once

#include <norvikinet/Export.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace norvik::platform {

class NORVIKINET_API WakeEvent {
public:
    WakeEvent() noexcept = default;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    /// Wakes the waiter, or lets its next wait return at once. Signals before a wait do not
    /// add up: one wait consumes them all.
    void Signal() noexcept;
    /// Waits until signalled and consumes the signal; false when `timeout` passed first.
    /// Only the owning thread waits.
    bool WaitFor(std::chrono::milliseconds timeout) noexcept;
    /// Waits, without a bound, until signalled, and consumes the signal.
    void Wait() noexcept;

private:
    static constexpr std::uint32_t kIdle = 0;
    static constexpr std::uint32_t kSignalled = 1;
    static constexpr std::uint32_t kSleeping = 2;  // the waiter is in the kernel, or about to be

    // Takes a signal that is there; true when there was one.
    bool Consume() noexcept;
    // One sleep while the state is kSleeping, at most `nanoseconds` (negative: no bound).
    void Sleep(std::int64_t nanoseconds) noexcept;

    std::atomic<std::uint32_t> m_state{kIdle};
};

}  // namespace norvik::platform
