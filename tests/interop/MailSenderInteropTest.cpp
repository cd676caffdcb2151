// The background sender and `norvik-inet mail send` against a real SMTP server: Debian's
// aiosmtpd on loopback (tests/interop/smtp_server.py) receives each mail, and Python's email
// parser reads it back into the same subject, addresses, text and attachments, byte for byte
// (tests/interop/mail_source_check.py); the envelope holds the sender and every recipient.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/EInternetMailSender.h>

#include "interop/MailCase.h"
#include "interop/PythonPeer.h"
#include "interop/SmtpPeer.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norvik::test {
namespace {

// What the check script compares, written into `expected`.
struct Expected {
    std::string subject;  // native (ISO-8859-1) bytes
    std::string from;
    std::vector<std::string> to;
    std::string text;  // LF line ends, as a MIME reader gives a text before a delimiter
    // The order counts: a file's place in this list becomes the number in front of its name in
    // Write, so it must match the order in which the mail got its attachments.
    std::vector<std::pair<std::string, std::string>> files;

    // Lays the expectation out as one file per field, the form the check script takes as its
    // folder argument. Addresses are joined by newlines with none after the last, so two
    // recipients give "a\nb" and an empty list gives an empty file.
    void Write(const std::string& folder) const
    {
        std::filesystem::create_directories(folder + "/files");
        ScratchDir::Write(folder + "/subject", subject);
        ScratchDir::Write(folder + "/from", from);
        std::string lines;
        for (const std::string& t : to) lines += (lines.empty() ? "" : "\n") + t;
        ScratchDir::Write(folder + "/to", lines);
        ScratchDir::Write(folder + "/text", text);
        int n = 0;
        for (const auto& [name, bytes] : files) {
            char prefix[16];
            // The running number keeps the attachment order visible in the file names and keeps
            // two attachments of one name apart: plan.pdf and one.txt become 00-plan.pdf and
            // 01-one.txt.
            std::snprintf(prefix, sizeof prefix, "%02d-", n++);
            ScratchDir::Write(folder + "/files/" + prefix + name, bytes);
        }
    }
};

// Gives each test its own scratch folder, since GoogleTest builds a new fixture object per test. A
// test sends through a server on loopback, stops that server and then hands each mail's number to
// CheckReceived.
class MailSenderInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on Python
        // being there.
        if (PythonPeer::Missing()) GTEST_SKIP() << "no " << PythonPeer::kPython;
        std::filesystem::create_directories(m_dir.File("in"));
    }

    // Writes the bytes under in/, which SetUp has made, and returns the path to give to AddFile or
    // --attach. The name should be unique within a test, as the path is built from it alone.
    std::string Attach(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.File("in/" + name);
        ScratchDir::Write(path, bytes);
        return path;
    }

    // Checks the mail number `n` that `server` received against `want`, and its envelope.
    void CheckReceived(const SmtpServer& server, int n, const Expected& want,
                       const std::string& from, const std::vector<std::string>& recipients,
                       bool protectedAndAuthenticated = false)
    {
        const std::string eml = server.Mail(n);
        // A fatal failure here leaves only this helper; the calling test goes on with its next
        // check.
        ASSERT_TRUE(server.HasMail(n)) << "mail " << n << " not received\n" << server.Log();
        // The envelope is compared as text, so key order and spacing matter, and addresses are put
        // in unescaped: they must hold no quote or backslash. Recipients a and b give "rcpt_tos":
        // ["a", "b"], in the order in which they were sent.
        std::string envelope = "{\"mail_from\": \"" + from + "\", \"rcpt_tos\": [";
        for (std::size_t i = 0; i < recipients.size(); ++i)
            envelope += (i ? ", \"" : "\"") + recipients[i] + "\"";
        envelope += protectedAndAuthenticated ? "], \"tls\": true, \"authenticated\": true}"
                                              : "], \"tls\": false, \"authenticated\": false}";
        EXPECT_EQ(server.Envelope(n), envelope);
        // The number in the folder name keeps the expectations of several mails in one test apart,
        // such as expected1 and expected2.
        const std::string expected = m_dir.File("expected" + std::to_string(n));
        want.Write(expected);
        // The last argument replaces the tool by the Python interpreter, so the script's path is
        // the first argument. Status 0 means that the parsed mail matched; otherwise the raw mail
        // is printed with the script's output.
        const ToolResult r =
            RunTool({PythonPeer::Script("mail_source_check.py"), "--received", eml, expected}, "",
                    {}, PythonPeer::kPython);
        EXPECT_EQ(r.status, 0) << r.out << r.err << ScratchDir::Read(eml);
    }

    ScratchDir m_dir;
};

TEST_F(MailSenderInteropTest, AiosmtpdReceivesWhatTheSenderSends)
{
    SmtpServer sink({});
    ASSERT_NE(sink.Port(), 0) << sink.Log();

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    const std::string pdf = RandomBytes(150000, 7);
    Expected want;
    want.subject = "R\xE9union \xE0 10h: caf\xE9 (urgent) [salle B]";
    want.from = "jerome@example.com";
    // The Cc address is left out here because this list is about the To field; it is expected in
    // the envelope instead.
    want.to = {"beatrice@example.org", "c@example.org"};
    // The line end before a delimiter belongs to the delimiter.
    want.text = "Bonjour,\n.une ligne qui commence par un point\n..deux\nfin \xE9t\xE9";
    want.files = {{"plan.pdf", pdf}, {"one.txt", "1"}};

    CInternetMailDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetFrom("jerome@example.com", "J\xE9r\xF4me");
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // "a" of "atrice" would become part of the escape.
    doc.AddTo("beatrice@example.org",
              "B\xE9"
              "atrice");
    doc.AddTo("c@example.org", "");
    doc.SetHeaderFieldValue("Cc", "copy@example.net");
    doc.SetSubject(want.subject.c_str());
    // SMTP ends a mail with a line holding one dot, so a sender doubles a leading dot and the
    // receiver removes one. The lines starting with one and two dots show whether both sides
    // agree: a missed doubling would lose a dot.
    doc.SetText("Bonjour,\r\n.une ligne qui commence par un point\r\n..deux\r\nfin \xE9t\xE9\r\n");
    doc.AddFile(Attach("plan.pdf", pdf).c_str());
    doc.AddFile(Attach("one.txt", "1").c_str());

    EInternetMailSender sender;
    ESMTPFinder::sCandidate server;
    server.server = "127.0.0.1";
    server.port = sink.Port();
    // With a single candidate on loopback, the result can only come from the test's own server.
    sender.SetServers({server});
    ASSERT_EQ(sender.SendAndWait(&doc), 1) << sender.GetFailureText().c_str();
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);

    // A second mail through the same sender, refused for its second recipient.
    CInternetMailDoc refused;
    ASSERT_TRUE(refused.OnNewDocument());
    refused.SetFrom("jerome@example.com");
    // The first address is a good one, so this shows that one refused recipient fails the whole
    // mail: nothing is delivered to the other either, which the HasMail(2) check at the end
    // confirms.
    refused.SetTo("c@example.org, unknown@example.com");
    refused.SetText("x\r\n");
    EXPECT_EQ(sender.SendAndWait(&refused), 0);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderFailed);
    platform::CString dest;
    sender.GetRefusedDest(dest);
    EXPECT_EQ(dest, "unknown@example.com");

    // The server is stopped before its results are read, so no late mail can arrive after the
    // check that there is no second one.
    sink.Stop();
    CheckReceived(sink, 1, want, "jerome@example.com",
                  {"beatrice@example.org", "c@example.org", "copy@example.net"});
    EXPECT_FALSE(sink.HasMail(2));
}

TEST_F(MailSenderInteropTest, AiosmtpdReceivesWhatTheToolSends)
{
    SmtpServer sink({});
    ASSERT_NE(sink.Port(), 0) << sink.Log();
    const std::string data = RandomBytes(70000, 3);
    const std::string textFile = m_dir.File("in/text.txt");
    // The terminal's text is UTF-8; the mail carries it as ISO-8859-1.
    ScratchDir::Write(textFile, "Ligne un\n.point\nd\xC3\xA9j\xC3\xA0 vu\n");
    // HOME and XDG_CONFIG_HOME point into the scratch folder, so that the settings of whoever runs
    // the test do not change the outcome.
    const ToolResult r =
        RunTool({"mail", "send", "--from", "a@example.com", "--to", "b@example.com", "--cc",
                 "c@example.com", "--subject", "Caf\xC3\xA9 cr\xC3\xA8me", "--text-file", textFile,
                 "--attach", Attach("data.bin", data), "--attach", Attach("note.txt", "note\n"),
                 "--server", "127.0.0.1:" + std::to_string(sink.Port())},
                "", {"HOME=" + m_dir.Path(), "XDG_CONFIG_HOME=" + m_dir.File("config")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sent through 127.0.0.1\n"), std::string::npos) << r.out;
    sink.Stop();

    // The UTF-8 pairs C3 A9 and C3 A0 must come back as the single bytes E9 and E0. The text lacks
    // the file's last newline because attachments follow it.
    const Expected want{"Caf\xE9 cr\xE8me",
                        "a@example.com",
                        {"b@example.com"},
                        "Ligne un\n.point\nd\xE9j\xE0 vu",
                        {{"data.bin", data}, {"note.txt", "note\n"}}};
    CheckReceived(sink, 1, want, "a@example.com", {"b@example.com", "c@example.com"});
}

// The finder's candidate from msmtp's configuration brings its port, STARTTLS, its CA file
// and its user to the client: the tool sends without --server, over TLS, logged in with the
// password of NORVIK_SMTP_PASSWORD, and the password never crosses in the clear.
TEST_F(MailSenderInteropTest, ToolSendsThroughTheMsmtpAccountWithStartTlsAndAuth)
{
    if (::access(kOpenSsl, X_OK) != 0) GTEST_SKIP() << "no " << kOpenSsl;
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.ok);
    const std::string password = "s3cr3t-Pa55";
    SmtpServer sink({"--cert", certificates.Path("server.pem"), "--key",
                     certificates.Path("server.key"), "--user", "alice", "--password", password});
    ASSERT_NE(sink.Port(), 0) << sink.Log();
    // The file lies in the folder that the tool gets as HOME. It names a user but no password,
    // which leaves the variable or the prompt to supply it.
    ScratchDir::Write(m_dir.File(".msmtprc"), "defaults\ntls on\ntls_trust_file " +
                                                  certificates.Path("ca.pem") +
                                                  "\naccount work\nhost localhost\nport " +
                                                  std::to_string(sink.Port()) + "\nuser alice\n");
    const std::vector<std::string> args = {
        "mail",      "send",     "--from", "alice@example.org", "--to", "bob@example.org",
        "--subject", "Over TLS", "--text", "Hello Bob."};
    const std::vector<std::string> env = {"HOME=" + m_dir.Path(),
                                          "XDG_CONFIG_HOME=" + m_dir.File("config")};
    std::vector<std::string> withPassword = env;
    withPassword.push_back("NORVIK_SMTP_PASSWORD=" + password);
    const ToolResult sent = RunTool(args, "", withPassword);
    EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("sent through localhost\n"), std::string::npos) << sent.out;

    // Without the variable the password is asked on the terminal, and not echoed.
    const std::string onTerminal =
        "import os, pty, signal, sys\n"
        "signal.alarm(60)  # a tool that never ends ends the test\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.execv(sys.argv[1], sys.argv[1:])\n"
        "seen = b''\n"
        "while b'Password for alice at localhost: ' not in seen:\n"
        "    chunk = os.read(fd, 1024)\n"
        "    if not chunk: sys.exit('no prompt: %r' % seen)\n"
        "    seen += chunk\n"
        "os.write(fd, sys.stdin.readline().encode())\n"
        "rest = b''\n"
        "while True:\n"
        "    try: chunk = os.read(fd, 1024)\n"
        "    except OSError: break\n"
        "    if not chunk: break\n"
        "    rest += chunk\n"
        "sys.stdout.write(rest.decode('utf-8', 'replace'))\n"
        "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
    // After -c and the script, sys.argv[1] is the tool's path and the rest its arguments. The
    // script runs the tool on a pseudo-terminal and types the one line it gets on stdin, but only
    // once the prompt has appeared.
    std::vector<std::string> typed = {"-c", onTerminal, NORVIKINET_TOOL_PATH};
    typed.insert(typed.end(), args.begin(), args.end());
    const ToolResult asked = RunTool(typed, password + "\n", env, PythonPeer::kPython);
    EXPECT_EQ(asked.status, 0) << asked.out << asked.err;
    EXPECT_NE(asked.out.find("sent through localhost"), std::string::npos) << asked.out;
    // The script prints what the terminal showed after the prompt, so an echoed password would
    // turn up here.
    EXPECT_EQ(asked.out.find(password), std::string::npos) << asked.out;
    // Ctrl-C at the prompt gives no password: that server is not tried.
    const ToolResult interrupted = RunTool(typed, "\x03\n", env, PythonPeer::kPython);
    // The script passes the tool's exit code on. A tool killed by the interrupt signal would give
    // a negative code there, not 1, so this also shows that it ended by itself.
    EXPECT_EQ(interrupted.status, 1) << interrupted.out << interrupted.err;
    EXPECT_EQ(interrupted.out.find("sent through"), std::string::npos) << interrupted.out;
    // On a terminal the tool's errors arrive with its output.
    EXPECT_NE(interrupted.out.find("no password for alice"), std::string::npos) << interrupted.out;

    std::vector<std::string> wrong = env;
    wrong.push_back("NORVIK_SMTP_PASSWORD=wrong");
    const ToolResult refused = RunTool(args, "", wrong);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.err.find("the mail was not sent: localhost"), std::string::npos)
        << refused.err;
    sink.Stop();

    // Without attachments the text is not followed by a delimiter, so it keeps its final newline,
    // unlike in the tests above.
    const Expected want{"Over TLS", "alice@example.org", {"bob@example.org"}, "Hello Bob.\n", {}};
    // Mails 1 and 2 come from the runs with the variable and with the typed password. The
    // interrupted run and the one with the wrong password must add none, hence no mail 3.
    CheckReceived(sink, 1, want, "alice@example.org", {"bob@example.org"}, true);
    CheckReceived(sink, 2, want, "alice@example.org", {"bob@example.org"}, true);
    EXPECT_FALSE(sink.HasMail(3));
    const std::string clear = sink.Clear();
    EXPECT_EQ(clear.find(password), std::string::npos);
    // Looking for the password alone would not be enough, since SMTP logins usually carry it in
    // base64; the command itself must not appear before TLS either.
    EXPECT_EQ(clear.find("AUTH"), std::string::npos) << clear;
}

}  // namespace
}  // namespace norvik::test
