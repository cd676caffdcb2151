// The tool's common options: help, version, interface language and usage errors.
#include "tools/RunTool.h"

#include <norvikinet/Version.h>

#include <gtest/gtest.h>

namespace norvik::test {
namespace {

TEST(ToolTest, HelpAndVersion)
{
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: norvik-inet"), std::string::npos);

    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("norvik-inet ") + NORVIKINET_VERSION_STRING + "\n");
}

TEST(ToolTest, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "usage:"},
        {{"no-such-command"}, "unknown command 'no-such-command'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--lang", "it", "--help"}, "unknown language 'it'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(RunTool({"--lang", "de", "--version"}).status, 0);
}

}  // namespace
}  // namespace norvik::test
