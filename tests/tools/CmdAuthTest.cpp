// norvik-inet auth: arguments, and the answer when GSSAPI cannot be used.
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/ToolChecks.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace norvik::test {
namespace {

// Runs the auth command in child processes and checks exit status, stdout and stderr together. A
// refused command line must end with status 2 and the usage line, while an authentication step
// that cannot be completed must end with status 1 and its reason on stderr. The environment
// entries handed to the child set up each failure: they choose the GSSAPI library, the ticket
// cache, the mechanism list and the NTLM user file.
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
        EXPECT_TRUE(IsUsageError(r, c.message));
        EXPECT_NE(r.err.find("usage: norvik-inet auth negotiate|ntlm URL"), std::string::npos);
    }
}

// Without a usable GSSAPI library the first step fails: nothing on stdout, the reason on
// stderr, the status 1; the challenges on stdin are not read.
TEST(CmdAuthTest, WithoutGssapiTheFirstStepIsEmpty)
{
    // The first name cannot be loaded at all; the second is the C math library, which loads but
    // has no GSSAPI functions. Both ways of failing must give the same answer.
    const char* libraries[] = {"libnorvikinet-no-such-gssapi.so.9", "libm.so.6"};
    for (const char* library : libraries) {
        // The capitals in NTLM also check that case does not matter in the package name: a refused
        // name would end with status 2, not 1.
        for (const char* package : {"negotiate", "NTLM"}) {
            SCOPED_TRACE(std::string(library) + " " + package);
            const ToolResult r =
                RunTool({"auth", package, "http://localhost/"}, "TlRMTVNTUAACAAAA\n",
                        {std::string("NORVIKINET_GSSAPI_LIBRARY=") + library});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("GSSAPI is not available"), std::string::npos) << r.err;
        }
    }
}

// A step that fails says so on stderr and exits 1, whatever the cause; the reason from the
// library's debug output comes once.
TEST(CmdAuthTest, FailuresAreReported)
{
    ScratchDir dir;
    const std::string users = dir.File("users");
    ScratchDir::Write(users, "NORVIK:carol:not-a-real-password\n");
    // This cache file is never created, so a ticket held by whoever runs the tests cannot make a
    // step succeed.
    const std::string noTicket = "KRB5CCNAME=FILE:" + dir.File("no-ccache");
    const std::string emptyMechs = dir.File("mech");
    ScratchDir::Write(emptyMechs, "");
    struct Case {
        const char* label;
        const char* package;
        std::vector<std::string> env;
        std::string input;
        std::string out;      // what stdout holds
        const char* message;  // in stderr
    } cases[] = {
        {"NTLM without a user file",
         "ntlm",
         {noTicket, "NTLM_USER_FILE=" + dir.File("missing")},
         "",
         "",
         "NTLM_USER_FILE or winbind"},
        {"Negotiate without a ticket or NTLM",
         "negotiate",
         {noTicket, "GSS_MECH_CONFIG=" + emptyMechs},
         "",
         "",
         "no Kerberos ticket (kinit)"},
        {"a garbage challenge",
         "ntlm",
         {noTicket, "NTLM_USER_FILE=" + users},
         "garbage!\n",
         "NTLM ",
         "the NTLM challenge could not be answered"},
        {"an empty challenge",
         "ntlm",
         {noTicket, "NTLM_USER_FILE=" + users},
         "\n",
         "NTLM ",
         "the NTLM challenge could not be answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> env = c.env;
        env.push_back("NORVIKINET_DEBUG=1");
        env.push_back("LANG=C");
        const ToolResult r = RunTool({"auth", c.package, "http://localhost/"}, c.input, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        // For an empty `out` the prefix check above passes with any output, so this count is what
        // requires that no line was written. In the challenge cases it allows one line, that of
        // the first step, and none for the challenge that failed.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.out.empty() ? 0 : 1) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The library's reason, once.
        std::size_t reasons = 0;
        // Stepping `at` one past each match keeps find from returning the same place forever.
        for (std::size_t at = 0; (at = r.err.find("ENTLMSession: ", at)) != std::string::npos; ++at)
            ++reasons;
        EXPECT_LE(reasons, 1u) << r.err;
    }
    const ToolResult help = RunTool({"auth", "--help"});
    for (const char* source : {"kinit", "NTLM_USER_FILE", "winbind"})
        EXPECT_NE(help.out.find(source), std::string::npos) << source;
}

}  // namespace
}  // namespace norvik::test
