// The form, mime and status commands.
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/ToolChecks.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace norvik::test {
namespace {

// Checks the form, mime and status commands through their exit status and output streams. A form's
// header goes to standard error and its body to standard output, so the tests can compare the
// stated length with the real one, or join the two streams into a complete message for Python's
// email parser. Other cases cover content types, status lines, and inputs that must be refused
// without output that looks usable.
TEST(CmdMimeTest, FormWritesBodyAndHeader)
{
    ScratchDir dir;
    // The length is given because the data holds a NUL, which would end a plain C string: 8
    // characters, the NUL and \xff make 10 bytes.
    ScratchDir::Write(dir.File("a.pdf"), std::string("%PDF-1.4\0\xff", 10));
    ScratchDir::Write(dir.File("b.txt"), "b\n");
    const ToolResult r =
        RunTool({"form", "--field", "name=Zoë", "--file", "doc=" + dir.File("a.pdf"), "--files",
                 "list=" + dir.File("a.pdf") + "," + dir.File("b.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The matches point into r.err, so the searched string has to stay alive. Group 1 is the
    // length; group 2 is the boundary, including its own leading and trailing dashes.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("^Content-Length: ([0-9]+)\r\nContent-Type: "
                   "multipart/form-data; boundary=\"(----[0-9a-f]+--)\"\r\n\r\n$")))
        << r.err;
    EXPECT_EQ(std::stoul(m[1].str()), r.out.size());
    const std::string boundary = m[2].str();
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test.
    EXPECT_EQ(r.out.rfind("--" + boundary + "\r\n", 0), 0u);
    // The value as typed (UTF-8), its charset stated on the part.
    EXPECT_NE(r.out.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Disposition: "
                         "form-data; name=\"name\"\r\n\r\nZo\xc3\xab\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("filename=\"a.pdf\"\r\n\r\n" + std::string("%PDF-1.4\0\xff", 10) + "\r\n"),
              std::string::npos);
    // The closing delimiter is the boundary plus six characters: two dashes before it, two dashes
    // and CR LF after it.
    EXPECT_EQ(r.out.substr(r.out.size() - boundary.size() - 6), "--" + boundary + "--\r\n");

    // With --header-only the header moves to standard output and standard error stays empty.
    const ToolResult header = RunTool({"form", "--header-only", "--field", "a=1"});
    ASSERT_EQ(header.status, 0);
    EXPECT_EQ(header.out.rfind("Content-Length: ", 0), 0u);
    // Five characters: the quote that closes the boundary, CR LF, and the empty line that ends the
    // header.
    EXPECT_EQ(header.out.substr(header.out.size() - 5), "\"\r\n\r\n");
    EXPECT_TRUE(header.err.empty());
}

// Python's email parser reads each part: name, file name, charset and text.
const char kParse[] =
    "import sys, email.parser, email.policy\n"
    "m = "
    "email.parser.BytesParser(policy=email.policy.default).parsebytes(sys.stdin.buffer.read())\n"
    "for p in m.iter_parts():\n"
    "    body = p.get_payload(decode=True)\n"
    "    cs = p.get_content_charset()\n"
    "    text = body.decode(cs) if cs else body.decode('latin-1')\n"
    "    sys.stdout.buffer.write(('%s|%s|%s|%s\\n' % (p.get_param('name', "
    "header='content-disposition'),"
    " p.get_filename(), cs, text)).encode('utf-8'))\n";

TEST(CmdMimeTest, FormReachesPythonAsTyped)
{
    ScratchDir dir;
    const std::string tool = NORVIKINET_TOOL_PATH;
    // Some literals are split before an "e" because it is a hex digit and would otherwise become
    // part of the \x9F escape.
    const struct {
        const char* label;
        std::string
            script;  // run by bash; the tool writes the header to stderr, the body to stdout
        std::string input;
        std::string parts;  // what Python reads (for a pipe the file name is the descriptor's)
    } cases[] = {
        {"UTF-8 values",
         "exec \"$0\" form --field 'g=Gr\xC3\xBC\xC3\x9F"
         "e' --field 'e=\xF0\x9F\x98\x80'",
         "",
         "g|None|utf-8|Gr\xC3\xBC\xC3\x9F"
         "e\ne|None|utf-8|\xF0\x9F\x98\x80\n"},
        {"standard input as -", "exec \"$0\" form --file f=- --field a=1", "piped\ndata",
         "f|-|None|piped\ndata\na|None|utf-8|1\n"},
        {"/dev/stdin", "exec \"$0\" form --file f=/dev/stdin", "from stdin",
         "f|stdin|None|from stdin\n"},
        {"process substitution", "exec \"$0\" form --file f=<(printf 'sub\\nst')", "",
         "|None|sub\nst\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // After bash -c SCRIPT the next argument becomes $0, which is how the scripts reach the
        // tool without quoting its path.
        const ToolResult form = RunTool({"-c", c.script, tool}, c.input, {}, "/bin/bash");
        ASSERT_EQ(form.status, 0) << form.err;
        ASSERT_EQ(form.err.rfind("Content-Length: " + std::to_string(form.out.size()) + "\r\n", 0),
                  0u)
            << form.err;
        // Header first, then body: the header already ends with its empty line, so the two streams
        // together form one MIME message.
        const ToolResult parsed =
            RunTool({"-c", kParse}, form.err + form.out, {}, "/usr/bin/python3");
        ASSERT_EQ(parsed.status, 0) << parsed.err;
        // A substring search, because the descriptor's number in the process substitution case is
        // not known beforehand; that expected text therefore starts at the separator after the
        // file name.
        EXPECT_NE(parsed.out.find(c.parts), std::string::npos) << parsed.out;
    }
    const ToolResult list = RunTool({"form", "--files", "l=-"}, "listed");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\r\n\r\nlisted\r\n"), std::string::npos) << list.out;
    // A FIFO without a writer reads as empty: --header-only returns (bounded by timeout(1)).
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(RunTool({fifo}, {}, {}, "/usr/bin/mkfifo").status, 0);
    // timeout(1) exits with 124 when the 20 seconds run out, so a tool that hangs on the FIFO
    // fails the status check instead of blocking the test run.
    const ToolResult header = RunTool({"20", tool, "form", "--header-only", "--file", "f=" + fifo},
                                      {}, {}, "/usr/bin/timeout");
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out.rfind("Content-Length: ", 0), 0u) << header.out;
}

TEST(CmdMimeTest, MimeTypeAndStatus)
{
    ScratchDir dir;
    // The upper-case extension must not keep the page from being recognised as HTML.
    ScratchDir::Write(dir.File("page.HTM"), "<p>");
    const ToolResult type = RunTool({"mime", "type", dir.File("page.HTM")});
    EXPECT_EQ(type.status, 0);
    EXPECT_EQ(type.out, "text/html\n");

    // Runs of spaces shrink to one, both between the fields and inside the reason.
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

// Only a file has a content type: anything else says what it is and exits 1.
TEST(CmdMimeTest, MimeTypeOfWhatIsNoFile)
{
    ScratchDir dir;
    // An ordinary blocking open of this FIFO for reading would wait for a writer, and there is
    // none.
    ASSERT_EQ(RunTool({dir.File("fifo")}, {}, {}, "/usr/bin/mkfifo").status, 0);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.File("missing.pdf"), "missing.pdf: No such file or directory"},
        {dir.Path(), ": Is a directory"},
        {dir.File("fifo"), "fifo: not a regular file (a FIFO)"},
        {"/dev/null", "/dev/null: not a regular file (a character device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // LANG=C keeps the system's error texts in the English the cases expect.
        const ToolResult r = RunTool({"mime", "type", c.path}, {}, {"LANG=C"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(CmdMimeTest, UsageErrors)
{
    // The first case has no value after the option; the second has one, but without the equals
    // sign that separates name and content.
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
        EXPECT_TRUE(IsUsageError(RunTool(c.args), c.message));
    }
}

TEST(CmdMimeTest, FormRefusesFilesItCannotRead)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("ok.txt"), "ok");
    const std::string missing = dir.File("missing.pdf");
    // The second case puts a readable file before the missing one, so a failure late in the list
    // must still leave standard output empty.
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
