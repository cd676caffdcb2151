// Reading requests over real loopback connections: request lines, the 4096-byte rule, the
// header, the body up to what the client sent, and the 5-second wait.
#include <norvikinet/http_server/EHTTPReadRequest.h>

#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetSocketIStream.h>

#include "http_server/LoopbackConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using test::LoopbackConnection;

// Drives EHTTPReadRequest with real bytes: a test opens a loopback connection, sends a request as
// the client, wraps the server's end in a socket stream and lets the request object read from it.
// The object works in stages, request line, header, then body, and a call for a later stage first
// runs the earlier ones. A body is either read whole by ExtractAll or handed out as a
// length-limited stream, which is released afterwards. Outcome names the three ways in which
// reading a request line can end here.
enum class Outcome { kOk, kBadRequest, kTooLong };

// One row of RequestLines. The last three fields count only for kOk, and a null uri means that the
// URI is not compared.
struct LineCase {
    const char* name;
    std::string sent;  // then the client closes its sending side
    Outcome outcome;
    const char* method;
    const char* uri;
    EHTTP::Version version;
};

TEST(EHTTPReadRequestTest, RequestLines)
{
    const std::string longUri(5000, 'a');
    // In the two boundary rows "GET /" and " HTTP/1.0" take 5 + 9 = 14 bytes, so the fill puts
    // exactly 4095 or 4096 bytes before the CR: the first passes, the second is too long. A
    // leading space gives an empty first part: " GET /a" splits into "", "GET" and "/a", and "/a",
    // being no known version, counts as HTTP11.
    const LineCase cases[] = {
        {"CR LF", "GET /a HTTP/1.1\r\n\r\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP11},
        {"LF alone", "GET /a HTTP/1.0\n\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP10},
        {"CR alone", "GET /a HTTP/1.0\r\r", Outcome::kOk, "GET", "/a", EHTTP::HTTP10},
        {"two spaces and a tab", "GET  /a\t HTTP/1.0\r\n\r\n", Outcome::kOk, "GET", "/a",
         EHTTP::HTTP10},
        {"method and URI only", "GET /a\r\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP09},
        {"unknown version", "GET /a HTTP/2.0\r\n\r\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP11},
        {"lower case version", "GET /a http/1.0\r\n\r\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP10},
        {"HTTP/0.9 named", "GET /a HTTP/0.9\r\n", Outcome::kOk, "GET", "/a", EHTTP::HTTP09},
        {"method kept as sent", "get /A%20b HTTP/1.0\r\n\r\n", Outcome::kOk, "get", "/A%20b",
         EHTTP::HTTP10},
        {"one empty line before", "\r\nPOST / HTTP/1.0\r\n\r\n", Outcome::kOk, "POST", "/",
         EHTTP::HTTP10},
        {"leading space: empty method", " GET /a\r\n\r\n", Outcome::kOk, "", "GET", EHTTP::HTTP11},
        {"leading space and version: four parts", " GET /a HTTP/1.1\r\n\r\n", Outcome::kBadRequest,
         "", "", EHTTP::HTTP11},
        {"one part", "GET\r\n\r\n", Outcome::kBadRequest, "", "", EHTTP::HTTP11},
        {"four parts", "GET /a HTTP/1.1 x\r\n\r\n", Outcome::kBadRequest, "", "", EHTTP::HTTP11},
        {"two empty lines", "\r\n\r\nGET / HTTP/1.0\r\n\r\n", Outcome::kBadRequest, "", "",
         EHTTP::HTTP11},
        {"nothing sent", "", Outcome::kBadRequest, "", "", EHTTP::HTTP11},
        {"5000-byte URI", "GET /" + longUri + " HTTP/1.0\r\n\r\n", Outcome::kTooLong, "", "",
         EHTTP::HTTP11},
        {"line end at byte 4095", "GET /" + std::string(4095 - 14, 'b') + " HTTP/1.0\r\n\r\n",
         Outcome::kOk, "GET", nullptr, EHTTP::HTTP10},
        {"line end at byte 4096", "GET /" + std::string(4096 - 14, 'b') + " HTTP/1.0\r\n\r\n",
         Outcome::kTooLong, "", "", EHTTP::HTTP11},
        // A short request line whose first packet carries a large body is still a good line.
        {"short line, big body in the same packet",
         "POST /f HTTP/1.0\r\nContent-Length: 9000\r\n\r\n" + std::string(9000, 'z'), Outcome::kOk,
         "POST", "/f", EHTTP::HTTP10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection conn;
        conn.Send(c.sent);
        // Closing the sending side ends the input, so "nothing sent" is settled by the close and
        // not by the wait for more bytes.
        conn.FinishSending();
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        // Constructing the request is not enough to have a request line; that takes the call
        // below.
        EXPECT_FALSE(request.HasRequestLine());
        switch (c.outcome) {
            case Outcome::kOk:
                ASSERT_NO_THROW(request.ExtractRequestLine());
                EXPECT_EQ(request.Method(), Chaine(c.method));
                if (c.uri) {
                    EXPECT_EQ(request.URI(), Chaine(c.uri));
                }
                EXPECT_EQ(request.Version(), c.version);
                EXPECT_TRUE(request.HasRequestLine());
                break;
            case Outcome::kBadRequest:
                // The too-long type is caught first, so that it is reported as the wrong outcome
                // even if it is a kind of ExceptionBadRequest.
                try {
                    request.ExtractRequestLine();
                    ADD_FAILURE() << "no exception";
                } catch (const EHTTPReadRequest::ExceptionBadRequestLineTooLong&) {
                    ADD_FAILURE() << "too long";
                } catch (const EHTTPReadRequest::ExceptionBadRequest& e) {
                    // A malformed line is told by the exception's type alone: it carries id 0 and
                    // no text.
                    EXPECT_EQ(e.Id(), 0u);
                    EXPECT_TRUE(e.Message().IsEmpty());
                }
                break;
            case Outcome::kTooLong:
                EXPECT_THROW(request.ExtractRequestLine(),
                             EHTTPReadRequest::ExceptionBadRequestLineTooLong);
                break;
        }
    }
}

// The reader must give the same result wherever the packets are cut, even between the CR and the
// LF of one line end. An LF taken as a line of its own would end the header before Host.
TEST(EHTTPReadRequestTest, LinesArrivingInPieces)
{
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        const char* method;
        const char* host;
    } cases[] = {
        {"CR, then LF in the next packet", {"GET /a HTTP/1.0\r", "\nHost: h\r\n\r\n"}, "GET", "h"},
        {"one byte at a time", {}, "POST", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection conn;
        std::vector<std::string> pieces = c.pieces;
        // A row without pieces stands for the text below, cut into single bytes.
        if (pieces.empty()) {
            for (char ch : std::string("POST /f HTTP/1.1\r\nHost: x\r\n\r\n")) {
                pieces.emplace_back(1, ch);
            }
        }
        // Sends while the main thread reads, so that the reader can run dry in the middle of a
        // line and has to wait for more.
        std::thread sender([&] {
            for (const auto& p : pieces) {
                conn.Send(p);
                std::this_thread::yield();
            }
        });
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        request.ExtractHeader();
        // The thread uses conn and pieces by reference, so it has to end before they go out of
        // scope.
        sender.join();
        EXPECT_EQ(request.Method(), Chaine(c.method));
        EXPECT_EQ(request.Header().Host(), Chaine(c.host));
        EXPECT_TRUE(request.HasHeader());
    }
}

TEST(EHTTPReadRequestTest, HeaderAndItsLimits)
{
    {
        SCOPED_TRACE("lines up to the empty line; the request line read first");
        LoopbackConnection conn;
        conn.Send("GET / HTTP/1.1\r\nHost: localhost:8080\r\nX-A:  one \r\n\r\nbody");
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        // No ExtractRequestLine before this: the call reads the request line itself, then the
        // header up to the empty line.
        request.ExtractHeader();
        EXPECT_TRUE(request.HasHeader());
        EXPECT_FALSE(request.HasBody());
        // Host and X-A; the request line is not counted as a header line.
        EXPECT_EQ(request.Header().Size(), 2u);
        EXPECT_EQ(request.Header().Host(), Chaine("localhost:8080"));
        EXPECT_EQ(in.ContentLength(), 4u);  // the body is left for later
    }
    {
        SCOPED_TRACE("HTTP/0.9 has no header");
        LoopbackConnection conn;
        // Two parts without a version mean HTTP/0.9, so the Host line that follows is not taken as
        // a header, and the header stage is complete with nothing in it.
        conn.Send("GET /\r\nHost: x\r\n\r\n");
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        request.ExtractHeader();
        EXPECT_TRUE(request.HasHeader());
        EXPECT_EQ(request.Header().Size(), 0u);
    }
    {
        SCOPED_TRACE("a header line is bound by the same rule");
        LoopbackConnection conn;
        // The line is 3 + 5000 bytes long, past the limit, while the request line before it is
        // fine.
        conn.Send("GET / HTTP/1.1\r\nX: " + std::string(5000, 'v') + "\r\n\r\n");
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        EXPECT_THROW(request.ExtractHeader(), EHTTPReadRequest::ExceptionBadRequestLineTooLong);
        // What was read before the failure stays usable: the method is still there after the
        // header was refused.
        EXPECT_EQ(request.Method(), Chaine("GET"));
    }
}

// The body's end comes from Content-Length when there is one. Without it a POST reads up to the
// close and the other methods shown have no body.
TEST(EHTTPReadRequestTest, BodiesNeverGoPastWhatTheClientSent)
{
    const struct {
        const char* name;
        std::string sent;
        bool closeAfter;
        const char* body;
    } cases[] = {
        {"Content-Length", "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", false, "hello"},
        {"more bytes than the length", "POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabcdef", false,
         "abc"},
        {"POST without length: up to the close", "POST / HTTP/1.0\r\n\r\nuntil close", true,
         "until close"},
        {"GET without length: none", "GET / HTTP/1.0\r\n\r\nignored", false, ""},
        {"connection ends before the length", "POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\nabc",
         true, "abc"},
        {"post is case-sensitive", "post / HTTP/1.0\r\n\r\nignored", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection conn;
        conn.Send(c.sent);
        // The rows that leave the connection open prove that reading stops by itself: waiting for
        // the client's close would run into the time-out.
        if (c.closeAfter) conn.FinishSending();
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        request.ExtractAll();
        EXPECT_EQ(request.Body(), Chaine(c.body));
        EXPECT_TRUE(request.HasBody());
        // ExtractAll has used up the body, so there is no stream left to hand out.
        EXPECT_EQ(request.AllocBodyStream(), nullptr);
    }
}

TEST(EHTTPReadRequestTest, BodyStreamForPagesThatReadThemselves)
{
    LoopbackConnection conn;
    conn.Send("POST /f HTTP/1.1\r\nContent-Length: 6\r\n\r\nabcdefEXTRA");
    EInetSocketIStream in(conn.Server(), 120, 0);
    EHTTPReadRequest request(in);
    // Called on a fresh request, this first reads the request line and the header, since the limit
    // of the stream comes from Content-Length.
    EInetLimitedLengthFIStream* body = request.AllocBodyStream();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->MaxContentLength(), 6u);
    std::string got;
    // Extract takes what has arrived and Receive waits for more, until it returns false. The count
    // bounds the loop should neither end it.
    for (int i = 0; i < 100; ++i) {
        got += body->Extract(EInetIStream::kAll).view();
        // The size is tested before Receive, because the client keeps the connection open and no
        // further body bytes are due.
        if (got.size() >= 6 || !body->Receive()) break;
    }
    EXPECT_EQ(got, "abcdef");
    request.ReleaseBodyStream(body);
    // Giving the stream back is what finishes the request here; no other call follows the reading.
    EXPECT_EQ(request.Stage(), EHTTPReadRequest::kFinished);
}

TEST(EHTTPReadRequestTest, BodyStreamOfARequestWithoutBodyGivesNothing)
{
    // Three reasons for an empty body: a GET without a length, a POST with length 0, and HTTP/0.9.
    const char* const requests[] = {
        "GET /f HTTP/1.0\r\n\r\nEXTRA", "POST /f HTTP/1.1\r\nContent-Length: 0\r\n\r\nEXTRA",
        "GET /f\r\nEXTRA",  // HTTP/0.9: no header either
    };
    for (const char* sent : requests) {
        SCOPED_TRACE(sent);
        LoopbackConnection conn;
        conn.Send(sent);
        conn.FinishSending();
        EInetSocketIStream in(conn.Server(), 120, 0);
        EHTTPReadRequest request(in);
        EInetLimitedLengthFIStream* body = request.AllocBodyStream();
        // A request without a body still gets a stream, only an empty one. A null comes when the
        // body was already read, as after ExtractAll.
        ASSERT_NE(body, nullptr);
        std::string got;
        for (int i = 0; i < 100; ++i) {
            got += body->Extract(EInetIStream::kAll).view();
            // EXTRA is already waiting on the connection, so a stream without a limit of 0 would
            // deliver it here.
            if (!body->Receive()) break;
        }
        EXPECT_EQ(got, "") << "the bytes after the request are not its body";
        request.ReleaseBodyStream(body);
    }
}

TEST(EHTTPReadRequestTest, ASilentClientTimesOutAfterFiveSeconds)
{
    // The client neither sends the empty line nor closes, so only the reader's own time limit can
    // end the call.
    LoopbackConnection conn;
    conn.Send("GET / HTTP/1.0\r\nHost: a\r\n");  // and then nothing
    EInetSocketIStream in(conn.Server(), 120, 0);
    EHTTPReadRequest request(in);
    try {
        request.ExtractHeader();
        ADD_FAILURE() << "no time-out";
    } catch (const EInetWinErrStreamException& e) {
        // Compared with the message of an exception built from the same code, so the test does not
        // depend on the wording. The length of the wait is not measured.
        EXPECT_EQ(e.Message(),
                  EInetWinErrStreamException(EHTTPReadRequest::kTimeoutError).Message());
    }
}

}  // namespace
}  // namespace norvik
