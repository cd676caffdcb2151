// `norvik-inet serve` in a child process for the tests: its output read through a pipe, the
// port it printed, Ctrl-C (SIGINT) and its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace norvik::test {

using namespace std::chrono_literals;

// The tool running `serve` in a child process, its standard output read through a pipe.
class ServeProcess {
public:
    /// Runs the tool with `args` and XDG_STATE_HOME at `stateHome` (its log goes there).
    ServeProcess(std::vector<std::string> args, const std::string& stateHome)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
            std::vector<char*> argv;
            static std::string tool = NORVIKINET_TOOL_PATH;
            argv.push_back(tool.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~ServeProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    /// Reads output until it holds `text` (at most `limit`); true when it does.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_text.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) return m_text.find(text) != std::string::npos;
            m_text.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    /// The port of the URL the tool printed; 0 when it printed none.
    unsigned short Port()
    {
        if (!WaitFor("Ctrl-C stops the server.")) return 0;
        const auto at = m_text.find("http://127.0.0.1:");
        return at == std::string::npos
                   ? 0
                   : static_cast<unsigned short>(std::atoi(m_text.c_str() + at + 17));
    }
    /// Sends SIGINT and waits for the exit (at most 20 seconds); the exit status, -1 if none.
    int Interrupt()
    {
        ::kill(m_pid, SIGINT);
        WaitFor("Stopped.", 20s);
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }
    const std::string& Text() const { return m_text; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

}  // namespace norvik::test
