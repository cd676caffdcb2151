// norvik-formsync in a child process for the tests, and a client that talks to it over a
// socket as a PDF reader would: the output in a file, the port it was given, the log's
// records, the intrusion notices it printed, a clean stop by SIGTERM.
#pragma once

#include "support/LoopbackPort.h"
#include "support/ScratchDir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace norvik::test {

using namespace std::chrono_literals;

// Waits, polling, until `done` holds (at most `limit`).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

inline std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The example in a child process, its output in a file of the state folder.
class FormSync {
public:
    FormSync(const std::string& state, std::vector<std::string> args = {}, bool display = true)
        : m_state(state),
          m_port(FreePort()),
          m_output(state + "/output-" + std::to_string(m_port) + ".txt")
    {
        std::vector<std::string> argv = {FORMSYNC_PATH, "--port", std::to_string(m_port)};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_STATE_HOME=", 0) == 0) continue;
            if (!display &&
                (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) {
                continue;
            }
            env.push_back(entry);
        }
        env.push_back("XDG_STATE_HOME=" + state);
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The line it prints once it listens (a probe connection would be an intrusion).
        m_started = m_pid > 0 && WaitUntil([&] {
                        return Output().find("Ctrl-C stops the server.") != std::string::npos;
                    });
    }
    ~FormSync()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    FormSync(const FormSync&) = delete;
    FormSync& operator=(const FormSync&) = delete;

    bool Started() const { return m_started; }
    int Port() const { return m_port; }
    std::string Output() const { return ScratchDir::Read(m_output); }
    std::string LogPath() const
    {
        return m_state + "/Norvik/norvik-formsync/HTTPServer_" + std::to_string(m_port) + ".log";
    }
    /// The log's records (its two header lines left out).
    std::vector<std::string> LogRecords() const
    {
        std::vector<std::string> records;
        const std::string log = ScratchDir::Read(LogPath());
        std::size_t start = 0, end;
        while ((end = log.find("\r\n", start)) != std::string::npos) {
            const std::string line = log.substr(start, end - start);
            if (!line.empty() && line[0] != '#' && line.rfind("DATE,", 0) != 0)
                records.push_back(line);
            start = end + 2;
        }
        return records;
    }
    std::size_t Notices() const { return Count(Output(), "intrusion: "); }
    /// Ctrl-C's sibling, SIGTERM: true when the example stopped cleanly within 20 seconds.
    bool Stop()
    {
        ::kill(m_pid, SIGTERM);
        int status = -1;
        const bool exited =
            WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 20s);
        if (exited) m_pid = -1;
        return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               Output().find("Stopped.") != std::string::npos;
    }

private:
    std::string m_state;
    int m_port;
    std::string m_output;
    pid_t m_pid = -1;
    bool m_started = false;
};

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// Sends `request` as it stands over a new connection and reads the answer until the server
// closes (at most 10 seconds); a request that says it has more body than it sends is cut.
inline Reply Exchange(int port, const std::string& request, bool finish = false)
{
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return reply;
    }
    // The server may answer and close before it has read everything: a failed send is fine.
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (finish) ::shutdown(fd, SHUT_WR);
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    char buf[16384];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::atoi(all.c_str() + 9);
    reply.head = all.substr(0, end + 2);
    reply.body = all.substr(end + 4);
    return reply;
}

inline std::string Request(const std::string& method, const std::string& path,
                           const std::string& type, const std::string& body,
                           const std::string& extra = {})
{
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    if (!type.empty()) r += "Content-Type: " + type + "\r\n";
    if (method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

inline Reply Get(int port, const std::string& path)
{
    return Exchange(port, Request("GET", path, "", ""));
}

}  // namespace norvik::test
