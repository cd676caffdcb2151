// The embedded server against real clients: curl (GET, HEAD, a form with a file, a request line
// of 5000 bytes, a foreign Referer) and headless Chromium against `norvik-inet serve`; a client
// of another host (in a network namespace made here) against the server in this process; and
// 200 concurrent clients of which half are slow and a quarter send garbage.
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>

#include <http_server/ServerHarness.h>
#include <support/ScratchDir.h>
#include <tools/ServeProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

// Runs a shell command; its standard output and exit status.
struct Ran {
    // Stays -1 when popen fails or the command ends by a signal, so a test that expects 0 fails in
    // both cases.
    int status = -1;
    std::string out;
};
// Reads the pipe until the command closes it, so long output cannot block the command. Standard
// error is not collected unless the command itself redirects it with 2>&1.
Ran Shell(const std::string& command)
{
    Ran r;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the command and gives a wait status, not an exit code: an exit with 3 has
    // to be unpacked by WEXITSTATUS to become 3.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// `path` must start with a slash and is added unescaped. Callers put the result between single
// quotes, since it goes through a shell.
std::string Url(unsigned short port, const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Each test gets its own server process and state directory. A test may replace `serve`, but must
// then update `port` as well.
class ServeInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so tests running in parallel do not collide.
        // The chosen number is read back from the process.
        serve.emplace(std::vector<std::string>{"serve", "--port", "0", "--max-request", "100000"},
                      state.Path());
        port = serve->Port();
        // A fatal failure here keeps the test body from running. The message shows what the
        // process printed.
        ASSERT_NE(port, 0) << serve->Text();
    }
    // Runs after a skipped or failed test too, hence the check for an empty optional. An
    // interrupted server is expected to exit with 0; after a test that replaced `serve`, this
    // judges the last process.
    void TearDown() override
    {
        if (serve) {
            EXPECT_EQ(serve->Interrupt(), 0) << serve->Text();
        }
    }
    // Declared before `serve` and therefore destroyed after it: the process object goes before the
    // directory it was given.
    ScratchDir state;
    std::optional<ServeProcess> serve;
    unsigned short port = 0;
};

TEST_F(ServeInterop, CurlRequests)
{
    ScratchDir files;
    const std::string upload = files.File("upload.txt");
    ScratchDir::Write(upload, std::string(3000, 'x'));
    // The slash makes the path 5001 characters, so the whole request line with method and version
    // is a little over 5000 bytes.
    const std::string longPath = "/" + std::string(5000, 'a');
    // An empty `out` is found at position 0 of any text, so the two refusals are judged by their
    // status, their Connection header and the server's printed line.
    const struct Case {
        const char* name;
        std::string args;  // curl's, before the URL
        std::string path;
        const char* status;
        const char* out;      // part of what curl prints
        const char* printed;  // part of a line the server prints
    } cases[] = {
        {"GET", "", "/index.html", "200", "came from the embedded server", ",O,127.0.0.1,"},
        {"HEAD", "-I", "/index.html", "200", "Connection: close", "\"HEAD\",\"/index.html\""},
        {"POST form data with a file", "-F name=Zo\xC3\xA9 -F attachment=@" + upload, "/form",
         "200", "<field name=\"attachment\"><value>upload.txt (3000 bytes)</value></field>",
         "\"POST\",\"/form\""},
        {"request line of 5000 bytes", "", longPath, "414", "",
         "IntrusionSyntax (a malformed request line)"},
        {"Referer of another host", "-e http://example.com/page", "/index.html", "403", "",
         "IntrusionInvalidReferer (a Referer of another host) from 127.0.0.1: GET /index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -i puts the response headers into the output and -w adds the status code as a last line.
        // `args` stays unquoted so that the shell splits it into separate options.
        const Ran r = Shell("curl -s -S -m 20 -i -w '\\n%{http_code}' " + c.args + " '" +
                            Url(port, c.path) + "' 2>&1");
        // Without -f, curl exits with 0 for a 403 or 414 as well. A nonzero status therefore means
        // that the exchange itself failed.
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
        // Takes what follows the last newline, which is the -w text: output ending in "\n200"
        // gives "200".
        EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), c.status) << r.out.substr(0, 500);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find("Connection: close"), std::string::npos) << r.out.substr(0, 500);
        // The server is another process and may print its line after curl has ended, so this waits
        // instead of looking once.
        EXPECT_TRUE(serve->WaitFor(c.printed)) << serve->Text();
    }
    // HEAD has no body.
    const Ran head = Shell("curl -s -m 20 -I '" + Url(port, "/index.html") + "'");
    EXPECT_EQ(BodyOf(head.out), "");
}

std::string ChromiumCommand(const std::string& profile)
{
    std::string command =
        "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --user-data-dir=" +
        profile;
    // Chromium refuses to start as root while its sandbox is on.
    if (::geteuid() == 0) command += " --no-sandbox";
    return command;
}

// Loads the built-in page first, then restarts the server on a copy of the form page that submits
// itself, and judges both by what the server prints.
TEST_F(ServeInterop, ChromiumLoadsTheSamplePageAndSubmitsAForm)
{
    if (Shell("command -v chromium").status != 0) GTEST_SKIP() << "chromium is not installed";
    ScratchDir profile;
    const Ran page =
        Shell(ChromiumCommand(profile.Path()) + " --dump-dom '" + Url(port, "/") + "' 2>/dev/null");
    EXPECT_NE(page.out.find("This page came from the embedded server of NorvikInet."),
              std::string::npos)
        << page.out;
    EXPECT_TRUE(serve->WaitFor("\"GET\",\"/\"")) << serve->Text();

    // The sample's HTML form, submitted by the page itself once loaded.
    ScratchDir root;
    // If the file cannot be read, `html` is empty, find returns npos and replace throws
    // std::out_of_range, which ends the test as failed.
    std::ifstream form(std::string(NORVIKINET_SOURCE_DIR) + "/examples/serve-sample/form.html");
    std::string html((std::istreambuf_iterator<char>(form)), std::istreambuf_iterator<char>());
    // 7 is the length of "</body>", which the new text puts back. The script comes after the form
    // in the page, so the element exists when it runs.
    html.replace(html.find("</body>"), 7,
                 "<script>document.getElementById('order').submit();</script></body>");
    ScratchDir::Write(root.File("index.html"), html);
    // The first process is stopped before the next one starts, since both use the same state
    // directory.
    serve->Interrupt();
    serve.emplace(std::vector<std::string>{"serve", "--port", "0", "--root", root.Path()},
                  state.Path());
    // The new process was started with port 0 again and has its own port; the old number is no
    // longer valid.
    port = serve->Port();
    ASSERT_NE(port, 0);
    // The answer is XFDF, which Chromium keeps as a download and waits on: it is stopped once
    // the server has logged the submission.
    const Ran started = Shell("timeout 60 " + ChromiumCommand(profile.Path()) +
                              " --virtual-time-budget=5000 --dump-dom '" + Url(port, "/") +
                              "' >/dev/null 2>&1 & echo $!");
    EXPECT_TRUE(serve->WaitFor(",O,127.0.0.1,\"localhost\",\"POST\",\"/form\"", 30s))
        << serve->Text();
    // The id is that of `timeout`, which passes SIGTERM on to Chromium. atoi gives 0 for empty
    // text, and kill with 0 would signal the test's own process group, hence the check.
    const int pid = std::atoi(started.out.c_str());
    if (pid > 0) ::kill(pid, SIGTERM);
    // Chromium may open a speculative connection and close it unused, or be stopped while one is
    // open: the server rightly counts that as a malformed request line. Any other intrusion
    // means the browser sent something the server refused.
    std::istringstream printed(serve->Text());
    for (std::string line; std::getline(printed, line);) {
        // rfind with position 0 can match at the start of the line alone, so this is a prefix
        // test.
        if (line.rfind("intrusion: ", 0) != 0) continue;
        EXPECT_EQ(line.rfind("intrusion: IntrusionSyntax (a malformed request line) from ", 0), 0u)
            << serve->Text();
    }
}

// A network namespace with a veth pair: this end 10.250.N.1, the other 10.250.N.2 inside.
class RemoteHost {
public:
    // Runs the steps in order and stops at the first that fails, keeping the command and its
    // output in m_error. It does not throw, so the destructor still removes what had been made.
    RemoteHost()
    {
        const int n = static_cast<int>(::getpid() % 200) + 20;
        m_ns = "nvkcore" + std::to_string(::getpid());
        // Linux allows 15 characters in an interface name. The remainder has at most five digits,
        // so with prefix and suffix the name has at most nine.
        m_here = "nvk" + std::to_string(::getpid() % 100000) + "a";
        m_there = "nvk" + std::to_string(::getpid() % 100000) + "b";
        m_local = "10.250." + std::to_string(n) + ".1";
        m_remote = "10.250." + std::to_string(n) + ".2";
        // The order matters: the namespace must exist before an end is moved into it, and that end
        // is configured from inside because it is no longer visible outside. A /30 network has
        // just two host addresses, one for each end.
        const std::string steps[] = {
            "ip netns add " + m_ns,
            "ip link add " + m_here + " type veth peer name " + m_there,
            "ip link set " + m_there + " netns " + m_ns,
            "ip addr add " + m_local + "/30 dev " + m_here,
            "ip link set " + m_here + " up",
            "ip netns exec " + m_ns + " ip addr add " + m_remote + "/30 dev " + m_there,
            "ip netns exec " + m_ns + " ip link set " + m_there + " up",
            "ip netns exec " + m_ns + " ip link set lo up",
        };
        for (const std::string& step : steps) {
            const Ran r = Shell(step + " 2>&1");
            if (r.status != 0) {
                m_error = step + ": " + r.out;
                return;
            }
        }
        m_ready = true;
    }
    // Deleting the namespace destroys the end inside it, and with it the peer. The second command
    // covers a setup that failed before the move. Errors are dropped, as either object may not
    // exist.
    ~RemoteHost()
    {
        Shell("ip netns del " + m_ns + " 2>/dev/null");
        Shell("ip link del " + m_here + " 2>/dev/null");
    }
    // A copy would delete the same namespace and interface a second time.
    RemoteHost(const RemoteHost&) = delete;
    RemoteHost& operator=(const RemoteHost&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    const std::string& LocalAddress() const { return m_local; }
    const std::string& RemoteAddress() const { return m_remote; }
    /// Runs `command` inside the namespace.
    Ran Exec(const std::string& command) const
    {
        // The outer shell handles redirections and operators such as && in `command`, so just the
        // first program of a compound command would run in the namespace.
        return Shell("ip netns exec " + m_ns + " " + command);
    }

private:
    std::string m_ns, m_here, m_there, m_local, m_remote, m_error;
    bool m_ready = false;
};

TEST(ServerRemoteInterop, RemoteClientIsRefusedUnlessAllowed)
{
    RemoteHost host;
    if (!host.Ready())
        GTEST_SKIP() << "this machine cannot make network namespaces: " << host.Error();
    ScratchDir root;
    ScratchDir::Write(root.File("page.html"), "<p>remote page</p>");
    const struct Case {
        const char* name;
        bool refuse;
        const char* code;  // curl's %{http_code}
        char letter;
        int notices;
    } cases[] = {
        {"refused by default", true, "000", 'I', 1},
        {"allowed", false, "200", 'O', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFolder logs;
        RecordingServer server(0);
        server.SetPageHandler(new EHTTPServerPageStaticFile(EInetURL("/"), root.Path().c_str()),
                              true);
        // The refusing case calls no setter, so it checks how the server behaves as constructed.
        if (!c.refuse) server.SetRefuseRemote(false);
        ASSERT_TRUE(server.Start());
        Ran r;
        ASSERT_TRUE(RunClient([&] {
            // The request goes to this end of the veth pair, so the server sees the address of the
            // other end as its client, not a loopback address.
            r = host.Exec("curl -s -m 10 -o /dev/null -w '%{http_code}' http://" +
                          host.LocalAddress() + ":" + std::to_string(server.Port()) + "/page.html");
        }));
        EXPECT_EQ(r.out, c.code);
        server.Stop();
        const auto records = LogRecords(server.Log().FilePath().c_str());
        // A refused connection leaves a record too, so both cases expect one.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(LetterOf(records[0]), c.letter) << records[0];
        EXPECT_NE(records[0].find("," + host.RemoteAddress() + ","), std::string::npos)
            << records[0];
        ASSERT_EQ(server.notices.size(), static_cast<std::size_t>(c.notices));
        if (c.notices > 0) {
            EXPECT_EQ(server.notices[0].type, sIntrusionInfos::IntrusionRemote);
            // The notice must arrive on the thread that runs the test.
            EXPECT_EQ(server.threads[0], std::this_thread::get_id());
        }
    }
}

TEST(ServerLoadInterop, SlowAndGarbageClientsAmongTheGoodOnes)
{
    LogFolder logs;
    ScratchDir root;
    ScratchDir::Write(root.File("page.html"), "<p>page</p>");
    std::thread([] {}).join();  // a sanitizer's helper thread belongs to the base
    const std::size_t base = ThreadCount();
    // Held in an optional so that it can be destroyed inside the test, before the threads are
    // counted again.
    std::optional<RecordingServer> server(std::in_place, 0);
    server->SetPageHandler(new EHTTPServerPageStaticFile(EInetURL("/"), root.Path().c_str()), true);
    // A slow client needs about 4 seconds for its request, longer than this wait. It succeeds only
    // if the wait starts anew when bytes arrive, not if it covers the whole request.
    server->SetRequestWait(2);  // the 5-second wait, shortened for the test
    server->SetCloseWait(2);
    ASSERT_TRUE(server->Start());
    const unsigned short port = server->Port();

    constexpr int kClients = 200;
    enum Kind { kGood, kSlow, kGarbage };
    // Sized before the threads start. Each thread writes just its own element, so no lock is
    // needed.
    std::vector<std::string> answers(kClients);
    std::vector<Kind> kinds(kClients);
    // Even numbers are slow, 1, 5, 9 and so on send garbage, and 3, 7, 11 and so on are good: 100
    // slow, 50 garbage and 50 good clients.
    for (int i = 0; i < kClients; ++i)
        kinds[i] = i % 2 == 0 ? kSlow : (i % 4 == 1 ? kGarbage : kGood);
    const std::string request = "GET /page.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_TRUE(RunClient(
        [&] {
            std::vector<std::thread> clients;
            for (int i = 0; i < kClients; ++i) {
                // `i` is captured by value because the loop goes on changing it. The references
                // stay valid, as the threads are joined before this function returns.
                clients.emplace_back([&, i] {
                    const int fd = ConnectLoopback(port);
                    if (fd < 0) return;
                    if (kinds[i] == kSlow) {
                        // One byte a second for the first bytes, each wait under the server's.
                        for (std::size_t k = 0; k < 4; ++k) {
                            // Sends "G", "E", "T" and the space one by one; the rest of the
                            // request, from "/page.html" on, follows in one piece.
                            SendText(fd, request.substr(k, 1));
                            std::this_thread::sleep_for(1s);
                        }
                        SendText(fd, request.substr(4));
                    } else if (kinds[i] == kGarbage) {
                        // The junk is the same in each run. As 7 is odd, the first 256 bytes take
                        // every byte value once, including NUL and line ends; client 1 starts with
                        // 31, 38, 45.
                        std::string junk;
                        for (int k = 0; k < 300; ++k)
                            junk += static_cast<char>((i * 31 + k * 7) % 256);
                        SendText(fd, junk + "\r\n\r\n");
                    } else {
                        SendText(fd, request);
                    }
                    answers[i] = ReceiveAll(fd, 30);
                    ::close(fd);
                });
            }
            for (auto& t : clients) t.join();
        },
        120s));
    int good = 0;
    for (int i = 0; i < kClients; ++i) {
        // No particular answer is required of the garbage clients; they are counted through the
        // log below.
        if (kinds[i] == kGarbage) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(StatusOf(answers[i]), 200) << answers[i].substr(0, 200);
        ++good;
    }
    EXPECT_EQ(good, 150);
    server->Stop();
    const auto records = LogRecords(server->Log().FilePath().c_str());
    // Every connection must leave one record, garbage included, while letter O is expected for
    // just the 100 slow and 50 good ones.
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kClients));
    std::size_t ok = 0;
    for (const auto& r : records) ok += LetterOf(r) == 'O' ? 1 : 0;
    EXPECT_EQ(ok, 150u);
    server.reset();
    // The count is back at its starting value only if the server ended all the threads it started.
    EXPECT_EQ(ThreadCount(), base);
}

TEST(ServerLoadInterop, WrkGetsOnlyAnswers)
{
    if (Shell("command -v wrk").status != 0) GTEST_SKIP() << "wrk is not installed";
    LogFolder logs;
    ScratchDir root;
    ScratchDir::Write(root.File("page.html"), std::string(2048, 'p'));
    RecordingServer server(0);
    server.SetPageHandler(new EHTTPServerPageStaticFile(EInetURL("/"), root.Path().c_str()), true);
    ASSERT_TRUE(server.Start());
    Ran r;
    ASSERT_TRUE(RunClient([&] {
        // Two threads keep 16 connections busy for 2 seconds. The Connection header asks for a new
        // connection per request, so accepting and closing are exercised too.
        r = Shell("wrk -t2 -c16 -d2s -H 'Connection: close' '" + Url(server.Port(), "/page.html") +
                  "' 2>&1");
    }));
    server.Stop();
    EXPECT_EQ(r.status, 0) << r.out;
    // wrk prints this line and the "Socket errors" line only when it has such results to report,
    // so their absence is the check.
    EXPECT_EQ(r.out.find("Non-2xx"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Socket errors"), std::string::npos) << r.out;
    const auto records = LogRecords(server.Log().FilePath().c_str());
    // Guards against a run that reports no errors because hardly any request was made.
    EXPECT_GT(records.size(), 100u) << r.out;
    // Connections wrk opens and closes unused when its time is up read as empty request lines.
    std::lock_guard<std::mutex> lock(server.mutex);
    // 16 is the number of wrk's connections: at most one unused connection for each.
    EXPECT_LE(server.notices.size(), 16u);
    for (const auto& n : server.notices) EXPECT_EQ(n.type, sIntrusionInfos::IntrusionSyntax);
}

}  // namespace
}  // namespace norvik::test
