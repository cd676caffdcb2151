// SignalWatch: delivers process signals (Ctrl-C's SIGINT, SIGTERM) as callbacks on a message
// loop's thread, through a signalfd watched by the loop, instead of in an asynchronous handler.
// The signals are blocked in the calling thread for the watch's life, so build it on the loop's
// thread before starting other threads (they inherit the blocked set). One thread.
#pragma once

#include <norvikinet/Export.h>

#include <functional>
#include <initializer_list>

namespace norvik::platform {

class MessageLoop;

class NORVIKINET_API SignalWatch {
public:
    /// The signals a program usually asks to be stopped by.
    enum Signal : int { kInterrupt = 2, kTerminate = 15, kHangUp = 1 };
    using Callback = std::function<void(int signal)>;

    /// Watches `signals` on `loop` (the calling thread's). Throws std::system_error when the
    /// system refuses the descriptor.
    SignalWatch(MessageLoop& loop, std::initializer_list<int> signals, Callback callback);
    /// Stops watching and unblocks the signals again.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    MessageLoop& m_loop;
    int m_fd = -1;
    unsigned long m_mask[16] = {};      // the sigset_t of the watched signals
    unsigned long m_previous[16] = {};  // the thread's mask before
    Callback m_callback;
};

}  // namespace norvik::platform
