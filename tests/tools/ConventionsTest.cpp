// The conventions of Unix tools: --help of every command naming its options, `help CMD`,
// --opt=value, "--" ending the options, -V, and failed writes reported with their cause.
#include "support/RunTool.h"

#include <norvikinet/Version.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::test {
namespace {

// Checks the tool's shared command-line behaviour from a table of commands and from tables of
// sample calls. Words splits a table entry such as "url resolve" into arguments, and ExpectHelpOf
// uses it to request the same help in two ways and compare the results. The remaining tests cover
// the spellings of options, the order of form parts, and output to a device that refuses writes.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        // Without this the last word would leave end at npos, and end + 1 would wrap to 0 and
        // restart the loop for good.
        if (end == std::string::npos) end = text.size();
        // Two spaces in a row give end equal to start, so no empty word is added.
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Every command and the options its help must name.
const struct CommandCase {
    const char* command;
    // Not just options: operation names and argument placeholders are listed too, and each is
    // looked for as plain text anywhere in the help.
    std::vector<const char*> options;
} kCommands[] = {
    {"convert", {"--to", "--from"}},
    {"encode", {"--name", "ENCODING"}},
    {"decode", {"ENCODING"}},
    {"url", {"resolve", "encode", "decode", "format", "parse", "param"}},
    {"url resolve", {"BASE", "RELATIVE"}},
    {"url encode", {"--keep-slash", "TEXT"}},
    {"url decode", {"TEXT"}},
    {"url format", {"URL"}},
    {"url parse", {"URL"}},
    {"url param", {"URL", "NAME", "VALUE"}},
    {"proxy", {"URL"}},
    {"form", {"--field", "--file", "--files", "--header-only"}},
    {"mime", {"type"}},
    {"mime type", {"PATH"}},
    {"status", {"LINE"}},
    {"mail", {"read"}},
    {"mail read", {"FILE", "--save-dir"}},
    {"auth", {"PACKAGE", "URL"}},
    {"serve", {"--port", "--root", "--allow-remote", "--max-request"}},
    {"help", {"COMMAND"}},
};

// An empty program name leaves the choice of program to RunTool.
void ExpectHelpOf(const std::string& program)
{
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> args = Words(c.command);
        args.push_back("--help");
        const ToolResult help = RunTool(args, {}, {}, program);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find(std::string("usage: norvik-inet ") + c.command), std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find("--help"), std::string::npos);
        for (const char* option : c.options)
            EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
        // `help CMD` shows the same text.
        std::vector<std::string> helpArgs{"help"};
        for (const std::string& w : Words(c.command)) helpArgs.push_back(w);
        const ToolResult viaHelp = RunTool(helpArgs, {}, {}, program);
        EXPECT_EQ(viaHelp.status, 0) << viaHelp.err;
        // Comparing the full text means the table's words need no second check for this form.
        EXPECT_EQ(viaHelp.out, help.out);
    }
}

TEST(ConventionsTest, EveryCommandHasHelp)
{
    ExpectHelpOf({});
    const ToolResult all = RunTool({"--help"});
    EXPECT_EQ(all.status, 0);
    for (const CommandCase& c : kCommands) {
        // Two-word entries are operations of a command and are not expected in the top-level list.
        if (std::string(c.command).find(' ') != std::string::npos) continue;
        // The space after the name keeps a longer command that starts the same way from passing
        // for it.
        EXPECT_NE(all.out.find(std::string("  ") + c.command + " "), std::string::npos)
            << c.command;
    }
    // Whatever commands the tool has (the families added later too), each has its help.
    const std::size_t list = all.out.find("\nSubcommands:\n");
    ASSERT_NE(list, std::string::npos) << all.out;
    int listed = 0;
    // list is at the line break before the heading, so the search from list + 1 finds the
    // heading's own end and the walk starts on the line below. It stops at the first line without
    // a two-space indent.
    for (std::size_t at = all.out.find('\n', list + 1) + 1;
         at + 2 < all.out.size() && all.out.compare(at, 2, "  ") == 0;
         at = all.out.find('\n', at) + 1) {
        // With at = 100 and the next space at 109, the name starts at 102 and is 109 - 100 - 2 = 7
        // characters long, as "convert" is.
        const std::string name = all.out.substr(at + 2, all.out.find(' ', at + 2) - at - 2);
        SCOPED_TRACE(name);
        ++listed;
        const ToolResult help = RunTool({name, "--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("usage: norvik-inet " + name), std::string::npos) << help.out;
    }
    // The table above has twelve one-word commands. The bound also catches a changed list layout,
    // where the loop would find nothing and pass without checking.
    EXPECT_GE(listed, 12);
    const ToolResult unknown = RunTool({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
}

TEST(ConventionsTest, OptionForms)
{
    // In the uu case "#" is 32 plus the line's 3 bytes, and "Cat" splits into the six-bit values
    // 16, 54, 5 and 52, which plus 32 give "0V%T". The lone backquote is the zero-length line
    // before the end.
    const struct {
        std::vector<std::string> args;
        std::string in;
        std::string out;
    } cases[] = {
        {{"convert", "--from=latin1", "--to=UTF-8"}, "\xE9", "\xC3\xA9"},
        {{"convert", "-f", "latin1", "-t", "UTF-8"}, "\xE9", "\xC3\xA9"},
        {{"encode", "uu", "--name=f"}, "Cat", "begin 644 f\r\n#0V%T\r\n`\r\nend\r\n"},
        {{"--lang=de", "--version"},
         "",
         std::string("norvik-inet ") + NORVIKINET_VERSION_STRING + "\n"},
        {{"-V"}, "", std::string("norvik-inet ") + NORVIKINET_VERSION_STRING + "\n"},
        // "--" ends the options: what follows is text, even when it looks like an option.
        {{"url", "encode", "--", "--keep-slash"}, "", "--keep-slash\n"},
        {{"url", "decode", "--", "-x%41"}, "", "-xA\n"},
        {{"status", "--", "HTTP/1.1", "200", "-ok-"},
         "",
         "version: 1.1\ncode: 200\nreason: -ok-\nclass: success\nline: HTTP/1.1 200 -ok-\n"},
        // A command's argument is never taken for another command.
        {{"url", "decode", "convert"}, "", "convert\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolResult r = RunTool(c.args, c.in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const ToolResult form = RunTool({"form", "--header-only", "--field=a=1", "--field", "b=2"});
    EXPECT_EQ(form.status, 0) << form.err;
    // The first equals sign ends the option's name; the rest, f=/dev/null, is again a name and its
    // content.
    const ToolResult body =
        RunTool({"form", "--field=a=1", "--file=f=/dev/null", "--field", "b=2"});
    EXPECT_EQ(body.status, 0) << body.err;
    // The parts keep the order given, across options.
    const auto a = body.out.find("name=\"a\"");
    const auto f = body.out.find("name=\"f\"");
    const auto b = body.out.find("name=\"b\"");
    // A missing a or f is npos and fails its own comparison, but a missing b would satisfy f < b,
    // hence the extra test.
    EXPECT_TRUE(a < f && f < b && b != std::string::npos) << body.out;
}

// A full disk is a failure that names its cause, never exit 0.
TEST(ConventionsTest, WritingToAFullDeviceFails)
{
    const struct {
        std::vector<std::string> args;
        std::string in;
    } cases[] = {
        {{"url", "parse", "http://h/"}, ""},
        {{"url", "encode", "a b"}, ""},
        {{"proxy", "http://h/"}, ""},
        {{"mime", "type", NORVIKINET_SOURCE_DIR "/README.md"}, ""},
        {{"status", "HTTP/1.1 200 OK"}, ""},
        {{"form", "--field", "a=1"}, ""},
        {{"form", "--header-only", "--field", "a=1"}, ""},
        {{"encode", "base64"}, "data"},
        {{"encode", "qp"}, "data"},
        {{"encode", "uu"}, "data"},
        {{"decode", "base64"}, "ZGF0YQ=="},
        {{"decode", "qp"}, "data"},
        {{"convert", "--from", "latin1", "--to", "UTF-8"}, "data"},
        {{"--help"}, ""},
        {{"convert", "--help"}, ""},
        {{"--version"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        // The shell redirects standard output to /dev/full, where writes fail for lack of space,
        // while standard error stays readable. Through exec the status is the tool's own.
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >/dev/full", NORVIKINET_TOOL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The expected cause is the system's English text, so the locale is fixed.
        const ToolResult r = RunTool(args, c.in, {"LANG=C"}, "/bin/sh");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace norvik::test
