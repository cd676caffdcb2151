// A loopback HTTP server for the client tests that answers byte by byte what the test wrote:
// one script per connection it accepts, in order, each a list of exchanges (read a request,
// send the reply). It records every request with the connection it came on. It listens on a
// free port of 127.0.0.1, runs on a thread of its own and is stopped by its destructor; every
// wait is bounded, so a client that misbehaves fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvik::test {

/// One request as the server read it.
struct ScriptedRequest {
    int connection = 0;  ///< index of the accepted connection, from 0
    std::string head;    ///< request line and header, up to and with the empty line
    std::string body;    ///< the bytes after the head that the server read for it

    /// The request line, without its line end.
    std::string Line() const;
    /// The values of every header line named `name` (any case), in order.
    std::vector<std::string> Values(const std::string& name) const;
};

/// What the server does for one request.
struct ScriptedExchange {
    /// The reply bytes, sent as they are.
    std::string reply;
    /// Computes the reply from the request instead (when set).
    std::function<std::string(const ScriptedRequest&)> make;
    /// Read the body (by its Content-Length) before replying; otherwise reply right after
    /// the header, then read and drop what the client still sends until it stops.
    bool readBody = true;
    /// Send nothing at all: wait until the client goes (or the server stops).
    bool silent = false;

    /// Reads the request, then sends `bytes`.
    static ScriptedExchange Reply(std::string bytes)
    {
        ScriptedExchange e;
        e.reply = std::move(bytes);
        return e;
    }
    /// Sends `bytes` right after the request's header, before its body.
    static ScriptedExchange Early(std::string bytes)
    {
        ScriptedExchange e = Reply(std::move(bytes));
        e.readBody = false;
        return e;
    }
    /// Sends what `make` computes from the request.
    static ScriptedExchange Computed(std::function<std::string(const ScriptedRequest&)> make)
    {
        ScriptedExchange e;
        e.make = std::move(make);
        return e;
    }
    /// Reads the request and answers nothing.
    static ScriptedExchange Silent()
    {
        ScriptedExchange e;
        e.silent = true;
        return e;
    }
};

class ScriptedHttpServer {
public:
    using Connection = std::vector<ScriptedExchange>;

    /// Listens at once; accepts one connection per script. After the last exchange of a
    /// script the server closes that connection.
    explicit ScriptedHttpServer(std::vector<Connection> script);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    unsigned short Port() const { return m_port; }
    /// "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path = "/") const;
    /// The requests read so far.
    std::vector<ScriptedRequest> Requests() const;
    /// How many connections were accepted.
    int Accepted() const { return m_accepted.load(); }
    /// Waits (bounded) until the whole script has run; false when it has not.
    bool Finished(int timeoutMs = 10000) const;
    /// What went wrong on the server's side (a time-out, a short request); empty when nothing.
    std::string Problems() const;

private:
    void Run();
    bool Serve(int fd, int index, const Connection& script);
    void Note(const std::string& problem);

    std::vector<Connection> m_script;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    unsigned short m_port = 0;
    std::atomic<int> m_accepted{0};
    bool m_finished = false;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_done;
    std::vector<ScriptedRequest> m_requests;
    std::string m_problems;
    std::thread m_thread;
};

/// The number of descriptors this process has open (/proc/self/fd).
int OpenDescriptors();

}  // namespace norvik::test
