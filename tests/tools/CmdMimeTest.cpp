// The form, mime and status commands.
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace norvik::test {
namespace {

TEST(CmdMimeTest, FormWritesBodyAndHeader)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("a.pdf"), std::string("%PDF-1.4\0\xff", 10));
    ScratchDir::Write(dir.File("b.txt"), "b\n");
    const ToolResult r =
        RunTool({"form", "--field", "name=Zoë", "--file", "doc=" + dir.File("a.pdf"), "--files",
                 "list=" + dir.File("a.pdf") + "," + dir.File("b.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("^Content-Length: ([0-9]+)\r\nContent-Type: "
                   "multipart/form-data; boundary=\"(----[0-9a-f]+--)\"\r\n\r\n$")))
        << r.err;
    EXPECT_EQ(std::stoul(m[1].str()), r.out.size());
    const std::string boundary = m[2].str();
    EXPECT_EQ(r.out.rfind("--" + boundary + "\r\n", 0), 0u);
    EXPECT_NE(r.out.find("name=\"name\"\r\n\r\nZo\xeb\r\n"), std::string::npos);  // native text
    EXPECT_NE(r.out.find("filename=\"a.pdf\"\r\n\r\n" + std::string("%PDF-1.4\0\xff", 10) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - boundary.size() - 6), "--" + boundary + "--\r\n");

    const ToolResult header = RunTool({"form", "--header-only", "--field", "a=1"});
    ASSERT_EQ(header.status, 0);
    EXPECT_EQ(header.out.rfind("Content-Length: ", 0), 0u);
    EXPECT_EQ(header.out.substr(header.out.size() - 5), "\"\r\n\r\n");
    EXPECT_TRUE(header.err.empty());
}

TEST(CmdMimeTest, MimeTypeAndStatus)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("page.HTM"), "<p>");
    const ToolResult type = RunTool({"mime", "type", dir.File("page.HTM")});
    EXPECT_EQ(type.status, 0);
    EXPECT_EQ(type.out, "text/html\n");

    const ToolResult ok = RunTool({"status", "HTTP/1.0   301   Moved  Permanently"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out,
              "version: 1.0\ncode: 301\nreason: Moved Permanently\nclass: redirect\n"
              "line: HTTP/1.0 301 Moved Permanently\n");
    const ToolResult bad = RunTool({"--lang", "de", "status", "HTTP/1.1 200"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Die Kopfzeile der HTTP-Antwort ist unkorrekt!"), std::string::npos)
        << bad.err;
}

TEST(CmdMimeTest, UsageErrors)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"form", "--field"}, "--field needs NAME=..."},
        {{"form", "--field", "novalue"}, "expected NAME=..."},
        {{"form", "--bogus"}, "unknown option '--bogus'"},
        {{"mime", "kind", "x"}, "unknown operation 'kind'"},
        {{"status"}, "expected a status line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(CmdMimeTest, FormRefusesFilesItCannotRead)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("ok.txt"), "ok");
    const std::string missing = dir.File("missing.pdf");
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"form", "--file", "doc=" + missing}, missing},
        {{"form", "--files", "list=" + dir.File("ok.txt") + "," + missing}, missing},
        {{"form", "--file", "doc=" + dir.Path()}, dir.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;  // no body that passes for a complete form
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace norvik::test
