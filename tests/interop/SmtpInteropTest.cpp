// The SMTP client against a real server: aiosmtpd (Debian's python3-aiosmtpd, through
// tests/interop/smtp_server.py) on loopback. Mails arrive as written (Python's email parser
// reads them back into the same fields, text and attachments); refusals, a 554 greeting, a
// server closing mid-DATA and a cancel end as the client's statuses say; STARTTLS and implicit
// TLS with a test CA made here (openssl), AUTH PLAIN and LOGIN, and every refusal of an
// unsafe connection, with no credential crossing in the clear.
#include <norvikinet/mail/CInternetMailDoc.h>
#include <norvikinet/mail/ESMTPClient.h>

#include "interop/MailCase.h"
#include "interop/PythonPeer.h"
#include "interop/SmtpPeer.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvik::test {
namespace {

// Given both to the server's options and to the client, so that the two agree unless a test passes
// another password.
const char* const kUser = "alice";
const char* const kPassword = "s3cr3t-Pa55";

// The certificates are made once and shared by all tests, while each test starts its own server.
class SmtpInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The pointer stays null when Python or openssl is missing; SetUp tells the two cases
        // apart.
        if (!PythonPeer::Missing() && ::access(kOpenSsl, X_OK) == 0) {
            s_certificates = new TestCertificates;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        // Reset so that a repeated run of the suite does not find a dangling pointer.
        s_certificates = nullptr;
    }
    void SetUp() override
    {
        // Checked first, because without Python the certificates are missing as well. Missing
        // Python skips the test, whereas a missing openssl fails it.
        if (PythonPeer::Missing()) GTEST_SKIP() << "no " << PythonPeer::kPython;
        ASSERT_NE(s_certificates, nullptr) << "no " << kOpenSsl;
        ASSERT_TRUE(s_certificates->ok);
    }
    // Uses the pointer without a check, so it may be called only after SetUp has passed.
    static std::string Cert(const char* name) { return s_certificates->Path(name); }
    // Without these options the server has no certificate; the tests of a server without TLS leave
    // them out.
    static std::vector<std::string> TlsOptions()
    {
        return {"--cert", Cert("server.pem"), "--key", Cert("server.key")};
    }

    // A small mail from alice to bob.
    static void Fill(CInternetMailDoc& doc, const char* to = "bob@example.org")
    {
        doc.OnNewDocument();
        doc.SetFrom("alice@example.org", "Alice");
        // `to` may hold several addresses separated by commas, as the refused-recipient test
        // passes.
        doc.SetTo(to);
        doc.SetSubject("Interop");
        doc.SetText("Hello Bob.\r\n");
    }

    static TestCertificates* s_certificates;
};

TestCertificates* SmtpInteropTest::s_certificates = nullptr;

TEST_F(SmtpInteropTest, MailsArriveAsWritten)
{
    // Becomes a single line of 200 bytes: 10 words of 6 and 20 of 7, each with a byte above 127.
    std::string longLine;
    for (int i = 0; i < 30; ++i) longLine += "mot" + std::to_string(i) + "\xE9 ";
    // The second mail has lines that start with a point and one that is just a point, which would
    // end the mail early if sent unescaped. The attachments include an empty one. "B\xE9" is split
    // from "atrice" because the compiler would read the following "a" as another digit of the hex
    // escape.
    const MailCase cases[] = {
        {"Hello", {"a@example.com", ""}, {{"b@example.com", ""}}, "Just a line.\r\n", {}},
        {"Caf\xE9 cr\xE8me (urgent) \xE0 10h",
         {"jerome@example.com", "J\xE9r\xF4me Dupont"},
         {{"b@example.com",
           "B\xE9"
           "atrice"},
          {"c@example.org", ""},
          {"d@example.net", "D"}},
         "Bonjour,\r\n.une ligne qui commence par un point\r\n..deux\r\n.\r\n" + longLine +
             "\r\nfin\r\n",
         {{"report.pdf", RandomBytes(50000, 1)}, {"empty.bin", ""}, {"notes.txt", "a\r\n.b\r\n"}}},
        {"Binary",
         {"a@example.com", "A"},
         {{"b@example.com", ""}},
         "x\r\n",
         {{"data.bin", RandomBytes(300000, 2)}}},
    };
    const std::string check = PythonPeer::Script("mail_source_check.py");
    // One server takes all three mails, so `index` counts from 1 across the cases and matches the
    // server's numbering.
    SmtpServer server({});
    ASSERT_NE(server.Port(), 0) << server.Log();
    ScratchDir dir;
    int index = 0;
    for (const MailCase& c : cases) {
        SCOPED_TRACE(c.subject);
        ++index;
        const std::string base = dir.File("case" + std::to_string(index));
        CInternetMailDoc doc;
        PrepareMail(c, base, doc);
        std::string rcpts;
        for (const auto& recipient : c.to) {
            rcpts += (rcpts.empty() ? "\"" : ", \"") + recipient.first + "\"";
        }

        ESMTPClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1) << client.GetFailureText().c_str();
        ASSERT_EQ(client.Send(&doc), 1) << client.GetFailureText().c_str();
        client.Disconnect();
        EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);

        ASSERT_TRUE(server.HasMail(index));
        // Compared as exact text, so the order of the keys and the spaces count. Display names
        // must not show up here, just the bare addresses.
        EXPECT_EQ(server.Envelope(index), "{\"mail_from\": \"" + c.from.first +
                                              "\", \"rcpt_tos\": [" + rcpts +
                                              "], \"tls\": false, \"authenticated\": false}");
        // Runs the script with the Python interpreter as the tool. It exits with 0 when the
        // received mail matches what was expected, and its output explains a mismatch.
        const ToolResult r = RunTool({check, "--received", server.Mail(index), base + "/expected"},
                                     "", {}, PythonPeer::kPython);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
}

TEST_F(SmtpInteropTest, ARefusedRecipientStopsTheMail)
{
    SmtpServer server({});
    CInternetMailDoc doc;
    // The refused address is the middle one, which shows both that the first was accepted and that
    // the third is not tried.
    Fill(doc, "b@example.org, unknown@example.org, c@example.org");
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.Send(&doc), 0);
    EXPECT_EQ(client.GetRefusedDest().ToStdString(), "unknown@example.org");
    // The status names the step at which the sending stopped; the failure text adds the command
    // and the server's reply.
    EXPECT_EQ(client.GetStatus(), eSMTPClientRecipients);
    EXPECT_EQ(client.GetFailureText().ToStdString(), "RCPT TO: 550 5.1.1 unknown user");
    // A refusal leaves the connection open, so the client can still say QUIT.
    EXPECT_TRUE(client.IsConnected());
    client.Disconnect();
    EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
    server.Stop();
    const std::string clear = server.Clear();
    EXPECT_EQ(clear.find("c@example.org"), std::string::npos) << clear;
    // QUIT directly after the refused recipient proves that neither DATA nor another RCPT was
    // sent.
    EXPECT_TRUE(clear.ends_with("RCPT TO:<unknown@example.org>\r\nQUIT\r\n")) << clear;
    EXPECT_FALSE(server.HasMail(1));
}

TEST_F(SmtpInteropTest, A554GreetingEndsWithQuitAndError)
{
    SmtpServer server({"--greeting", "554 no service here"});
    test::CollectOStream terminal;
    ESMTPClient client;
    client.SetTerminal(&terminal);
    EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    EXPECT_EQ(client.GetStatus(), eSMTPClientError);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureReply);
    // "< " marks what the server sent and "> " what the client sent. The whole exchange is
    // compared, so an EHLO after the 554 would fail the test.
    EXPECT_EQ(terminal.text, "< 554 no service here\r\n> QUIT\r\n< 221 Bye\r\n");
}

TEST_F(SmtpInteropTest, AServerClosingMidDataFailsTheSend)
{
    // The server hangs up after 20000 bytes of data, while the attachment alone has 1048576, so
    // the client is still sending at that moment.
    SmtpServer server({"--close-in-data", "20000"});
    ScratchDir dir;
    ScratchDir::Write(dir.File("big.bin"), RandomBytes(1 << 20, 3));
    CInternetMailDoc doc;
    Fill(doc);
    ASSERT_EQ(doc.AddFile(dir.File("big.bin").c_str()), 0);
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    EXPECT_EQ(client.Send(&doc), 0);
    // The status keeps the step, the sending of the data, while GetFailure gives the cause, the
    // lost connection.
    EXPECT_EQ(client.GetStatus(), eSMTPClientData);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureConnectionLost)
        << client.GetFailureText().c_str();
    // Disconnect succeeds although the server has already gone, and replaces the status of the
    // failed step.
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_EQ(client.GetStatus(), eSMTPClientDisconnected);
    server.Stop();
    EXPECT_FALSE(server.HasMail(1));
}

TEST_F(SmtpInteropTest, ACancelFromAnotherThreadSendsNothingMore)
{
    SmtpServer server({"--hold-rcpt"});
    CInternetMailDoc doc;
    Fill(doc);
    ESMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 1);
    // Send blocks on the held reply, so it runs on a second thread. `client` and `doc` are
    // declared earlier and outlive the future, whose destructor waits for that thread.
    auto send = std::async(std::launch::async, [&] { return client.Send(&doc); });
    // The server holds its RCPT reply: cancelled once the RCPT has arrived (bounded wait).
    for (int i = 0; i < 2000 && server.Clear().find("RCPT TO:") == std::string::npos; ++i) {
        // 2000 rounds of 5 ms limit the wait to about 10 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Tells a command that has arrived from a loop that ran out of rounds.
    ASSERT_NE(server.Clear().find("RCPT TO:<bob@example.org>\r\n"), std::string::npos);
    client.Cancel();
    // A cancel that does not wake Send is reported after 10 seconds here, where get() alone would
    // wait on without limit.
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(send.get(), 0);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureCancelled);
    client.Disconnect();
    // Disconnect does not turn the status into Disconnected after a cancel, so the caller can
    // still see how the mail ended.
    EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
    server.Stop();
    const std::string clear = server.Clear();
    // Nothing follows the RCPT, not even the QUIT that ends the other failed mails.
    EXPECT_TRUE(clear.ends_with("RCPT TO:<bob@example.org>\r\n")) << clear;
}

TEST_F(SmtpInteropTest, ACancelEndsAWaitInsideTls)
{
    std::vector<std::string> options = TlsOptions();
    options.push_back("--hold-rcpt");
    SmtpServer server(options);
    CInternetMailDoc doc;
    Fill(doc);
    ESMTPClient client;
    client.SetSecurity(ESMTPClient::eSecurityStartTls);
    client.SetCAFile(Cert("ca.pem").c_str());
    ASSERT_EQ(client.Connect("localhost", server.Port()), 1) << client.GetFailureText().c_str();
    auto send = std::async(std::launch::async, [&] { return client.Send(&doc); });
    // The RCPT reply never comes: wherever the cancel finds the client, it ends the wait.
    for (int i = 0; i < 2000 && client.GetStatus() != eSMTPClientRecipients; ++i) {
        // The client's status is watched because the RCPT is encrypted here and does not show in
        // the server's clear text.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.Cancel();
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(send.get(), 0);
    client.Disconnect();
    EXPECT_EQ(client.GetStatus(), eSMTPClientCancelled);
    server.Stop();
    EXPECT_FALSE(server.HasMail(1));
}

// --- TLS and AUTH -------------------------------------------------------------------------

TEST_F(SmtpInteropTest, StartTlsAndImplicitTlsWithAuthDeliverTheMail)
{
    // With both mechanisms offered the client is expected to use PLAIN, so LOGIN is tested by
    // offering nothing else. In each case the echo must show asterisks in place of the
    // credentials.
    struct Case {
        const char* name;
        ESMTPClient::eSecurity security;
        bool implicit;
        const char* mechanisms;
        const char* maskedLine;  // the echo of the credentials
    } const cases[] = {
        {"STARTTLS, AUTH PLAIN", ESMTPClient::eSecurityStartTls, false, "PLAIN,LOGIN",
         "> AUTH PLAIN ****\r\n< 235"},
        {"STARTTLS, AUTH LOGIN", ESMTPClient::eSecurityStartTls, false, "LOGIN",
         "> ****\r\n< 334 UGFzc3dvcmQA\r\n> ****\r\n< 235"},
        {"implicit TLS, AUTH PLAIN", ESMTPClient::eSecurityTls, true, "PLAIN,LOGIN",
         "> AUTH PLAIN ****\r\n< 235"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = TlsOptions();
        options.insert(options.end(),
                       {"--user", kUser, "--password", kPassword, "--mechanisms", c.mechanisms});
        if (c.implicit) options.push_back("--implicit-tls");
        SmtpServer server(options);
        CInternetMailDoc doc;
        Fill(doc);
        test::CollectOStream terminal;
        ESMTPClient client;
        client.SetTerminal(&terminal);
        client.SetSecurity(c.security);
        client.SetCAFile(Cert("ca.pem").c_str());
        client.SetCredentials(kUser, kPassword);
        // Connect covers the TLS handshake and the login too, so a failure in either ends the case
        // here.
        ASSERT_EQ(client.Connect("localhost", server.Port()), 1)
            << client.GetFailureText().c_str() << terminal.text;
        EXPECT_EQ(client.Send(&doc), 1) << client.GetFailureText().c_str();
        client.Disconnect();
        server.Stop();
        ASSERT_TRUE(server.HasMail(1)) << server.Log();
        // The server's own record confirms that the mail came over TLS from a logged-in client.
        EXPECT_EQ(server.Envelope(1),
                  "{\"mail_from\": \"alice@example.org\", \"rcpt_tos\": "
                  "[\"bob@example.org\"], \"tls\": true, \"authenticated\": "
                  "true}");
        EXPECT_NE(terminal.text.find(c.maskedLine), std::string::npos) << terminal.text;
        EXPECT_EQ(terminal.text.find(kPassword), std::string::npos);
        // Before the encryption only the greeting, EHLO and STARTTLS crossed.
        const std::string clear = server.Clear();
        // With implicit TLS the encryption starts before the first SMTP line, so nothing at all is
        // expected in the clear.
        EXPECT_EQ(clear, c.implicit ? "" : "EHLO [127.0.0.1]\r\nSTARTTLS\r\n");
    }
}

TEST_F(SmtpInteropTest, TheSystemStoreDoesNotTrustTheTestCa)
{
    // The server is set up as in the working STARTTLS case, but no CA file is given to the client,
    // so the refusal comes from the missing trust in the test CA.
    SmtpServer server(TlsOptions());
    ESMTPClient client;
    client.SetSecurity(ESMTPClient::eSecurityStartTls);
    EXPECT_EQ(client.Connect("localhost", server.Port()), 0);
    EXPECT_EQ(client.GetFailure(), ESMTPClient::eFailureCertificate);
    // Find gives -1 when the text is absent.
    EXPECT_NE(client.GetFailureText().Find("unable to get local issuer certificate"), -1)
        << client.GetFailureText().c_str();
    EXPECT_EQ(client.GetStatus(), eSMTPClientError);
}

TEST_F(SmtpInteropTest, UnsafeConnectionsAreRefusedAndNoCredentialCrossesInTheClear)
{
    // `password` is what the client sends; the server's own stays kPassword. `failure` and `text`
    // together pin down the reason, so a case cannot pass by failing for another cause.
    struct Case {
        const char* name;
        std::vector<std::string> serverOptions;
        ESMTPClient::eSecurity security;
        const char* host;
        const char* caFile;
        const char* password;
        ESMTPClient::eFailure failure;
        const char* text;  // found in the failure's text
    };
    const std::vector<std::string> auth = {"--user", kUser, "--password", kPassword};
    // Takes the first list by value and returns the extended copy, so `auth` can be reused and
    // calls can be nested.
    auto with = [&](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The server has a certificate only in the rows with TlsOptions. In the two rows with
    // --auth-in-clear it offers a login without encryption, which the client must turn down
    // instead of sending the password. In the last row the client starts a TLS handshake with a
    // server that speaks plain SMTP.
    const Case cases[] = {
        {"unknown CA", with(TlsOptions(), auth), ESMTPClient::eSecurityStartTls, "localhost",
         "other-ca.pem", kPassword, ESMTPClient::eFailureCertificate,
         "unable to get local issuer certificate"},
        {"wrong name", with(TlsOptions(), auth), ESMTPClient::eSecurityStartTls, "127.0.0.1",
         "ca.pem", kPassword, ESMTPClient::eFailureCertificate, "IP address mismatch"},
        {"wrong name, implicit TLS", with(with(TlsOptions(), auth), {"--implicit-tls"}),
         ESMTPClient::eSecurityTls, "127.0.0.1", "ca.pem", kPassword,
         ESMTPClient::eFailureCertificate, "IP address mismatch"},
        {"wrong password", with(TlsOptions(), auth), ESMTPClient::eSecurityStartTls, "localhost",
         "ca.pem", "wrong-password", ESMTPClient::eFailureAuthRefused, "535"},
        {"no STARTTLS, AUTH offered in the clear", with(auth, {"--auth-in-clear"}),
         ESMTPClient::eSecurityStartTls, "localhost", "ca.pem", kPassword,
         ESMTPClient::eFailureTlsNotOffered, "STARTTLS"},
        {"no security asked for", with(auth, {"--auth-in-clear"}), ESMTPClient::eSecurityNone,
         "localhost", "ca.pem", kPassword, ESMTPClient::eFailureCredentialsNeedTls, "encrypted"},
        {"TLS asked of a plain server", auth, ESMTPClient::eSecurityTls, "localhost", "ca.pem",
         kPassword, ESMTPClient::eFailureTls, "TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(c.serverOptions);
        ASSERT_NE(server.Port(), 0) << server.Log();
        test::CollectOStream terminal;
        ESMTPClient client;
        client.SetTerminal(&terminal);
        client.SetSecurity(c.security);
        client.SetCAFile(Cert(c.caFile).c_str());
        client.SetCredentials(kUser, c.password);
        // All these refusals, the wrong password included, come from Connect, before any mail is
        // given to the client.
        EXPECT_EQ(client.Connect(c.host, server.Port()), 0);
        EXPECT_EQ(client.GetStatus(), eSMTPClientError);
        EXPECT_EQ(client.GetFailure(), c.failure) << client.GetFailureText().c_str();
        EXPECT_NE(client.GetFailureText().Find(c.text), -1) << client.GetFailureText().c_str();
        EXPECT_FALSE(client.IsConnected());
        server.Stop();
        EXPECT_FALSE(server.HasMail(1));
        const std::string clear = server.Clear();
        // SMTP logins carry the password in base64, so a search for its plain text would miss it.
        // The absence of any AUTH command covers that; the wrong password is sent too, but inside
        // TLS.
        EXPECT_EQ(clear.find("AUTH"), std::string::npos) << clear;
        EXPECT_EQ(clear.find(c.password), std::string::npos) << clear;
        // The echo must hide a refused password as well as an accepted one.
        EXPECT_EQ(terminal.text.find(c.password), std::string::npos) << terminal.text;
    }
}

}  // namespace
}  // namespace norvik::test
