// EHTTPClient over loopback servers that the tests script byte by byte: what goes on the wire,
// progress, uploads stopped by a refusal, bodies into files, carbon copies, proxies, redirects
// and the failures a client meets. The NTLM and Negotiate sequences run in tests/interop,
// where a real GSSAPI acceptor answers.
#include <norvikinet/http_client/EHTTPClient.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "http_client/ScriptedHttpServer.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace norvik {
namespace {

using test::OpenDescriptors;
using test::ScratchDir;
using test::ScriptedExchange;
using test::ScriptedHttpServer;

static_assert(!std::is_copy_constructible_v<EHTTPClient>, "a client is not copied");
static_assert(!std::is_copy_assignable_v<EHTTPClient>, "a client is not copied");
static_assert(!std::is_copy_assignable_v<CSendHTTPClient>, "a body is ended once");
static_assert(!std::is_copy_assignable_v<CRecvHTTPClient>, "a body is closed once");

// Given to every Recorder by its constructor. Tests in which the server falls silent set a smaller
// value themselves, so that a wait that should not happen, or has to fail, ends sooner.
constexpr unsigned int kTestTimeout = 5;

// One progress call as the tests see it. The step, done and total come from OnStepProgress, and
// the percentage is filled in by the OnSessionProgress that follows. The defaulted comparison
// takes in all four, so whole sequences can be compared at once.
struct Report {
    int step;
    std::uint64_t done;
    std::uint64_t total;
    unsigned int percent;
    bool operator==(const Report&) const = default;
};

// gtest finds this operator through the type's namespace and uses it to print reports when a
// comparison fails, instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{" << r.step << ", " << r.done << ", " << r.total << ", " << r.percent << "}";
}

// A client that records its progress reports.
class Recorder : public EHTTPClient {
public:
    Recorder(const std::string& url, const char* method, const EHTTPProxy& proxy = NoProxy())
        : EHTTPClient(EInetURL(url.c_str()), Chaine(method), proxy)
    {
        SetTimeOut(kTestTimeout);
    }
    // Static, because the constructor uses it as a default argument, where no object exists yet.
    static EHTTPProxy NoProxy() { return EHTTPProxy(false); }
    using EHTTPClient::SessionPercent;

    // Public, so that a test can compare the sequence and clear it between sending and receiving.
    std::vector<Report> reports;

protected:
    void OnStepProgress(Step step, std::uint64_t done, std::uint64_t total) override
    {
        // The percentage starts at 0 and stays so unless a session report follows for this step.
        reports.push_back({step, done, total, 0});
    }
    // Needs a step report before it, since back() on an empty vector is undefined. After a test
    // has cleared the list, the next call must again be a step.
    void OnSessionProgress(unsigned int percent) override { reports.back().percent = percent; }
};

// A file that cannot be opened reads as an empty string, the same as a file without content. Where
// the difference matters, a test checks the file's existence itself.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string Body(EInetIStream& in)
{
    std::string out;
    // The content is taken before the first Receive, because bytes of the body may have arrived
    // along with the header. Each round copies what is buffered and drops it, and Receive
    // returning false ends the loop, so an empty body gives "".
    do out.append(in.Content(), in.ContentLength()), in.Extract(EInetIStream::kAll);
    while (in.Receive());
    return out;
}

// The number of threads of this process (/proc/self/task).
int OpenThreads()
{
    int n = 0;
    // The kernel keeps one directory per thread here, and the iterator leaves out "." and "..", so
    // the number of entries is the number of threads.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(EHTTPClientTest, SessionPercentages)
{
    // Sending the body covers 25 to 50: 500 of 1000 bytes give 25 + 12.5, cut to 37. Reading
    // covers 65 to 100: 1 of 3 gives 65 + 11.67, cut to 76. Rounding down is also why one byte
    // short of the largest count is still 99.
    const struct {
        EHTTPClient::Step step;
        std::uint64_t done, total;
        unsigned int percent;
    } cases[] = {
        {EHTTPClient::eStepResolve, 0, 0, 0},
        {EHTTPClient::eStepSendHeader, 0, 0, 20},
        {EHTTPClient::eStepServerAuth, 0, 1, 20},
        {EHTTPClient::eStepSendBody, 500, 1000, 37},
        {EHTTPClient::eStepSendBody, 1000, 1000, 50},
        {EHTTPClient::eStepWaitReply, 0, 0, 50},
        {EHTTPClient::eStepReadBody, 1, 3, 76},
        {EHTTPClient::eStepReadBody, 3, 3, 100},
        {EHTTPClient::eStepClose, 0, 0, 100},
        // A phase never counts beyond its share, nor wraps on huge counts.
        {EHTTPClient::eStepReadBody, 7, 0, 100},
        {EHTTPClient::eStepSendBody, 2000, 1000, 50},
        {EHTTPClient::eStepReadBody, ~0ull - 1, ~0ull, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.done) + "/" +
                     std::to_string(c.total));
        EXPECT_EQ(Recorder::SessionPercent(c.step, c.done, c.total), c.percent);
    }
}

// The upload of 1000 bytes that succeeds at once: the steps and percentages of each phase,
// and the bytes on the wire.
TEST(EHTTPClientTest, UploadReportsEveryPhase)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(kOk)}});
    Recorder client(server.Url("/upload?x=1"), "POST");
    // The helper goes out of scope at the end of each round, before MustRetry is asked. A repeated
    // round would build a new helper and send the body again from its first byte.
    do {
        CSendHTTPClient send(&client, 1000, EInetEncodedBuffer::eWindows1252, true);
        // Four pieces of 250 bytes make up exactly the 1000 announced. Different letters let the
        // check on the received body notice a piece that is lost, doubled or out of order.
        for (int i = 0; i < 4; ++i) send.Stream().Send(std::string(250, char('a' + i)));
    } while (client.MustRetry());
    // The percentages follow the share of the body: 250 of 1000 gives 25 + 6.25, so 31, and 750
    // gives 43.75, so 43. The order of the rows matters as much as their values, since the two
    // vectors are compared element by element.
    const std::vector<Report> expected = {
        {0, 0, 0, 0},        {0, 0, 0, 0},       {1, 0, 0, 0},       {4, 0, 0, 20},
        {5, 0, 1000, 25},    {5, 0, 1000, 25},   {5, 250, 1000, 31}, {5, 250, 1000, 31},
        {5, 500, 1000, 37},  {5, 500, 1000, 37}, {5, 750, 1000, 43}, {5, 750, 1000, 43},
        {5, 1000, 1000, 50}, {6, 0, 0, 50},      {7, 0, 0, 65},      {8, 0, 0, 65},
    };
    EXPECT_EQ(client.reports, expected);
    EXPECT_TRUE(client.HasReply(true));
    // Leaves only the reports of the receiving phase for the checks below.
    client.reports.clear();
    {
        // The inner block ends the helper before the reports are looked at: the closing step,
        // expected as the last report, comes only once the helper is gone.
        CRecvHTTPClient recv(&client, true);
        EXPECT_EQ(Body(recv.Stream()), "ok");
    }
    ASSERT_FALSE(client.reports.empty());
    EXPECT_EQ(client.reports.back(), (Report{9, 0, 0, 100}));
    EXPECT_EQ(client.ReplyStatus().Code(), 200) << "the reply stays readable after closing";

    ASSERT_TRUE(server.Finished());
    const auto requests = server.Requests();
    // An ASSERT, because the lines below index the first request and must not run on an empty
    // list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Line(), "POST /upload?x=1 HTTP/1.0");
    // Compares the full list of values, so a header sent twice would fail here as well.
    EXPECT_EQ(requests[0].Values("Content-Length"), std::vector<std::string>{"1000"});
    EXPECT_EQ(requests[0].Values("User-Agent").at(0), "NorvikTessel/19.0.1006.0");
    EXPECT_TRUE(requests[0].Values("Connection").empty());
    EXPECT_EQ(requests[0].body, std::string(250, 'a') + std::string(250, 'b') +
                                    std::string(250, 'c') + std::string(250, 'd'));
}

TEST(EHTTPClientTest, HasReplyOnlyOnceAnExchangeRan)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(kOk)}});
    Recorder client(server.Url(), "GET");
    EXPECT_FALSE(client.HasReply(true));
    EXPECT_FALSE(client.HasReply(false));
    // BeginSend and EndSend are the pair behind a send without the helper object. The stream that
    // BeginSend returns goes back to EndSend, also when the body has a length of 0, and only after
    // that is there a reply.
    EInetLimitedLengthFOStream* body = client.BeginSend(0, EInetEncodedBuffer::eWindows1252, false);
    client.EndSend(body);
    EXPECT_TRUE(client.HasReply(false));
    EXPECT_TRUE(client.HasReply(true));
    EXPECT_FALSE(client.MustRetry());
    client.Reset(EInetURL(server.Url().c_str()), Chaine("GET"), EHTTPSendRequest::kResetAll);
    EXPECT_FALSE(client.HasReply(true)) << "Reset deletes the response";
}

// A server that refuses while the body is being written stops the upload at the next write.
TEST(EHTTPClientTest, RefusalStopsTheUpload)
{
    const ScriptedExchange refuse = ScriptedExchange::Early(
        "HTTP/1.0 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n");
    ScriptedHttpServer server({{refuse}});
    Recorder client(server.Url("/big"), "POST");
    // 64 MiB in pieces of 64 KiB, so 1024 writes. It is meant to be far more than the socket
    // buffers hold: a small body could be handed over completely before the refusal arrived.
    const std::uint64_t length = 64ull << 20;
    const std::string chunk(64 * 1024, 'z');
    std::uint64_t written = 0;
    try {
        CSendHTTPClient send(&client, length, EInetEncodedBuffer::eWindows1252, true);
        while (written < length) {
            send.Stream().Send(chunk);
            // Counted only once Send has returned, so the piece whose write raised the exception
            // is not included.
            written += chunk.size();
        }
        // FAIL records the failure and returns from the test. It throws nothing, so the handler
        // below cannot swallow it.
        FAIL() << "the whole body went out";
    } catch (const EInetHTTPStatusException& e) {
        EXPECT_EQ(e.Code(), 413);
        EXPECT_EQ(e.Id(), 28145u);
    }
    EXPECT_LT(written, length / 2) << "the upload went on after the refusal";
    EXPECT_EQ(client.ReplyStatus().Code(), 413);
}

// Without mustSucceed, the same refusal comes back as the reply.
TEST(EHTTPClientTest, ExecReturnsARefusalWhenNotAskedToThrow)
{
    // Three connections with one reply each, because each of the three exchanges below connects
    // anew.
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")},
         {ScriptedExchange::Reply("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")},
         {ScriptedExchange::Reply("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")}});
    ScratchDir dir;
    const std::string path = dir.File("never");
    Recorder client(server.Url("/missing"), "GET");
    client.Exec(false);
    EXPECT_TRUE(client.IsReplyClientErr());
    // A client runs its next exchange after a Reset, here with its own URL and method passed back
    // in, so that the same request is repeated.
    client.Reset(client.URL(), client.Method(), EHTTPSendRequest::kKeepAll);
    EXPECT_FALSE(client.ExecTo(Chaine(path.c_str()), false, true));
    // access returns 0 when the file exists, so any other result means that ExecTo created
    // nothing.
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "no file for a refusal";
    client.Reset(client.URL(), client.Method(), EHTTPSendRequest::kKeepAll);
    EXPECT_THROW(client.Exec(true), EInetHTTPStatusException);
}

TEST(EHTTPClientTest, ExecToWritesTheBody)
{
    std::string large;
    // Multiplying by 7 runs through the byte values, zero included, and the i / 251 term shifts
    // each stretch against the one before. A block that is lost, repeated or swapped on the way
    // therefore changes the content.
    for (int i = 0; i < 300000; ++i) large += char(i * 7 + i / 251);
    // The replies differ in how the end of the body is found: by its announced length, by the
    // server closing, or, when there is no status line at all, by taking everything received as
    // body.
    const struct {
        const char* label;
        std::string reply;
        std::string body;
    } cases[] = {
        {"with Content-Length, bytes after it left alone",
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello"},
        {"without Content-Length: until the server closes",
         "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + large, large},
        {"Content-Length 0 read until close as well",
         "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"a large body with its length",
         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(large.size()) + "\r\n\r\n" + large,
         large},
        {"HTTP/0.9: all of it is body", "<html>old</html>", "<html>old</html>"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedHttpServer server({{ScriptedExchange::Reply(c.reply)}});
        // All rows write to the same path. The empty body comes after the 300000 bytes of the row
        // before it, so the comparison also fails if old content is left in the file.
        const std::string path = dir.File("body");
        Recorder client(server.Url("/file"), "GET");
        EXPECT_TRUE(client.ExecTo(Chaine(path.c_str()), true, true));
        EXPECT_EQ(ReadFile(path), c.body);
        ASSERT_FALSE(client.reports.empty());
        EXPECT_EQ(client.reports.back().step, EHTTPClient::eStepClose);
    }
}

// Replies that have no body whatever their header says (RFC 9112): the body is empty at
// once, even on a connection the server keeps open, and bytes after the header are no body.
TEST(EHTTPClientTest, RepliesWithoutABodyEndAtTheHeader)
{
    // In the first and last rows the announced bytes never come, so a client that trusted
    // Content-Length would wait for them. In the 1xx row more bytes do follow, a complete second
    // reply, and they must not end up in the file.
    const struct {
        const char* label;
        const char* method;
        std::string reply;
        int code;
    } cases[] = {
        {"204 with a stray Content-Length", "GET",
         "HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n", 204},
        {"304 without Content-Length", "GET", "HTTP/1.0 304 Not Modified\r\n\r\n", 304},
        {"a 1xx is taken as the reply", "GET",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 100},
        {"HEAD with the length of the page", "HEAD",
         "HTTP/1.0 200 OK\r\nContent-Length: 4096\r\n\r\n", 200},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The server sends the reply and then keeps the connection open, silent.
        ScriptedHttpServer server({{ScriptedExchange::Reply(c.reply), ScriptedExchange::Silent()}});
        const std::string path = dir.File("empty");
        Recorder client(server.Url("/nothing"), c.method);
        // With the server silent, a client still waiting for a body would run into this limit and
        // fail with an exception instead of returning true.
        client.SetTimeOut(3);
        // Returns true for 304 and 100 too, although neither is a success code; the 404 in the
        // test above gave false.
        EXPECT_TRUE(client.ExecTo(Chaine(path.c_str()), false, false));
        EXPECT_EQ(client.ReplyStatus().Code(), c.code);
        EXPECT_EQ(ReadFile(path), "");
    }
}

// Body progress counts what arrives, never beyond the announced length.
TEST(EHTTPClientTest, ReceiveProgressCountsTheBody)
{
    const std::string body(20000, 'q');
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: 20000\r\n\r\n" + body)}});
    Recorder client(server.Url(), "GET");
    {
        // No send helper was used before: on a fresh client the receiving helper runs the whole
        // exchange itself, request included, before its stream is read.
        CRecvHTTPClient recv(&client, true);
        EXPECT_EQ(Body(recv.Stream()), body);
    }
    std::uint64_t last = 0;
    unsigned int percent = 0;
    bool sawEnd = false;
    for (const Report& r : client.reports) {
        // Only reports of the body that carry a total can be compared with the announced length;
        // the others would break the checks on order below.
        if (r.step != EHTTPClient::eStepReadBody || r.total == 0) continue;
        EXPECT_EQ(r.total, 20000u);
        EXPECT_GE(r.done, last);
        EXPECT_GE(r.percent, percent);
        last = r.done;
        percent = r.percent;
        // Stays true once it has been set, whatever reports come after it.
        sawEnd = sawEnd || r.done == 20000;
    }
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(percent, 100u);
}

// Carbon copies: the bytes each way, kept after the connection is gone, readable by the owner
// only since they hold credentials.
TEST(EHTTPClientTest, CarbonCopiesOfTheTraffic)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(kOk)}});
    ScratchDir dir;
    const std::string in = dir.File("in"), out = dir.File("out");
    Recorder client(server.Url("/secret"), "GET");
    client.SetBasicAuthorization(Chaine("user"), Chaine("pass"));
    client.SetCarbonFileIn(Chaine(in.c_str()));
    client.SetCarbonFileOut(Chaine(out.c_str()));
    client.Exec(true);
    ASSERT_TRUE(server.Finished());
    // A GET has no body, so the request's head is everything that went out and the copy must equal
    // it byte for byte.
    EXPECT_EQ(ReadFile(out), server.Requests().at(0).head);
    EXPECT_NE(ReadFile(out).find("Authorization: Basic dXNlcjpwYXNz"), std::string::npos);
    // Exec reads the header only: the copy holds what the connection read.
    EXPECT_EQ(std::string(kOk).rfind(ReadFile(in), 0), 0u) << ReadFile(in);
    for (const std::string& path : {in, out}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask removes the file type from st_mode and leaves the permission bits: reading and
        // writing for the owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    // A carbon file that cannot be created is left out; the exchange goes on.
    ScriptedHttpServer again({{ScriptedExchange::Reply(kOk)}});
    // The folder for the copy does not exist, so creating the file is bound to fail while the
    // request itself can still succeed.
    Recorder other(again.Url(), "GET");
    other.SetCarbonFileIn(Chaine((dir.Path() + "/no/such/folder/in").c_str()));
    EXPECT_NO_THROW(other.Exec(true));
}

// Through an HTTP proxy: the whole URL in the request line and the proxy's Basic credentials.
// The destination never answers: only the proxy on loopback is reached.
TEST(EHTTPClientTest, ThroughAProxy)
{
    ScriptedHttpServer proxy({{ScriptedExchange::Reply(kOk)}});
    EHTTPProxy settings(Chaine("127.0.0.1"), proxy.Port());
    // The script holds one exchange and no 407, so the credentials have to be in the first
    // request, without the proxy asking for them.
    settings.SetAuthorization(Chaine("pu"), Chaine("pp"), EInetProxy::ProxyAuth(0));
    // Names under .test are reserved and belong to no real host. A client that looked up the
    // destination itself, instead of leaving that to the proxy, would fail here.
    Recorder client("http://intranet.example.test/a/b?q=1", "GET", settings);
    client.Exec(true);
    ASSERT_TRUE(proxy.Finished());
    const auto request = proxy.Requests().at(0);
    EXPECT_EQ(request.Line(), "GET http://intranet.example.test/a/b?q=1 HTTP/1.0");
    EXPECT_EQ(request.Values("Proxy-Authorization"), std::vector<std::string>{"Basic cHU6cHA="});
}

// A proxy the client cannot speak to, or an https URL, is refused before any connection.
TEST(EHTTPClientTest, UnsupportedProxiesAreRefused)
{
    // The parentheses choose the vector's size constructor: one connection with an empty script.
    // The server thus really listens, and the zero checked at the end shows that the client never
    // tried to connect.
    ScriptedHttpServer listener(std::vector<ScriptedHttpServer::Connection>(1));
    const struct {
        const char* label;
        const char* protocol;
        const char* url;
        const char* named;
    } cases[] = {
        {"SOCKS proxy", "socks5", "http://intranet.example.test/", "(socks5)"},
        {"SOCKS4a proxy", "socks4a", "http://intranet.example.test/", "(socks4a)"},
        {"HTTPS proxy", "https", "http://intranet.example.test/", "(https)"},
        {"https URL, no proxy", nullptr, "https://127.0.0.1/", "(https)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EHTTPProxy proxy(false);
        // The row with a null protocol leaves the proxy switched off, so there it is the URL's own
        // scheme that has to be refused.
        if (c.protocol) {
            proxy.SetServer(Chaine("127.0.0.1"), listener.Port());
            proxy.SetProxyProtocol(Chaine(c.protocol));
        }
        Recorder client(c.url, "GET", proxy);
        try {
            client.Exec(true);
            // Records the failure and goes on with the handlers and the next row, where FAIL would
            // leave the whole test.
            ADD_FAILURE() << "not refused";
        } catch (const EHTTPClient::ExceptionUnsupportedProxy& e) {
            EXPECT_EQ(e.Id(), 28144u);
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        EXPECT_TRUE(client.reports.empty()) << "no progress: nothing started";
    }
    EXPECT_EQ(listener.Accepted(), 0);
}

// Redirects go back to the caller, who follows them with Redirect.
TEST(EHTTPClientTest, RedirectFollowsTheLocation)
{
    // Comes before the other server, whose second reply needs this one's URL for its Location
    // header.
    ScriptedHttpServer target({{ScriptedExchange::Reply(kOk)}});
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.0 302 Found\r\nLocation: /moved/here?x=2\r\n\r\n")},
         {ScriptedExchange::Reply("HTTP/1.0 301 Moved\r\nLocation: " + target.Url("/there") +
                                  "\r\nContent-Length: 0\r\n\r\n")}});
    Recorder client(server.Url("/first"), "GET");
    client.Exec(false);
    ASSERT_TRUE(client.IsReplyRedirect());
    // The empty method keeps the current one: the second request the server received is a GET
    // again. Further down, "HEAD" replaces it for the next request.
    client.Redirect(Chaine(), EHTTPSendRequest::kResetAll);
    EXPECT_EQ(client.URL().Path(false), "/moved/here?x=2");
    EXPECT_EQ(client.URL().Port(true), server.Port()) << "a relative Location stays on the server";
    // Redirect only sets up the next request; nothing goes out until Exec is called again.
    client.Exec(false);
    ASSERT_EQ(client.ReplyStatus().Code(), 301);
    client.Redirect(Chaine("HEAD"), EHTTPSendRequest::kResetAll);
    client.Exec(true);
    ASSERT_TRUE(server.Finished());
    ASSERT_TRUE(target.Finished());
    EXPECT_EQ(server.Requests().at(1).Line(), "GET /moved/here?x=2 HTTP/1.0");
    EXPECT_EQ(target.Requests().at(0).Line(), "HEAD /there HTTP/1.0");
}

// A 407 while the proxy's authorization kind allows no NTLM goes to the caller at once.
TEST(EHTTPClientTest, ProxyChallengeWithoutNtlmRightsGoesToTheCaller)
{
    // Offers both Negotiate and NTLM, so the client has something to answer with if it were
    // allowed to.
    ScriptedHttpServer proxy({{ScriptedExchange::Reply(
        "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
        "Proxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n")}});
    EHTTPProxy settings(Chaine("127.0.0.1"), proxy.Port());
    settings.SetAuthorization(Chaine(), Chaine(), EInetProxy::ProxyAuth(1));
    // A precondition of the test: if these settings did permit NTLM, the 407 could lead to an
    // attempt to log on, and the checks below would mean something else.
    ASSERT_FALSE(settings.CanUseNTLM());
    Recorder client("http://intranet.example.test/", "GET", settings);
    client.Exec(false);
    EXPECT_EQ(client.ReplyStatus().Code(), 407);
    // One connection in all: the client did not come back to the proxy with a second try.
    EXPECT_EQ(proxy.Accepted(), 1);
    EXPECT_EQ(client.AuthState(), 0);
}

// The faults a client meets: a clear exception each, nothing left open.
TEST(EHTTPClientTest, FaultsGiveClearExceptions)
{
    // A port where nothing listens: one bound and closed again.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which asks the kernel to choose a free one at
    // bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Reads back the port the kernel chose, as bind itself does not report it.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The socket structure holds the port in network byte order, while the URL built from it below
    // needs the ordinary number.
    const unsigned short closedPort = ntohs(address.sin_port);
    ::close(probe);

    // The family of exception a row expects. Handlers further down accept more than one kind where
    // a type belongs to several: a stream error that carries a system error passes for both
    // kStream and kWinErr.
    enum Kind { kAny, kStream, kWinErr, kHttp, kBadLength };
    const struct {
        const char* label;
        std::vector<ScriptedHttpServer::Connection> script;
        const char* url;  // null: the scripted server
        bool execTo;
        Kind kind;
        unsigned int id;  // 0: not checked
    } cases[] = {
        {"connection refused", {}, nullptr, false, kWinErr, 0},
        {"unknown host", {}, "http://no-such-host.invalid/", false, kAny, msg::kServerNotFound},
        {"peer stops sending",
         {{ScriptedExchange::Silent()}},
         nullptr,
         false,
         kStream,
         msg::kTimeout},
        {"closed before any reply",
         {{ScriptedExchange::Reply("")}},
         nullptr,
         false,
         kHttp,
         msg::kHttpBadStatusLine},
        {"closed in the status line",
         {{ScriptedExchange::Reply("HTTP/1.0 20")}},
         nullptr,
         false,
         kHttp,
         msg::kHttpBadStatusLine},
        {"closed in the header",
         {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: 10\r\nServ")}},
         nullptr,
         false,
         kHttp,
         msg::kHttpBadStatusLine},
        {"closed in the body",
         {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc")}},
         nullptr,
         true,
         kWinErr,
         0},
        {"Content-Length that does not fit",
         {{ScriptedExchange::Reply(
             "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nab")}},
         nullptr,
         true,
         kBadLength,
         msg::kHttpBadStatusLine},
        {"two Content-Length that disagree",
         {{ScriptedExchange::Reply(
             "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 200\r\n\r\nabNEXT")}},
         nullptr,
         true,
         kBadLength,
         msg::kHttpBadStatusLine},
        {"negative Content-Length",
         {{ScriptedExchange::Reply("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabc")}},
         nullptr,
         true,
         kBadLength,
         msg::kHttpBadStatusLine},
    };
    ScratchDir dir;
    // ThreadSanitizer's runtime starts a thread of its own with the process's first thread:
    // started here, it is not counted against the cases.
    std::thread([] {}).join();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Counted before the server and the client exist. The inner block then destroys both
        // before the second count, so only what a failed exchange left behind can make the two
        // differ.
        const int before = OpenDescriptors();
        const int threadsBefore = OpenThreads();
        {
            std::unique_ptr<ScriptedHttpServer> server;
            std::string url = c.url ? c.url : "";
            // A row with neither URL nor script is the refused connection: it gets the port that
            // was closed above, and no server is started for it.
            if (!c.url && c.script.empty())
                url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
            if (url.empty()) {
                server = std::make_unique<ScriptedHttpServer>(c.script);
                url = server->Url("/");
            }
            // Declared after the server and so destroyed before it: the client is gone while its
            // peer still exists.
            Recorder client(url, "GET");
            // Keeps the silent row short, as only the timeout ends that one.
            client.SetTimeOut(1);
            bool thrown = false;
            try {
                if (c.execTo)
                    client.ExecTo(Chaine(dir.File("fault").c_str()), true, false);
                else
                    client.Exec(true);
            } catch (const EHTTPReadResponse::ExceptionBadContentLength& e) {
                // C++ takes the first handler that matches, so they go from the most special type
                // to the most general. A row that expects any HTTP error accepts this type as
                // well.
                thrown = c.kind == kBadLength || c.kind == kHttp || c.kind == kAny;
                if (c.id) {
                    EXPECT_EQ(e.Id(), c.id);
                }
            } catch (const EInetHTTPException& e) {
                thrown = c.kind == kHttp || c.kind == kAny;
                if (c.id) {
                    EXPECT_EQ(e.Id(), c.id);
                }
                EXPECT_FALSE(std::string(e.what()).empty());
            } catch (const EInetWinErrStreamException& e) {
                // A system error raised in a stream counts as either kind, so its handler stands
                // ahead of the two plainer ones.
                thrown = c.kind == kWinErr || c.kind == kStream || c.kind == kAny;
                EXPECT_FALSE(std::string(e.what()).empty());
            } catch (const EInetWinErrException& e) {
                thrown = c.kind == kWinErr || c.kind == kAny;
                EXPECT_FALSE(std::string(e.what()).empty());
            } catch (const EInetStreamException& e) {
                thrown = c.kind == kStream || c.kind == kAny;
                if (c.id) {
                    EXPECT_EQ(e.Id(), c.id);
                }
            } catch (const EInetException& e) {
                // Only a row of kind kAny passes here. For any other row, ending up in this
                // handler leaves thrown false, and the check after the try block reports it.
                thrown = c.kind == kAny;
                if (c.id) {
                    EXPECT_EQ(e.Id(), c.id);
                }
            }
            // Fails in two situations: when nothing was thrown, and when a handler caught an
            // exception whose kind does not suit the row.
            EXPECT_TRUE(thrown) << "no exception of the expected kind";
        }
        EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
        EXPECT_EQ(OpenThreads(), threadsBefore) << "a thread was left running";
    }
}

}  // namespace
}  // namespace norvik
