// A loopback TCP server that plays a script byte by byte on each connection it accepts: send
// these bytes, read until this text, hold still until released, close. It records what each
// connection received. Written on the system's socket calls directly, so that it is a peer
// independent of the library under test. Every wait is bounded (kStepLimit).
#pragma once

#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norvik::test {

class ScriptedServer {
public:
    /// How long the server waits at any step before it gives the connection up.
    static constexpr int kStepLimitMs = 10000;

    struct Step {
        enum Kind { Send, ReadUntil, ReadCount, Hold, Drain, Close, Reset } kind;
        std::string data;
        std::size_t count = 0;
    };
    using Script = std::vector<Step>;

    static Step Send(std::string bytes) { return {Step::Send, std::move(bytes)}; }
    /// Reads until `text` has arrived after what the steps before took (or the peer closed).
    static Step ReadUntil(std::string text) { return {Step::ReadUntil, std::move(text)}; }
    /// Reads until `n` bytes have arrived after what the steps before took (or the peer closed).
    static Step ReadCount(std::size_t n) { return {Step::ReadCount, {}, n}; }
    /// Sends nothing until Release() (or the peer closes, or the step limit).
    static Step Hold() { return {Step::Hold, {}}; }
    /// Reads until the peer closes its side.
    static Step Drain() { return {Step::Drain, {}}; }
    /// Closes the connection (also done after the last step).
    static Step Close() { return {Step::Close, {}}; }
    /// Closes with a reset (SO_LINGER 0).
    static Step Reset() { return {Step::Reset, {}}; }

    /// Listens on 127.0.0.1, on a port the system chooses; the i-th accepted connection
    /// plays scripts[i].
    explicit ScriptedServer(std::vector<Script> scripts) : m_scripts(std::move(scripts))
    {
        m_received.resize(m_scripts.size());
        sockaddr_in a{};
        m_listener = ListenLoopback(a, 16);
        if (m_listener < 0) throw std::runtime_error("socket/bind/listen");
        m_port = ntohs(a.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC) < 0 || ::pipe2(m_stopPipe, O_CLOEXEC) < 0) {
            ::close(m_listener);
            throw std::runtime_error("pipe");
        }
        m_thread = std::thread([this] { Run(); });
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer()
    {
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(m_stopPipe[1], &c, 1);
        Release();
        Join();
        ::close(m_listener);
        for (int fd : {m_wake[0], m_wake[1], m_stopPipe[0], m_stopPipe[1]}) ::close(fd);
    }

    unsigned short Port() const noexcept { return m_port; }
    /// Ends every Hold, now and later.
    void Release()
    {
        if (!m_released.exchange(true)) {
            const char c = 1;
            [[maybe_unused]] const auto n = ::write(m_wake[1], &c, 1);
        }
    }
    /// Waits until every script has been played (or given up).
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    /// What connection `i` received so far (complete after Join).
    std::string Received(std::size_t i) const
    {
        std::lock_guard lock(m_mutex);
        return i < m_received.size() ? m_received[i] : std::string();
    }
    /// How many connections were accepted.
    int Accepted() const noexcept { return m_accepted.load(); }

private:
    // Waits for `fd` (and the wake pipe when `wake`) at most the step limit; true when `fd`
    // is ready.
    bool WaitFor(int fd, short events, bool wake)
    {
        return WaitFor(fd, events, wake ? m_wake[0] : -1);
    }
    bool WaitFor(int fd, short events, int wake)
    {
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(p, wake >= 0 ? 2 : 1, kStepLimitMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if ((p[1].revents & POLLIN) != 0) return false;
            return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    // Reads what is there; false when the peer closed or failed.
    bool ReadSome(int fd, std::size_t i)
    {
        if (!WaitFor(fd, POLLIN, false)) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        std::lock_guard lock(m_mutex);
        m_received[i].append(buf, static_cast<std::size_t>(n));
        return true;
    }

    void Play(int fd, std::size_t i)
    {
        std::size_t mark = 0;  // where the bytes not yet taken by a read step begin
        for (const Step& step : m_scripts[i]) {
            switch (step.kind) {
                case Step::Send: {
                    std::size_t off = 0;
                    while (off < step.data.size()) {
                        const ssize_t n = ::send(fd, step.data.data() + off, step.data.size() - off,
                                                 MSG_NOSIGNAL);
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) return;
                        off += static_cast<std::size_t>(n);
                    }
                    break;
                }
                case Step::ReadUntil: {
                    std::size_t at = std::string::npos;
                    while ((at = Received(i).find(step.data, mark)) == std::string::npos) {
                        if (!ReadSome(fd, i)) return;
                    }
                    mark = at + step.data.size();
                    break;
                }
                case Step::ReadCount: {
                    const std::size_t want = mark + step.count;
                    while (Received(i).size() < want) {
                        if (!ReadSome(fd, i)) return;
                    }
                    mark = want;
                    break;
                }
                case Step::Hold:
                    // Until released or the peer goes; what it sends meanwhile is recorded.
                    while (!m_released.load()) {
                        if (!WaitFor(fd, POLLIN, true)) break;
                        if (!ReadSome(fd, i)) return;
                    }
                    break;
                case Step::Drain:
                    while (ReadSome(fd, i)) {
                    }
                    break;
                case Step::Close:
                    return;
                case Step::Reset: {
                    linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    return;
                }
            }
        }
    }

    void Run()
    {
        for (std::size_t i = 0; i < m_scripts.size(); ++i) {
            if (!WaitFor(m_listener, POLLIN, m_stopPipe[0])) return;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++m_accepted;
            Play(fd, i);
            ::close(fd);
        }
    }

    std::vector<Script> m_scripts;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_stopPipe[2] = {-1, -1};
    unsigned short m_port = 0;
    std::atomic<bool> m_released{false};

    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

/// The number of descriptors the process has open.
inline int OpenDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

}  // namespace norvik::test
