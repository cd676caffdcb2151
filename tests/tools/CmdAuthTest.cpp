// norvik-inet auth: arguments, and the answer when GSSAPI cannot be used.
#include "support/RunTool.h"

#include <gtest/gtest.h>

namespace norvik::test {
namespace {

TEST(CmdAuthTest, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"auth"}, "expected a package and a URL"},
        {{"auth", "ntlm"}, "expected a package and a URL"},
        {{"auth", "kerberos", "http://localhost/"}, "the package is negotiate or ntlm"},
        {{"auth", "ntlm", "http://localhost/", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: norvik-inet auth negotiate|ntlm URL"), std::string::npos);
    }
}

// Without a usable GSSAPI library the first step is the empty line and the status 1; the
// challenges on stdin are not read.
TEST(CmdAuthTest, WithoutGssapiTheFirstStepIsEmpty)
{
    const char* libraries[] = {"libnorvikinet-no-such-gssapi.so.9", "libm.so.6"};
    for (const char* library : libraries) {
        for (const char* package : {"negotiate", "NTLM"}) {
            SCOPED_TRACE(std::string(library) + " " + package);
            const ToolResult r =
                RunTool({"auth", package, "http://localhost/"}, "TlRMTVNTUAACAAAA\n",
                        {std::string("NORVIKINET_GSSAPI_LIBRARY=") + library});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "\n");
            EXPECT_NE(r.err.find("GSSAPI is not available"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace norvik::test
