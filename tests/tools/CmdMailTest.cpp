// The mail read command: fields, texts and attachments of a mail file, saved without
// replacing anything and without leaving temporary files.
#include "support/LoopbackPort.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace norvik::test {
namespace {

// Runs the command-line tool for mail read, mail find and mail send, then checks exit status,
// standard output and standard error. Input comes from a corpus mail, from configuration files
// written into scratch directories, or from a scripted SMTP server on the loopback address.
// Environment variables point the tool at scratch directories where its own search would otherwise
// reach the real home. Status 1 stands for work that failed, 2 for a command line that is wrong in
// itself.
const std::string kCorpus = std::string(NORVIKINET_SOURCE_DIR) + "/tests/mail/corpus/";

TEST(CmdMailTest, ReadPrintsFieldsTextsAndSavesAttachments)
{
    ScratchDir tmp, save;
    // The tool's temporary directory is a scratch one, so a file left behind by a run shows up in
    // the is_empty checks below.
    const std::vector<std::string> env = {"TMPDIR=" + tmp.Path()};
    const ToolResult r = RunTool(
        {"mail", "read", kCorpus + "thunderbird_nested_mixed.eml", "--save-dir", save.Path()}, "",
        env);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& expected :
         {std::string("Subject: Devis sign\xC3\xA9 et plan\n"),
          std::string("\n--- text 1 ---\nVoici le devis sign\xC3\xA9.\n"),
          std::string("\n--- text 2 ---\n<p>"),
          std::string("\n--- file 1: devis sign\xC3\xA9.pdf (333 bytes) ---\n"),
          std::string("\n--- file 2: plan.png (520 bytes) ---\n")}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
    // 520 is also the size the listing prints for file 2, so the report and the saved bytes must
    // agree.
    EXPECT_EQ(ScratchDir::Read(save.File("plan.png")).size(), 520u);
    EXPECT_EQ(ScratchDir::Read(save.File("plan.png")).substr(0, 4), "\x89PNG");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));

    // Saving again finds the files there: they are kept, and the command says so.
    ScratchDir::Write(save.File("plan.png"), "mine");
    // The directory now holds both attachments, one with other content. Status 1 and the unchanged
    // "mine" show that a name clash is reported, not settled by overwriting.
    const ToolResult again = RunTool(
        {"mail", "read", kCorpus + "thunderbird_nested_mixed.eml", "--save-dir", save.Path()}, "",
        env);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("plan.png"), std::string::npos) << again.err;
    EXPECT_EQ(ScratchDir::Read(save.File("plan.png")), "mine");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

TEST(CmdMailTest, ReadRefusesWhatIsNoFile)
{
    ScratchDir dir;
    // A missing path and a directory both fail with 1; leaving the path out is a usage error and
    // gives 2.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"mail", "read", dir.File("missing.eml")}, 1},
        {{"mail", "read", dir.Path()}, 1},
        {{"mail", "read"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CmdMailTest, FindListsTheCandidatesInOrderWithTheirSources)
{
    ScratchDir home;
    // The settings directory exists but is still empty for the first run, which covers the case of
    // no configuration. The three files must be written after that run.
    std::filesystem::create_directories(home.File("config/norvikinet"));
    const std::vector<std::string> env = {"HOME=" + home.Path(),
                                          "XDG_CONFIG_HOME=" + home.File("config")};
    const ToolResult none = RunTool({"mail", "find"}, "", env);
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.empty()) << none.out;
    EXPECT_NE(none.err.find("no SMTP server"), std::string::npos) << none.err;

    ScratchDir::Write(home.File("config/norvikinet/current-user.ini"),
                      "[Software\\norvik-inet\\Settings]\nSMTP Server=profile.example\n");
    ScratchDir::Write(home.File(".msmtprc"),
                      "account work\nhost smtp.work.example\nport 587\ntls on\nuser alice\n");
    ScratchDir::Write(home.File(".gitconfig"), "[sendemail]\n\tsmtpServer = git.example\n");
    const ToolResult r = RunTool({"mail", "find"}, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the whole output fixes the order (application profile, msmtp, git) and the source
    // named for each entry. A port is shown where the configuration gives one, and msmtp's port
    // 587 with tls on appears as starttls.
    EXPECT_EQ(r.out,
              "1. profile.example  (application profile [Settings] SMTP Server)\n"
              "2. smtp.work.example:587 starttls user alice  (msmtp " +
                  home.File(".msmtprc") +
                  " (account work))\n"
                  "3. git.example  (git " +
                  home.File(".gitconfig") + " (sendemail.smtpServer))\n");
}

TEST(CmdMailTest, SendShowsEachStepAndTheServersAnswer)
{
    using S = ScriptedServer;
    // One inner list scripts one connection. In the first, the three reads up to a line end take
    // the greeting, sender and recipient commands, and the message is read up to the lone dot that
    // ends SMTP data. The second connection is turned away by its 554 greeting.
    ScriptedServer server(
        {{S::Send("220 ready\r\n"), S::ReadUntil("\r\n"), S::Send("250 hi\r\n"),
          S::ReadUntil("\r\n"), S::Send("250 ok\r\n"), S::ReadUntil("\r\n"), S::Send("250 ok\r\n"),
          S::ReadUntil("DATA\r\n"), S::Send("354 go\r\n"), S::ReadUntil("\r\n.\r\n"),
          S::Send("250 queued\r\n"), S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")},
         {S::Send("554 go away\r\n"), S::ReadUntil("QUIT\r\n"), S::Send("221 bye\r\n")}});
    ScratchDir home;
    const std::vector<std::string> env = {"HOME=" + home.Path(),
                                          "XDG_CONFIG_HOME=" + home.File("config")};
    const std::string at = "127.0.0.1:" + std::to_string(server.Port());
    const ToolResult sent = RunTool({"mail", "send", "--from", "a@example.com", "--to",
                                     "b@example.com", "--text", "hi", "--server", at},
                                    "", env);
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out,
              "looking for an SMTP server\nconnecting to 127.0.0.1\nsending through "
              "127.0.0.1\ndisconnecting from 127.0.0.1\nsent through 127.0.0.1\n")
        << sent.out;
    // This must stay the second send, because the refusing script belongs to the second
    // connection.
    const ToolResult refused = RunTool(
        {"mail", "send", "--from", "a@example.com", "--to", "b@example.com", "--server", at}, "",
        env);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("554 go away"), std::string::npos) << refused.err;
    server.Join();
    EXPECT_NE(server.Received(0).find("RCPT TO:<b@example.com>\r\n"), std::string::npos);
}

TEST(CmdMailTest, SendRefusesWhatItCannotDo)
{
    ScratchDir home;
    const std::vector<std::string> env = {"HOME=" + home.Path(),
                                          "XDG_CONFIG_HOME=" + home.File("config")};
    const std::vector<std::string> base = {"mail", "send", "--from", "a@x.com", "--to", "b@x.com"};
    // Nothing may listen on this port while the test runs: the last case expects the connection to
    // fail.
    const int closed = FreePort();
    // Status 2 can be judged from the arguments alone: ports 0 and 99999 lie outside 1 to 65535,
    // and :25 has no host. Status 1 needs a look at files, configuration or the network. The case
    // without extra arguments finds no server because HOME is an empty scratch directory.
    const struct {
        std::vector<std::string> extra;
        int status;
        const char* message;
    } cases[] = {
        {{"--server", "host:0"}, 2, "--server needs HOST or HOST:PORT"},
        {{"--server", "host:99999"}, 2, "--server needs HOST or HOST:PORT"},
        {{"--server", ":25"}, 2, "--server needs HOST or HOST:PORT"},
        {{"--server", "h", "--tls", "ssl"}, 2, "--tls is starttls or tls"},
        {{"--tls", "tls"}, 2, "go with --server"},
        {{"--server", "h", "--user", "me"}, 2, "--user needs --tls"},
        {{"--server", "h", "--ca-file", "ca.pem"}, 2, "--ca-file goes with --tls"},
        {{"--text", "t", "--text-file", "f"}, 2, "excludes"},
        {{"--attach", home.File("missing.bin")}, 1, "cannot be read"},
        {{"--text-file", home.Path()}, 1, "cannot be read"},
        {{}, 1, "no SMTP server to send through"},
        {{"--server", "127.0.0.1:" + std::to_string(closed)},
         1,
         "the mail was not sent: 127.0.0.1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(args, "", env);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const ToolResult noFrom = RunTool({"mail", "send", "--to", "b@x.com"}, "", env);
    EXPECT_EQ(noFrom.status, 2);
}

}  // namespace
}  // namespace norvik::test
