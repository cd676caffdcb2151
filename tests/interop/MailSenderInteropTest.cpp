// The background sender and `norvik-inet mail send` against a real SMTP server: Debian's
// aiosmtpd on loopback (tests/interop/smtp_server.py) receives each mail, and Python's email
// parser reads it back into the same subject, addresses, text and attachments, byte for byte
// (tests/interop/mail_source_check.py); the envelope holds the sender and every recipient.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/EInternetMailSender.h>

#include "interop/PythonPeer.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace norvik::test {
namespace {

std::string RandomBytes(std::size_t size, unsigned int seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// What the check script compares, written into `expected`.
struct Expected {
    std::string subject;  // native (ISO-8859-1) bytes
    std::string from;
    std::vector<std::string> to;
    std::string text;  // LF line ends, as a MIME reader gives a text before a delimiter
    std::vector<std::pair<std::string, std::string>> files;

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
            std::snprintf(prefix, sizeof prefix, "%02d-", n++);
            ScratchDir::Write(folder + "/files/" + prefix + name, bytes);
        }
    }
};

class MailSenderInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PythonPeer::Missing()) GTEST_SKIP() << "no " << PythonPeer::kPython;
        std::filesystem::create_directories(m_dir.File("received"));
        std::filesystem::create_directories(m_dir.File("in"));
    }

    std::string Attach(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.File("in/" + name);
        ScratchDir::Write(path, bytes);
        return path;
    }

    // Checks the received mail number `n` against `want`, and its envelope.
    void CheckReceived(int n, const Expected& want, const std::string& from,
                       const std::vector<std::string>& recipients)
    {
        char base[16];
        std::snprintf(base, sizeof base, "/%04d", n);
        const std::string eml = m_dir.File("received") + base + ".eml";
        ASSERT_TRUE(std::filesystem::exists(eml)) << "mail " << n << " not received";
        std::string envelope = "{\"mail_from\": \"" + from + "\", \"rcpt_tos\": [";
        for (std::size_t i = 0; i < recipients.size(); ++i)
            envelope += (i ? ", \"" : "\"") + recipients[i] + "\"";
        envelope += "], \"tls\": false, \"authenticated\": false}";
        EXPECT_EQ(ScratchDir::Read(m_dir.File("received") + base + ".json"), envelope);
        const std::string expected = m_dir.File("expected") + base;
        want.Write(expected);
        const ToolResult r =
            RunTool({PythonPeer::Script("mail_source_check.py"), "--received", eml, expected}, "",
                    {}, PythonPeer::kPython);
        EXPECT_EQ(r.status, 0) << r.out << r.err << ScratchDir::Read(eml);
    }

    ScratchDir m_dir;
};

TEST_F(MailSenderInteropTest, AiosmtpdReceivesWhatTheSenderSends)
{
    PythonPeer sink("smtp_server.py", {"--out", m_dir.File("received")}, m_dir.File("sink.log"));
    ASSERT_NE(sink.Port(), 0) << ScratchDir::Read(m_dir.File("sink.log"));

    const std::string pdf = RandomBytes(150000, 7);
    Expected want;
    want.subject = "R\xE9union \xE0 10h: caf\xE9 (urgent) [salle B]";
    want.from = "jerome@example.com";
    want.to = {"beatrice@example.org", "c@example.org"};
    // The line end before a delimiter belongs to the delimiter.
    want.text = "Bonjour,\n.une ligne qui commence par un point\n..deux\nfin \xE9t\xE9";
    want.files = {{"plan.pdf", pdf}, {"one.txt", "1"}};

    CInternetMailDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetFrom("jerome@example.com", "J\xE9r\xF4me");
    doc.AddTo("beatrice@example.org",
              "B\xE9"
              "atrice");
    doc.AddTo("c@example.org", "");
    doc.SetHeaderFieldValue("Cc", "copy@example.net");
    doc.SetSubject(want.subject.c_str());
    doc.SetText("Bonjour,\r\n.une ligne qui commence par un point\r\n..deux\r\nfin \xE9t\xE9\r\n");
    doc.AddFile(Attach("plan.pdf", pdf).c_str());
    doc.AddFile(Attach("one.txt", "1").c_str());

    EInternetMailSender sender;
    ESMTPFinder::sCandidate server;
    server.server = "127.0.0.1";
    server.port = sink.Port();
    sender.SetServers({server});
    ASSERT_EQ(sender.SendAndWait(&doc), 1) << sender.GetFailureText().c_str();
    EXPECT_EQ(sender.GetStatus(), eEMailSenderReady);

    // A second mail through the same sender, refused for its second recipient.
    CInternetMailDoc refused;
    ASSERT_TRUE(refused.OnNewDocument());
    refused.SetFrom("jerome@example.com");
    refused.SetTo("c@example.org, unknown@example.com");
    refused.SetText("x\r\n");
    EXPECT_EQ(sender.SendAndWait(&refused), 0);
    EXPECT_EQ(sender.GetStatus(), eEMailSenderFailed);
    platform::CString dest;
    sender.GetRefusedDest(dest);
    EXPECT_EQ(dest, "unknown@example.com");

    EXPECT_EQ(sink.Finish(), 0) << ScratchDir::Read(m_dir.File("sink.log"));
    CheckReceived(1, want, "jerome@example.com",
                  {"beatrice@example.org", "c@example.org", "copy@example.net"});
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("received/0002.eml")));
}

TEST_F(MailSenderInteropTest, AiosmtpdReceivesWhatTheToolSends)
{
    PythonPeer sink("smtp_server.py", {"--out", m_dir.File("received")}, m_dir.File("sink.log"));
    ASSERT_NE(sink.Port(), 0) << ScratchDir::Read(m_dir.File("sink.log"));
    const std::string data = RandomBytes(70000, 3);
    const std::string textFile = m_dir.File("in/text.txt");
    // The terminal's text is UTF-8; the mail carries it as ISO-8859-1.
    ScratchDir::Write(textFile, "Ligne un\n.point\nd\xC3\xA9j\xC3\xA0 vu\n");
    const ToolResult r =
        RunTool({"mail", "send", "--from", "a@example.com", "--to", "b@example.com", "--cc",
                 "c@example.com", "--subject", "Caf\xC3\xA9 cr\xC3\xA8me", "--text-file", textFile,
                 "--attach", Attach("data.bin", data), "--attach", Attach("note.txt", "note\n"),
                 "--server", "127.0.0.1:" + std::to_string(sink.Port())},
                "", {"HOME=" + m_dir.Path(), "XDG_CONFIG_HOME=" + m_dir.File("config")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sent through 127.0.0.1\n"), std::string::npos) << r.out;
    EXPECT_EQ(sink.Finish(), 0) << ScratchDir::Read(m_dir.File("sink.log"));

    Expected want;
    want.subject = "Caf\xE9 cr\xE8me";
    want.from = "a@example.com";
    want.to = {"b@example.com"};
    want.text = "Ligne un\n.point\nd\xE9j\xE0 vu";
    want.files = {{"data.bin", data}, {"note.txt", "note\n"}};
    CheckReceived(1, want, "a@example.com", {"b@example.com", "c@example.com"});
}

}  // namespace
}  // namespace norvik::test
