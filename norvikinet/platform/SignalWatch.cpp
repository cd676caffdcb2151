// Signals through a signalfd on the message loop.
#include <norvikinet/platform/SignalWatch.h>

#include <norvikinet/platform/MessageLoop.h>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace norvik::platform {

// The header keeps both signal sets as plain unsigned long arrays of 16, which the code below
// casts to sigset_t; a larger sigset_t would be written past their end.
static_assert(sizeof(sigset_t) <= sizeof(unsigned long) * 16);

SignalWatch::SignalWatch(MessageLoop& loop, std::initializer_list<int> signals, Callback callback)
    : m_loop(loop), m_callback(std::move(callback))
{
    auto* mask = reinterpret_cast<sigset_t*>(m_mask);
    sigemptyset(mask);
    for (const int s : signals) sigaddset(mask, s);
    // Blocking comes first, since an unblocked signal would take its normal action instead of
    // waiting for the signalfd. The old mask is kept for restoring.
    if (const int err = pthread_sigmask(SIG_BLOCK, mask, reinterpret_cast<sigset_t*>(m_previous));
        err != 0) {
        throw std::system_error(err, std::generic_category(), "pthread_sigmask");
    }
    m_fd = ::signalfd(-1, mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0) {
        const int err = errno;
        pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_previous), nullptr);
        throw std::system_error(err, std::generic_category(), "signalfd");
    }
    int err = 0;
    const bool watched = m_loop.Watch(
        m_fd, MessageLoop::kReadable,
        [this](unsigned int) {
            signalfd_siginfo info;
            // One wake-up may stand for several pending signals, so it reads until the
            // non-blocking descriptor has no full record left.
            for (;;) {
                const ssize_t got = ::read(m_fd, &info, sizeof info);
                if (got != static_cast<ssize_t>(sizeof info)) break;
                if (m_callback) m_callback(static_cast<int>(info.ssi_signo));
            }
        },
        &err);
    if (!watched) {
        ::close(m_fd);
        // The destructor does not run when the constructor throws, so the mask is put back here.
        pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_previous), nullptr);
        throw std::system_error(err, std::generic_category(), "signal watch");
    }
}

SignalWatch::~SignalWatch()
{
    // Unwatch comes before close, while the number still means this descriptor. The mask comes
    // last; a signal still pending may then be delivered the ordinary way.
    m_loop.Unwatch(m_fd);
    ::close(m_fd);
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_previous), nullptr);
}

}  // namespace norvik::platform
