// EHTTPClient against real servers started by the test on free loopback ports: Python's
// http.server (Debian's /usr/bin/python3), nginx, and squid as a proxy with Basic
// credentials. Bodies go both ways byte for byte, including a 50 MiB upload.
#include <norvikinet/http_client/EHTTPClient.h>

#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include "interop/KerberosRealm.h"
#include "interop/NginxConf.h"
#include "interop/PythonPeer.h"
#include "interop/SquidConf.h"
#include "support/LoopbackPort.h"
#include "support/RandomFile.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace norvik::test {
namespace {

// The body of a client's reply, read to its end.
std::string ReadBody(EHTTPClient& client)
{
    // The callers need not run the exchange first: taking the reply through this object does it,
    // so an exception from the exchange comes out of ReadBody. PythonStoresAPostedForm catches it
    // there to show the server's log.
    CRecvHTTPClient recv(&client, true);
    return ReadAll(recv.Stream());
}

// Settings for the clients that speak to their loopback server themselves; the squid test builds
// its own EHTTPProxy instead.
EHTTPProxy Direct()
{
    return EHTTPProxy(false);
}

class HTTPClientPeerTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running. The folder's path is empty
    // when the folder could not be made, and Path("page.bin") would then be "/page.bin", a file in
    // the root of the system.
    void SetUp() override
    {
        if (PythonPeer::Missing()) GTEST_SKIP() << "not installed: " << PythonPeer::kPython;
        ASSERT_FALSE(m_dir.Path().empty());
    }
    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

    // Each test has its own folder. It belongs to the fixture, which outlives the test body's
    // local variables, so the servers declared there are gone before their files are removed.
    ScratchFolder m_dir;
};

TEST_F(HTTPClientPeerTest, PythonGetHeadAndStream)
{
    // 3 << 20 is 3,145,728 bytes. The file is read back once, and the GET and the followed
    // redirect are compared with that copy.
    WriteRandomFile(Path("page.bin"), 3 << 20, 1);
    const std::string page = ReadFile(Path("page.bin"));
    PythonPeer peer("http_peer_server.py", {m_dir.Path()}, Path("server.log"));
    // A port of 0 means that the server did not come up; its log then says why, and nothing below
    // could connect.
    ASSERT_NE(peer.Port(), 0) << ReadFile(Path("server.log"));

    {
        EHTTPClient get(EInetURL(peer.Url("/files/page.bin").c_str()), EHTTP::GET, Direct());
        // This comes first because it runs the exchange: the length and the server's name below
        // are taken from the reply's header.
        EXPECT_EQ(ReadBody(get), page);
        EXPECT_EQ(get.ContentLength(), page.size());
        EXPECT_TRUE(get.Server().StartsWith("SimpleHTTP")) << get.Server().c_str();
    }
    {
        EHTTPClient head(EInetURL(peer.Url("/files/page.bin").c_str()), EHTTP::HEAD, Direct());
        // The reply announces 3,145,728 bytes and sends none, so a client that went by the length
        // alone would wait for a body that does not come.
        EXPECT_TRUE(head.ExecTo(Chaine(Path("head.out").c_str()), true, true));
        EXPECT_EQ(head.ContentLength(), page.size());
        EXPECT_EQ(ReadFile(Path("head.out")), "") << "a HEAD reply has no body";
    }
    {
        // No Content-Length: the body ends when the server closes.
        EHTTPClient stream(EInetURL(peer.Url("/stream?n=1234567").c_str()), EHTTP::GET, Direct());
        EXPECT_TRUE(stream.ExecTo(Chaine(Path("stream.out").c_str()), true, true));
        // Proves that this case is the one meant: with a length in the header, the test would pass
        // without the end of the connection ever being used.
        EXPECT_EQ(stream.ReplyHeader().Count(Chaine("Content-Length")), 0u);
        const std::string got = ReadFile(Path("stream.out"));
        // ASSERT, not EXPECT, because substr below throws when the text is shorter than 1234560.
        ASSERT_EQ(got.size(), 1234567u);
        // The text repeats the ten digits. 1234560 is a multiple of ten, so a new round starts
        // there, and the 7 bytes left are 0 to 6; lost or doubled bytes earlier on would shift
        // them.
        EXPECT_EQ(got.substr(1234560), "0123456");
    }
    {
        EHTTPClient missing(EInetURL(peer.Url("/files/none").c_str()), EHTTP::GET, Direct());
        try {
            // With true a failure status is thrown as EInetHTTPStatusException, so the next line
            // is reached only if the 404 went unnoticed. Any other exception type passes the catch
            // and fails the test.
            missing.Exec(true);
            ADD_FAILURE() << "no exception";
        } catch (const EInetHTTPStatusException& e) {
            EXPECT_EQ(e.Code(), 404);
        }
    }
    {
        EHTTPClient moved(EInetURL(peer.Url("/redirect?to=/files/page.bin").c_str()), EHTTP::GET,
                          Direct());
        // With false the status is left for the caller to examine, as with squid's 407 further
        // down, and the redirect is followed by hand.
        moved.Exec(false);
        ASSERT_TRUE(moved.IsReplyRedirect());
        // This only readies the same client for the new address; ReadBody then runs the second
        // exchange, and the page's bytes show that it went to the right place.
        moved.Redirect(Chaine(), EHTTPSendRequest::kResetAll);
        EXPECT_EQ(ReadBody(moved), page);
    }
}

// A form with fields and a 50 MiB file: Python's cgi module finds every part as written.
TEST_F(HTTPClientPeerTest, PythonStoresAPostedForm)
{
    WriteRandomFile(Path("upload.bin"), 50 << 20, 2);
    PythonPeer peer("http_peer_server.py", {m_dir.Path()}, Path("server.log"));
    ASSERT_NE(peer.Port(), 0) << ReadFile(Path("server.log"));
    EHTTPClient client(EInetURL(peer.Url("/store").c_str()), EHTTP::POST, Direct());
    client.SetFormDataMode(true);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // "\xdfe" would be read as a single escape too large for a char. The value is 5 bytes, one for
    // each letter, which is the 5 in the server's answer.
    client.AddReqFormData(Chaine("Gr\xfc\xdf"
                                 "e"),
                          Chaine("greeting"), Chaine(), Chaine());
    client.AddReqFormData(Chaine("42"), Chaine("answer"), Chaine(), Chaine());
    client.AddReqFormDataFile(Chaine(Path("upload.bin").c_str()), Chaine("file"),
                              Chaine("application/octet-stream"), Chaine());
    // Declared outside the try block, as the checks after it still need the text.
    std::string reply;
    try {
        reply = ReadBody(client);
    } catch (const std::exception& e) {
        FAIL() << e.what() << "\n" << ReadFile(Path("server.log"));
    }
    EXPECT_EQ(client.ReplyStatus().Code(), 200);
    // The server answers with one line for each part, its name and its size in bytes; the last is
    // "file 52428800".
    EXPECT_EQ(reply, "greeting 5\nanswer 2\nfile " + std::to_string(50 << 20) + "\n");
    EXPECT_EQ(ReadFile(Path("posted-greeting")),
              "Gr\xfc\xdf"
              "e");
    // EXPECT_TRUE on a comparison, since EXPECT_EQ would print both 50 MiB strings when they
    // differ.
    EXPECT_TRUE(ReadFile(Path("posted-file")) == ReadFile(Path("upload.bin")))
        << "the server's copy differs";
}

// nginx: a file served with sendfile, HEAD, and a 50 MiB body kept by nginx in a file.
TEST_F(HTTPClientPeerTest, Nginx)
{
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty()) GTEST_SKIP() << "not installed: nginx";
    const std::string d = m_dir.Path();
    ::mkdir((d + "/www").c_str(), 0755);
    WriteRandomFile(d + "/www/file.bin", 5 << 20, 3);
    WriteRandomFile(Path("upload.bin"), 50 << 20, 4);
    // Both ports must be known before the configuration is written: the public server listens on
    // the first and passes requests on to the second.
    const auto [port, upstream] = FreePorts<2>();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx starts. The upload of 52,428,800 bytes fits the server's limit of 100m, while /small
    // overrides that with 1m, or 1,048,576 bytes.
    std::ofstream(d + "/nginx.conf")
        << NginxConfStart(d) << "  sendfile on;\n  client_max_body_size 100m;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n"
        << "    client_max_body_size 100m;\n"
        << "    location /small {\n      client_max_body_size 1m;\n"
        << "      proxy_pass http://127.0.0.1:" << upstream << ";\n    }\n"
        << NginxStoreLocation(upstream) << "  }\n"
        << NginxStoreServer(upstream) << "}\n";
    Child server({nginx, "-p", d, "-c", d + "/nginx.conf"}, {}, d + "/nginx.stderr");
    ASSERT_TRUE(server.Started());
    // nginx binds its port some time after the process exists, so a request sent at once could be
    // refused. Errors may land in its log or on its error output, so both are shown.
    ASSERT_TRUE(WaitForPort(port)) << ReadFile(d + "/error.log") << ReadFile(d + "/nginx.stderr");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    EHTTPClient get(EInetURL((base + "/file.bin").c_str()), EHTTP::GET, Direct());
    ASSERT_TRUE(get.ExecTo(Chaine(Path("got.bin").c_str()), true, true));
    EXPECT_TRUE(ReadFile(Path("got.bin")) == ReadFile(d + "/www/file.bin"));
    EXPECT_TRUE(get.Server().StartsWith("nginx")) << get.Server().c_str();

    EHTTPClient head(EInetURL((base + "/file.bin").c_str()), EHTTP::HEAD, Direct());
    head.Exec(true);
    EXPECT_EQ(head.ContentLength(), 5u << 20);

    // A plain body (one part, form-data mode off): nginx's file holds exactly the file.
    EHTTPClient post(EInetURL((base + "/store").c_str()), EHTTP::POST, Direct());
    post.AddReqDocFile(Chaine(Path("upload.bin").c_str()), Chaine("application/octet-stream"),
                       Chaine());
    EXPECT_EQ(ReadBody(post), "stored\n");
    // The reply names the file in which nginx kept the body. The test can open it directly because
    // both run on the same machine.
    const Chaine stored = post.ReplyHeader().Get(Chaine("X-Body-File"), 0).Value();
    ASSERT_FALSE(stored.IsEmpty());
    EXPECT_TRUE(ReadFile(stored.c_str()) == ReadFile(Path("upload.bin"))) << "nginx's copy differs";

    // nginx refuses a body beyond its limit as soon as it has read the header: the upload
    // stops with that 413 instead of sending 50 MiB for nothing.
    EHTTPClient refused(EInetURL((base + "/small").c_str()), EHTTP::POST, Direct());
    // The same file that /store has just taken, so only the limit of the location differs.
    refused.AddReqDocFile(Chaine(Path("upload.bin").c_str()), Chaine("application/octet-stream"),
                          Chaine());
    try {
        refused.Exec(true);
        ADD_FAILURE() << "no exception";
    } catch (const EInetHTTPStatusException& e) {
        EXPECT_EQ(e.Code(), 413);
    }
    // The destructor does the same when an ASSERT leaves the test early; a second Stop finds
    // nothing left to end.
    server.Stop();
}

// squid as the HTTP proxy, with Basic credentials from EHTTPProxy; without them, its 407
// comes back to the caller.
TEST_F(HTTPClientPeerTest, SquidWithBasicCredentials)
{
    const std::string squid = FindProgram("squid");
    const std::string htpasswd = FindProgram("htpasswd");
    const char* helper = "/usr/lib/squid/basic_ncsa_auth";
    if (squid.empty() || htpasswd.empty() || ::access(helper, X_OK) != 0)
        GTEST_SKIP() << "not installed: squid, apache2-utils";
    const std::string d = m_dir.Path();
    // -b takes the password from the command line and -c creates the file. The password holds an @
    // and a space, so both must survive the way through EHTTPProxy and through the tool's option.
    ASSERT_EQ(RunProgram({htpasswd, "-b", "-c", d + "/passwd", "pu", "p@ss word"}, {},
                         d + "/htpasswd.log"),
              0);
    ::chmod((d + "/passwd").c_str(), 0644);
    WriteRandomFile(Path("page.bin"), 1 << 20, 5);
    PythonPeer origin("http_peer_server.py", {d}, d + "/server.log");
    ASSERT_NE(origin.Port(), 0);

    const int port = FreePort();
    // The origin's name is known only to squid: the tool sends it to the proxy, since the
    // system's settings bypass the proxy for loopback addresses.
    ASSERT_TRUE(WriteSquidConf(d, port,
                               "auth_param basic program " + std::string(helper) + " " + d +
                                   "/passwd\nauth_param basic realm norvik\n"
                                   "acl authed proxy_auth REQUIRED\nhttp_access allow authed\n"
                                   "http_access deny all\n"));
    // -N keeps squid in the foreground, so that the process started here is squid itself and Stop
    // signals the right one.
    Child proxy({squid, "-N", "-f", d + "/squid.conf"}, {}, d + "/squid.stderr");
    ASSERT_TRUE(proxy.Started());
    ASSERT_TRUE(WaitForPort(port)) << ReadFile(d + "/logs/cache.log");

    // squid applies the first http_access line that matches. Valid credentials satisfy "allow
    // authed"; a request without them is asked for some with a 407.
    for (const bool credentials : {true, false}) {
        SCOPED_TRACE(credentials ? "with credentials" : "without");
        EHTTPProxy settings(Chaine("127.0.0.1"), static_cast<unsigned short>(port));
        settings.SetLocalBypass(false);  // the origin is on loopback too
        if (credentials)
            settings.SetAuthorization(Chaine("pu"), Chaine("p@ss word"), EInetProxy::ProxyAuth(0));
        EHTTPClient client(EInetURL(origin.Url("/files/page.bin").c_str()), EHTTP::GET, settings);
        client.SetTimeOut(20);
        if (credentials) {
            EXPECT_TRUE(ReadBody(client) == ReadFile(Path("page.bin")));
            EXPECT_EQ(client.ReplyStatus().Code(), 200);
        } else {
            client.Exec(false);
            EXPECT_EQ(client.ReplyStatus().Code(), 407);
            EXPECT_TRUE(client.HasBasicProxyAuthenticate());
        }
    }
    // The tool takes squid from the environment's http_proxy, and its credentials from
    // --proxy-user; without them squid's 407 is a failure status, as curl --fail gives it.
    const std::vector<std::string> env = {"http_proxy=http://127.0.0.1:" + std::to_string(port),
                                          "HTTP_PROXY=",
                                          "all_proxy=",
                                          "ALL_PROXY=",
                                          "no_proxy=",
                                          "NO_PROXY="};
    std::string named = origin.Url("/files/page.bin");
    named.replace(named.find("127.0.0.1"), 9, "origin.norvik.test");
    const ToolResult fetched = RunTool(
        {"get", "-i", "-o", Path("tool.bin"), "--proxy-user", "pu:p@ss word", named}, {}, env);
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    // A proxy adds Via to the replies it passes on, so the line proves the route. The line break
    // before it ties the match to the start of a header line.
    EXPECT_NE(fetched.err.find("\r\nVia: "), std::string::npos) << "not through squid";
    EXPECT_TRUE(ReadFile(Path("tool.bin")) == ReadFile(Path("page.bin")));
    const ToolResult refused = RunTool({"get", "-i", named}, {}, env);
    EXPECT_EQ(refused.status, 22) << refused.err;
    // The spaces around the number match it in the status line and not as digits within a longer
    // number.
    EXPECT_NE(refused.err.find(" 407 "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Proxy-Authenticate: Basic"), std::string::npos) << refused.err;
    proxy.Stop();
}

}  // namespace
}  // namespace norvik::test
