// Sending responses: the bytes on a loopback connection (status line, one empty line after
// the header, the product token, Content-Length, HEAD without a body, streamed bodies).
#include <norvikinet/http_server/EHTTPSendResponse.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/Socket.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetSocketOStream.h>

#include "http_server/LoopbackConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

namespace norvik {
namespace {

using test::LoopbackConnection;

// What `send` writes on the server side of a connection, as the client receives it.
std::string Wire(const std::function<void(EInetOStream&)>& send)
{
    LoopbackConnection conn;
    {
        // The inner scope destroys the stream before the socket is shut down, so nothing of it can
        // come after the end of the data.
        EInetSocketOStream out(conn.Server());
        send(out);
    }
    // The client reads up to the end of the stream, and this shutdown provides it while the
    // connection object is still alive.
    platform::ShutdownSocket(static_cast<platform::SocketHandle>(conn.Server()), false, true);
    return conn.ReceiveAll();
}

// Counts overlapping matches too, as the search goes on one byte after each hit. Three CR LF in a
// row hold the empty-line mark twice, so a surplus empty line shows up as 2.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(EHTTPSendResponseTest, DefaultResponseCarriesDateServerAndLength)
{
    const std::string wire = Wire([](EInetOStream& out) {
        EHTTPSendResponse response;
        response.SendAll(&out);
    });
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(wire.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << wire;
    EXPECT_TRUE(std::regex_search(wire, std::regex("\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} "
                                                   "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n")))
        << wire;
    EXPECT_NE(wire.find("\r\nServer: NorvikTessel/19.0.1006.0\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\nContent-Length: 0\r\n"), std::string::npos) << wire;
    // The mark of the header's end is at the very end and occurs once, so no body byte and no
    // second empty line follow.
    EXPECT_EQ(wire.substr(wire.size() - 4), "\r\n\r\n");
    EXPECT_EQ(Count(wire, "\r\n\r\n"), 1u);
}

TEST(EHTTPSendResponseTest, WholeResponses)
{
    const struct {
        const char* name;
        bool head;
        EHTTP::Version version;
        const char* expectedStart;
        bool hasBody;
    } cases[] = {
        {"GET", false, EHTTP::HTTP10, "HTTP/1.0 404 Not Found\r\n", true},
        {"HEAD: the header only, with the body's length", true, EHTTP::HTTP10,
         "HTTP/1.0 404 Not Found\r\n", false},
        {"HTTP/0.9: the body only", false, EHTTP::HTTP09, "<html>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = Wire([&](EInetOStream& out) {
            EHTTPSendResponse response(EHTTPStatusLine::NotFound, c.version);
            response.SetServer("Reader", "1.2");
            response.SetConnection("close");
            response.SetOnlyHead(c.head);
            response.Doc().AddData("<html>gone</html>", "text/html", "");
            response.SendAll(&out);
        });
        EXPECT_EQ(wire.rfind(c.expectedStart, 0), 0u) << wire;
        // The document is 6 + 4 + 7 = 17 bytes long. The size is tested first because substr would
        // throw on a position past the end of a shorter text.
        const bool body = wire.size() >= 17 && wire.substr(wire.size() - 17) == "<html>gone</html>";
        EXPECT_EQ(body, c.hasBody) << wire;
        if (c.version != EHTTP::HTTP09) {
            // The name given to SetServer comes before the product token and does not replace it.
            EXPECT_NE(wire.find("\r\nServer: Reader/1.2 NorvikTessel/19.0.1006.0\r\n"),
                      std::string::npos)
                << wire;
            // Holds for the HEAD row as well: it announces 17 bytes though none are sent.
            EXPECT_NE(wire.find("\r\nContent-Length: 17\r\n"), std::string::npos) << wire;
            EXPECT_NE(wire.find("\r\nConnection: close\r\n"), std::string::npos) << wire;
            EXPECT_EQ(Count(wire, "\r\n\r\n"), 1u);
        } else {
            EXPECT_EQ(wire, "<html>gone</html>");
        }
    }
}

TEST(EHTTPSendResponseTest, StreamedBodyAndExactlyOneEmptyLine)
{
    std::string wire = Wire([](EInetOStream& out) {
        EHTTPSendResponse response(EHTTPStatusLine::OK, EHTTP::HTTP10);
        response.Doc().AddData("0123456789", "", "");
        // BeginSend sends the header with the announced length and returns the stream for the
        // body, which goes back through EndSend.
        EInetLimitedLengthFOStream* body = response.BeginSend(10, &out);
        response.SendDoc(body);
        response.EndSend(body);
    });
    const std::size_t end = wire.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << wire;
    EXPECT_EQ(wire.substr(end + 4), "0123456789") << "no extra empty line before the body";
    // Keeps the CR LF of the last header line, so that the searches below, which want one on both
    // sides, also find a field in last place.
    const std::string header = wire.substr(0, end + 2);
    EXPECT_EQ(Count(header, "Content-Length: "), 1u) << header;
    EXPECT_NE(header.find("\r\nContent-Length: 10\r\n"), std::string::npos) << header;
    // The document was added with an empty type, and text/html is what goes out.
    EXPECT_NE(header.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << header;

    // More than announced is refused; HEAD lets no body byte through.
    EXPECT_THROW(Wire([](EInetOStream& out) {
                     EHTTPSendResponse response;
                     EInetLimitedLengthFOStream* body = response.BeginSend(3, &out);
                     // Four bytes exceed the three announced. The body stream is given back on
                     // this path too, then the exception goes on through Wire to EXPECT_THROW.
                     try {
                         body->Send("four");
                     } catch (...) {
                         response.EndSend(body);
                         throw;
                     }
                     response.EndSend(body);
                 }),
                 EInetException);
    wire = Wire([](EInetOStream& out) {
        EHTTPSendResponse response;
        response.SetOnlyHead(true);
        response.Doc().AddData("body", "text/plain", "");
        EInetLimitedLengthFOStream* body = response.BeginSend(4, &out);
        // Sending the document stays allowed for HEAD: its bytes are dropped without an error,
        // while the header still tells their length.
        response.SendDoc(body);
        response.EndSend(body);
    });
    EXPECT_EQ(wire.substr(wire.size() - 4), "\r\n\r\n") << wire;
    EXPECT_NE(wire.find("\r\nContent-Length: 4\r\n"), std::string::npos) << wire;
}

TEST(EHTTPSendResponseTest, DefaultStreamAndItsAbsence)
{
    EHTTPSendResponse response;
    // Without an argument SendAll needs a default stream, and none has been set yet.
    EXPECT_THROW(response.SendAll(), std::logic_error);
    const std::string wire = Wire([&](EInetOStream& out) {
        // This stream lives only while Wire runs, so the response may use its default only inside
        // this function. The same object serves again after the failed call.
        response.SetDefaultStream(&out);
        response.SendAll();
    });
    EXPECT_EQ(wire.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
}  // namespace norvik
