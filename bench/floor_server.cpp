// The floor of bench/server.sh: the least a server built the library's way can cost. One thread
// accepts (waiting in epoll, as the user-interface thread's loop does) and hands each connection
// to a worker thread of its own, kept and reused; the worker reads the request, sends a fixed
// answer held in memory in one call, shuts its side down, drains and closes. No file, no log, no
// parsing: what is left is the hand-off and the calls the connection itself needs.
// Given a LOG path, each request also makes the other calls the server's own steps need, and no
// more work around them: the connection's local address (the Location line), the file opened,
// share-locked, looked at and read, the log looked at and one record appended to it, the wait
// for writability before the close.
// Usage: floor_server PORT FILE [LOG] (FILE is the answer's body; prints the port once listening).
#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_answer;
std::string g_header;  // the answer without its body, when the body is read per request
const char* g_file = nullptr;
const char* g_log = nullptr;
int g_logFile = -1;

// The server's own per-request calls around the body: returns false when the file cannot be read.
bool SendFromFile(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    const int file = open(g_file, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    flock(file, LOCK_SH);
    struct stat info {};
    fstat(file, &info);
    std::string answer = g_header;
    answer.resize(g_header.size() + static_cast<std::size_t>(info.st_size));
    const ssize_t n =
        pread(file, answer.data() + g_header.size(), static_cast<std::size_t>(info.st_size), 0);
    close(file);
    if (n != info.st_size) return false;
    send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
    struct stat logInfo {};
    stat(g_log, &logInfo);
    static const char record[] =
        "\"2026-12-24 15:00:00\",\"127.0.0.1\",\"GET\",\"/file.html\",\"O\",\"\"\r\n";
    if (write(g_logFile, record, sizeof record - 1) <= 0) return false;
    pollfd writable{socket, POLLOUT, 0};
    return poll(&writable, 1, 15000) > 0;
}

// A worker waits on a futex of its own for its next connection, and is woken with a system call
// only when it sleeps (std::binary_semaphore would spin with sched_yield first).
struct Worker {
    enum : int { kIdle, kReady, kSleeping };
    std::atomic<int> state{kIdle};
    int socket = -1;

    void Wake()
    {
        if (state.exchange(kReady, std::memory_order_acq_rel) == kSleeping) {
            syscall(SYS_futex, &state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        }
    }
    void Wait()
    {
        for (;;) {
            int expected = kIdle;
            if (!state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
                break;  // ready already
            }
            syscall(SYS_futex, &state, FUTEX_WAIT_PRIVATE, kSleeping, nullptr, nullptr, 0);
            expected = kReady;
            if (state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return;
            expected = kSleeping;  // woken for nothing: back to idle, and round again
            state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel);
        }
        state.store(kIdle, std::memory_order_relaxed);
    }
};

std::mutex g_idleLock;
std::vector<Worker*> g_idle;  // last in, first out: the most recently busy thread is woken

void Serve(int socket)
{
    char buffer[4096];
    std::size_t have = 0;
    // The request ends with an empty line; wrk sends it in one packet.
    while (have < sizeof buffer) {
        const ssize_t n = recv(socket, buffer + have, sizeof buffer - have, 0);
        if (n <= 0) return;
        have += static_cast<std::size_t>(n);
        if (memmem(buffer, have, "\r\n\r\n", 4) != nullptr) break;
    }
    std::size_t sent = 0;
    if (g_log != nullptr) {
        if (!SendFromFile(socket)) return;
        sent = g_answer.size();
    }
    while (sent < g_answer.size()) {
        const ssize_t n =
            send(socket, g_answer.data() + sent, g_answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    // The drain: what has come is read at once; only when nothing has, the wait.
    shutdown(socket, SHUT_WR);
    ssize_t n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) {
        pollfd readable{socket, POLLIN, 0};
        if (poll(&readable, 1, 2000) > 0) n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    while (n > 0) n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
}

void Work(Worker* self)
{
    for (;;) {
        self->Wait();
        Serve(self->socket);
        close(self->socket);
        std::lock_guard lock(g_idleLock);
        g_idle.push_back(self);
    }
}

void HandOff(int socket)
{
    Worker* worker = nullptr;
    {
        std::lock_guard lock(g_idleLock);
        if (!g_idle.empty()) {
            worker = g_idle.back();
            g_idle.pop_back();
        }
    }
    if (worker == nullptr) {
        worker = new Worker;
        std::thread(Work, worker).detach();
    }
    worker->socket = socket;
    worker->Wake();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: floor_server PORT FILE [LOG]\n");
        return 2;
    }
    if (argc == 4) {
        g_file = argv[2];
        g_log = argv[3];
        g_logFile = open(g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (g_logFile < 0) {
            std::perror("floor_server");
            return 1;
        }
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    g_header =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    g_answer = g_header + body;

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 128) != 0) {
        std::perror("floor_server");
        return 1;
    }
    std::printf("%s\n", argv[1]);
    std::fflush(stdout);

    const int events = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listen{};
    listen.events = EPOLLIN;
    listen.data.fd = listener;
    epoll_ctl(events, EPOLL_CTL_ADD, listener, &listen);
    for (;;) {
        epoll_event ready[8];
        if (epoll_wait(events, ready, 8, -1) < 0 && errno != EINTR) return 1;
        // Every connection waiting is taken before the loop waits again.
        for (;;) {
            const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) break;
            HandOff(socket);
        }
    }
}
