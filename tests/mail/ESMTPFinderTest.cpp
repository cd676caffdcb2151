// The SMTP server finder over a scratch home: the application's profile and the current
// user's settings (one INI file), a Forte Agent profile file, and the Linux mail programs'
// files, each source in its place in the order.
#include <norvikinet/mail/ESMTPFinder.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/platform/AppProfile.h>

#include "support/EnvironmentVariable.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::ScratchDir;

class TestFinder : public ESMTPFinder {
public:
    using ESMTPFinder::AddMSMailAndNewsServerList;
    using ESMTPFinder::AddServerInList;
    using ESMTPFinder::ESMTPFinder;
    using ESMTPFinder::GetForteAgentServer;
    using ESMTPFinder::GetRegistryValue;
};

class ESMTPFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppInfo::SetSocietyID("Norvik Test");
        AppInfo::SetShortName("finder-test");
        std::filesystem::create_directories(m_dir.File("config/norvikinet"));
    }
    void TearDown() override
    {
        AppInfo::SetSocietyID("");
        AppInfo::SetShortName("");
    }

    // The current user's settings file, as the mail programs' keys would be in it.
    void WriteCurrentUser(const std::string& text)
    {
        ScratchDir::Write(m_dir.File("config/norvikinet/current-user.ini"), text);
    }
    void WriteFile(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = m_dir.File(relative);
        std::filesystem::create_directories(path.parent_path());
        ScratchDir::Write(path.string(), text);
    }
    static std::vector<std::string> Servers(ESMTPFinder& finder)
    {
        platform::CStringArray list;
        EXPECT_EQ(finder.GetServersList(list), 0);
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.ToStdString());
        return out;
    }

    ScratchDir m_dir;
    test::EnvironmentVariable m_home{"HOME", m_dir.File("home")};
    test::EnvironmentVariable m_config{"XDG_CONFIG_HOME", m_dir.File("config")};
};

TEST_F(ESMTPFinderTest, NothingConfiguredGivesAnEmptyList)
{
    TestFinder finder;
    EXPECT_EQ(finder.GetDefaultServer(), nullptr);
    EXPECT_TRUE(Servers(finder).empty());
    platform::CString server = "unchanged";
    EXPECT_EQ(TestFinder::GetForteAgentServer(server), 0);
}

TEST_F(ESMTPFinderTest, ProfileServerFirstThenOtherProgramsWithoutRepeats)
{
    WriteCurrentUser(
        "[Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001]\n"
        "SMTP Server=SERVERA\n"
        "[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\serverB]\n");
    platform::WriteProfileString("Settings", "SMTP Server", "serverA");
    TestFinder finder;
    ASSERT_NE(finder.GetDefaultServer(), nullptr);
    EXPECT_STREQ(finder.GetDefaultServer(), "serverA");
    EXPECT_EQ(Servers(finder), (std::vector<std::string>{"serverA", "serverB"}));
}

TEST_F(ESMTPFinderTest, EverySourceInItsPlace)
{
    WriteCurrentUser(
        "[Software\\Norvik Test\\finder-test\\Mail]\nServer=profile.example\n"
        "[Software\\Microsoft\\Internet Mail and News\\Mail]\nDefault SMTP Server=imn.example\n"
        "[Software\\Netscape\\Netscape Navigator\\Services]\nSMTP_Server=netscape.example\n"
        "[Software\\Microsoft\\Internet Account Manager\\Accounts\\00000002]\n"
        "SMTP Server=outlook2.example\n"
        "[Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001]\n"
        "Account Name=no server here\n"
        "[Software\\Microsoft\\Internet Account Manager\\Accounts\\00000003]\n"
        "SMTP Server=outlook3.example\n"
        "[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\a.example]\n"
        "[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\a-much-longer-name.example\\"
        "Deeper]\n"
        "[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\imn.example]\n"
        "[Software\\Forte\\Agent\\Paths]\nIniFile=" +
        m_dir.File("agent.ini") + "\n");
    WriteFile("agent.ini", "[Servers]\nMailServer=forte.example\n");
    WriteFile("home/.thunderbird/profiles.ini", "[Profile0]\nPath=p.default\nDefault=1\n");
    WriteFile("home/.thunderbird/p.default/prefs.js",
              "user_pref(\"mail.smtpserver.smtp1.hostname\", \"tb1.example\");\n"
              "user_pref(\"mail.smtpserver.smtp2.hostname\", \"tb2.example\");\n"
              "user_pref(\"mail.smtpserver.smtp2.port\", 465);\n"
              "user_pref(\"mail.smtpserver.smtp2.try_ssl\", 3);\n"
              "user_pref(\"mail.smtpserver.smtp2.username\", \"tbuser\");\n"
              "user_pref(\"mail.smtp.defaultserver\", \"smtp2\");\n");
    WriteFile("home/.msmtprc", "account m\nhost msmtp.example\ntls on\nport 587\nuser mu\n");
    WriteFile("config/msmtp/config", "account x\nhost xdg-msmtp.example\n");
    WriteFile("config/git/config", "[sendemail]\nsmtpServer = xdg-git.example\n");
    WriteFile("home/.gitconfig", "[sendemail]\nsmtpServer = git.example\nsmtpEncryption = tls\n");

    TestFinder finder("Mail", "Server");
    EXPECT_EQ(
        Servers(finder),
        (std::vector<std::string>{
            "profile.example", "imn.example", "netscape.example", "outlook2.example",
            "outlook3.example", "a.example", "a-much-longer-name.example", "forte.example",
            "tb2.example", "tb1.example", "msmtp.example", "xdg-msmtp.example", "git.example"}));

    std::vector<ESMTPFinder::sCandidate> candidates;
    ASSERT_EQ(finder.GetCandidates(candidates), 13);
    const ESMTPFinder::sCandidate& tb2 = candidates[8];
    EXPECT_EQ(tb2.port, 465);
    EXPECT_EQ(tb2.security, ESMTPClient::eSecurityTls);
    EXPECT_EQ(tb2.user, "tbuser");
    EXPECT_NE(tb2.source.Find("prefs.js (smtp2, default)"), -1) << tb2.source.c_str();
    EXPECT_EQ(candidates[10].port, 587);
    EXPECT_EQ(candidates[10].security, ESMTPClient::eSecurityStartTls);
    EXPECT_EQ(candidates[10].user, "mu");
    EXPECT_EQ(candidates[12].security, ESMTPClient::eSecurityStartTls);
    EXPECT_NE(candidates[12].source.Find(".gitconfig"), -1) << candidates[12].source.c_str();
    EXPECT_NE(candidates[0].source.Find("[Mail] Server"), -1) << candidates[0].source.c_str();
    EXPECT_NE(candidates[7].source.Find("agent.ini"), -1) << candidates[7].source.c_str();
    EXPECT_FALSE(candidates[1].HasSettings());
}

TEST_F(ESMTPFinderTest, ALaterSourceGivesItsSettingsToAServerListedWithoutThem)
{
    platform::WriteProfileString("Settings", "SMTP Server", "Smtp.Example.com");
    WriteFile("home/.msmtprc", "account a\nhost smtp.example.com\nport 2525\ntls on\nuser u\n");
    TestFinder finder;
    std::vector<ESMTPFinder::sCandidate> candidates;
    ASSERT_EQ(finder.GetCandidates(candidates), 1);
    EXPECT_EQ(candidates[0].server, "Smtp.Example.com");
    EXPECT_EQ(candidates[0].port, 2525);
    EXPECT_EQ(candidates[0].security, ESMTPClient::eSecurityStartTls);
    EXPECT_EQ(candidates[0].user, "u");
}

TEST_F(ESMTPFinderTest, DefaultServerIsWrittenToTheProfileAndRemovedWithNull)
{
    {
        TestFinder finder;
        finder.SetDefaultServer("chosen.example");
        EXPECT_STREQ(finder.GetDefaultServer(), "chosen.example");
    }
    EXPECT_EQ(platform::GetProfileString("Settings", "SMTP Server"), "chosen.example");
    TestFinder later;
    EXPECT_STREQ(later.GetDefaultServer(), "chosen.example");
    const TestFinder copy = later;
    EXPECT_STREQ(copy.GetDefaultServer(), "chosen.example");
    later.SetDefaultServer(nullptr);
    EXPECT_EQ(later.GetDefaultServer(), nullptr);
    EXPECT_EQ(TestFinder().GetDefaultServer(), nullptr);
    EXPECT_EQ(platform::GetProfileString("Settings", "SMTP Server", "none"), "none");
}

TEST_F(ESMTPFinderTest, RegistryValuesAndNamesLongerThanTheBuffersAreNotTaken)
{
    const std::string longValue(ESMTPFinder::kRegistryValueBuffer, 'v');
    const std::string fits(ESMTPFinder::kRegistryValueBuffer - 1, 'f');
    const std::string longName(ESMTPFinder::kSubKeyNameBuffer, 'n');
    WriteCurrentUser(
        "[Software\\Netscape\\Netscape Navigator\\Services]\nSMTP_Server=" + longValue +
        "\nOther=" + fits + "\n[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\" +
        longName + "]\n[Software\\Microsoft\\Internet Mail and News\\Mail\\SMTP\\short]\n");
    platform::CString value;
    EXPECT_EQ(TestFinder::GetRegistryValue(ERegKey::kRootCurrentUser,
                                           "Software\\Netscape\\Netscape Navigator\\Services",
                                           "SMTP_Server", value),
              0);
    EXPECT_EQ(TestFinder::GetRegistryValue(ERegKey::kRootCurrentUser,
                                           "Software\\Netscape\\Netscape Navigator\\Services",
                                           "Other", value),
              1);
    EXPECT_EQ(value, fits);
    platform::CStringArray list;
    EXPECT_EQ(TestFinder::AddMSMailAndNewsServerList(list), 1);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list[0], "short");
}

TEST_F(ESMTPFinderTest, AddServerInListKeepsTheFirstOccurrence)
{
    platform::CStringArray list;
    const struct {
        const char* server;
        int added;
    } cases[] = {{"a.example", 1}, {nullptr, 0}, {"", 0}, {"A.EXAMPLE", 0}, {"b.example", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server ? c.server : "(null)");
        EXPECT_EQ(TestFinder::AddServerInList(list, c.server), c.added);
    }
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list[0], "a.example");
}

TEST_F(ESMTPFinderTest, ForteAgentValueIsCutAt255Characters)
{
    WriteCurrentUser("[Software\\Forte\\Agent\\Paths]\nIniFile=" + m_dir.File("agent.ini") + "\n");
    WriteFile("agent.ini", "[Servers]\nMailServer=" + std::string(300, 'x') + "\n");
    platform::CString server;
    EXPECT_EQ(TestFinder::GetForteAgentServer(server), 1);
    EXPECT_EQ(server.GetLength(), ESMTPFinder::kProfileValueLength);
}

}  // namespace
}  // namespace norvik
