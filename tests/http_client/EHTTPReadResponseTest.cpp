// Reading HTTP responses from scripted loopback servers and from inputs that deliver one
// byte at a time: status, header, body limits, HTTP/0.9, line ends, waiting and non-waiting
// reads, refused lengths, and the faults of a peer that stops or closes early.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetSocketIOStream.h>

#include "support/ScriptedServer.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::ReadAll;
using test::ScriptedServer;

// What one response gave.
struct Outcome {
    int code = 0;
    int version = 0;
    int state = 0;
    std::vector<std::string> lines;  // the header lines as «Name: value»
    std::string body;
    std::string left;  // what stayed in the input after the body
};

Outcome ReadOne(EInetIStream& input)
{
    Outcome o;
    EHTTPReadResponse response(input);
    EXPECT_TRUE(response.ReadHeader(true));
    EXPECT_TRUE(response.HasHeader());
    o.code = response.Status().Code();
    o.version = response.Status().Version();
    o.state = response.GetState();
    for (const EMimeHeaderLine& line : response.Header().Lines()) {
        o.lines.push_back(line.AsChaine().ToStdString());
    }
    EInetLimitedLengthFIStream* body = response.GetFullBody();
    o.body = ReadAll(*body);
    response.ReleaseFullBody(body);
    o.left = ReadAll(input);
    return o;
}

struct Case {
    const char* name;
    std::string reply;  // what the server sends before it closes
    int code;
    int version;
    int state;
    std::vector<std::string> lines;
    std::string body;
    std::string left;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"crlf",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhiXYZ",
         200,
         256,
         2,
         {"Content-Length: 2"},
         "hi",
         "XYZ"},
        {"bare lf",
         "HTTP/1.0 200 OK\nContent-Length: 2\n\nhiXYZ",
         200,
         256,
         2,
         {"Content-Length: 2"},
         "hi",
         "XYZ"},
        {"lone cr",
         "HTTP/1.0 200 OK\rContent-Length: 2\r\rhiXYZ",
         200,
         256,
         2,
         {"Content-Length: 2"},
         "hi",
         "XYZ"},
        {"mixed ends",
         "HTTP/1.1 404 Not Found\r\nA: 1\nB: 2\rC: 3\r\n\nbody",
         404,
         257,
         2,
         {"A: 1", "B: 2", "C: 3"},
         "body",
         ""},
        {"html", "<html>hi</html>", 200, 9, 2, {}, "<html>hi</html>", ""},
        {"nothing", "", 204, 9, 3, {}, "", ""},
        {"short 0.9 reply", "HT", 200, 9, 2, {}, "HT", ""},
        {"lower-case prefix", "http/1.0 200 OK\r\n\r\nx", 200, 256, 2, {}, "x", ""},
        {"folded line stands alone",
         "HTTP/1.0 200 OK\r\nX-A: 1\r\n folded\r\n\r\n",
         200,
         256,
         2,
         {"X-A: 1", "folded: "},
         "",
         ""},
        {"no length reads to the close",
         "HTTP/1.0 200 OK\r\n\r\nall of it",
         200,
         256,
         2,
         {},
         "all of it",
         ""},
        {"length 0 reads to the close",
         "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nall",
         200,
         256,
         2,
         {"Content-Length: 0"},
         "all",
         ""},
        {"equal lengths",
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\ncontent-length: 3, 3\r\n\r\nabcd",
         200,
         256,
         2,
         {"Content-Length: 3", "content-length: 3, 3"},
         "abc",
         "d"},
        {"informational reply is the reply",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n",
         100,
         257,
         2,
         {},
         "HTTP/1.1 200 OK\r\n",
         ""},
        {"closed after the status line", "HTTP/1.0 302 Found", 302, 256, 3, {}, "", ""},
        {"closed inside the header",
         "HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B: cu",
         200,
         256,
         3,
         {"X-A: 1", "X-B: cu"},
         "",
         ""},
        {"closed inside the body",
         "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
         200,
         256,
         2,
         {"Content-Length: 10"},
         "abcd",
         ""},
        {"spaces trimmed",
         "HTTP/1.0 200 OK\r\n   X-A: 1   \r\n  \r\nz",
         200,
         256,
         2,
         {"X-A: 1"},
         "z",
         ""},
    };
    return cases;
}

void Check(const Outcome& o, const Case& c)
{
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.state, c.state);
    EXPECT_EQ(o.lines, c.lines);
    EXPECT_EQ(o.body, c.body);
    EXPECT_EQ(o.left, c.left);
}

TEST(EHTTPReadResponseTest, RepliesFromALoopbackServer)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({{ScriptedServer::Send(c.reply), ScriptedServer::Close()}});
        EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
        Check(ReadOne(io), c);
    }
}

TEST(EHTTPReadResponseTest, RepliesArrivingOneByteAtATime)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::TrickleIStream input(c.reply, 1);
        Check(ReadOne(input), c);
    }
}

TEST(EHTTPReadResponseTest, InitialStateAndReset)
{
    EInetChaineIStream input(
        Chaine("HTTP/1.1 401 No\r\nA: 1\r\n\r\nHTTP/1.0 200 OK\r\nB: 2\r\n\r\n"));
    EHTTPReadResponse response(&input);
    EXPECT_EQ(response.Status().Code(), EHTTPStatusLine::NoCode);
    EXPECT_EQ(response.Status().Version(), EHTTP::HTTP11);
    EXPECT_FALSE(response.HasStatus());
    ASSERT_TRUE(response.ReadHeader(true));
    EXPECT_EQ(response.Status().Code(), 401);
    response.Reset();
    EXPECT_FALSE(response.HasStatus());
    EXPECT_EQ(response.Header().Size(), 0u);
    EXPECT_EQ(response.Status().Code(), 401) << "kept until the next status line";
    ASSERT_TRUE(response.ReadHeader(true));
    EXPECT_EQ(response.Status().Code(), 200);
    ASSERT_EQ(response.Header().Size(), 1u);
    EXPECT_EQ(response.Header()[0u].Name(), "B");
}

TEST(EHTTPReadResponseTest, MalformedStatusLineThrowsWithTheLineTaken)
{
    EInetChaineIStream input(Chaine("HTTP/1.0 two hundred\r\nA: 1\r\n\r\n"));
    EHTTPReadResponse response(input);
    try {
        response.ReadStatus(true);
        FAIL() << "accepted";
    } catch (const EInetHTTPException& e) {
        EXPECT_EQ(e.Id(), msg::kHttpBadStatusLine);
    }
    EXPECT_FALSE(response.HasStatus());
    EXPECT_EQ(std::string(input.Content(), input.ContentLength()), "A: 1\r\n\r\n");
}

TEST(EHTTPReadResponseTest, ContentLengthsThatDoNotFitOrDisagreeAreRefused)
{
    const char* const values[] = {
        "abc",
        "-1",
        "+5",
        "5x",
        "99999999999999999999",
        "9223372036854775808",  // 2^63
        "",
        "5, 6",
        "5,",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const std::string rest = "0123456789HTTP/1.0 200 OK\r\n\r\n";
        ScriptedServer server({{ScriptedServer::Send(std::string("HTTP/1.0 200 OK\r\nContent-"
                                                                 "Length: ") +
                                                     value + "\r\n\r\n" + rest),
                                ScriptedServer::Close()}});
        EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
        EHTTPReadResponse response(io);
        EXPECT_THROW(response.ReadHeader(true), EHTTPReadResponse::ExceptionBadContentLength);
        EXPECT_THROW(response.GetFullBody(), EHTTPReadResponse::ExceptionBadContentLength);
        EXPECT_EQ(ReadAll(io), rest) << "nothing after the header was taken";
    }
    // Two lines that disagree.
    EInetChaineIStream input(
        Chaine("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 20\r\n\r\nabc"));
    EHTTPReadResponse response(input);
    EXPECT_THROW(response.ReadHeader(true), EHTTPReadResponse::ExceptionBadContentLength);
    EXPECT_THROW(response.GetFullBody(), EHTTPReadResponse::ExceptionBadContentLength);
    const std::string largest = "HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n";
    EInetChaineIStream big{Chaine(largest)};
    EHTTPReadResponse accepted(big);
    EXPECT_TRUE(accepted.ReadHeader(true));
    EXPECT_EQ(accepted.ContentLength(), 9223372036854775807ull);
}

TEST(EHTTPReadResponseTest, EndlessHeaderLinesAreRefused)
{
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"a line without end", "HTTP/1.0 200 OK\r\nX: " + std::string(200 * 1024, 'a')},
        {"a status line without end", "HTTP/1.0 200 " + std::string(200 * 1024, 'a')},
        {"too many lines", "HTTP/1.0 200 OK\r\n" +
                               [] {
                                   std::string s;
                                   for (int i = 0; i < 40000; ++i) s += "X-Line: 0123\r\n";
                                   return s;
                               }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EInetChaineIStream input{Chaine(c.reply)};
        EHTTPReadResponse response(input);
        EXPECT_THROW(response.ReadHeader(true), EHTTPReadResponse::ExceptionHeaderTooLarge);
    }
}

TEST(EHTTPReadResponseTest, NonWaitingReadsGoOnWhereTheyStopped)
{
    ScriptedServer server(
        {{ScriptedServer::Send("HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B"), ScriptedServer::Hold(),
          ScriptedServer::Send(": 2\r\n\r\nbody"), ScriptedServer::Close()}});
    EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
    EHTTPReadResponse response(io);
    // Until the first part has been taken: X-A parsed, "X-B" waiting for its line end.
    for (int i = 0; i < 100 && !response.Header().Exist("X-A"); ++i) {
        ASSERT_TRUE(io.WaitForData(5));
        EXPECT_FALSE(response.ReadHeader(false));
    }
    ASSERT_TRUE(response.HasStatus());
    ASSERT_TRUE(response.Header().Exist("X-A"));
    EXPECT_FALSE(response.ReadHeader(false)) << "nothing more has come";
    EXPECT_FALSE(response.HasHeader());
    server.Release();
    bool done = false;
    for (int i = 0; i < 100 && !done; ++i) {
        ASSERT_TRUE(io.WaitForData(5));
        done = response.ReadHeader(false);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(response.Header().Count("X-A"), 1u);
    EXPECT_EQ(response.Header().Count("X-B"), 1u);
    EXPECT_EQ(response.Header()["X-B"].Value(), "2");
    EInetLimitedLengthFIStream* body = response.GetFullBody();
    EXPECT_EQ(ReadAll(*body), "body");
    response.ReleaseFullBody(body);
}

TEST(EHTTPReadResponseTest, NonWaitingStatusReadOnASilentConnectionReturnsAtOnce)
{
    ScriptedServer server({{ScriptedServer::Hold()}});
    EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
    EHTTPReadResponse response(io);
    EXPECT_FALSE(response.ReadStatus(false));
    EXPECT_FALSE(response.ReadHeader(false));
    EXPECT_FALSE(response.HasStatus());
    server.Release();
}

TEST(EHTTPReadResponseTest, PeerThatStopsSendingTimesOutAndNothingLeaks)
{
    const struct {
        const char* name;
        std::string sent;
        bool inBody;
    } cases[] = {
        {"before the status", "", false},
        {"inside the header", "HTTP/1.0 200 OK\r\nX-A: 1\r\n", false},
        {"inside the body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = test::OpenDescriptors();
        {
            ScriptedServer server({{ScriptedServer::Send(c.sent), ScriptedServer::Hold()}});
            {
                EInetSocketIOStream io("127.0.0.1", server.Port(), 0, 200000);
                EHTTPReadResponse response(io);
                try {
                    ASSERT_EQ(response.ReadHeader(true), c.inBody);
                    EInetLimitedLengthFIStream* body = response.GetFullBody();
                    std::unique_ptr<EInetLimitedLengthFIStream> owned(body);
                    ReadAll(*body);
                    ADD_FAILURE() << "no time-out";
                } catch (const EInetStreamException& e) {
                    EXPECT_EQ(e.Id(), msg::kTimeout);
                }
            }
            server.Release();
        }
        EXPECT_EQ(test::OpenDescriptors(), before);
    }
}

TEST(EHTTPReadResponseTest, PeerThatResetsTheConnectionGivesASocketError)
{
    ScriptedServer server(
        {{ScriptedServer::Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nab"),
          ScriptedServer::ReadUntil("go"), ScriptedServer::Reset()}});
    EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
    EHTTPReadResponse response(io);
    ASSERT_TRUE(response.ReadHeader(true));
    std::unique_ptr<EInetLimitedLengthFIStream> body(response.GetFullBody());
    io.Send("go");
    server.Join();
    std::string got(body->Content(), body->ContentLength());
    body->Extract(EInetIStream::kAll);
    try {
        for (int i = 0; i < 100 && body->Receive(); ++i)
            got += body->Extract(EInetIStream::kAll).view();
    } catch (const EInetWinErrStreamException&) {
        got += "<reset>";
    }
    EXPECT_EQ(got, "ab<reset>");
}

}  // namespace
}  // namespace norvik
