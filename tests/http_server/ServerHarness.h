// What the server tests share: a server whose notices are recorded with the thread they came
// on, its own log folder, a raw loopback client, and running the calling thread's message loop
// (the server's user-interface thread) while clients work on threads of their own.
#pragma once

#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/platform/MessageLoop.h>

#include <support/ScratchDir.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvik::test {

/// A server that records every notice and the thread it was delivered on.
class RecordingServer : public EHTTPServer {
public:
    explicit RecordingServer(unsigned short port = 0) : EHTTPServer(port) {}
    void NotifyIntrusion(const sIntrusionInfos& infos) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(infos);
        threads.push_back(std::this_thread::get_id());
    }
    void NotifyErrorStart(int error) override { startError = error; }
    void NotifyStop() override { stopped = true; }
    using EHTTPServer::CanConnect;

    std::mutex mutex;
    std::vector<sIntrusionInfos> notices;
    std::vector<std::thread::id> threads;
    int startError = 0;
    bool stopped = false;
};

/// Points the default log folder at a scratch folder for the test's life.
class LogFolder {
public:
    LogFolder()
    {
        const char* old = std::getenv("XDG_STATE_HOME");
        if (old != nullptr) m_old = old, m_had = true;
        ::setenv("XDG_STATE_HOME", m_dir.Path().c_str(), 1);
    }
    ~LogFolder()
    {
        if (m_had) {
            ::setenv("XDG_STATE_HOME", m_old.c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

private:
    ScratchDir m_dir;
    std::string m_old;
    bool m_had = false;
};

/// The records of a log file (its two header lines left out).
inline std::vector<std::string> LogRecords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> records;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n++ < 2) continue;
        records.push_back(line);
    }
    return records;
}

/// The letter of a record (its second field).
inline char LetterOf(const std::string& record)
{
    const auto comma = record.find(',');
    return comma == std::string::npos || comma + 1 >= record.size() ? '?' : record[comma + 1];
}

/// Runs the calling thread's loop until `done` is true or `limit` has passed; false then.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto& loop = platform::MessageLoop::Current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
}

/// Runs `work` on a thread of its own while the calling thread runs its loop.
inline bool RunClient(const std::function<void()>& work,
                      std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    std::atomic<bool> finished{false};
    std::thread t([&] {
        work();
        finished = true;
    });
    const bool ok = PumpUntil([&] { return finished.load(); }, limit);
    t.join();
    return ok;
}

/// A loopback client socket connected to `port`; -1 on failure.
inline int ConnectLoopback(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

inline void SendText(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

/// Everything the server sends until it closes (each wait at most `seconds`).
inline std::string ReceiveAll(int fd, int seconds = 20)
{
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string all;
    char buf[4096];
    for (int i = 0; i < 100000; ++i) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

/// Sends `request` on a new connection and returns the whole answer.
inline std::string Exchange(unsigned short port, const std::string& request)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0) return "<no connection>";
    SendText(fd, request);
    std::string answer = ReceiveAll(fd);
    ::close(fd);
    return answer;
}

/// The status code of an answer, 0 when there is none.
inline int StatusOf(const std::string& answer)
{
    if (answer.rfind("HTTP/", 0) != 0) return 0;
    const auto space = answer.find(' ');
    return space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
}

/// The header of an answer (up to the empty line) and its body.
inline std::string HeaderOf(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? answer : answer.substr(0, end + 2);
}
inline std::string BodyOf(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

/// The number of threads of this process.
inline std::size_t ThreadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

}  // namespace norvik::test
