// The readers of the Linux mail programs' settings: Thunderbird's profiles.ini and prefs.js,
// msmtp's configuration, git's sendemail section; damaged texts keep what is well-formed.
#include <norvikinet/mail/detail/MailProgramSettings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::mail_settings {
namespace {

std::string Describe(const std::vector<Server>& servers)
{
    std::string out;
    for (const Server& s : servers) {
        if (!out.empty()) out += " | ";
        out += s.label + "=" + s.host + ":" + std::to_string(s.port);
        out += s.security == Security::startTls ? " starttls"
               : s.security == Security::tls    ? " tls"
                                                : "";
        if (!s.user.empty()) out += " user " + s.user;
        if (!s.caFile.empty()) out += " ca " + s.caFile;
    }
    return out;
}

TEST(MailProgramSettingsTest, ThunderbirdDefaultProfile)
{
    const struct {
        const char* name;
        const char* ini;
        const char* profile;
        bool relative;
    } cases[] = {
        {"the install's default wins",
         "[Profile0]\nName=old\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
         "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n",
         "abc.default-release", true},
        {"the profile marked default",
         "[General]\nStartWithLastProfile=1\r\n[Profile0]\r\n"
         "Path=a.one\r\n[Profile1]\r\nPath=/srv/b.two\r\n"
         "IsRelative=0\r\nDefault=1\r\n",
         "/srv/b.two", false},
        {"else the first profile", "[Profile0]\nPath=first\n[Profile1]\nPath=second\n", "first",
         true},
        {"no profile", "[General]\nVersion=2\n", "", true},
        {"garbage", "\x01\x02[[[\n=\n[Profile0\nPath=x\n", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool relative = !c.relative;
        EXPECT_EQ(ThunderbirdDefaultProfile(c.ini, relative), c.profile);
        EXPECT_EQ(relative, c.relative);
    }
}

TEST(MailProgramSettingsTest, ThunderbirdServers)
{
    const struct {
        const char* name;
        const char* prefs;
        const char* expected;
    } cases[] = {
        {"default first, then the list, then the rest of the file",
         "// Mozilla User Preferences\n"
         "user_pref(\"mail.smtpserver.smtp3.hostname\", \"third.example\");\n"
         "user_pref(\"mail.smtpserver.smtp1.hostname\", \"first.example\");\n"
         "user_pref(\"mail.smtpserver.smtp1.port\", 587);\n"
         "user_pref(\"mail.smtpserver.smtp1.try_ssl\", 2);\n"
         "user_pref(\"mail.smtpserver.smtp1.username\", \"me@example.com\");\n"
         "user_pref(\"mail.smtpserver.smtp2.hostname\", \"second.example\");\n"
         "user_pref(\"mail.smtpserver.smtp2.try_ssl\", 3);\n"
         "user_pref(\"mail.smtpservers\", \"smtp1, smtp2\");\n"
         "user_pref(\"mail.smtp.defaultserver\", \"smtp2\");\n",
         "smtp2=second.example:0 tls | smtp1=first.example:587 starttls user me@example.com | "
         "smtp3=third.example:0"},
        {"STARTTLS when offered is taken as STARTTLS",
         "user_pref(\"mail.smtpserver.s.hostname\", \"a.example\");\n"
         "user_pref(\"mail.smtpserver.s.try_ssl\", 1);",
         "s=a.example:0 starttls"},
        {"escapes, single quotes, comments and a later value replacing an earlier one",
         "/* block\n comment */ user_pref('mail.smtpserver.k.hostname', 'old.example');\n"
         "# hash comment\n"
         "user_pref(\"mail.smtpserver.k.hostname\",\"new\\u002Eexample\");\n"
         "user_pref(\"mail.smtpserver.k.username\", \"a\\\"b\");\n",
         "k=new.example:0 user a\"b"},
        {"bad ports, hosts with spaces and broken calls are dropped",
         "user_pref(\"mail.smtpserver.a.hostname\", \"ok.example\");\n"
         "user_pref(\"mail.smtpserver.a.port\", 99999);\n"
         "user_pref(\"mail.smtpserver.b.hostname\", \"has space\");\n"
         "user_pref(\"mail.smtpserver.c.hostname\", \"cut.example\n"
         "user_pref(\"mail.smtpserver.d.hostname\" \"no.comma\");\n"
         "user_pref(\"mail.smtpserver.e.hostname\", \"\\u12\");\n",
         "a=ok.example:0"},
        {"a default that names no server", "user_pref(\"mail.smtp.defaultserver\", \"gone\");", ""},
        {"nothing but garbage", "\xff\xfe user_pref(((\"\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ThunderbirdServers(c.prefs)), c.expected);
    }
}

TEST(MailProgramSettingsTest, MsmtpServers)
{
    const struct {
        const char* name;
        const char* config;
        const char* expected;
    } cases[] = {
        {"defaults inherited, the default account first",
         "# msmtp\ndefaults\nauth on\ntls on\n\n"
         "account work\nhost smtp.work.example\nport 587\nuser alice\n\n"
         "account home\nhost mail.home.example\ntls_starttls off\n\n"
         "account default : home\n",
         "home=mail.home.example:0 tls | work=smtp.work.example:587 starttls user alice | "
         "home=mail.home.example:0 tls"},
        {"tls off and a bare tls command",
         "account plain\nhost a.example\ntls off\naccount bare\nhost b.example\ntls\n",
         "plain=a.example:0 | bare=b.example:0 starttls"},
        {"quoted arguments, an account inheriting from another",
         "account base\nhost \"base.example\"\nuser \"bob smith\"\n"
         "account child : base\nport 2525\n",
         "base=base.example:0 user bob smith | child=base.example:2525 user bob smith"},
        {"an account named default", "account default\nhost only.example\n",
         "default=only.example:0"},
        {"a trust file, inherited; the system's store named",
         "defaults\ntls on\ntls_trust_file /etc/my-ca.pem\naccount a\nhost a.example\n"
         "account b\nhost b.example\ntls_trust_file system\n",
         "a=a.example:0 starttls ca /etc/my-ca.pem | b=b.example:0 starttls"},
        {"accounts without a host and garbage", "account x\nport 25\n\x01\x02 host\nhost\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(MsmtpServers(c.config)), c.expected);
    }
}

TEST(MailProgramSettingsTest, GitSendEmailServer)
{
    const struct {
        const char* name;
        const char* config;
        const char* expected;  // empty: no server
    } cases[] = {
        {"the sendemail section",
         "[user]\n\tname = A\n[sendemail]\n\tsmtpServer = smtp.gmail.com\n"
         "\tsmtpServerPort = 587\n\tsmtpEncryption = tls\n\tsmtpUser = a@gmail.com\n",
         "sendemail=smtp.gmail.com:587 starttls user a@gmail.com"},
        {"names in any case, quotes, comments, the last value wins",
         "[SendEmail]\nsmtpserver = first.example\nSMTPSERVER = \"second.example\" ; note\n"
         "smtpencryption = SSL # implicit\n",
         "sendemail=second.example:0 tls"},
        {"identities (subsections) are not the plain section",
         "[sendemail \"work\"]\nsmtpServer = work.example\n[sendemail.other]\n"
         "smtpServer = other.example\n",
         ""},
        {"a sendmail program is no SMTP server", "[sendemail]\nsmtpServer = /usr/bin/msmtp\n", ""},
        {"a section and a value on one line", "[sendemail] smtpServer = inline.example\n",
         "sendemail=inline.example:0"},
        {"garbage", "[sendemail\nsmtpServer = x\n\"\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const Server s = GitSendEmailServer(c.config, found);
        EXPECT_EQ(found ? Describe({s}) : std::string(), c.expected);
    }
}

TEST(MailProgramSettingsTest, PrivateProfileValue)
{
    const std::string text =
        "[Other]\nMailServer=no\n[servers]\n mailserver = smtp.example \n"
        "MailServer=second\n";
    std::string value;
    EXPECT_TRUE(PrivateProfileValue(text, "Servers", "MailServer", value));
    EXPECT_EQ(value, "smtp.example");
    EXPECT_FALSE(PrivateProfileValue(text, "Servers", "NewsServer", value));
    EXPECT_FALSE(PrivateProfileValue("", "Servers", "MailServer", value));
}

}  // namespace
}  // namespace norvik::mail_settings
