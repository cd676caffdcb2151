// EWinHTTPClient and its handles on the platform HTTP service, against loopback servers
// scripted byte by byte: what goes on the wire, flags, headers queried back, the two streams,
// callbacks and their references, credentials, a named proxy, and the failures (refused
// connection, a silent peer, a body cut short) as EInetWinHttpErrException.
#include <norvikinet/http_client/EWinHTTPClient.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <norvikinet/platform/detail/HttpServiceImpl.h>

#include "http_client/ScriptedHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/ProxyEnvironment.h"
#include "support/ScratchDir.h"
#include "support/ThrownText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvik {
namespace {

using test::ScratchDir;
using test::ScriptedExchange;
using test::ScriptedHttpServer;
using ::testing::HasSubstr;

// Both checks run at compile time, so making either type copyable breaks the build rather than a
// single test.
static_assert(!std::is_copy_constructible_v<EWinHTTPClient>, "a client is not copied");
static_assert(!std::is_copy_assignable_v<CSendWinHTTPClient>, "a body is ended once");

// Shorter than the 10 seconds the scripted server waits, so when an exchange stalls the client
// gives up first and reports its own error.
constexpr unsigned int kTimeoutMs = 5000;

// Content-Length is computed from `body`, so Ok("one") announces 3 bytes. `extra` goes in between
// two header lines and must therefore hold whole lines, each with its own "\r\n". "Connection:
// close" tells the client not to reuse the connection, which fits scripts that give each request a
// connection of its own.
std::string Ok(const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + body;
}

// Sets the time-out in the constructor, so a test that needs a different one calls SetTimeOut
// again before it runs the request.
struct Client : EWinHTTPClient {
    Client(const std::string& url, const char* method = "GET",
           const EHTTPProxy& proxy = EHTTPProxy(false))
        : EWinHTTPClient(EInetURL(Chaine(url)), method, proxy)
    {
        SetTimeOut(kTimeoutMs);
    }
};

// Runs `f` through ThrownText for EInetWinHttpErrException and hands back the text, so tests can
// match a fragment of the message instead of its whole wording.
template <typename F>
std::string ServiceError(F f)
{
    return test::ThrownText<EInetWinHttpErrException>(f);
}

TEST(EWinHTTPClientTest, FlagsFollowTheScheme)
{
    // 0x100 is expected in every row; 0x800000 is added for https on any port and also for plain
    // http on port 443, so 0x800000 + 0x100 gives 0x800100.
    const struct {
        const char* url;
        unsigned long flags;
    } cases[] = {
        {"https://example.com/", 0x800100},
        {"http://example.com/", 0x100},
        {"http://example.com:443/", 0x800100},
        {"https://example.com:8443/", 0x800100},  // https on any port speaks TLS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(EWinHTTPClient::FlagsFor(EInetURL(Chaine(c.url))), c.flags);
    }
}

TEST(EWinHTTPClientTest, RequestOnTheWireAndStatusChecks)
{
    // The name and version are process-wide and end up in the User-Agent header, so they are set
    // before any client is built.
    AppInfo::SetShortName("Books");
    AppInfo::SetVersion(0x0002000300040005ull);
    // The outer list holds connections and each inner list the exchanges on one connection. Here
    // there are two connections with one exchange each, one for each client below.
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.1 404 Nowhere Here\r\nContent-Length: 0\r\n\r\n")},
         {ScriptedExchange::Reply("HTTP/1.1 404 Nowhere Here\r\nContent-Length: 0\r\n\r\n")}});
    {
        Client client(server.Url("/a/b?x=1"));
        client.AddPragma("token", "t1");
        // With false, an error status is no exception: the 404 is left for ReplyStatus and
        // IsReplyClientErr to report. The second client passes true and gets the same reply as an
        // exception.
        EXPECT_NO_THROW(client.Exec(false));
        EXPECT_EQ(client.ReplyStatus().Code(), 404);
        EXPECT_TRUE(client.IsReplyClientErr());
    }
    {
        Client client(server.Url("/a/b?x=1"));
        // Caught by hand because both the code and the message are checked. ADD_FAILURE catches
        // the case where Exec returns normally.
        try {
            client.Exec(true);
            ADD_FAILURE() << "no status exception";
        } catch (const EInetHTTPStatusException& e) {
            EXPECT_EQ(e.Code(), 404);
            // The unusual reason phrase shows that the text comes from the reply's status line and
            // not from a built-in table of codes.
            EXPECT_NE(std::string(e.what()).find("Nowhere Here"), std::string::npos) << e.what();
        }
    }
    // Done ahead of the ASSERT lines, since a failed ASSERT leaves the function at once and would
    // let the name leak into later tests.
    AppInfo::SetShortName("");
    // Waits for the server thread to work through its script. Only then is the list of requests
    // complete and fit to be indexed.
    ASSERT_TRUE(server.Finished()) << server.Problems();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Line(), "GET /a/b?x=1 HTTP/1.1");
    EXPECT_EQ(requests[0].Values("User-Agent"),
              std::vector<std::string>{"Books/2.3.4.5 NorvikTessel/19.0.1006.0"});
    const auto pragma = requests[0].Values("Pragma");
    ASSERT_FALSE(pragma.empty());
    EXPECT_NE(pragma.front().find("token=\"t1\""), std::string::npos) << pragma.front();
    EXPECT_EQ(requests[0].Values("Cache-Control"), std::vector<std::string>{"no-cache"});
    // curl's own additions stay out: the request carries what the library asked for.
    EXPECT_TRUE(requests[0].Values("Accept").empty());
    EXPECT_TRUE(requests[0].Values("Expect").empty());
}

TEST(EWinHTTPClientTest, PostDocumentAndReset)
{
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply(Ok("one"))}, {ScriptedExchange::Reply(Ok("two"))}});
    Client client(server.Url("/first"));
    client.SetContentType("text/plain", EInetEncodedBuffer::eISO8859_1);
    client.Exec(true);
    // The same client is used again with a new address and method. The request document is then
    // reset as well, before form data mode is turned on, so the second body is built from an
    // emptied document.
    client.Reset(EInetURL(Chaine(server.Url("/second"))), "POST");
    client.ReqDoc().Reset(false);
    client.SetFormDataMode(true);
    client.AddReqFormData("v1", "field", "", "");
    client.Exec(true);
    ASSERT_TRUE(server.Finished()) << server.Problems();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Line(), "POST /second HTTP/1.1");
    // Only fragments of the body are compared, so the test does not depend on how the form data is
    // delimited.
    EXPECT_NE(requests[1].body.find("name=\"field\""), std::string::npos) << requests[1].body;
    EXPECT_NE(requests[1].body.find("v1"), std::string::npos);
    // The server cuts the body it records at the announced length, so equal numbers show that
    // every announced byte arrived. A second Content-Length header would fail the size check
    // first.
    const auto length = requests[1].Values("Content-Length");
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length.front(), std::to_string(requests[1].body.size()));
}

TEST(EWinHTTPClientTest, OutputStreamDropsBytesBeyondItsLength)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(Ok("done"))}});
    Client client(server.Url("/up"), "PUT");
    {
        // Six bytes are announced and ten are offered: "012345" goes out, "6789" is dropped
        // without an error, and the counters stop at 6 written and 0 remaining.
        CSendWinHTTPClient send(&client, 6, EInetEncodedBuffer::eISO8859_1);
        send.Stream().Send("0123456789");
        EXPECT_EQ(send.Stream().Remaining(), 0u);
        EXPECT_EQ(send.Stream().Written(), 6u);
    }
    // Nothing in the block ends the body explicitly. It is the end of `send`'s scope that
    // completes the request and takes in the reply, so this check has to stand after the block.
    EXPECT_TRUE(client.IsResponseReceived());
    ASSERT_TRUE(server.Finished()) << server.Problems();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Line(), "PUT /up HTTP/1.1");
    EXPECT_EQ(requests[0].body, "012345");
}

TEST(EWinHTTPClientTest, InputStreamByLengthOrToTheEnd)
{
    // The first reply marks its end with Content-Length. The second has no length, as HTTP/1.0
    // allows, so its body ends when the server closes the connection.
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")},
         {ScriptedExchange::Reply("HTTP/1.0 200 OK\r\n\r\nuntil the end")}});
    const struct {
        const char* path;
        std::uint64_t length;
        std::string body;
        bool exec;  // else the stream sends the request itself
    } cases[] = {{"/five", 5, "hello", true},
                 {"/close", EWinHTTPRequestIStream::kUnknownLength, "until the end", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Client client(server.Url(c.path));
        // When Exec is skipped, creating the receiver has to send the request, because Length is
        // already asked for before the first Receive.
        if (c.exec) client.Exec(true);
        CRecvWinHTTPClient recv(&client);
        EXPECT_EQ(recv.Stream().Length(), c.length);
        std::string got;
        // Receive returns false at the end of the body. The limit of 100 rounds turns a stream
        // that never ends into a failed comparison instead of a hang.
        for (int i = 0; i < 100 && recv.Stream().Receive(); ++i)
            got += recv.Stream().Extract(EInetIStream::kAll).view();
        EXPECT_EQ(got, c.body);
        EXPECT_EQ(recv.Stream().Remaining(), 0u);
    }
}

TEST(EWinHTTPClientTest, ExecToWritesTheBodyOrNoFile)
{
    ScratchDir dir;
    std::string big(3000000, 'x');
    // Every seventh byte gets a letter: 'a' at 0, 'h' at 7, 'o' at 14. As 7 and 26 share no
    // factor, all 26 letters occur and the pattern repeats only after 182 bytes, which helps to
    // show pieces written in the wrong order.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply("HTTP/1.1 500 Broken\r\nContent-Length: 3\r\n\r\nbad")},
         {ScriptedExchange::Reply(Ok(big))}});
    {
        Client client(server.Url("/fail"));
        // The status 500 makes ExecTo return false, and the three-byte error body must not be left
        // behind as a file.
        EXPECT_FALSE(client.ExecTo(Chaine(dir.File("fail")), false, true));
        EXPECT_FALSE(std::filesystem::exists(dir.File("fail")));
    }
    {
        Client client(server.Url("/big"));
        // A small reply buffer: curl is paused and resumed many times on the way.
        client.Request()->SetOption(platform::kHttpOptionReceiveBuffer, 1000);
        EXPECT_TRUE(client.ExecTo(Chaine(dir.File("big")), true, true));
        EXPECT_EQ(ScratchDir::Read(dir.File("big")), big);
    }
}

TEST(EWinHTTPClientTest, HeadersQueriedBack)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(
        "HTTP/1.1 201 Made It\r\nContent-Length: 2\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
        "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nX-Count: 42\r\n\r\nok")}});
    Client client(server.Url("/h"));
    client.Exec(true);
    EWinHTTPRequest& r = *client.Request();
    EXPECT_EQ(r.QueryHeaderString(platform::kHttpQueryStatusCode), Chaine("201"));
    EXPECT_EQ(r.QueryHeaderString(platform::kHttpQueryStatusText), Chaine("Made It"));
    EXPECT_EQ(r.QueryHeaderString(platform::kHttpQueryVersion), Chaine("HTTP/1.1"));
    EXPECT_EQ(r.QueryHeaderNumber(platform::kHttpQueryContentLength), 2u);
    EXPECT_EQ(r.QueryHeaderNumber(Chaine("X-Count")), 42u);
    // The index is both input and output. Starting from 0, the first query finds a=1 and the next
    // one b=2, which leaves it at 2; HasHeader then looks for a third cookie from there and finds
    // none. The names differ in case on purpose.
    unsigned long index = 0;
    EXPECT_EQ(r.QueryHeaderString(Chaine("set-cookie"), &index), Chaine("a=1"));
    EXPECT_EQ(r.QueryHeaderString(Chaine("Set-Cookie"), &index), Chaine("b=2"));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(r.HasHeader(Chaine("Set-Cookie"), &index));
    EXPECT_FALSE(r.HasHeader(Chaine("X-Missing")));
    EXPECT_TRUE(r.HasHeader(platform::kHttpQueryContentLength));
    const platform::_SYSTEMTIME date = r.QueryHeaderTime(platform::kHttpQueryDate);
    // Months count from 1, so November is 11, while days of the week count from 0 for Sunday.
    EXPECT_EQ(date.wYear, 1994);
    EXPECT_EQ(date.wMonth, 11);
    EXPECT_EQ(date.wDay, 6);
    EXPECT_EQ(date.wHour, 8);
    EXPECT_EQ(date.wDayOfWeek, 0);
    const EHTTPHeader header = client.ReplyHeader();
    EXPECT_EQ(header.ContentLength(), 2u);
    // Repeated headers stay separate entries in the parsed header too, instead of the last one
    // replacing the first.
    EXPECT_EQ(header.Count("Set-Cookie"), 2u);
    EXPECT_EQ(client.ReplyStatus().Code(), 201);
    // Querying a header that is absent throws, whereas HasHeader above answers false for the same
    // name. Code that expects a header to be optional asks HasHeader first.
    EXPECT_THAT(ServiceError([&] { r.QueryHeaderString(Chaine("X-Missing")); }),
                HasSubstr("could not be found"));
}

struct Recorder : EWinHTTPCallback {
    void OnStatusChange(unsigned long status, void*, unsigned long) override
    {
        // The vector has no lock of its own; the tests read it after Exec has returned.
        seen.push_back(status);
    }
    std::vector<unsigned long> seen;
};

TEST(EWinHTTPClientTest, CallbacksAreHeldOnceAndCalled)
{
    ScriptedHttpServer server({{ScriptedExchange::Reply(Ok("x"))}});
    // The test holds the first reference itself, which keeps the recorder readable after the
    // client is gone. The Release at the end gives that reference up.
    auto* recorder = new Recorder;
    {
        Client client(server.Url("/cb"));
        client.Request()->AddCallback(recorder);
        client.Request()->AddCallback(recorder);
        // One reference belongs to the test and one to the collection. Adding the same callback a
        // second time changes neither the count nor the size.
        EXPECT_EQ(recorder->RefCount(), 2u);
        EXPECT_EQ(client.Request()->Callbacks().Size(), 1u);
        client.Exec(true);
        // Looks for a status anywhere in the list, so neither the order of the notifications nor
        // extra ones matter.
        auto has = [&](unsigned long status) {
            return std::find(recorder->seen.begin(), recorder->seen.end(), status) !=
                   recorder->seen.end();
        };
        EXPECT_TRUE(has(platform::kHttpStatusSendingRequest));
        EXPECT_TRUE(has(platform::kHttpStatusConnectedToServer));
        EXPECT_TRUE(has(platform::kHttpStatusResponseReceived));
        client.Request()->RemoveCallback(recorder);
        EXPECT_EQ(recorder->RefCount(), 1u);
        client.Request()->AddCallback(recorder);  // released with the request
    }
    // The callback was added once more before the block ended, which made the count 2. Destroying
    // the client must bring it back to 1.
    EXPECT_EQ(recorder->RefCount(), 1u);
    recorder->Release();
}

// Callbacks added and removed on another thread while the exchange reports to them, and
// released there: the collection's lock and the atomic counts keep both sides whole.
TEST(EWinHTTPClientTest, CallbacksChangeOnAnotherThread)
{
    ScriptedHttpServer server(
        {{ScriptedExchange::Reply(Ok("x"))}, {ScriptedExchange::Reply(Ok("y"))}});
    auto* kept = new Recorder;
    Client client(server.Url("/threads"));
    client.Request()->AddCallback(kept);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        // Runs for at most 2000 rounds and stops early once the exchange is over. Each round
        // removes the callback before giving up its own reference, so nothing of it stays in the
        // collection.
        for (int i = 0; i < 2000 && !stop; ++i) {
            auto* cb = new Recorder;
            client.Request()->AddCallback(cb);
            client.Request()->RemoveCallback(cb);
            cb->Release();
        }
    });
    client.Exec(true);
    stop = true;
    // The thread uses `client` and `stop` by reference, so it must be joined before either goes
    // out of scope and before the collection is counted.
    other.join();
    // Every round took out what it had put in, which leaves just `kept`.
    EXPECT_EQ(client.Request()->Callbacks().Size(), 1u);
    EXPECT_FALSE(kept->seen.empty());
    kept->Release();  // the request still holds one
    EXPECT_EQ(kept->RefCount(), 1u);
}

TEST(EWinHTTPClientTest, AuthSchemesAndBasicCredentials)
{
    const std::string challenge =
        "HTTP/1.1 401 Who\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic "
        "realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
    ScriptedHttpServer server({{ScriptedExchange::Reply(challenge)},
                               {ScriptedExchange::Computed([](const test::ScriptedRequest& q) {
                                   // Answers 200 only to a single Authorization header with
                                   // exactly the expected value; anything else gets 403, which
                                   // would make the second Exec throw.
                                   const auto auth = q.Values("Authorization");
                                   return auth.size() == 1 && auth[0] == "Basic dTpw"
                                              ? Ok("in")
                                              : std::string("HTTP/1.1 403 No\r\n\r\n");
                               })}});
    Client client(server.Url("/secret"));
    // Must not throw on the 401, because the schemes offered in that reply are read from the
    // request next.
    client.Exec(false);
    EXPECT_EQ(client.ReplyStatus().Code(), 401);
    // `target` starts at 9, unlike the other two, so that an output the call leaves untouched
    // stands out.
    unsigned long supported = 0, first = 0, target = 9;
    client.Request()->QueryAuthSchemes(&supported, &first, &target);
    // The supported schemes are combined as bits, while `first` names the one the server listed
    // first, here Negotiate.
    EXPECT_EQ(supported, platform::kHttpAuthBasic | platform::kHttpAuthNegotiate);
    EXPECT_EQ(first, platform::kHttpAuthNegotiate);
    EXPECT_EQ(target, platform::kHttpAuthTargetServer);
    // The credentials are set on the request already used, and the next Exec sends it again on the
    // second scripted connection.
    client.Request()->SetCredentials(platform::kHttpAuthTargetServer, platform::kHttpAuthBasic, "u",
                                     "p");
    client.Exec(true);
    EXPECT_EQ(client.ReplyStatus().Code(), 200);
    ASSERT_TRUE(server.Finished()) << server.Problems();
}

TEST(EWinHTTPClientTest, NamedProxyAndItsBypassList)
{
    ScriptedHttpServer proxy({{ScriptedExchange::Reply(Ok("via proxy"))}});
    ScriptedHttpServer direct({{ScriptedExchange::Reply(Ok("direct"))}});
    EHTTPProxy settings(Chaine("127.0.0.1"), proxy.Port());
    settings.AddBypass("*.bypassed.example");
    {
        // The host name need not resolve, since the client connects to the proxy and passes the
        // name on in the request line.
        Client client("http://origin.example/page", "GET", settings);
        client.Exec(true);
    }
    {
        // Local bypass: 127.0.0.1 goes direct although a proxy is named.
        Client client(direct.Url("/here"), "GET", settings);
        client.Exec(true);
    }
    ASSERT_TRUE(proxy.Finished()) << proxy.Problems();
    ASSERT_TRUE(direct.Finished()) << direct.Problems();
    // A proxy gets the full address in the request line, an origin server only the path. The two
    // lines therefore prove which route each request took.
    EXPECT_EQ(proxy.Requests().at(0).Line(), "GET http://origin.example/page HTTP/1.1");
    EXPECT_EQ(direct.Requests().at(0).Line(), "GET /here HTTP/1.1");
    // Asking for a named proxy without naming one must fail with a null handle.
    EXPECT_TRUE(platform::HttpOpen("a", platform::kHttpAccessNamedProxy, "", "", 0) == nullptr);
}

TEST(EWinHTTPClientTest, FailuresAsServiceErrors)
{
    {
        const int port = test::FreePort();
        Client client("http://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_THAT(ServiceError([&] { client.Exec(true); }),
                    HasSubstr("A connection with the server could not be established"));
    }
    {
        ScriptedHttpServer server({{ScriptedExchange::Silent()}});
        Client client(server.Url("/slow"));
        client.SetTimeOut(300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THAT(ServiceError([&] { client.Exec(true); }), HasSubstr("The operation timed out"));
        // The server would hold the connection for up to 10 seconds, so finishing within 5 shows
        // that the client's own 300 ms limit ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        ScriptedHttpServer server(
            {{ScriptedExchange::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc")}});
        Client client(server.Url("/cut"));
        // Succeeds because the reply's header is complete. The missing 97 of 100 bytes only show
        // when the stream reaches the early end of the connection.
        client.Exec(true);
        CRecvWinHTTPClient recv(&client);
        const auto drain = [&] {
            for (int i = 0; i < 100 && recv.Stream().Receive(); ++i)
                recv.Stream().Extract(EInetIStream::kAll);
        };
        EXPECT_THAT(ServiceError(drain), HasSubstr("reset or ended abnormally"));
    }
    {
        // The peer stops in the middle of the body and keeps the connection open.
        ScriptedHttpServer server(
            {{ScriptedExchange::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"),
              ScriptedExchange::Silent()}});
        // Both exchanges belong to one connection. After the short reply the server waits for a
        // second request that never comes, which keeps the connection open, so the client sees
        // silence instead of an early end.
        Client client(server.Url("/paused"));
        client.SetTimeOut(300);
        client.Exec(true);
        CRecvWinHTTPClient recv(&client);
        const auto drain = [&] {
            for (int i = 0; i < 100 && recv.Stream().Receive(); ++i)
                recv.Stream().Extract(EInetIStream::kAll);
        };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THAT(ServiceError(drain), HasSubstr("The operation timed out"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(EWinHTTPClientTest, ShortBodyIsRefusedBeforeWaiting)
{
    ScriptedHttpServer server({{ScriptedExchange::Silent()}});
    Client client(server.Url("/short"), "POST");
    // Ten bytes are announced and three are sent, so EndSend must report 10 - 3 = 7 missing. The
    // server never replies; had EndSend waited for an answer, the error would be a time-out with
    // different text.
    EWinHTTPRequestOStream* body = client.BeginSend(10, EInetEncodedBuffer::eISO8859_1);
    body->Send("abc");
    EXPECT_THAT(ServiceError([&] { client.EndSend(body); }),
                HasSubstr("7 bytes of the announced body"));
}

// The default configuration is the environment's http proxy with no_proxy as bypass
// patterns; none configured is no proxy.
TEST(EWinHTTPClientTest, DefaultProxyConfigurationFromTheEnvironment)
{
    {
        test::ProxyEnvironment env({std::make_pair("http_proxy", "http://proxy.example:3128/"),
                                    std::make_pair("no_proxy", "corp.example")});
        const EHTTPProxy proxy = EWinHTTPSession::GetDefaultProxyConfiguration();
        EXPECT_EQ(proxy.Server(), Chaine("proxy.example"));
        EXPECT_EQ(proxy.Port(), 3128);
        EXPECT_FALSE(proxy.IsUsingProxy(EInetURL(Chaine("http://www.corp.example/"))));
        EXPECT_TRUE(proxy.IsUsingProxy(EInetURL(Chaine("http://www.other.example/"))));
    }
    {
        test::ProxyEnvironment none({});
        EXPECT_TRUE(EWinHTTPSession::GetDefaultProxyConfiguration().Server().IsEmpty());
        EXPECT_TRUE(EWinHTTPSession::DetectAutoProxyConfigUrl(0).IsEmpty());
    }
}

TEST(EWinHTTPClientTest, BypassListMatching)
{
    // "<local>" covers names without a dot and the loopback address. "*.example.com" needs
    // something before the dot, so example.com itself does not match. Case is ignored, "#" stands
    // for a digit, and entries are separated by semicolons, any one of which is enough: other.org
    // matches only the last of its three.
    const struct {
        const char* host;
        const char* bypass;
        bool bypassed;
    } cases[] = {
        {"intranet", "<local>", true},
        {"localhost", "<local>", true},
        {"127.0.0.1", "<local>", true},
        {"www.example.com", "<local>", false},
        {"a.example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"A.Example.COM", "*.example.com", true},
        {"host9", "host#", true},
        {"other.org", "x.org;*.other.org;other.org", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.bypass);
        EXPECT_EQ(platform::http_detail::Bypasses(c.host, c.bypass), c.bypassed);
    }
}

}  // namespace
}  // namespace norvik
