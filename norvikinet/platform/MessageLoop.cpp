// The per-thread message loop on epoll: one eventfd wakes it for posted tasks and Quit, one
// timerfd armed at the earliest timer deadline wakes it for timers.
#include <norvikinet/platform/MessageLoop.h>

#include <norvikinet/platform/detail/Posix.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

namespace norvik::platform {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the timerfd

// epoll keys of the loop's own descriptors; watches get keys from kFirstWatchKey on.
constexpr std::uint64_t kWakeKey = 1;
constexpr std::uint64_t kTimerKey = 2;
constexpr std::uint64_t kFirstWatchKey = 16;
constexpr int kMaxEvents = 64;

[[noreturn]] void ThrowErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::uint32_t EpollEvents(unsigned int events)
{
    std::uint32_t e = 0;
    if (events & MessageLoop::kReadable) e |= EPOLLIN | EPOLLRDHUP;
    if (events & MessageLoop::kWritable) e |= EPOLLOUT;
    return e;
}

unsigned int LoopEvents(std::uint32_t e)
{
    unsigned int events = 0;
    if (e & (EPOLLIN | EPOLLPRI)) events |= MessageLoop::kReadable;
    if (e & EPOLLOUT) events |= MessageLoop::kWritable;
    if (e & EPOLLERR) events |= MessageLoop::kError;
    if (e & (EPOLLHUP | EPOLLRDHUP)) events |= MessageLoop::kHangUp;
    return events;
}

// Drains a counter descriptor (eventfd, timerfd); nothing to read is fine.
void DrainCounter(int fd)
{
    std::uint64_t value = 0;
    std::size_t got = 0;
    posix::ReadSome(fd, &value, sizeof value, got);
}

}  // namespace

struct MessageLoop::Impl {
    struct Watcher {
        std::uint64_t key;
        std::shared_ptr<IoCallback> callback;
    };
    struct Timer {
        Clock::duration interval;
        Clock::time_point deadline;
        std::shared_ptr<TimerCallback> callback;
        std::uint64_t generation;
    };

    int epfd = -1;
    int wakefd = -1;
    int timerfd = -1;
    std::atomic<std::thread::id> owner{};

    std::mutex mutex;
    std::deque<Task> tasks;
    bool quitPending = false;
    int quitCode = 0;
    std::atomic<bool> quitFlag{false};  // quitPending, readable without the lock
    int runDepth = 0;                   // nested Run calls on the loop's thread
    std::unordered_map<int, Watcher> watchesByFd;
    std::unordered_map<std::uint64_t, int> fdByKey;
    std::uint64_t nextWatchKey = kFirstWatchKey;
    std::map<TimerId, Timer> timers;
    TimerId lastTimerId = 0;
    std::uint64_t timerGeneration = 0;

    Impl()
    {
        epfd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epfd < 0) ThrowErrno("epoll_create1");
        wakefd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakefd < 0) Fail("eventfd");
        timerfd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerfd < 0) Fail("timerfd_create");
        Add(wakefd, kWakeKey);
        Add(timerfd, kTimerKey);
    }
    ~Impl() { Close(); }

    void Close() noexcept
    {
        for (int* fd : {&timerfd, &wakefd, &epfd}) {
            if (*fd >= 0) posix::Close(*fd);
            *fd = -1;
        }
    }
    [[noreturn]] void Fail(const char* what)
    {
        const int err = errno;
        Close();
        errno = err;
        ThrowErrno(what);
    }
    void Add(int fd, std::uint64_t key)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = key;
        if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) < 0) Fail("epoll_ctl");
    }

    void Wake() noexcept
    {
        const std::uint64_t one = 1;
        std::size_t written = 0;
        // EAGAIN means the counter is already far above zero: the loop is awake anyway.
        posix::WriteOnce(wakefd, &one, sizeof one, written);
    }

    // Arms the timerfd at the earliest deadline, or disarms it. Called under the lock.
    void ArmTimerLocked() noexcept
    {
        itimerspec alarm{};
        if (!timers.empty()) {
            Clock::time_point earliest = Clock::time_point::max();
            for (const auto& [id, t] : timers) {
                if (t.deadline < earliest) earliest = t.deadline;
            }
            auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch())
                    .count();
            if (ns <= 0) ns = 1;  // a zero value would disarm the timer
            alarm.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            alarm.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        ::timerfd_settime(timerfd, TFD_TIMER_ABSTIME, &alarm, nullptr);
    }

    // Quit interrupts a dispatch only inside Run; a loop driven by RunOnce alone runs on.
    bool StopNow() const noexcept { return runDepth > 0 && quitFlag.load(); }

    int Dispatch(int timeoutMs);
    int RunTasks();
    int RunTimers();
};

MessageLoop::MessageLoop() : m_impl(std::make_unique<Impl>()) {}

MessageLoop::~MessageLoop() = default;

std::shared_ptr<MessageLoop> MessageLoop::CurrentShared()
{
    thread_local std::shared_ptr<MessageLoop> t_loop;
    if (!t_loop) {
        t_loop = std::make_shared<MessageLoop>();
        t_loop->m_impl->owner.store(std::this_thread::get_id());
    }
    return t_loop;
}

MessageLoop& MessageLoop::Current()
{
    return *CurrentShared();
}

void MessageLoop::Post(Task task)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        wake = m_impl->tasks.empty();
        m_impl->tasks.push_back(std::move(task));
    }
    // The loop reads the eventfd before taking the queue, so one wake per empty-to-full
    // change is enough: a task added to a queue that is not empty is taken with the others.
    if (wake) m_impl->Wake();
}

bool MessageLoop::Watch(int fd, unsigned int events, IoCallback callback, int* error)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto cb = std::make_shared<IoCallback>(std::move(callback));
    const auto it = m_impl->watchesByFd.find(fd);
    epoll_event ev{};
    ev.events = EpollEvents(events);
    if (it != m_impl->watchesByFd.end()) {
        ev.data.u64 = it->second.key;
        if (::epoll_ctl(m_impl->epfd, EPOLL_CTL_MOD, fd, &ev) < 0) {
            if (error) *error = errno;
            return false;
        }
        it->second.callback = std::move(cb);
        return true;
    }
    const std::uint64_t key = m_impl->nextWatchKey++;
    ev.data.u64 = key;
    if (::epoll_ctl(m_impl->epfd, EPOLL_CTL_ADD, fd, &ev) < 0) {
        if (error) *error = errno;
        return false;
    }
    m_impl->watchesByFd.emplace(fd, Impl::Watcher{key, std::move(cb)});
    m_impl->fdByKey.emplace(key, fd);
    return true;
}

void MessageLoop::Unwatch(int fd)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const auto it = m_impl->watchesByFd.find(fd);
    if (it == m_impl->watchesByFd.end()) return;
    // The descriptor may already be closed; the watch goes in any case.
    ::epoll_ctl(m_impl->epfd, EPOLL_CTL_DEL, fd, nullptr);
    m_impl->fdByKey.erase(it->second.key);
    m_impl->watchesByFd.erase(it);
}

MessageLoop::TimerId MessageLoop::SetTimer(TimerId id, std::chrono::milliseconds interval,
                                           TimerCallback callback)
{
    if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (id == 0) {
        // The next free id after the last one handed out; ids wrap but never give 0.
        do {
            id = ++m_impl->lastTimerId;
        } while (id == 0 || m_impl->timers.count(id) != 0);
    }
    Impl::Timer& t = m_impl->timers[id];
    t.interval = interval;
    t.deadline = Clock::now() + interval;
    t.callback = std::make_shared<TimerCallback>(std::move(callback));
    t.generation = ++m_impl->timerGeneration;
    m_impl->ArmTimerLocked();
    return id;
}

bool MessageLoop::KillTimer(TimerId id)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (m_impl->timers.erase(id) == 0) return false;
    m_impl->ArmTimerLocked();
    return true;
}

int MessageLoop::Impl::RunTasks()
{
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        batch.swap(tasks);
    }
    int ran = 0;
    // Tasks not run (Quit, or a task that threw) go back to the front of the queue.
    auto requeue = [&] {
        if (batch.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) tasks.push_front(std::move(*it));
        batch.clear();
        Wake();
    };
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        try {
            if (task) task();
        } catch (...) {
            requeue();
            throw;
        }
        ++ran;
        if (StopNow()) break;
    }
    requeue();
    return ran;
}

int MessageLoop::Impl::RunTimers()
{
    struct Due {
        TimerId id;
        std::uint64_t generation;
        std::shared_ptr<TimerCallback> callback;
    };
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Clock::time_point now = Clock::now();
        for (auto& [id, t] : timers) {
            if (t.deadline > now) continue;
            due.push_back({id, t.generation, t.callback});
            // Late ticks are not caught up: the next one is an interval from now.
            t.deadline = now + t.interval;
        }
        if (!due.empty()) ArmTimerLocked();
    }
    int ran = 0;
    for (const Due& d : due) {
        {
            // A callback run before may have killed or replaced this timer.
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = timers.find(d.id);
            if (it == timers.end() || it->second.generation != d.generation) continue;
        }
        (*d.callback)(d.id);
        ++ran;
        if (StopNow()) break;
    }
    return ran;
}

int MessageLoop::Impl::Dispatch(int timeoutMs)
{
    owner.store(std::this_thread::get_id());
    epoll_event events[kMaxEvents];
    int n = ::epoll_wait(epfd, events, kMaxEvents, timeoutMs);
    if (n < 0) {
        if (errno != EINTR) ThrowErrno("epoll_wait");
        n = 0;
    }
    std::vector<std::pair<std::uint64_t, unsigned int>> ready;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            DrainCounter(wakefd);
        } else if (key == kTimerKey) {
            DrainCounter(timerfd);
        } else {
            ready.emplace_back(key, LoopEvents(events[i].events));
        }
    }
    int ran = RunTasks();
    // Leaving early after the timerfd was read: arm it again, or due timers would wait for
    // the next change of the timer set.
    auto leave = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ArmTimerLocked();
        return ran;
    };
    for (const auto& [key, ev] : ready) {
        if (StopNow()) return leave();
        std::shared_ptr<IoCallback> cb;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto k = fdByKey.find(key);
            if (k == fdByKey.end()) continue;  // unwatched by an earlier callback
            cb = watchesByFd.at(k->second).callback;
        }
        (*cb)(ev);
        ++ran;
    }
    if (StopNow()) return leave();
    return ran + RunTimers();
}

int MessageLoop::Run()
{
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_impl->runDepth);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_impl->mutex);
            if (m_impl->quitPending) {
                m_impl->quitPending = false;
                m_impl->quitFlag.store(false);
                return m_impl->quitCode;
            }
        }
        m_impl->Dispatch(-1);
    }
}

int MessageLoop::RunOnce(std::chrono::milliseconds timeout)
{
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    const auto ms = timeout.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout.count());
    return m_impl->Dispatch(ms);
}

void MessageLoop::Quit(int code)
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->quitPending = true;
        m_impl->quitCode = code;
        m_impl->quitFlag.store(true);
    }
    m_impl->Wake();
}

int MessageLoop::FileDescriptor() const noexcept
{
    return m_impl->epfd;
}

bool MessageLoop::IsLoopThread() const noexcept
{
    return m_impl->owner.load() == std::this_thread::get_id();
}

}  // namespace norvik::platform
