// The proxy environment against curl: for the same variables and destination, curl's choice
// (it connects to the proxy or to the destination) and the library's IsUsingProxy agree.
// Two loopback listeners stand for the proxy and the destination; names resolve to the
// destination through curl's --resolve, so nothing leaves the machine.
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include "support/ProxyEnvironment.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace norvik::test {
namespace {

// Listens on 127.0.0.1 (a free port) and closes every connection it accepts.
int Listen(unsigned short& port)
{
    // SOCK_CLOEXEC keeps the descriptor out of the curl processes started later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so bind picks a free port. The tests run left to right, and a negative
    // fd never reaches bind. On failure the result is -1 and port keeps its value.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0)
        return -1;
    // The chosen port is known only after bind, so it is read back here and converted from network
    // byte order.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Both listeners are served by one background thread, which accepts and closes until the
// destructor wakes it through an eventfd. The ports are fixed once the constructor returns.
class Listeners {
public:
    Listeners()
    {
        m_proxy = Listen(proxyPort);
        m_origin = Listen(originPort);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        // Started last, because Run reads the three descriptors without a lock.
        m_thread = std::thread([this] { Run(); });
    }
    ~Listeners()
    {
        // An eventfd takes writes of exactly 8 bytes, and a nonzero value makes it readable, which
        // ends the poll in Run.
        const std::uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        // The join comes before the closes, so the thread never polls a closed descriptor or one
        // whose number has been reused.
        m_thread.join();
        ::close(m_proxy);
        ::close(m_origin);
        ::close(m_stop);
    }
    // The constructor does not report failure, so callers check this first. Until then the thread
    // does no harm, since poll skips negative descriptors.
    bool Ok() const { return m_proxy >= 0 && m_origin >= 0 && m_stop >= 0; }

    unsigned short proxyPort = 0;
    unsigned short originPort = 0;

private:
    void Run()
    {
        for (;;) {
            pollfd fds[3] = {{m_stop, POLLIN, 0}, {m_proxy, POLLIN, 0}, {m_origin, POLLIN, 0}};
            // With no time limit, a negative result means an error such as an interrupted call,
            // and the wait starts again.
            if (::poll(fds, 3, -1) < 0) continue;
            // The stop event is tested before the listeners, so pending connections do not delay
            // the end.
            if (fds[0].revents != 0) return;
            for (int i = 1; i < 3; ++i) {
                if (fds[i].revents == 0) continue;
                const int c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                // Being connected to is all the test needs; no request is read and no reply is
                // sent.
                if (c >= 0) ::close(c);
            }
        }
    }

    int m_proxy = -1;
    int m_origin = -1;
    int m_stop = -1;
    std::thread m_thread;
};

std::string Substitute(std::string text, const Listeners& l)
{
    for (std::size_t at; (at = text.find("{P}")) != std::string::npos;)
        text.replace(at, 3, std::to_string(l.proxyPort));
    for (std::size_t at; (at = text.find("{O}")) != std::string::npos;)
        text.replace(at, 3, std::to_string(l.originPort));
    return text;
}

TEST(ProxyEnvironmentInteropTest, AgreesWithCurl)
{
    Listeners listeners;
    ASSERT_TRUE(listeners.Ok());
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* host;
        const char* scheme;
        // The expected choice, checked against curl and the library separately, so a failure shows
        // which of the two differs.
        bool proxied;
    } cases[] = {
        {{{"http_proxy", "http://127.0.0.1:{P}"}}, "www.example.com", "http", true},
        {{{"HTTP_PROXY", "http://127.0.0.1:{P}"}}, "www.example.com", "http", false},
        {{{"all_proxy", "127.0.0.1:{P}"}}, "www.example.com", "http", true},
        {{{"http_proxy", "http://u:p@127.0.0.1:{P}/"}}, "www.example.com", "http", true},
        {{{"http_proxy", "http://a@b@127.0.0.1:{P}"}}, "www.example.com", "http", false},
        {{{"http_proxy", ""}, {"ALL_PROXY", "127.0.0.1:{P}"}}, "www.example.com", "http", true},
        {{{"https_proxy", "http://127.0.0.1:{P}"}}, "www.example.com", "https", true},
        {{{"HTTPS_PROXY", "http://127.0.0.1:{P}"}}, "www.example.com", "https", true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}}, "www.example.com", "https", false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "www.example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "EXAMPLE.Com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "notexample.com",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "example.com.evil.net",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", ".example.com"}},
         "example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com."}},
         "a.b.example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "a.org, example.com ,b.net"}},
         "www.example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "*"}},
         "www.example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "*.example.com"}},
         "www.example.com",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"NO_PROXY", "example.com"}},
         "www.example.com",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.0/8"}},
         "127.1.2.3",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.0/24"}},
         "127.0.0.9",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.0/24"}},
         "127.0.1.9",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.2"}},
         "127.0.0.2",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.2"}},
         "127.0.0.22",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "0.0.2"}},
         "127.0.0.2",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "example.com"}},
         "www.example.com.",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.16.0.0/12"}},
         "127.20.1.1",
         "http",
         false},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.16.0.0/12"}},
         "127.32.0.1",
         "http",
         true},
        {{{"http_proxy", "http://127.0.0.1:{P}"}, {"no_proxy", "127.0.0.2/abc"}},
         "127.0.0.2",
         "http",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values;  // keeps the substituted texts alive
        // All values are stored before any c_str is taken. A growing vector moves its strings, and
        // pointers taken in this loop could be left dangling.
        for (const auto& kv : c.env) values.push_back(Substitute(kv.second, listeners));
        std::vector<std::pair<const char*, const char*>> env;
        for (std::size_t i = 0; i < c.env.size(); ++i)
            env.emplace_back(c.env[i].first, values[i].c_str());
        // The URL carries the destination listener's port, so a direct connection and a proxied
        // one end at different ports.
        const std::string url =
            Substitute(std::string(c.scheme) + "://" + c.host + ":{O}/", listeners);
        // The trace shows the URL and variables after substitution, which identifies the failing
        // case.
        std::string trace = url;
        for (const auto& [name, value] : env) trace += std::string(" ") + name + "=" + value;
        SCOPED_TRACE(trace);

        // Declared after values and env, so it is destroyed before the texts it was given.
        ProxyEnvironment guard(env);  // read by the library here and by curl in its child
        // -q must be the first argument for curl to ignore the user's configuration file. With -s
        // and the body sent to /dev/null, the remote port is all that reaches the output.
        const ToolResult curl =
            RunTool({"-q", "-s", "-o", "/dev/null", "-w", "%{remote_port}", "--resolve",
                     Substitute(std::string(c.host) + ":{O}:127.0.0.1", listeners), url},
                    {}, {}, "/usr/bin/curl");
        // Only 127, the usual status for a program that could not be run, is fatal. Other failures
        // are expected, because the listeners close without replying.
        ASSERT_NE(curl.status, 127) << "curl did not start";
        // Any other output counts as not proxied, including that of a direct connection that
        // failed.
        const bool curlProxied = curl.out == std::to_string(listeners.proxyPort);
        EXPECT_EQ(curlProxied, c.proxied) << "curl said " << curl.out;

        // The braces matter: with parentheses the line would declare a function taking a Chaine
        // named url.
        const EInetURL target{Chaine(url)};
        // The proxy object is chosen by scheme, as the variables are: an https URL must not be
        // affected by http_proxy, which one of the cases checks.
        const bool proxied = std::string(c.scheme) == "https"
                                 ? EInetProxy("https", 443, true).IsUsingProxy(target)
                                 : EHTTPProxy(true).IsUsingProxy(target);
        EXPECT_EQ(proxied, c.proxied);
    }
}

}  // namespace
}  // namespace norvik::test
