// norvik-inet get and post against Python's http.server (Debian's /usr/bin/python3) and, for
// the proxy of the environment, a scripted loopback proxy: bodies, exit statuses, the header
// on stderr, redirects and forms.
#include "http_client/ScriptedHttpServer.h"
#include "interop/KerberosRealm.h"
#include "interop/PythonPeer.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace norvik::test {
namespace {

// No proxy from the environment of the test machine, the library's messages in English.
const std::vector<std::string> kCleanEnv = {
    "http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY=", "no_proxy=", "NO_PROXY="};

// Each test gets its own scratch folder and its own Python server, which receives that folder as
// its argument, so files written through Path() are what the server works on and what it stores
// can be read back. SetUp writes page.txt, starts the server and derives m_base from it. The
// member order matters: m_server is declared after m_dir and is therefore destroyed before the
// folder object.
class CmdHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // use m_server and m_base without checking them.
        if (PythonPeer::Missing()) GTEST_SKIP() << "not installed: " << PythonPeer::kPython;
        std::ofstream(Path("page.txt")) << "hello from the peer\n";
        m_server = std::make_unique<PythonPeer>(
            "http_peer_server.py", std::vector<std::string>{m_dir.Path()}, Path("server.log"));
        // Port 0 means that the server did not come up; its log is then the failure text.
        ASSERT_NE(m_server->Port(), 0) << ReadFile(Path("server.log"));
        m_base = m_server->Url("");
    }
    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

    ScratchFolder m_dir;
    std::unique_ptr<PythonPeer> m_server;
    std::string m_base;
};

TEST_F(CmdHttpTest, GetExitStatusesAndOutput)
{
    const struct {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errHas;
    } cases[] = {
        {"body to stdout", {"get", m_base + "/files/page.txt"}, 0, "hello from the peer\n", ""},
        {"header on stderr",
         {"get", "-i", m_base + "/files/page.txt"},
         0,
         "hello from the peer\n",
         "HTTP/1.0 200 OK\r\n"},
        {"404 as curl --fail", {"get", m_base + "/files/none"}, 22, "", "404"},
        {"a redirect is reported",
         {"get", m_base + "/redirect?to=/files/page.txt"},
         1,
         "",
         "redirected to " + m_base + "/files/page.txt"},
        {"-L follows it",
         {"get", "-L", m_base + "/redirect?to=/files/page.txt"},
         0,
         "hello from the peer\n",
         ""},
        {"refused connection", {"get", "http://127.0.0.1:1/"}, 1, "", "norvik-inet: "},
        {"not a URL for this client", {"get", "https://127.0.0.1:1/"}, 1, "", "(https)"},
        {"bad --user", {"get", "--user", "nocolon", m_base + "/"}, 2, "", "USER:PASSWORD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolResult r = RunTool(c.args, {}, kCleanEnv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // Cases with status 1 must explain themselves in exactly one line. The 404 (22) and the
        // bad option (2) are not held to that.
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        }
        EXPECT_EQ(r.err.find("\rreceived"), std::string::npos)
            << "no progress bar when stderr is no terminal";
    }
}

TEST_F(CmdHttpTest, GetIntoAFileAndCarbonCopies)
{
    const ToolResult r = RunTool({"get", "-o", Path("out.txt"), "--carbon-out", Path("sent"),
                                  "--user", "u:secret", m_base + "/files/page.txt"},
                                 {}, kCleanEnv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(Path("out.txt")), "hello from the peer\n");
    // The value is the base64 form of the --user argument, as Basic authentication defines it.
    // Anyone who can read the copy can recover the password, which is why the mode is checked
    // next.
    EXPECT_NE(ReadFile(Path("sent")).find("Authorization: Basic dTpzZWNyZXQ="), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(Path("sent").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A 404 writes no file.
    EXPECT_EQ(
        RunTool({"get", "-o", Path("none.txt"), m_base + "/files/none"}, {}, kCleanEnv).status, 22);
    EXPECT_NE(::access(Path("none.txt").c_str(), F_OK), 0);
}

TEST_F(CmdHttpTest, PostFormAndDataFile)
{
    // The length is given because the data starts with a NUL: built from the bare literal, the
    // string would be empty. It counts 3 control bytes, 6 letters and CR LF, 11 in all; the NUL
    // and the line end also show that nothing is cut or translated on the way.
    std::ofstream(Path("attach.bin"), std::ios::binary) << std::string("\0\1\2binary\r\n", 11);
    ToolResult r = RunTool({"post", m_base + "/store", "--field", "name=Zo\xc3\xab", "--field",
                            "n=1", "--file", "doc=" + Path("attach.bin")},
                           {}, kCleanEnv);
    ASSERT_EQ(r.status, 0) << r.err;
    // The reply gives each field's size in bytes. The name goes in as 4 bytes of UTF-8 and arrives
    // as 3, because the last letter becomes the single byte 0xEB.
    EXPECT_EQ(r.out, "name 3\nn 1\ndoc 11\n");
    EXPECT_EQ(ReadFile(Path("posted-name")), "Zo\xeb") << "native text (Windows-1252)";
    EXPECT_EQ(ReadFile(Path("posted-doc")), std::string("\0\1\2binary\r\n", 11));

    r = RunTool({"post", m_base + "/store", "--data-file", Path("attach.bin"), "--type",
                 "application/octet-stream"},
                {}, kCleanEnv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("posted-body")), std::string("\0\1\2binary\r\n", 11));
    // A raw body and form fields exclude each other; the tool answers with status 2, as it does
    // for a malformed --user.
    EXPECT_EQ(
        RunTool({"post", m_base + "/store", "--data-file", Path("attach.bin"), "--field", "a=b"},
                {}, kCleanEnv)
            .status,
        2);
}

// -L keeps the server's credentials on the same host and port only, and turns a POST that
// is redirected with 302 into a GET.
TEST_F(CmdHttpTest, RedirectsKeepCredentialsOnTheSameServer)
{
    // This server has to exist first, since its port goes into the second redirect of the other
    // script.
    ScriptedHttpServer other(
        {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nend")}});
    // Each inner list is one connection, so the tool must connect again for the second request.
    // The first Location is a bare path and stays on this server, the second is absolute and
    // leaves it.
    ScriptedHttpServer first(
        {{ScriptedExchange::Reply("HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n")},
         {ScriptedExchange::Reply("HTTP/1.0 302 Found\r\nLocation: http://localhost:" +
                                  std::to_string(other.Port()) + "/elsewhere\r\n\r\n")}});
    const ToolResult r = RunTool(
        {"post", "-L", "--user", "u:secret", "--field", "a=b", first.Url("/start")}, {}, kCleanEnv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "end");
    ASSERT_TRUE(first.Finished());
    ASSERT_TRUE(other.Finished());
    const auto mine = first.Requests();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].Line(), "POST /start HTTP/1.0");
    EXPECT_EQ(mine[1].Line(), "GET /next HTTP/1.0");
    EXPECT_EQ(mine[1].Values("Authorization"), std::vector<std::string>{"Basic dTpzZWNyZXQ="});
    const auto theirs = other.Requests();
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].Line(), "GET /elsewhere HTTP/1.0");
    EXPECT_TRUE(theirs[0].Values("Authorization").empty()) << "credentials sent to another host";
    EXPECT_EQ(theirs[0].Values("Host"),
              std::vector<std::string>{"localhost:" + std::to_string(other.Port())});
}

// Runs the tool with its stderr on a pseudo-terminal and stdout on /dev/null; gives back what
// the terminal showed and the exit status (-1 when it did not end within ten seconds).
std::pair<std::string, int> RunOnTerminal(std::vector<std::string> args)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {"no pty", -1};
    std::vector<std::string> argStrings{NORVIKINET_TOOL_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argStrings, so that vector must not change from here until
    // execv. The list is built before the fork and ends with the null pointer that execv requires.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only descriptor 2 of the child is the terminal. With stdin and stdout on /dev/null,
        // whatever the terminal shows was written to stderr.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(slave, 2);
        ::close(master);
        // putenv stores the pointer instead of copying the text; the strings of kCleanEnv have
        // static lifetime and stay valid until execv replaces the process.
        for (const auto& e : kCleanEnv) ::putenv(const_cast<char*>(e.c_str()));
        ::execv(argStrings[0].c_str(), argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The parent has closed its own slave descriptor by now, so the read below can fail once the
    // tool's copies are gone; with it open, the loop would run to the deadline. Each poll waits at
    // most 200 ms, so the deadline is looked at even when the tool is silent.
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the tool has closed its side
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    // A failed fork skips the loop above and ends here, before a negative pid could reach kill or
    // waitpid.
    if (pid <= 0) return {shown, -1};
    const bool ended = EndsWithin(pid, 5000);
    if (!ended) ::kill(pid, SIGKILL);
    // waitpid also collects a child that was just killed. Its status is not used, since `ended` is
    // false then and the result is -1, the same as for a tool that died from a signal.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {shown, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// On a terminal the tool draws its progress bar on stderr (bytes, total, rate) and ends the
// line; the body still goes where -o says.
TEST_F(CmdHttpTest, ProgressBarOnlyOnATerminal)
{
    // A body of several reads: a body that came whole with the header has no read to report.
    std::string page;
    // 1 << 20 bytes are the 1024.0 KiB expected in the bar. The letters repeat every 26 bytes,
    // which does not divide 4096, so swapped blocks would show: the one at offset 0 starts with
    // 'a', the one at 4096 with 'o'.
    for (int i = 0; i < (1 << 20); ++i) page += static_cast<char>('a' + i % 26);
    std::ofstream(Path("big.txt"), std::ios::binary) << page;
    const auto [shown, status] =
        RunOnTerminal({"get", "-o", Path("bar.txt"), m_base + "/files/big.txt"});
    ASSERT_EQ(status, 0) << shown;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both one-megabyte
    // strings.
    EXPECT_TRUE(ReadFile(Path("bar.txt")) == page);
    // The carriage return redraws the bar on the same line, so earlier states stay in the captured
    // text; this looks for the final one, with all 30 cells filled.
    EXPECT_NE(shown.find("\rreceived 1024.0 KiB of 1024.0 KiB [" + std::string(30, '#') + "]"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("B/s"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n') << "the bar's line is ended";
    // The same run with stderr on a pipe shows no bar at all.
    const ToolResult piped =
        RunTool({"get", "-o", Path("bar2.txt"), m_base + "/files/page.txt"}, {}, kCleanEnv);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// The environment's http_proxy is the tool's default proxy.
TEST_F(CmdHttpTest, ProxyFromTheEnvironment)
{
    ScriptedHttpServer proxy(
        {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nproxy\n")}});
    // The first entry of kCleanEnv is the empty http_proxy, left out here so that the variable is
    // not given twice. This depends on that entry staying first in the list.
    std::vector<std::string> env(kCleanEnv.begin() + 1, kCleanEnv.end());
    env.push_back("http_proxy=http://127.0.0.1:" + std::to_string(proxy.Port()));
    // Names under .test are reserved and not in public DNS, so the answer has to come through the
    // proxy.
    const ToolResult r = RunTool({"get", "http://www.example.test/x"}, {}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "proxy\n");
    ASSERT_TRUE(proxy.Finished());
    // A proxy is sent the whole URL in the request line, where a server contacted directly gets
    // only the path, as in "GET /next" above.
    EXPECT_EQ(proxy.Requests().at(0).Line(), "GET http://www.example.test/x HTTP/1.0");
}

}  // namespace
}  // namespace norvik::test
