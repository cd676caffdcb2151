// ENTLMSession against a real realm: an MIT KDC, gss-ntlmssp and a GSSAPI acceptor.
#include <norvikinet/mime/ENTLMSession.h>

#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/streams/EBase64.h>

#include "interop/KerberosRealm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace norvik {
namespace {

using test::Child;
using test::KerberosRealm;
using test::RealmTestSuite;

// One reply of the acceptor: CONTINUE <token>, COMPLETE <name> <mech> [<token>], ERROR ...
struct AcceptorReply {
    // Which fields are filled depends on the kind: CONTINUE sets token, COMPLETE sets name, mech,
    // flags and perhaps token, and ERROR sets text. The others stay empty, and the tests compare
    // against that emptiness.
    std::string kind, name, mech, flags, token, text;
};

// Splits on white space, so a field cannot hold a space. An unknown kind, or an empty line, leaves
// the remaining fields empty instead of failing; callers notice it by checking kind.
AcceptorReply Parse(const std::string& line)
{
    AcceptorReply reply;
    std::istringstream in(line);
    in >> reply.kind;
    if (reply.kind == "CONTINUE") in >> reply.token;
    // The order of the reads is the order of the words. The token comes last because it is
    // optional: "COMPLETE name mech -" fills three fields, and the failed fourth read leaves token
    // empty.
    if (reply.kind == "COMPLETE") in >> reply.name >> reply.mech >> reply.flags >> reply.token;
    // The whole line is kept, the word ERROR included, so that a failed expectation can print the
    // acceptor's reason.
    if (reply.kind == "ERROR") reply.text = line;
    return reply;
}

// The token after the scheme of a header value.
std::string TokenOf(const Chaine& value)
{
    // For "NTLM abc" the space is at 4 and the token starts at 5. A value without a space, such as
    // the empty text of a refused step, gives an empty token.
    const int space = value.Find(' ');
    return space < 0 ? std::string() : value.Mid(space + 1).ToStdString();
}

class ENTLMSessionRealmTest : public RealmTestSuite {
protected:
    // Runs the session's exchange against an acceptor for `mech`; returns the acceptor's
    // last reply. `steps` counts the tokens the session sent.
    static AcceptorReply Exchange(ENTLMSession& session, const std::string& mech, int& steps)
    {
        // Each call starts its own acceptor, so no security context is carried over from an
        // earlier exchange.
        Child acceptor(KerberosRealm::AcceptorCommand(mech), s_realm->AcceptorEnvironment(),
                       s_realm->Folder() + "/acceptor.log");
        Chaine header = session.BuildNTLMNegociateAuthorizationString();
        steps = 0;
        // This kind is returned unchanged when the session gives no first token, since the loop
        // below is then never entered.
        AcceptorReply reply{"NOTOKEN", "", "", "", "", ""};
        // The bound ends an exchange in which the acceptor keeps answering CONTINUE. NTLM needs
        // two rounds: the first token brings CONTINUE with the challenge, the second brings
        // COMPLETE or ERROR.
        while (!header.IsEmpty() && steps < 4) {
            ++steps;
            std::string line;
            // The step is already counted here, so a token the acceptor never answered still shows
            // in `steps`.
            if (!acceptor.WriteLine(TokenOf(header)) || !acceptor.ReadLine(line))
                return {"NOREPLY", "", "", "", "", ""};
            reply = Parse(line);
            if (reply.kind != "CONTINUE") break;
            header = session.BuildNTLMAuthenticateAuthorizationString(reply.token.c_str());
            // Keeps a refusal by the client apart from one by the acceptor, which comes back as
            // ERROR. The empty header then ends the loop.
            if (header.IsEmpty()) reply.kind = "CLIENTREFUSED";
        }
        return reply;
    }
};

// Mechanism OIDs in dotted form, as the acceptor reports them in a COMPLETE line. Under SPNEGO
// they show which mechanism was really negotiated, which the "Negotiate" scheme alone does not
// tell.
constexpr const char* kKerberos = "1.2.840.113554.1.2.2";
constexpr const char* kNtlmssp = "1.3.6.1.4.1.311.2.2.10";

TEST_F(ENTLMSessionRealmTest, ExchangesWithTheAcceptor)
{
    const std::string ticket = s_realm->TicketCache();
    ASSERT_FALSE(ticket.empty()) << "kinit failed";
    const std::string bob =
        std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser;
    const std::string alice = std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm;
    // One row describes the client's credentials, the acceptor's mechanism and the expected last
    // reply. `package` is also the scheme expected at the start of the header, in the same case:
    // the row with "ntlm" expects "ntlm " and not "NTLM ".
    struct Case {
        const char* label;
        const char* package;
        const char* acceptor;
        bool withTicket;
        bool wrongPassword;
        const char* expectKind;
        std::string expectName;
        const char* expectMech;
        const char* expectFlags;
        int expectSteps;
        const char* tokenStart;  // Base64 of the first bytes of the first token
    };
    const Case cases[] = {
        {"Kerberos through SPNEGO", "Negotiate", "spnego", true, false, "COMPLETE", alice,
         kKerberos, "mutual", 1, "YII"},
        {"NTLM", "NTLM", "ntlm", false, false, "COMPLETE", bob, kNtlmssp, "-", 2, "TlRMTVNTUAAB"},
        {"package in lower case", "ntlm", "ntlm", false, false, "COMPLETE", bob, kNtlmssp, "-", 2,
         "TlRMTVNTUAAB"},
        {"SPNEGO falls back to NTLM", "Negotiate", "spnego", false, false, "COMPLETE", bob,
         kNtlmssp, "-", 2, "Y"},
        {"NTLM, wrong password", "NTLM", "ntlm", false, true, "ERROR", "", "", "", 2,
         "TlRMTVNTUAAB"},
        {"SPNEGO to NTLM, wrong password", "Negotiate", "spnego", false, true, "ERROR", "", "", "",
         2, "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both the ticket cache and the NTLM user file are set for every row, so nothing from the
        // row before stays in force. The Kerberos row has valid NTLM users too, and so also shows
        // that the ticket is preferred.
        s_realm->ApplyClientEnvironment(
            c.withTicket ? ticket : s_realm->EmptyCache(),
            c.wrongPassword ? s_realm->WrongNtlmUsers() : s_realm->NtlmUsers());
        ENTLMSession session(c.package, "GET", EInetURL("http://localhost/index.html"));
        ASSERT_TRUE(session.IsDLLLoaded());
        EXPECT_TRUE(session.AcquireCredentialsHandleA());
        // The target is made from the URL's host alone; scheme and path play no part.
        EXPECT_EQ(session.TargetName(), "HTTP@localhost");
        // Built before the exchange so that its start can be checked. Exchange() asks for it again
        // and gets the same cached text, so the token checked here is the one the acceptor
        // receives.
        const Chaine first = session.BuildNTLMNegociateAuthorizationString();
        EXPECT_TRUE(first.StartsWith(std::string(c.package) + " " + c.tokenStart)) << first.c_str();
        EXPECT_EQ(session.BuildNTLMNegociateAuthorizationString(), first) << "cached first token";

        int steps = 0;
        const AcceptorReply reply = Exchange(session, c.acceptor, steps);
        // For the wrong-password rows name, mech and flags are expected empty, because Parse()
        // fills only kind and text for ERROR. They still take two steps: the password counts only
        // in the answer to the challenge.
        EXPECT_EQ(reply.kind, c.expectKind) << reply.text;
        EXPECT_EQ(reply.name, c.expectName);
        EXPECT_EQ(reply.mech, c.expectMech);
        EXPECT_EQ(reply.flags, c.expectFlags) << "mutual authentication, no delegation";
        EXPECT_EQ(steps, c.expectSteps);
    }
}

// The second step before any first step runs the first one itself; releasing the credentials
// keeps the cached first token but makes a later second step fail.
TEST_F(ENTLMSessionRealmTest, SecondStepRunsTheFirstAndNeedsCredentials)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    Child acceptor(KerberosRealm::AcceptorCommand("ntlm"), s_realm->AcceptorEnvironment(),
                   s_realm->Folder() + "/acceptor.log");
    // This session only serves to obtain a genuine challenge; its own second step is left undone
    // until the end of the test.
    ENTLMSession driver("NTLM", "GET", EInetURL("http://localhost/"));
    std::string line;
    ASSERT_TRUE(acceptor.WriteLine(TokenOf(driver.BuildNTLMNegociateAuthorizationString())));
    ASSERT_TRUE(acceptor.ReadLine(line));
    const AcceptorReply challenge = Parse(line);
    ASSERT_EQ(challenge.kind, "CONTINUE") << line;

    // This session has sent nothing, yet it answers the challenge given to `driver`, and the
    // acceptor completes with that answer.
    ENTLMSession fresh("NTLM", "POST", EInetURL("http://localhost/"));
    const Chaine answer = fresh.BuildNTLMAuthenticateAuthorizationString(challenge.token.c_str());
    // The last letter tells the two messages apart: the first step's token starts with
    // "TlRMTVNTUAAB", the answer with "TlRMTVNTUAAD".
    ASSERT_TRUE(answer.StartsWith("NTLM TlRMTVNTUAAD")) << answer.c_str();
    EXPECT_NE(fresh.GetNegociateToken(), nullptr) << "the first step ran and was cached";
    ASSERT_TRUE(acceptor.WriteLine(TokenOf(answer)));
    ASSERT_TRUE(acceptor.ReadLine(line));
    EXPECT_EQ(Parse(line).kind, "COMPLETE") << line;

    // The same second step, again without a first one, but giving the raw token instead of header
    // text. The caller owns the returned buffer.
    ENTLMSession owner("NTLM", "GET", EInetURL("http://localhost/"));
    std::unique_ptr<ENTLMSession::NTLMBuffer> token =
        owner.BuildAuthenticateToken(challenge.token.c_str());
    ASSERT_NE(token, nullptr);
    EXPECT_GT(token->size, 8u);
    EXPECT_EQ(token->type, ENTLMSession::NTLMBuffer::kTokenType);
    EXPECT_TRUE(token->allocated);
    // The length 8 is given explicitly because the signature ends in a zero byte; built from the
    // literal alone, the string would stop after seven characters.
    EXPECT_EQ(std::string(static_cast<const char*>(token->data), 8), std::string("NTLMSSP\0", 8));

    const Chaine first = driver.BuildNTLMNegociateAuthorizationString();
    // `driver` has not answered any challenge yet, so the failures below come from the released
    // credentials and not from a context already finished. The header form reports this as empty
    // text, the raw form as a null pointer.
    driver.FreeCredentialsHandle();
    EXPECT_EQ(driver.BuildNTLMNegociateAuthorizationString(), first);
    EXPECT_TRUE(driver.BuildNTLMAuthenticateAuthorizationString(challenge.token.c_str()).IsEmpty());
    EXPECT_EQ(driver.BuildAuthenticateToken(challenge.token.c_str()), nullptr);
}

// The HTTP header stores each step's token in its own line and leaves the other alone.
TEST_F(ENTLMSessionRealmTest, HeaderCarriesEachStep)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    Child acceptor(KerberosRealm::AcceptorCommand("ntlm"), s_realm->AcceptorEnvironment(),
                   s_realm->Folder() + "/acceptor.log");
    ENTLMSession session("NTLM", "GET", EInetURL("http://localhost/"));
    // Two lines whose names differ in case. Setting a token replaces the first, "old", and the
    // second must survive both steps, so the count is still 2 at the end.
    EHTTPHeader h(Chaine("authorization: old\r\nAuthorization: second\r\n"));
    ASSERT_TRUE(h.SetNTLMNegociateAuthorization(&session));
    const Chaine first = h.Authorization();
    EXPECT_TRUE(first.StartsWith("NTLM TlRMTVNTUAAB")) << first.c_str();
    EXPECT_EQ(h.Get(Chaine("Authorization"), 1).Value(), "second");
    EXPECT_FALSE(h.HasProxyAuthorization());
    // The same session serves the proxy line, so its cached first token appears there too. It must
    // still be there after the second step has rewritten Authorization.
    ASSERT_TRUE(h.SetNTLMNegociateProxyAuthorization(&session));
    EXPECT_EQ(h.Get(Chaine("Proxy-Authorization"), 0).Value(), first);

    std::string line;
    ASSERT_TRUE(acceptor.WriteLine(TokenOf(first)));
    ASSERT_TRUE(acceptor.ReadLine(line));
    const AcceptorReply challenge = Parse(line);
    ASSERT_EQ(challenge.kind, "CONTINUE") << line;
    ASSERT_TRUE(h.SetNTLMAuthenticateAuthorization(&session, challenge.token.c_str()));
    const Chaine answer = h.Authorization();
    EXPECT_TRUE(answer.StartsWith("NTLM TlRMTVNTUAAD")) << answer.c_str();
    EXPECT_EQ(h.Get(Chaine("Proxy-Authorization"), 0).Value(), first);
    EXPECT_EQ(h.Count(Chaine("Authorization")), 2u);
    ASSERT_TRUE(acceptor.WriteLine(TokenOf(answer)));
    ASSERT_TRUE(acceptor.ReadLine(line));
    EXPECT_EQ(Parse(line).kind, "COMPLETE") << line;
}

// A challenge that is not one (empty, not Base64, a Kerberos reply to NTLM, a message that
// names a server target with an empty target name, bare or inside a SPNEGO answer) gives
// the empty text, never a crash.
TEST_F(ENTLMSessionRealmTest, BadChallengesGiveTheEmptyText)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    const struct {
        const char* package;
        const char* challenge;
    } cases[] = {
        {"NTLM", ""},
        {"NTLM", "!!!!"},
        {"NTLM", "TlRMTVNTUAACAAAA"},
        {"NTLM", "YII="},
        {"NTLM", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"NTLM", "TlRMTVNTUAACAAAAAAAAD/////////9JVwAAAIYAAAA="},
        {"NTLM", "TlRMTVNTUAACAAAAAAAAACAAAAABAAIAAQEBAQEBAQE="},
        {"NTLM", "TlRMTVNTUAACAAAAAgACAP///38BAAIAAQEBAQEBAQE="},
        {"Negotiate",
         "oTkwN6ADCgEBoQwGCisGAQQBgjcCAgqiIgQgTlRMTVNTUAACAAAAAAAAACAAAAABAAIAAQEBAQEBAQE="},
    };
    // A new session for each challenge, with its first step done, so that the empty text can only
    // come from the challenge itself and not from missing credentials or an earlier refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.package) + " " + c.challenge);
        ENTLMSession session(c.package, "GET", EInetURL("http://localhost/"));
        ASSERT_FALSE(session.BuildNTLMNegociateAuthorizationString().IsEmpty());
        EXPECT_TRUE(session.BuildNTLMAuthenticateAuthorizationString(c.challenge).IsEmpty());
    }
}

// A refused step leaves the provider's status texts in the debug sink; no token, challenge
// or password ever reaches it, on the paths that succeed or fail.
TEST_F(ENTLMSessionRealmTest, DebugSinkGetsStatusTextsButNoSecret)
{
    std::vector<std::string> traces;
    // Installed before the first session is created, so the traces of all the steps below are
    // collected.
    const platform::DebugHandler previous = platform::SetDebugHandler(
        [&](const Chaine& text) { traces.push_back(text.ToStdString()); });
    std::vector<std::string> secrets;  // Base64 texts and raw bytes
    // Keeps both forms, since a trace could show a token as text or as raw bytes. An empty token
    // is left out: an empty string is found in any text and would fail the search below.
    auto keepToken = [&](const std::string& base64) {
        if (base64.empty()) return;
        secrets.push_back(base64);
        secrets.push_back(EBase64::DecodeAsChaine(base64.c_str()).ToStdString());
    };
    // The password is what follows the last colon of the first line: "D:u:password" gives
    // "password".
    for (const std::string& file : {s_realm->NtlmUsers(), s_realm->WrongNtlmUsers()}) {
        std::string line;
        std::getline(std::ifstream(file), line);
        secrets.push_back(line.substr(line.rfind(':') + 1));
    }

    // Kerberos, then NTLM through a whole exchange, then challenges that are refused.
    s_realm->ApplyClientEnvironment(s_realm->TicketCache(), s_realm->NtlmUsers());
    ENTLMSession kerberos("Negotiate", "GET", EInetURL("http://localhost/"));
    keepToken(TokenOf(kerberos.BuildNTLMNegociateAuthorizationString()));
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    {
        Child acceptor(KerberosRealm::AcceptorCommand("ntlm"), s_realm->AcceptorEnvironment(),
                       s_realm->Folder() + "/acceptor.log");
        ENTLMSession session("NTLM", "GET", EInetURL("http://localhost/"));
        const std::string first = TokenOf(session.BuildNTLMNegociateAuthorizationString());
        keepToken(first);
        std::string line;
        ASSERT_TRUE(acceptor.WriteLine(first));
        ASSERT_TRUE(acceptor.ReadLine(line));
        const AcceptorReply challenge = Parse(line);
        ASSERT_EQ(challenge.kind, "CONTINUE") << line;
        keepToken(challenge.token);
        keepToken(
            TokenOf(session.BuildNTLMAuthenticateAuthorizationString(challenge.token.c_str())));
        // The context is complete: the same challenge again is refused.
        EXPECT_TRUE(
            session.BuildNTLMAuthenticateAuthorizationString(challenge.token.c_str()).IsEmpty());
        // Its first step succeeds, so the refusal concerns the challenge and leaves the "second
        // step refused" trace checked below.
        ENTLMSession other("NTLM", "GET", EInetURL("http://localhost/"));
        keepToken(TokenOf(other.BuildNTLMNegociateAuthorizationString()));
        EXPECT_TRUE(other.BuildNTLMAuthenticateAuthorizationString("YII=").IsEmpty());
    }
    // No credentials at all: no ticket and no NTLM user.
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->Folder() + "/no-users");
    // Negotiate can use either a ticket or an NTLM user, so both must be missing for it to fail.
    // Each package leaves its own "no credentials" trace.
    for (const char* package : {"NTLM", "Negotiate"}) {
        ENTLMSession session(package, "GET", EInetURL("http://localhost/"));
        EXPECT_TRUE(session.BuildNTLMNegociateAuthorizationString().IsEmpty()) << package;
    }
    platform::SetDebugHandler(previous);

    const auto traced = [&](const std::string& what) {
        for (const auto& t : traces)
            if (t.find(what) != std::string::npos) return true;
        return false;
    };
    // The trace names the package and the target, and is followed by the provider's text, which is
    // not compared.
    EXPECT_TRUE(traced("ENTLMSession: second step refused (NTLM, HTTP@localhost): "));
    EXPECT_TRUE(traced("ENTLMSession: no credentials for NTLM: "));
    EXPECT_TRUE(traced("ENTLMSession: no credentials for Negotiate: "));
    for (const auto& t : traces) {
        SCOPED_TRACE(t);
        // A status text follows our own words.
        EXPECT_GT(t.size(), t.find(": ") + 2);
        for (const auto& secret : secrets) {
            // A very short secret could turn up in a status text by chance, and an empty one would
            // match everywhere, so the realm's passwords must have at least 8 characters.
            ASSERT_GE(secret.size(), 8u);
            EXPECT_EQ(t.find(secret), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace norvik
