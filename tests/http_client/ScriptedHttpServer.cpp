// The scripted loopback server of the client tests.
#include "http_client/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace norvik::test {

namespace {

// No single wait of the server lasts longer: a test that goes wrong ends instead of hanging.
constexpr int kWaitMs = 10000;

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The end is also stripped of "\r\n", because header lines are split at "\n" and still carry their
// "\r". Text made up only of blanks gives an empty string.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Waits until `fd` is readable or the stop pipe is; 1 readable, 0 timed out, -1 stopped.
int WaitReadable(int fd, int stop, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        // An interrupted wait starts over with the full time-out. Errors other than an
        // interruption are reported like a time-out.
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        // The stop pipe is looked at first, so a stop wins even when data is waiting as well.
        if (fds[1].revents != 0) return -1;
        return 1;
    }
}

bool SendAllBytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into a false result; without it the signal could end the whole test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string ScriptedRequest::Line() const
{
    return head.substr(0, head.find_first_of("\r\n"));
}

std::vector<std::string> ScriptedRequest::Values(const std::string& name) const
{
    std::vector<std::string> values;
    const std::string wanted = Lower(name) + ":";
    // Starting at the first line break skips the request line. The colon is part of the compared
    // prefix, so "Content" does not match "Content-Length", and repeated headers come back in the
    // order sent.
    std::size_t at = head.find('\n');
    while (at != std::string::npos && at + 1 < head.size()) {
        const std::size_t end = head.find('\n', at + 1);
        const std::string line = head.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        if (Lower(line).rfind(wanted, 0) == 0) values.push_back(Trim(line.substr(wanted.size())));
        at = end;
    }
    return values;
}

ScriptedHttpServer::ScriptedHttpServer(std::vector<Connection> script) : m_script(std::move(script))
{
    // The destructor writes to this pipe, and every wait of the server thread watches its read
    // end.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // a free port, chosen by the system
    socklen_t size = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        Note("cannot listen");
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses the listener, the pipe and the script. The socket is
    // already listening, so a client may connect as soon as the constructor returns.
    m_thread = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    if (m_stop[1] >= 0) {
        const char c = 1;
        // The byte is never read, so the pipe stays readable and every later wait of the thread
        // also sees the stop. The descriptors are closed only after the join, when the thread can
        // no longer use them.
        [[maybe_unused]] const ssize_t n = ::write(m_stop[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_listener, m_stop[0], m_stop[1]})
        if (fd >= 0) ::close(fd);
}

std::string ScriptedHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<ScriptedRequest> ScriptedHttpServer::Requests() const
{
    // The server thread may be adding a request, so the caller gets a copy made under the lock.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::string ScriptedHttpServer::Problems() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_problems;
}

bool ScriptedHttpServer::Finished(int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // False if the time runs out, also when Run gave up early, as it sets the flag only after the
    // last connection. True does not mean that every request was whole; Problems tells that.
    return m_done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_finished; });
}

void ScriptedHttpServer::Note(const std::string& problem)
{
    // Takes the lock itself, so it must not be called with the lock held.
    std::lock_guard<std::mutex> guard(m_lock);
    m_problems += problem + "\n";
}

void ScriptedHttpServer::Run()
{
    // Connections are served one at a time, and the i-th accepted one gets the i-th script,
    // whatever address it asks for.
    for (std::size_t i = 0; i < m_script.size(); ++i) {
        const int ready = WaitReadable(m_listener, m_stop[0], kWaitMs);
        if (ready <= 0) {
            // Being stopped is no problem worth noting; only a client that never came is.
            if (ready == 0) Note("no connection " + std::to_string(i));
            return;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            Note("accept failed");
            return;
        }
        ++m_accepted;
        const bool ok = Serve(fd, static_cast<int>(i), m_script[i]);
        ::close(fd);
        if (!ok) return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished = true;
    m_done.notify_all();
}

bool ScriptedHttpServer::Serve(int fd, int index, const Connection& script)
{
    // Bytes read past the end of one request stay here and begin the next one on the same
    // connection.
    std::string pending;
    char buffer[65536];
    // Reads more bytes into `pending`; false at the end of the connection, a time-out or a stop.
    auto more = [&](int timeoutMs) {
        if (WaitReadable(fd, m_stop[0], timeoutMs) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    for (const ScriptedExchange& exchange : script) {
        ScriptedRequest request;
        request.connection = index;
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!more(kWaitMs)) {
                Note("connection " + std::to_string(index) + ": no whole request head");
                return true;
            }
        }
        request.head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        std::size_t length = 0;
        const auto lengths = request.Values("Content-Length");
        // A request without Content-Length counts as having no body.
        if (!lengths.empty()) length = std::stoul(lengths.front());
        if (exchange.readBody) {
            while (pending.size() < length && more(kWaitMs)) {
            }
            // If the client stops early, the shorter body is recorded as it came. Bytes beyond the
            // length stay in `pending`.
            request.body = pending.substr(0, std::min(length, pending.size()));
            pending.erase(0, request.body.size());
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before the reply goes out, so a client that has its answer can already find
            // its request here.
            m_requests.push_back(request);
        }
        // Reads and discards without answering until the client closes, sends nothing for 10
        // seconds, or the server is stopped.
        if (exchange.silent) {
            while (more(kWaitMs)) pending.clear();
            return true;
        }
        // A computed reply takes precedence over a fixed one and sees the request with any body
        // that was read.
        const std::string reply = exchange.make ? exchange.make(request) : exchange.reply;
        if (!SendAllBytes(fd, reply)) return true;
        if (!exchange.readBody) {
            // Take what the client still writes, so that closing sends no reset that would
            // overtake the reply.
            std::size_t taken = pending.size();
            pending.clear();
            // Bytes that arrived with the head count too: with 10 announced and 4 already here, 6
            // more are awaited.
            while (taken < length && more(kWaitMs)) {
                taken += pending.size();
                pending.clear();
            }
        }
    }
    // The script is done: close once the client has read everything (its close, or a pause).
    ::shutdown(fd, SHUT_WR);
    while (more(kWaitMs)) pending.clear();
    return true;
}

int OpenDescriptors()
{
    int count = 0;
    // The count includes the descriptor that the directory listing itself holds open, so compare
    // two results of this function instead of relying on one absolute number.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace norvik::test
