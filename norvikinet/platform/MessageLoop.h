// MessageLoop: a thread's message loop on epoll, an eventfd and a timerfd: tasks posted from
// any thread, descriptor readiness callbacks and thread timers (SetTimer/KillTimer), all run
// on the thread that runs the loop (that thread's user-interface thread).
// Post, Quit, SetTimer and KillTimer may be called from any thread; Watch, Unwatch, Run and
// RunOnce belong to the loop's thread. Another main loop (Qt, GLib) can drive it: watch
// FileDescriptor() for readability and call RunOnce(0) when it is readable.
// Construction throws std::system_error when the system refuses a descriptor.
#pragma once

#include <norvikinet/Export.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace norvik::platform {

class NORVIKINET_API MessageLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint32_t;
    using TimerCallback = std::function<void(TimerId)>;
    /// Readiness bits given to Watch and received by the callback.
    enum Events : unsigned int {
        kReadable = 1u,
        kWritable = 2u,
        kError = 4u,   ///< received only: an error condition on the descriptor
        kHangUp = 8u,  ///< received only: the peer closed, or the descriptor hung up
    };
    using IoCallback = std::function<void(unsigned int events)>;

    /// A loop of its own, not tied to a thread until a thread runs it.
    MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;
    /// Drops the tasks, watches and timers that are left without running them.
    ~MessageLoop();

    /// The calling thread's loop, made on first use and kept until the thread ends.
    static MessageLoop& Current();
    /// The same, shared, so that other threads may keep posting to it safely.
    static std::shared_ptr<MessageLoop> CurrentShared();

    /// Queues `task` to run on the loop's thread, in posting order. Any thread.
    void Post(Task task);

    /// Calls `callback` on the loop's thread whenever `fd` is ready for one of `events`
    /// (level-triggered, like poll). Watching a watched descriptor again replaces its events
    /// and callback. Returns false (errno-style code in `*error` when given) when the
    /// system refuses the descriptor.
    bool Watch(int fd, unsigned int events, IoCallback callback, int* error = nullptr);
    /// Stops watching `fd`; call it before closing the descriptor. Safe inside a callback:
    /// no callback of the removed watch runs afterwards.
    void Unwatch(int fd);

    /// Starts or replaces a repeating timer: a nonzero `id` names
    /// the timer (an existing timer of that id is restarted with the new interval and
    /// callback), 0 asks for a new id. The callback runs on the loop's thread every
    /// `interval` (at least 1 ms) until KillTimer; late ticks are not caught up. Returns the
    /// timer's id. Any thread.
    TimerId SetTimer(TimerId id, std::chrono::milliseconds interval, TimerCallback callback);
    /// Stops a timer; false when there is none of that id. After it returns on the loop's
    /// thread the callback does not run again. Any thread.
    bool KillTimer(TimerId id);

    /// Runs the loop until Quit; returns Quit's code. A Quit posted before Run ends the next
    /// Run at once, as a quit message waiting in the queue would.
    int Run();
    /// Waits at most `timeout` for work, then runs what is ready once: the tasks queued so
    /// far, the ready descriptors' callbacks and the due timers. Returns how many callbacks
    /// ran. Negative timeouts count as 0.
    int RunOnce(std::chrono::milliseconds timeout);
    /// Asks the innermost Run to return `code` after the callback in progress; what was not
    /// run yet stays queued. A loop driven by RunOnce alone is not interrupted. Any thread.
    void Quit(int code = 0);

    /// The descriptor that is readable while the loop has work (its epoll descriptor).
    int FileDescriptor() const noexcept;
    /// True on the thread that made the loop with Current() or that is running it.
    bool IsLoopThread() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvik::platform
