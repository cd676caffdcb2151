// `norvik-inet serve` as a user runs it: started on a free port with a folder and a request
// limit, it answers files and the form page, prints a line per intrusion and per log record,
// and stops cleanly on Ctrl-C (SIGINT).
#include <http_server/ServerHarness.h>
#include <support/ScratchDir.h>
#include <tools/ServeProcess.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

// Sends `request`, ends the sending side (a body without a length ends there), reads the answer.
std::string ExchangeEndingOurSide(unsigned short port, const std::string& request)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0) return "<no connection>";
    SendText(fd, request);
    ::shutdown(fd, SHUT_WR);
    std::string answer = ReceiveAll(fd);
    ::close(fd);
    return answer;
}

TEST(ServeTool, AnswersPrintsAndStopsOnCtrlC)
{
    ScratchDir state;
    ScratchDir root;
    ScratchDir::Write(root.File("index.html"), "<p>sample</p>");
    ServeProcess serve({"serve", "--port", "0", "--root", root.Path(), "--max-request", "100"},
                       state.Path());
    const unsigned short port = serve.Port();
    ASSERT_NE(port, 0) << serve.Text();

    const struct Case {
        const char* name;
        std::string request;
        int status;
        const char* body;          // part of the answer's body, or ""
        const char* printed;       // part of a line the tool prints for it
        bool endsItsSide = false;  // the client shuts down its sending side after the request
    } cases[] = {
        {"the index", "GET / HTTP/1.0\r\n\r\n", 200, "<p>sample</p>", "\"GET\",\"/\""},
        {"a file", "GET /index.html HTTP/1.0\r\n\r\n", 200, "<p>sample</p>", ",O,127.0.0.1,"},
        {"no such page", "GET /nothing HTTP/1.0\r\n\r\n", 404, "",
         "intrusion: IntrusionInvalidRequest (no such page, or a method it does not allow) from "
         "127.0.0.1: GET /nothing"},
        {"url-encoded form",
         "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-"
         "urlencoded\r\nContent-Length: 11\r\n\r\nname=A+B&q=",
         200, "<field name=\"name\"><value>A B</value></field>", "\"POST\",\"/form\""},
        {"form above the limit",
         "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-"
         "urlencoded\r\nContent-Length: 101\r\n\r\n" +
             std::string(101, 'a'),
         403, "",
         "IntrusionRequestTooLarge (a body above the limit) from 127.0.0.1: POST /form "
         "(Content-Length: 101, at most 100)"},
        {"form without a length, ended by the client",
         "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\nname=C",
         200, "<field name=\"name\"><value>C</value></field>", ",O,127.0.0.1,", true},
        {"form without a length, above the limit",
         "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" +
             std::string(101, 'a'),
         403, "",
         "IntrusionRequestTooLarge (a body above the limit) from 127.0.0.1: POST /form (no "
         "Content-Length, more than 100 bytes sent)",
         true},
        {"form of an unknown type",
         "POST /form HTTP/1.0\r\nContent-Type: text/plain\r\n"
         "Content-Length: 1\r\n\r\nx",
         415, "", ",R,127.0.0.1,"},
        {"GET of the form page", "GET /form HTTP/1.0\r\n\r\n", 405, "",
         "IntrusionInvalidRequest (no such page, or a method it does not allow) from 127.0.0.1: "
         "GET /form"},
        {"foreign Referer", "GET / HTTP/1.0\r\nReferer: http://example.com/x\r\n\r\n", 403, "",
         "IntrusionInvalidReferer (a Referer of another host) from 127.0.0.1: GET / (Referer: "
         "http://example.com/x)"},
        {"garbage", "\x01\x02\x03\r\n\r\n", 400, "",
         "IntrusionSyntax (a malformed request line) from 127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer =
            c.endsItsSide ? ExchangeEndingOurSide(port, c.request) : Exchange(port, c.request);
        EXPECT_EQ(StatusOf(answer), c.status) << answer;
        EXPECT_NE(BodyOf(answer).find(c.body), std::string::npos) << answer;
        EXPECT_TRUE(serve.WaitFor(c.printed)) << serve.Text();
    }
    EXPECT_EQ(serve.Interrupt(), 0) << serve.Text();
    EXPECT_NE(serve.Text().find("Stopped."), std::string::npos) << serve.Text();
    // One log line per connection.
    std::size_t logs = 0;
    for (std::size_t at = 0; (at = serve.Text().find("\nlog: 2", at)) != std::string::npos; ++at) {
        ++logs;
    }
    EXPECT_EQ(logs, std::size(cases)) << serve.Text();
}

TEST(ServeTool, RefusesAFolderThatIsNone)
{
    ScratchDir state;
    ServeProcess serve({"serve", "--port", "0", "--root", state.File("missing")}, state.Path());
    EXPECT_TRUE(serve.WaitFor("--root is not a folder")) << serve.Text();
}

}  // namespace
}  // namespace norvik::test
