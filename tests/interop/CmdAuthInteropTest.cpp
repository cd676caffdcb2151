// norvik-inet auth against the real providers: a whole exchange with the realm's acceptor,
// and the NTLM mechanism hidden by an empty GSSAPI mechanism configuration.
#include "interop/KerberosRealm.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <sstream>

namespace norvik::test {
namespace {

std::vector<std::string> Tool(const std::string& package)
{
    return {NORVIKINET_TOOL_PATH, "auth", package, "http://localhost/private/"};
}

// The tool's first line for `env`, and its exit status.
std::pair<std::string, int> FirstLine(const std::string& package,
                                      const std::vector<std::string>& env, const std::string& log)
{
    Child tool(Tool(package), env, log);
    std::string line;
    if (!tool.ReadLine(line)) line = "(no line)";
    return {line, tool.Wait()};
}

TEST(CmdAuthProviderTest, EmptyMechanismConfigurationHidesNtlm)
{
    if (!NtlmsspInstalled()) GTEST_SKIP() << "not installed: gss-ntlmssp";
    ScratchFolder scratch;
    const std::string dir = scratch.Path();
    ASSERT_FALSE(dir.empty());
    const std::string users = dir + "/users", empty = dir + "/mech";
    std::ofstream(users) << "NORVIK:carol:not-a-real-password\n";
    std::ofstream(empty) << "";
    const std::string log = dir + "/tool.log";
    const std::vector<std::string> base{"NTLM_USER_FILE=" + users,
                                        "KRB5CCNAME=FILE:" + dir + "/no-ccache"};
    struct Case {
        const char* label;
        const char* package;
        std::vector<std::string> extra;
        const char* expect;  // the start of the first line; "" for none
        int status;
    } cases[] = {
        {"NTLM with its mechanism", "ntlm", {}, "NTLM TlRMTVNTUAAB", 0},
        {"NTLM without it", "ntlm", {"GSS_MECH_CONFIG=" + empty}, "", 1},
        {"Negotiate without a ticket or NTLM", "negotiate", {"GSS_MECH_CONFIG=" + empty}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> env = base;
        env.insert(env.end(), c.extra.begin(), c.extra.end());
        const auto [line, status] = FirstLine(c.package, env, log);
        if (*c.expect == '\0')
            EXPECT_EQ(line, "(no line)");  // a failed first step writes nothing
        else
            EXPECT_EQ(line.rfind(c.expect, 0), 0u) << line;
        EXPECT_EQ(status, c.status);
    }
}

// The whole exchange through the tool: its lines go to the acceptor, the acceptor's
// challenges come back on the tool's stdin, as a bare token or as a whole header value.
TEST(CmdAuthRealmTest, ToolDrivesAnExchange)
{
    const std::string missing = KerberosRealm::MissingPrograms();
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    KerberosRealm realm;
    const std::string error = realm.Start();
    ASSERT_TRUE(error.empty()) << error;
    const std::string ticket = realm.TicketCache();
    ASSERT_FALSE(ticket.empty());
    struct Case {
        const char* package;
        const char* mech;
        bool ticket;
        const char* challengeForm;  // the line given back to the tool, %s the token
        std::string user;
    } cases[] = {
        // Kerberos completes with the first token: no challenge comes back.
        {"negotiate", "spnego", true, "",
         std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm},
        {"ntlm", "ntlm", false, "%s",
         std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser},
        {"ntlm", "ntlm", false, "WWW-Authenticate: NTLM %s",
         std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser},
        {"ntlm", "ntlm", false, "proxy-authenticate:\tNTLM\t%s",
         std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser},
        {"negotiate", "spnego", false, "  Negotiate   %s\r",
         std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + (c.ticket ? " with a ticket" : " without a ticket"));
        Child tool(
            Tool(c.package),
            realm.ClientEnvironment(c.ticket ? ticket : realm.EmptyCache(), realm.NtlmUsers()),
            realm.Folder() + "/tool.log");
        Child acceptor(KerberosRealm::AcceptorCommand(c.mech), realm.AcceptorEnvironment(),
                       realm.Folder() + "/acceptor.log");
        std::string header, reply;
        ASSERT_TRUE(tool.ReadLine(header));
        for (int round = 0; round < 4; ++round) {
            const auto space = header.find(' ');
            ASSERT_NE(space, std::string::npos) << header;
            ASSERT_TRUE(acceptor.WriteLine(header.substr(space + 1)));
            ASSERT_TRUE(acceptor.ReadLine(reply));
            if (reply.rfind("CONTINUE ", 0) != 0) break;
            std::string line = c.challengeForm;
            ASSERT_NE(line.find("%s"), std::string::npos) << "no challenge expected";
            line.replace(line.find("%s"), 2, reply.substr(9));
            ASSERT_TRUE(tool.WriteLine(line));
            ASSERT_TRUE(tool.ReadLine(header));
        }
        EXPECT_EQ(reply.rfind("COMPLETE " + c.user + " ", 0), 0u) << reply;
        EXPECT_EQ(tool.Wait(), 0);
    }
}

}  // namespace
}  // namespace norvik::test
