// Writing HTTP requests: request line, header flags, length-limited body, keep-alive, Reset.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetSocketIOStream.h>

#include "support/ScriptedServer.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik {
namespace {

using test::CollectOStream;
using test::ReadAll;
using test::ScriptedServer;

std::string HeaderText(const EHTTPSendRequest& request)
{
    CollectOStream out;
    request.SendHeader(out);
    return out.text;
}

TEST(EHTTPSendRequestTest, RequestLineCarriesThePathOrTheWholeURLAndTheVersion)
{
    const struct {
        const char* url;
        const char* method;
        bool proxy;
        EHTTP::Version version;
        const char* line;
    } cases[] = {
        {"http://example.com:8080/a/b?x=1", "GET", false, EHTTP::HTTP10,
         "GET /a/b?x=1 HTTP/1.0\r\n"},
        {"http://example.com:8080/a/b?x=1", "POST", false, EHTTP::HTTP11,
         "POST /a/b?x=1 HTTP/1.1\r\n"},
        {"http://example.com:8080/a/b?x=1", "GET", true, EHTTP::HTTP10,
         "GET http://example.com:8080/a/b?x=1 HTTP/1.0\r\n"},
        {"http://user:secret@example.com/p", "HEAD", true, EHTTP::HTTP11,
         "HEAD http://example.com/p HTTP/1.1\r\n"},
        {"http://example.com/p", "GET", false, EHTTP::HTTP09, "GET /p\r\n"},
        {"http://example.com/p", "GET", false, static_cast<EHTTP::Version>(258),
         "GET /p HTTP/1.1\r\n"},
        {"http://example.com/", "PROPFIND", false, EHTTP::HTTP10, "PROPFIND / HTTP/1.0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.proxy ? " proxy " : " ") + std::to_string(c.version));
        const EHTTPSendRequest request(EInetURL(c.url), c.method, c.proxy, c.version);
        CollectOStream out;
        request.SendRequest(out);
        EXPECT_EQ(out.text, c.line);
    }
}

TEST(EHTTPSendRequestTest, HTTP09SendsNoHeaderAtAll)
{
    const EHTTPSendRequest request(EInetURL("http://example.com/"), "GET", false, EHTTP::HTTP09);
    EXPECT_EQ(HeaderText(request), "");
}

TEST(EHTTPSendRequestTest, PreparedHeaderHasHostDateCredentialsAndTheProductTokenLast)
{
    EHTTPSendRequest request(EInetURL("http://u:p@example.com:8080/x"), "GET", false,
                             EHTTP::HTTP10);
    const EHTTPHeader& h = request.Header();
    EXPECT_EQ(h.Host(), "example.com:8080");
    EXPECT_EQ(h.Authorization(), "Basic dTpw");
    EXPECT_FALSE(h.Date().IsNull());
    EXPECT_EQ(h.UserAgent(), "NorvikTessel/19.0.1006.0");
    EXPECT_EQ(EHTTPSendRequest::ProductVersion(), "19.0.1006.0");

    request.SetUserAgent("App", "2.1");
    EXPECT_EQ(request.Header().UserAgent(), "App/2.1 NorvikTessel/19.0.1006.0");

    const EHTTPSendRequest anonymous(EInetURL("http://localhost/"), "GET", false, EHTTP::HTTP10);
    EXPECT_FALSE(anonymous.Header().Exist("Authorization"));
    const std::string text = HeaderText(anonymous);
    EXPECT_NE(text.find("User-Agent: NorvikTessel/19.0.1006.0\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << "the header ends with an empty line";
}

TEST(EHTTPSendRequestTest, AShortNegotiateStepGoesOutWithoutContentLength)
{
    const struct {
        std::string authorization;
        bool contentLength;
    } cases[] = {
        {"Negotiate " + std::string(60, 'T'), false},
        {"Negotiate " + std::string(79, 'T'), false},  // 89 characters in all
        {"Negotiate " + std::string(80, 'T'), true},   // 90
        {"Negotiate " + std::string(100, 'T'), true},
        {"negotiate " + std::string(60, 'T'), true},
        {"NTLM " + std::string(60, 'T'), true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization);
        EHTTPSendRequest request(EInetURL("http://example.com/"), "POST", false, EHTTP::HTTP10);
        if (!c.authorization.empty()) request.SetAuthorization(Chaine(c.authorization.c_str()));
        request.Header().SetValue("Content-Length", "12");
        const std::string text = HeaderText(request);
        EXPECT_EQ(text.find("Content-Length: 12\r\n") != std::string::npos, c.contentLength)
            << text;
        if (!c.authorization.empty()) {
            EXPECT_NE(text.find("Authorization: " + c.authorization + "\r\n"), std::string::npos);
        }
    }
}

TEST(EHTTPSendRequestTest, HeaderGetsTheDocumentLengthWhenItHasNone)
{
    EHTTPSendRequest request(EInetURL("http://example.com/"), "POST", false, EHTTP::HTTP10);
    request.Doc().AddData("0123456789", "text/plain", "");
    const std::string text = HeaderText(request);
    EXPECT_NE(text.find("Content-Length: 10\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Type: text/plain"), std::string::npos)
        << "a single part is the body";
    EXPECT_EQ(text.find("multipart"), std::string::npos);
}

TEST(EHTTPSendRequestTest, BeginSendAnnouncesTheGivenLengthAndRefusesMore)
{
    EHTTPSendRequest request(EInetURL("http://example.com/up"), "POST", false, EHTTP::HTTP10);
    request.Doc().AddData("0123456789", "text/plain", "");
    CollectOStream out;
    EInetLimitedLengthFOStream* body = request.BeginSend(out, 3);
    EXPECT_EQ(out.text.rfind("POST /up HTTP/1.0\r\n", 0), 0u) << out.text;
    EXPECT_NE(out.text.find("Content-Length: 3\r\n"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("Content-Length: 10"), std::string::npos);
    const std::size_t headerSize = out.text.size();
    try {
        body->Send("abcd");
        ADD_FAILURE() << "four bytes passed";
    } catch (const EInetException& e) {
        EXPECT_EQ(e.Id(), msg::kTooMuchDataSent);
    }
    EXPECT_EQ(out.text.substr(headerSize), "abc");
    request.EndSend(body);
    request.EndSend(nullptr);
    EXPECT_EQ(out.closes, 1) << "ending the body closes through to the device once";
}

TEST(EHTTPSendRequestTest, KeepAliveOnlyInHTTP10Terms)
{
    const struct {
        EHTTP::Version version;
        const char* callerValue;  // a Connection value set by the caller, or null
        bool set;
        bool expected;
        const char* connection;
    } cases[] = {
        {EHTTP::HTTP10, nullptr, true, true, "Keep-Alive"},
        {EHTTP::HTTP11, nullptr, true, false, ""},
        {EHTTP::HTTP10, "keep-alive", false, false, "keep-alive"},
        {EHTTP::HTTP10, "Keep-Alive", false, true, "Keep-Alive"},
        {EHTTP::HTTP11, "Keep-Alive", false, false, "Keep-Alive"},
        {EHTTP::HTTP10, "close", true, true, "Keep-Alive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + (c.callerValue ? c.callerValue : "-"));
        EHTTPSendRequest request(EInetURL("http://example.com/"), "GET", false, c.version);
        if (c.callerValue) request.SetConnection(c.callerValue);
        if (c.set) request.SetKeepAlive();
        EXPECT_EQ(request.HasKeepAlive(), c.expected);
        EXPECT_EQ(request.Header().Connection(), c.connection);
        EXPECT_EQ(request.Header().Count("Connection"), c.connection[0] ? 1u : 0u);
        request.RemoveKeepAlive();
        EXPECT_EQ(request.Header().Exist("Connection"),
                  c.version != EHTTP::HTTP10 && c.connection[0] != '\0')
            << "removed in HTTP/1.0 only";
    }
}

TEST(EHTTPSendRequestTest, ResetKeepsWhatItsFlagsSay)
{
    const struct {
        EHTTPSendRequest::ResetFlags flags;
        unsigned int parts;
        bool custom;
        const char* userAgent;
    } cases[] = {
        {EHTTPSendRequest::kResetAll, 0, false, "NorvikTessel/19.0.1006.0"},
        {EHTTPSendRequest::kKeepHeader, 0, true, "NorvikTessel/19.0.1006.0"},
        {EHTTPSendRequest::kKeepAllPrepare, 1, true,
         "NorvikTessel/19.0.1006.0 NorvikTessel/19.0.1006.0"},
        {EHTTPSendRequest::kKeepAll, 1, true, "NorvikTessel/19.0.1006.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EHTTPSendRequest request(EInetURL("http://old.example/"), "GET", false, EHTTP::HTTP10);
        request.Doc().AddData("body", "text/plain", "");
        request.Header().Add("X-Custom", "1");
        request.Reset(EInetURL("http://new.example:81/n"), true, "POST", c.flags);
        EXPECT_EQ(request.Method(), "POST");
        EXPECT_EQ(request.URL().Server(), "new.example");
        EXPECT_TRUE(request.IsUsingProxy());
        EXPECT_EQ(request.Doc().Size(), c.parts);
        EXPECT_EQ(request.Header().Exist("X-Custom"), c.custom);
        EXPECT_EQ(request.Header().UserAgent(), c.userAgent);
        const bool prepared =
            c.flags == EHTTPSendRequest::kResetAll || c.flags == EHTTPSendRequest::kKeepAllPrepare;
        EXPECT_EQ(request.Header().Host(), prepared ? "new.example:81" : "old.example:80");
    }
}

TEST(EHTTPSendRequestTest, ExchangeOverALoopbackConnection)
{
    ScriptedServer server({{ScriptedServer::ReadUntil("\r\n\r\n"), ScriptedServer::ReadCount(11),
                            ScriptedServer::Send("HTTP/1.0 201 Created\r\nContent-Length: 4\r\n"
                                                 "Server: scripted\r\n\r\ndone"),
                            ScriptedServer::Drain()}});
    {
        EInetSocketIOStream io("127.0.0.1", server.Port(), 5, 0);
        EHTTPSendRequest request(
            EInetURL(Chaine::Format("http://127.0.0.1:%d/form", server.Port())), EHTTP::POST, false,
            EHTTP::HTTP10);
        request.Doc().AddData("hello world", "text/plain", "");
        EInetLimitedLengthFOStream* body = request.BeginSend(io, 11);
        request.SendDoc(body);
        request.EndSend(body);

        EHTTPReadResponse response(io);
        ASSERT_TRUE(response.ReadHeader(true));
        EXPECT_EQ(response.Status().Code(), EHTTPStatusLine::Created);
        EXPECT_EQ(response.Server(), "scripted");
        EInetLimitedLengthFIStream* in = response.GetFullBody();
        EXPECT_EQ(ReadAll(*in), "done");
        response.ReleaseFullBody(in);
    }
    server.Join();
    const std::string got = server.Received(0);
    EXPECT_EQ(got.rfind("POST /form HTTP/1.0\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nContent-Length: 11\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nHost: \r\n"), std::string::npos) << "no host value for this machine";
    EXPECT_EQ(got.substr(got.size() - 15), "\r\n\r\nhello world") << got;
}

}  // namespace
}  // namespace norvik
