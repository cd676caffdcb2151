// EWinHTTPClient (the platform HTTP service on libcurl) against real peers started by the test
// on loopback: nginx over HTTP and over HTTPS with a certificate authority the test makes
// (openssl), Basic credentials at nginx, squid as a proxy named in the session or found in the
// environment, a PAC file that libproxy applies, and Negotiate against the throw-away realm;
// the tool's get --service and post --service over the same peers.
#include <norvikinet/http_client/EWinHTTPClient.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>

#include "interop/AcceptorReplies.h"
#include "interop/KerberosRealm.h"
#include "interop/NginxConf.h"
#include "interop/PythonPeer.h"
#include "interop/SquidConf.h"
#include "support/LoopbackPort.h"
#include "support/ProxyEnvironment.h"
#include "support/RandomFile.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/ThrownText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {
namespace {

using ::testing::HasSubstr;

EInetURL Url(const std::string& text)
{
    return EInetURL(Chaine(text));
}

// Fixes the exception type to the service's own error, so that the refusal cases can match on the
// message text alone.
template <typename F>
std::string ServiceError(F f)
{
    return ThrownText<EInetWinHttpErrException>(f);
}

// gtest builds a new fixture object for each test, so each one works in a folder of its own. m_dir
// is a member and so outlives the servers, which are locals of the test body and keep their
// configuration, logs and documents in that folder.
class WinHTTPPeerTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }

    // A certificate authority and a server certificate for 127.0.0.1 signed by it, and a
    // second authority that signed nothing here.
    bool MakeCertificates()
    {
        // Without openssl the result is false, and the caller's ASSERT_TRUE then fails the test
        // instead of skipping it.
        const std::string openssl = FindProgram("openssl");
        if (openssl.empty()) return false;
        const std::string d = m_dir.Path();
        // The address must stand as an IP entry, since a client checks a numeric host against
        // those and not against DNS names. "localhost" is left out on purpose of the wrong host
        // name case, which needs a certificate that does not cover it. The temporary stream closes
        // at the end of the statement, so the file is complete before openssl reads it.
        std::ofstream(d + "/ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        // The order matters: the last step signs server.csr with ca.pem and ca.key, all made by
        // the steps before it. The -x509 requests are self-signed, which makes them authorities;
        // other.pem signs nothing and serves as the wrong trust setting. -nodes leaves the keys
        // without a passphrase, so nginx can load server.key unattended.
        const std::vector<std::vector<std::string>> steps = {
            {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
             "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Norvik Test CA"},
            {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/other.key",
             "-out", d + "/other.pem", "-days", "2", "-subj", "/CN=Norvik Other CA"},
            {openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
             d + "/server.csr", "-subj", "/CN=127.0.0.1"},
            {openssl, "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
             d + "/ext"},
        };
        // Stops at the first step that fails, because the signing step cannot work without the
        // earlier files. The caller shows openssl.log in that case.
        for (const auto& step : steps)
            if (RunProgram(step, {}, d + "/openssl.log") != 0) return false;
        return true;
    }

    ScratchFolder m_dir;
};

// nginx over HTTP and HTTPS: files both ways, trust through the CA setting, the refusals of
// an unknown authority, a wrong host name and a handshake with a plain server, Basic
// credentials given after the challenge, and the tool with --service.
TEST_F(WinHTTPPeerTest, NginxOverHttpAndHttps)
{
    const std::string nginx = FindProgram("nginx");
    const std::string htpasswd = FindProgram("htpasswd");
    if (nginx.empty() || htpasswd.empty()) GTEST_SKIP() << "not installed: nginx, apache2-utils";
    ASSERT_TRUE(MakeCertificates()) << ReadFile(Path("openssl.log"));
    const std::string d = m_dir.Path();
    ::mkdir((d + "/www").c_str(), 0755);
    ::mkdir((d + "/www/basic").c_str(), 0755);
    // 3 << 20 is 3145728 bytes (3 MiB) and the upload below is 5 MiB, so neither body fits in one
    // read or one TLS record.
    WriteRandomFile(d + "/www/file.bin", 3 << 20, 11);
    std::ofstream(d + "/www/basic/page.txt") << "behind basic\n";
    WriteRandomFile(Path("upload.bin"), 5 << 20, 12);
    // The password holds a space, so a client or tool that split or trimmed the credentials would
    // be refused. -b takes the password from the command line and -c creates the file.
    ASSERT_EQ(
        RunProgram({htpasswd, "-b", "-c", d + "/passwd", "bu", "b pass"}, {}, d + "/htpasswd.log"),
        0);
    const auto [port, tls, upstream] = FreePorts<3>();
    // One server block listens on both ports, so the same files, /basic/ and /store are reached
    // with and without TLS. client_max_body_size is needed because nginx refuses bodies over 1 MB
    // by default and the upload has 5 MiB. The temporary stream is closed at the end of the
    // statement, before nginx reads the file.
    std::ofstream(d + "/nginx.conf")
        << NginxConfStart(d) << "  client_max_body_size 100m;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    listen 127.0.0.1:" << tls
        << " ssl;\n    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d
        << "/server.key;\n    root " << d << "/www;\n"
        << "    location /basic/ {\n      auth_basic \"norvik\";\n      auth_basic_user_file " << d
        << "/passwd;\n    }\n"
        << NginxStoreLocation(upstream) << "  }\n"
        << NginxStoreServer(upstream) << "}\n";
    Child server({nginx, "-p", d, "-c", d + "/nginx.conf"}, {}, d + "/nginx.stderr");
    ASSERT_TRUE(server.Started());
    // Both listeners must accept connections before the first request. When one does not, nginx's
    // own logs tell why.
    ASSERT_TRUE(WaitForPort(port) && WaitForPort(tls))
        << ReadFile(d + "/error.log") << ReadFile(d + "/nginx.stderr");
    const std::string http = "http://127.0.0.1:" + std::to_string(port);
    const std::string https = "https://127.0.0.1:" + std::to_string(tls);
    // A session that names no proxy can still take one from the environment, as the squid test
    // below relies on, so both are set here for direct connections to loopback.
    const EHTTPProxy direct(false);
    ProxyEnvironment noProxy({});

    {
        EWinHTTPClient get(Url(http + "/file.bin"), EHTTP::GET, direct);
        ASSERT_TRUE(get.ExecTo(Chaine(Path("plain.bin")), true, true));
        EXPECT_TRUE(ReadFile(Path("plain.bin")) == ReadFile(d + "/www/file.bin"));
        EXPECT_TRUE(get.Server().StartsWith("nginx")) << get.Server().c_str();
    }
    {
        EWinHTTPClient get(Url(https + "/file.bin"), EHTTP::GET, direct);
        // The test's authority is not in the system's store, so it must be named before the
        // request runs, as the handshake checks the certificate.
        get.Request()->SetOption(platform::kHttpOptionCaFile, Chaine(Path("ca.pem")));
        ASSERT_TRUE(get.ExecTo(Chaine(Path("secure.bin")), true, true));
        EXPECT_TRUE(ReadFile(Path("secure.bin")) == ReadFile(d + "/www/file.bin"));
    }
    {
        EWinHTTPClient post(Url(https + "/store"), EHTTP::POST, direct);
        post.Request()->SetOption(platform::kHttpOptionCaFile, Chaine(Path("ca.pem")));
        post.AddReqDocFile(Chaine(Path("upload.bin")), "application/octet-stream", Chaine());
        post.Exec(true);
        // The reply header gives the path where nginx kept the body. Peer and test share the
        // machine, so the file is read directly and compared with what was sent.
        const Chaine stored = post.ReplyHeader().Get(Chaine("X-Body-File"), 0).Value();
        ASSERT_FALSE(stored.IsEmpty());
        const std::string kept = ReadFile(stored.c_str());
        const std::string sent = ReadFile(Path("upload.bin"));
        // The sizes are compared first for a readable message; the contents go through EXPECT_TRUE
        // so that a mismatch does not print megabytes of binary data.
        EXPECT_EQ(kept.size(), sent.size());
        EXPECT_TRUE(kept == sent) << "nginx's copy differs";
    }
    // Each case gets one thing wrong. The first has the right host but an authority that did not
    // sign the certificate; the second has the right authority but a host the certificate does not
    // name; the third starts a TLS handshake on the plain HTTP port. `text` is the part of the
    // error message that tells them apart.
    const struct {
        const char* what;
        std::string url;
        const char* ca;
        const char* text;
    } refusals[] = {
        {"unknown authority", https + "/file.bin", "other.pem", "not trusted"},
        {"wrong host name", "https://localhost:" + std::to_string(tls) + "/file.bin", "ca.pem",
         "does not name the server"},
        {"plain server", "https://127.0.0.1:" + std::to_string(port) + "/", "ca.pem",
         "secure channel"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        EWinHTTPClient get(Url(r.url), EHTTP::GET, direct);
        get.Request()->SetOption(platform::kHttpOptionCaFile, Chaine(Path(r.ca)));
        EXPECT_THAT(ServiceError([&] { get.Exec(true); }), HasSubstr(r.text));
        EXPECT_FALSE(std::filesystem::exists(Path("refused.bin")));
    }
    {
        // Basic: the challenge comes back, the credentials go with the request sent again.
        EWinHTTPClient get(Url(https + "/basic/page.txt"), EHTTP::GET, direct);
        get.Request()->SetOption(platform::kHttpOptionCaFile, Chaine(Path("ca.pem")));
        // This call has to come back normally with the 401, so that the offered schemes can be
        // read from the same request.
        get.Exec(false);
        ASSERT_EQ(get.ReplyStatus().Code(), 401);
        unsigned long supported = 0, first = 0, target = 0;
        get.Request()->QueryAuthSchemes(&supported, &first, &target);
        // Equality, not a bit test: auth_basic is the one scheme that nginx is configured to offer
        // for this location.
        EXPECT_EQ(supported, platform::kHttpAuthBasic);
        // The target and scheme just queried are handed back with the credentials, and the same
        // client then sends its request again. Setting them on a new client would skip the
        // challenge that this block is about.
        get.Request()->SetCredentials(target, first, "bu", "b pass");
        ASSERT_TRUE(get.ExecTo(Chaine(Path("basic.txt")), true, true));
        EXPECT_EQ(ReadFile(Path("basic.txt")), "behind basic\n");
    }

    // The tool: https with the CA given, refused without it; a post through the service.
    const ToolResult fetched = RunTool({"get", "--service", "--cacert", Path("ca.pem"), "-o",
                                        Path("tool.bin"), https + "/file.bin"});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(ReadFile(Path("tool.bin")) == ReadFile(d + "/www/file.bin"));
    const ToolResult untrusted =
        RunTool({"get", "--service", "--cacert", Path("other.pem"), https + "/file.bin"});
    // The tool tells the failures apart by exit status: 1 for a connection that was refused over
    // trust, 22 below for an HTTP error reply, the number curl uses with --fail.
    EXPECT_EQ(untrusted.status, 1);
    EXPECT_NE(untrusted.err.find("not trusted"), std::string::npos) << untrusted.err;
    const ToolResult missing = RunTool({"get", "--service", http + "/nothing-here"});
    EXPECT_EQ(missing.status, 22) << missing.err;
    // Here one run of the tool has to get through the challenge by itself; the name and password
    // are one argument, split at the colon.
    const ToolResult basic = RunTool({"get", "--service", "--user", "bu:b pass", "--cacert",
                                      Path("ca.pem"), https + "/basic/page.txt"});
    EXPECT_EQ(basic.status, 0) << basic.err;
    EXPECT_EQ(basic.out, "behind basic\n");
    const ToolResult posted = RunTool({"post", "--service", "-i", "--data-file", Path("upload.bin"),
                                       "--type", "application/octet-stream", http + "/store"});
    EXPECT_EQ(posted.status, 0) << posted.err;
    // With -i the reply headers must stay out of standard output, which holds just the body.
    EXPECT_EQ(posted.out, "stored\n");
    server.Stop();
}

// squid as the proxy: named in the session, then found in the environment; libproxy (or the
// environment without it) names the same proxy for the URL.
TEST_F(WinHTTPPeerTest, SquidNamedAndFromTheEnvironment)
{
    const std::string squid = FindProgram("squid");
    if (squid.empty()) GTEST_SKIP() << "not installed: squid";
    if (PythonPeer::Missing()) GTEST_SKIP() << "not installed: " << PythonPeer::kPython;
    const std::string d = m_dir.Path();
    WriteRandomFile(Path("page.bin"), 1 << 20, 13);
    PythonPeer origin("http_peer_server.py", {d}, d + "/server.log");
    ASSERT_NE(origin.Port(), 0);
    const int port = FreePort();
    // squid applies the first http_access line that matches, so the allow line has to come before
    // the deny line. The call also creates the logs folder, so it must run before squid starts.
    ASSERT_TRUE(WriteSquidConf(d, port, "http_access allow localhost\nhttp_access deny all\n"));
    // -N keeps squid in the foreground, so the child started here is the proxy itself and Stop()
    // reaches it.
    Child proxy({squid, "-N", "-f", d + "/squid.conf"}, {}, d + "/squid.stderr");
    ASSERT_TRUE(proxy.Started());
    ASSERT_TRUE(WaitForPort(port)) << ReadFile(d + "/logs/cache.log");
    std::string page = origin.Url("/files/page.bin");
    page.replace(page.find("127.0.0.1"), 9, "origin.norvik.test");

    {
        ProxyEnvironment none({});
        EHTTPProxy named(Chaine("127.0.0.1"), static_cast<unsigned short>(port));
        named.SetLocalBypass(false);
        EWinHTTPClient client(Url(page), EHTTP::GET, named);
        client.SetTimeOut(20000);
        ASSERT_TRUE(client.ExecTo(Chaine(Path("named.bin")), true, true));
        EXPECT_TRUE(ReadFile(Path("named.bin")) == ReadFile(Path("page.bin")));
        // Via is added by a proxy to what it passes on, which gives a second proof besides the
        // host name.
        EXPECT_TRUE(client.Request()->HasHeader(Chaine("Via"))) << "not through squid";
    }
    {
        // Declared before `env`, so the pointer taken from it stays valid for as long as `env`
        // lives.
        const std::string value = "http://127.0.0.1:" + std::to_string(port);
        ProxyEnvironment env({std::make_pair("http_proxy", value.c_str())});
        EWinHTTPClient client(Url(page), EHTTP::GET, EHTTPProxy(false));
        client.SetTimeOut(20000);
        ASSERT_TRUE(client.ExecTo(Chaine(Path("env.bin")), true, true));
        EXPECT_TRUE(ReadFile(Path("env.bin")) == ReadFile(Path("page.bin")));
        EXPECT_TRUE(client.Request()->HasHeader(Chaine("Via"))) << "not through squid";
        const EHTTPProxy found = client.Request()->Session()->GetProxyForURL(Url(page));
        EXPECT_EQ(found.Server(), Chaine("127.0.0.1"));
        EXPECT_EQ(found.Port(), port);
        // Both spellings of no_proxy are emptied so that a setting of the machine cannot exempt
        // the origin from the proxy. The tool writes the headers to standard error, and the CR LF
        // in the search makes sure that Via starts a header line.
        const ToolResult fetched = RunTool({"get", "--service", "-i", page}, {},
                                           {"http_proxy=" + value, "no_proxy=", "NO_PROXY="});
        EXPECT_EQ(fetched.status, 0) << fetched.err;
        EXPECT_NE(fetched.err.find("\r\nVia: "), std::string::npos) << "not through squid";
    }
    proxy.Stop();
}

// Looks for a file whose name starts with "pacrunner_" anywhere below libproxy's usual plugin
// folders. The error_code overloads turn a folder that is absent or cannot be opened into no match
// instead of an exception.
bool HasPacRunner()
{
    std::error_code error;
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/libproxy", "/usr/lib/libproxy"}) {
        if (!std::filesystem::exists(root, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
            if (entry.path().filename().string().rfind("pacrunner_", 0) == 0) return true;
    }
    return false;
}

// A PAC file served on loopback, named in the environment as libproxy reads it ("pac+URL"):
// its answer for each URL becomes the proxy.
TEST_F(WinHTTPPeerTest, PacFileThroughLibproxy)
{
    if (!HasPacRunner())
        GTEST_SKIP() << "libproxy has no PAC runner (Debian: libproxy1-plugin-webkit)";
    if (PythonPeer::Missing()) GTEST_SKIP() << "not installed: " << PythonPeer::kPython;
    const std::string d = m_dir.Path();
    // Nothing has to listen on port 3999: the test asks which proxy applies and sends no request
    // through it. Of the answer's two entries the first is the one expected back.
    std::ofstream(d + "/proxy.pac") << "function FindProxyForURL(url, host) {\n"
                                    << "  if (host == \"direct.norvik.test\") return \"DIRECT\";\n"
                                    << "  return \"PROXY 127.0.0.1:3999; DIRECT\";\n}\n";
    PythonPeer server("http_peer_server.py", {d}, d + "/server.log");
    ASSERT_NE(server.Port(), 0);
    const std::string pac = "pac+" + server.Url("/files/proxy.pac");
    ProxyEnvironment env({std::make_pair("http_proxy", pac.c_str())});
    // Allocated after the environment is set, and given back with Release() at the end.
    EWinHTTPSession* session = EWinHTTPSession::Alloc(EHTTPProxy(false));
    const EHTTPProxy proxied = session->GetProxyForURL(Url("http://www.norvik.test/a"));
    EXPECT_EQ(proxied.Server(), Chaine("127.0.0.1"));
    EXPECT_EQ(proxied.Port(), 3999);
    const EHTTPProxy direct = session->GetProxyForURL(Url("http://direct.norvik.test/b"));
    EXPECT_TRUE(direct.Server().IsEmpty()) << direct.Server().c_str();
    // The first 4 characters, "pac+", are libproxy's prefix; the rest is the plain http URL of the
    // file, which is what the detection has to report.
    EXPECT_EQ(EWinHTTPSession::DetectAutoProxyConfigUrl(platform::kHttpAutoDetectTypeDnsA),
              Chaine(pac.substr(4)));
    session->Release();
}

// Adds nothing to the realm suite but a name of its own for the tests; s_realm comes from the
// base.
class WinHTTPRealmTest : public RealmTestSuite {};

// Negotiate (Kerberos through curl's GSSAPI) against the realm's acceptor: the challenge
// comes back first, then SetCredentials and the same request sent again gets the page.
TEST_F(WinHTTPRealmTest, NegotiateWithTheRealmsTicket)
{
    // Must come before the client runs, since GSSAPI finds the ticket cache through the process
    // environment.
    s_realm->ApplyClientEnvironment(s_realm->TicketCache(), s_realm->NtlmUsers());
    // The challenge on a first connection, the client's one step on a second.
    AuthenticatingServer peer(*s_realm, "spnego", false, "", 1);
    AcceptorReplies& acceptor = peer.acceptor;
    ScriptedHttpServer& server = peer.server;
    ProxyEnvironment none({});
    // The host is written as "localhost" because the Kerberos service name is built from the URL's
    // host, and the ticket has to match the acceptor's name.
    EWinHTTPClient client(Url("http://localhost:" + std::to_string(server.Port()) + "/in"),
                          EHTTP::GET, EHTTPProxy(false));
    client.SetTimeOut(10000);
    client.Exec(false);
    ASSERT_EQ(client.ReplyStatus().Code(), 401);
    unsigned long supported = 0, first = 0, target = 0;
    client.Request()->QueryAuthSchemes(&supported, &first, &target);
    // `supported` is a mask of schemes, so only the Negotiate bit is tested.
    EXPECT_NE(supported & platform::kHttpAuthNegotiate, 0u);
    // Name and password are empty because the ticket in the cache identifies the user. The scheme
    // is named outright instead of taking the server's first choice.
    client.Request()->SetCredentials(target, platform::kHttpAuthNegotiate, Chaine(), Chaine());
    client.Exec(true);
    CRecvWinHTTPClient recv(&client);
    std::string body;
    // The limit of 10 rounds makes a stream that never ends fail the comparison below instead of
    // hanging the test.
    for (int i = 0; i < 10 && recv.Stream().Receive(); ++i)
        body += recv.Stream().Extract(EInetIStream::kAll).view();
    EXPECT_EQ(body, "welcome");
    // Exactly one entry: the client's single token has to finish the exchange, with no second
    // round and no fallback to another scheme.
    EXPECT_EQ(acceptor.Schemes(), std::vector<std::string>{"Negotiate"});
    EXPECT_FALSE(acceptor.CompletedBy().empty());
}

}  // namespace
}  // namespace norvik::test
