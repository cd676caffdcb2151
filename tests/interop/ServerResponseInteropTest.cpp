// curl against a request read by EHTTPReadRequest and answered by EHTTPSendResponse on a
// real loopback socket: GET, POST with a body, HEAD.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/streams/EInetSocketIStream.h>
#include <norvikinet/streams/EInetSocketOStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace norvik {
namespace {

// curl as the client: one connection, the request read by EHTTPReadRequest, the answer sent
// by EHTTPSendResponse.
std::string Curl(const std::string& args,
                 const std::function<void(EHTTPReadRequest&, EHTTPSendResponse&)>& answer)
{
    using namespace std::chrono_literals;
    platform::SocketHandle listener = platform::kNoSocket;
    // The socket listens before curl starts, so curl cannot be refused for coming too early. Port
    // 0 lets the system choose.
    EXPECT_EQ(platform::ListenTcp(0, false, 5, listener), 0);
    const unsigned short port = platform::LocalPort(listener);
    std::thread server([&] {
        platform::SocketHandle s = platform::kNoSocket;
        // The accept wait outlasts curl's 15 seconds. If nobody connects, the thread still ends
        // and the join below returns.
        if (platform::AcceptSocket(listener, 20s, s) != 0) return;
        {
            // The streams live in their own block, so they are gone before the socket they use is
            // shut down and closed.
            EInetSocketIStream in(static_cast<unsigned int>(s), 10, 0);
            EInetSocketOStream out(static_cast<unsigned int>(s));
            EHTTPReadRequest request(in);
            EHTTPSendResponse response(EHTTPStatusLine::OK, EHTTP::HTTP10);
            response.SetDefaultStream(&out);
            try {
                request.ExtractHeader();
                // The method is known only after ExtractHeader, and the flag must be set before
                // `answer` sends anything.
                response.SetOnlyHead(request.Method() == "HEAD");
                answer(request, response);
            } catch (const EInetException& e) {
                // An exception leaving a thread function would end the whole test program, so it
                // is turned into a test failure.
                ADD_FAILURE() << e.Message().c_str();
            }
        }
        platform::ShutdownSocket(s, false, true);
        platform::CloseSocket(s);
    });
    const std::string cmd = "curl -s -S -i --max-time 15 " + args +
                            " http://127.0.0.1:" + std::to_string(port) + "/echo 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    // The thread uses `listener` and `answer` by reference, so it must end before the listener is
    // closed and this function returns.
    server.join();
    platform::CloseSocket(listener);
    return out;
}

TEST(ServerResponseInteropTest, CurlReadsTheResponses)
{
    auto echo = [](EHTTPReadRequest& request, EHTTPSendResponse& response) {
        // The body has to be read before Body() is used below. Without one, the text ends with the
        // space after the URI.
        request.ExtractAll();
        response.SetContentType("text/plain", EInetEncodedBuffer::eUndefined);
        response.Doc().AddData(request.Method() + " " + request.URI() + " " + request.Body(),
                               "text/plain", "");
        response.SendAll();
    };
    const std::string get = Curl("", echo);
    EXPECT_EQ(get.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << get;
    EXPECT_NE(get.find("NorvikTessel/19.0.1006.0"), std::string::npos) << get;
    // "GET /echo " has 10 characters, the last being that space.
    EXPECT_EQ(get.substr(get.size() - 10), "GET /echo ") << get;

    const std::string post = Curl("--data-binary hello=world", echo);
    // "POST /echo hello=world" has 22 characters.
    EXPECT_EQ(post.substr(post.size() - 22), "POST /echo hello=world") << post;

    const std::string head = Curl("-I", echo);
    EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: 11\r\n"), std::string::npos) << head;  // "HEAD /echo "
    // Content-Length tells the size of the text, but the output ends at the blank line after the
    // headers: no body was sent.
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;
}

}  // namespace
}  // namespace norvik
