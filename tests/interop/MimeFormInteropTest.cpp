// Form-data bodies against independent readers and real servers: Python's email parser and
// cgi.FieldStorage (Debian's /usr/bin/python3) read the same fields, file names and bytes; a
// Python http.server handler and nginx accept the requests, and nginx's copy of the body is
// the body written.
#include "interop/KerberosRealm.h"
#include "interop/PythonPeer.h"
#include "support/LoopbackPort.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvik::test {
namespace {

// Hex keeps spaces and line ends in names or values from breaking the one-line, space-separated
// records. Empty input becomes "-" so that the column is still there; "value" becomes 76616c7565.
std::string Hex(const std::string& bytes)
{
    if (bytes.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes above 127 from giving a negative index: 0xE9 gives e, then 9.
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Returns a part's written form as bytes. With the flags 3 used by these tests, the result starts
// with header lines, then a blank line and the body.
std::string Written(const EMimePart& part, unsigned long flags)
{
    Chaine text;
    EInetChaineOStream out(&text);
    part.SendTo(out, flags);
    return text.ToStdString();
}

// A form with the cases a reader can get wrong, and the lines a reader should print for it.
struct Form {
    EMimeDocFormData doc;
    // One record for each field or file, in the order the parts are added. The tests compare the
    // whole list, so a new part needs its record at the same place.
    std::vector<std::string> expected;

    explicit Form(const std::string& dir)
    {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string binary(70000, '\0');
        for (char& c : binary) c = static_cast<char>(random());
        binary += "\r\n--";  // looks like the start of a delimiter, and is not one
        // The files are written before any part names them. With the five added bytes...
        WriteFile(dir + "/data.bin", binary);
        WriteFile(dir + "/empty.txt", "");
        WriteFile(dir + "/a.pdf", "%PDF-1.4\n%\xe2\xe3\n");
        WriteFile(dir + "/b.xml", "<a/>\r\n");

        Field("plain", "value");
        Field("with\"quote", "x");
        Field("latin", "caf\xe9 \xab;\xbb");
        // The value's own final line end must survive next to the one that belongs to the
        // delimiter.
        Field("crlf-end", "line 1\r\nline 2\r\n");
        Field("empty", "");
        File("bin", dir + "/data.bin", binary);
        File("nothing", dir + "/empty.txt", "");
        // Two files share one field name through a nested document. Their records start with
        // "list" and have "-" in the file name column.
        EMimeDoc* list = doc.AddFDFileList(Chaine("several"));
        list->AddFile(Chaine(dir + "/a.pdf"), Chaine(), Chaine());
        list->AddFile(Chaine(dir + "/b.xml"), Chaine(), Chaine());
        expected.push_back("list " + Hex("several") + " - " + Hex(ReadFile(dir + "/a.pdf")));
        expected.push_back("list " + Hex("several") + " - " + Hex(ReadFile(dir + "/b.xml")));
    }

    void Field(const std::string& name, const std::string& value)
    {
        doc.AddFDData(Chaine(value), Chaine(name), Chaine("text/plain"), Chaine());
        // A double quote in a name is written %22, which readers leave as it is.
        std::string shown = name;
        // Ends because the replacement holds no quote: with"quote becomes with%22quote in one
        // pass.
        for (std::size_t at; (at = shown.find('"')) != std::string::npos;)
            shown.replace(at, 1, "%22");
        expected.push_back("field " + Hex(shown) + " - " + Hex(value));
    }

    // The caller passes the contents again for the record, so bytes must equal what was written to
    // path.
    void File(const std::string& name, const std::string& path, const std::string& bytes)
    {
        doc.AddFDFile(Chaine(path), Chaine(name), Chaine(), Chaine());
        const std::string fileName = path.substr(path.rfind('/') + 1);
        expected.push_back("field " + Hex(name) + " " + Hex(fileName) + " " + Hex(bytes));
    }
};

// Empty lines are dropped, so a final line end in a reader's output adds no record.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(MimeFormInteropTest, PythonParsersReadTheSameFields)
{
    if (PythonPeer::Missing()) GTEST_SKIP() << "no /usr/bin/python3";
    ScratchFolder dir;
    Form form(dir.Path());
    // Written once, so both parsers get identical input.
    const std::string message = Written(form.doc, 3);
    for (const char* parser : {"email", "cgi"}) {
        SCOPED_TRACE(parser);
        const ToolResult r = RunTool({PythonPeer::Script("mime_form_parse.py"), parser}, message,
                                     {}, PythonPeer::kPython);
        // Fatal, so that a script that crashed is reported with its error text and not as a list
        // of missing fields.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out), form.expected);
    }
}

// Sends a whole request and reads the whole reply (the servers close after one exchange).
std::string Exchange(int port, const std::string& request)
{
    const int fd = ConnectLoopback(port);
    // An empty reply then fails the caller's check of the status line.
    if (fd < 0) return {};
    for (std::size_t sent = 0; sent < request.size();) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error return; SIGPIPE would end the whole test program.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // Leaves the loop without returning, since a server may have replied before it read
        // everything.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds limit each wait, not the whole exchange. On a timeout the bytes received
        // so far are returned.
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// Only the request line and Host are added, because the form writes its other headers and the
// blank line itself. HTTP/1.0 without keep-alive makes the server close after its reply, which
// Exchange needs to find the end.
std::string Request(const EMimeDocFormData& doc, int port)
{
    return "POST /form HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           Written(doc, 3);
}

TEST(MimeFormInteropTest, PythonHttpServerAcceptsTheForm)
{
    if (PythonPeer::Missing()) GTEST_SKIP() << "no /usr/bin/python3";
    ScratchFolder dir;
    Form form(dir.Path());
    PythonPeer server("mime_form_server.py", {}, dir.Path() + "/server.log");
    ASSERT_NE(server.Port(), 0) << ReadFile(dir.Path() + "/server.log");
    const std::string reply = Exchange(server.Port(), Request(form.doc, server.Port()));
    // rfind with position 0 tests only the start of the reply.
    ASSERT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << reply;
    EXPECT_EQ(Lines(reply.substr(reply.find("\r\n\r\n") + 4)), form.expected);
    // Finish closes the script's stdin, which is its signal to stop, and returns its exit status.
    EXPECT_EQ(server.Finish(), 0);
}

TEST(MimeFormInteropTest, NginxStoresTheBodyWritten)
{
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed";
    ScratchFolder dir;
    Form form(dir.Path());
    // The first port takes the request and the second answers it. Passing the request on makes
    // nginx read the body and store it; a location that only returns a text would not need the
    // body.
    const auto [port, upstream] = FreePorts<2>();
    // One process, no workers: it runs as the test's user and writes into the scratch folder.
    // The request body is kept in a file whose name comes back in a reply header.
    std::ofstream(dir.Path() + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nerror_log " << dir.Path() << "/error.log;\n"
        << "pid " << dir.Path() << "/nginx.pid;\nevents { worker_connections 16; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << dir.Path() << "/body;\n"
        << "  proxy_temp_path " << dir.Path() << "/proxy;\n  fastcgi_temp_path " << dir.Path()
        << "/fcgi;\n  uwsgi_temp_path " << dir.Path() << "/uwsgi;\n  scgi_temp_path " << dir.Path()
        << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n"
        << "    client_max_body_size 16m;\n    client_body_in_file_only on;\n"
        << "    location / {\n      add_header X-Body-File $request_body_file always;\n"
        << "      proxy_pass http://127.0.0.1:" << upstream << ";\n    }\n  }\n"
        << "  server {\n    listen 127.0.0.1:" << upstream << ";\n"
        << "    location / { return 200 \"stored\\n\"; }\n  }\n}\n";
    // The unnamed ofstream above is closed at the end of its statement, so the configuration is
    // complete on disk before nginx starts.
    Child server({nginx, "-p", dir.Path(), "-c", dir.Path() + "/nginx.conf"}, {},
                 dir.Path() + "/nginx.stderr");
    ASSERT_TRUE(server.Started());

    const std::string message = Written(form.doc, 3);
    const std::string body = message.substr(message.find("\r\n\r\n") + 4);
    // Request writes the form a second time, so the comparison relies on two writings of one
    // document giving the same bytes, delimiters included.
    const std::string reply = Exchange(port, Request(form.doc, port));
    server.Stop();
    ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u)
        << reply << ReadFile(dir.Path() + "/error.log") << ReadFile(dir.Path() + "/nginx.stderr");
    const std::size_t at = reply.find("X-Body-File: ");
    ASSERT_NE(at, std::string::npos) << reply;
    // "X-Body-File: " has 13 characters. With at = 100 and the line end at 150, the path is the 37
    // characters from 113.
    const std::string path = reply.substr(at + 13, reply.find("\r\n", at) - at - 13);
    EXPECT_EQ(ReadFile(path), body);
    // The binary file alone exceeds 70000 bytes, so two empty strings cannot pass as equal.
    EXPECT_GT(body.size(), 70000u);
}

}  // namespace
}  // namespace norvik::test
