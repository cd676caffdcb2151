// One HTTP exchange against a real server: Python's http.server (Debian's /usr/bin/python3)
// serves files to requests written by EHTTPSendRequest over a socket stream, EHTTPReadResponse
// reads its replies, and two exchanges share one kept-alive connection.
#include "interop/PythonPeer.h"
#include "support/TestStreams.h"

#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/http_client/EHTTPSendRequest.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetSocketIOStream.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

namespace norvik::test {
namespace {

// Call it after ReadHeader. The body object belongs to the caller, hence the unique_ptr. Reading
// to the end also matters on a kept-alive connection, where bytes left over would be taken for the
// start of the next reply.
std::string BodyOf(EHTTPReadResponse& response)
{
    std::unique_ptr<EInetLimitedLengthFIStream> body(response.GetFullBody());
    return ReadAll(*body);
}

// sha256sum prints 64 hex digits before the file's name, and only those are read. The result is
// empty if fewer arrive. The path stands between single quotes in a shell command, so it must
// contain none.
std::string Sha256Hex(const std::string& path)
{
    std::string out;
    const std::string command = "sha256sum '" + path + "'";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65] = {};
        if (std::fread(buf, 1, 64, p) == 64) out.assign(buf, 64);
        ::pclose(p);
    }
    return out;
}

class HttpExchangeInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PythonPeer::Missing()) GTEST_SKIP() << "no /usr/bin/python3";
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(11);
        // 3,145,745 bytes: the odd 17 make the last block a partial one for any buffer size that
        // is a larger power of two.
        m_file.resize(3 * 1024 * 1024 + 17);
        for (char& c : m_file) c = static_cast<char>(random());
        std::ofstream(m_dir.Path() + "/data.bin", std::ios::binary) << m_file;
        m_server = std::make_unique<PythonPeer>("http_file_server.py",
                                                std::vector<std::string>{m_dir.Path()},
                                                m_dir.Path() + "/server.log");
        ASSERT_NE(m_server->Port(), 0);
        m_port = static_cast<unsigned short>(m_server->Port());
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a skip or a failure in SetUp, and after a skip there is
        // no server.
        if (m_server) {
            EXPECT_EQ(m_server->Finish(), 0);
        }
    }

    EInetURL URL(const std::string& path) const
    {
        return EInetURL(Chaine(("http://127.0.0.1:" + std::to_string(m_port) + path).c_str()));
    }

    // For requests without a body, hence the length 0. The stream that BeginSend returns has to go
    // back through EndSend.
    void Send(EHTTPSendRequest& request, EInetOStream& out)
    {
        EInetLimitedLengthFOStream* body = request.BeginSend(out, 0);
        request.EndSend(body);
    }

    // Declared before m_server and so destroyed after it: the server is gone when its folder is
    // removed.
    ScratchFolder m_dir;
    std::string m_file;
    std::unique_ptr<PythonPeer> m_server;
    unsigned short m_port = 0;
};

TEST_F(HttpExchangeInteropTest, GetHeadAndMissingFile)
{
    const struct {
        const char* method;
        const char* path;
        int code;
        bool body;
    } cases[] = {
        {"GET", "/data.bin", 200, true},
        {"HEAD", "/data.bin", 200, false},
        {"GET", "/missing.txt", 404, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Each case has its own connection, as these HTTP/1.0 requests do not ask for it to be
        // kept.
        EInetSocketIOStream io("127.0.0.1", m_port, 10, 0);
        EHTTPSendRequest request(URL(c.path), c.method, false, EHTTP::HTTP10);
        Send(request, io);
        EHTTPReadResponse response(io);
        ASSERT_TRUE(response.ReadHeader(true));
        EXPECT_EQ(response.Status().Code(), c.code);
        EXPECT_EQ(response.Status().Version(), EHTTP::HTTP11) << "the server's own version";
        if (c.code == 200) {
            EXPECT_EQ(response.ContentLength(), m_file.size());
        }
        // The HEAD reply carries the file's length but no body, so there is nothing to read.
        if (!c.body) continue;
        const std::string body = BodyOf(response);
        EXPECT_EQ(body.size(), response.ContentLength());
        if (c.code == 200) {
            EXPECT_TRUE(body == m_file) << "the file's bytes";
        }
    }
}

TEST_F(HttpExchangeInteropTest, PostBodyReachesTheServerWhole)
{
    std::mt19937 random(5);
    std::string data(1024 * 1024 + 3, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(m_dir.Path() + "/post.bin", std::ios::binary) << data;
    EInetSocketIOStream io("127.0.0.1", m_port, 10, 0);
    EHTTPSendRequest request(URL("/echo"), EHTTP::POST, false, EHTTP::HTTP10);
    request.Doc().AddFile(Chaine((m_dir.Path() + "/post.bin").c_str()), "application/octet-stream",
                          "");
    // The length goes in with BeginSend because the header, which announces it, is sent before the
    // body.
    EInetLimitedLengthFOStream* body = request.BeginSend(io, data.size());
    request.SendDoc(body);
    // Asked before EndSend, after which the stream is no longer used.
    EXPECT_EQ(body->Sent(), data.size());
    request.EndSend(body);
    EHTTPReadResponse response(io);
    ASSERT_TRUE(response.ReadHeader(true));
    EXPECT_EQ(response.Status().Code(), 200);
    // The server answers with the size and the digest of what it received, "1048579 " and 64
    // digits, so the upload is checked without sending it back.
    EXPECT_EQ(BodyOf(response),
              std::to_string(data.size()) + " " + Sha256Hex(m_dir.Path() + "/post.bin"));
}

TEST_F(HttpExchangeInteropTest, TwoExchangesOnOneKeptAliveConnection)
{
    std::ofstream(m_dir.Path() + "/small.txt", std::ios::binary) << "small file\n";
    EInetSocketIOStream io("127.0.0.1", m_port, 10, 0);
    EHTTPSendRequest request(URL("/small.txt"), EHTTP::GET, false, EHTTP::HTTP10);
    // An HTTP/1.0 connection ends after one reply unless the client asks otherwise, and io is
    // opened once for both requests.
    request.SetKeepAlive();
    EHTTPReadResponse response(io);
    for (const char* path : {"/small.txt", "/data.bin"}) {
        SCOPED_TRACE(path);
        // SetKeepAlive is not called again, so the second request relies on this reset leaving it
        // in force.
        request.Reset(URL(path), EHTTP::GET, EHTTPSendRequest::kKeepAll);
        Send(request, io);
        response.Reset();
        ASSERT_TRUE(response.ReadHeader(true));
        EXPECT_EQ(response.Status().Code(), 200);
        // Reading all 11 bytes of the small file leaves the connection at the start of the second
        // reply.
        const std::string body = BodyOf(response);
        EXPECT_EQ(body, std::string(path) == "/small.txt" ? "small file\n" : m_file);
    }
}

}  // namespace
}  // namespace norvik::test
