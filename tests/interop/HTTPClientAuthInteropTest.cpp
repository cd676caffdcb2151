// EHTTPClient's NTLM and Negotiate retries against a real GSSAPI acceptor (python3-gssapi
// with MIT Kerberos and gss-ntlmssp, gss_acceptor.py) behind a loopback server scripted byte
// by byte: which connection each step goes on, which Connection lines are sent, the server's
// and the proxy's challenges, and the refusals that go back to the caller.
#include <norvikinet/http_client/EHTTPClient.h>

#include <norvikinet/mime/EInetHTTPExceptions.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>
#include <norvikinet/streams/EInetLimitedLengthFOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "http_client/ScriptedHttpServer.h"
#include "interop/AcceptorReplies.h"
#include "interop/KerberosRealm.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::AcceptorReplies;
using test::AuthenticatingServer;
using test::Child;
using test::KerberosRealm;
using test::RealmTestSuite;
using test::ScriptedExchange;
using test::ScriptedHttpServer;
using test::ScriptedRequest;

// A client that counts the authentication steps it reports, with their percentages.
class StepCounter : public EHTTPClient {
public:
    using EHTTPClient::EHTTPClient;
    int serverSteps = 0;
    int proxySteps = 0;
    std::vector<unsigned int> percents;

protected:
    void OnStepProgress(Step step, std::uint64_t done, std::uint64_t total) override
    {
        if (step == eStepServerAuth && done == 0 && total == 1) ++serverSteps;
        if (step == eStepProxyAuth && done == 0 && total == 1) ++proxySteps;
        m_last = step;
    }
    void OnSessionProgress(unsigned int percent) override
    {
        if (m_last == eStepServerAuth || m_last == eStepProxyAuth) percents.push_back(percent);
    }

private:
    Step m_last = eStepResolve;
};

class HTTPClientAuthTest : public RealmTestSuite {
protected:
};

std::string LocalUrl(const ScriptedHttpServer& server, const std::string& path)
{
    // The service of the realm is HTTP/localhost: the client names its target after the host.
    return "http://localhost:" + std::to_string(server.Port()) + path;
}

// Every request of an authentication sequence carries each of its header lines once, the
// product token last and alone: a step added on a kept header duplicates nothing.
void ExpectEachLineOnce(const std::vector<ScriptedRequest>& requests)
{
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        for (const char* name : {"Host", "Date", "User-Agent", "Content-Length", "Connection",
                                 "Authorization", "Proxy-Authorization"}) {
            EXPECT_LE(requests[i].Values(name).size(), 1u) << name << " in\n" << requests[i].head;
        }
        EXPECT_EQ(requests[i].Values("User-Agent"),
                  std::vector<std::string>{"NorvikTessel/19.0.1006.0"});
        EXPECT_EQ(requests[i].Values("Host").size(), 1u);
    }
}

// A 401 offering NTLM and Negotiate: the client picks Negotiate, closes the first connection,
// opens a second one for the first step with «Connection: Keep-Alive», and sends the second
// step on that same connection without the Connection line. Without a ticket SPNEGO goes
// through NTLM (two steps); with one, Kerberos completes in one.
TEST_F(HTTPClientAuthTest, ServerChallengeSequences)
{
    const std::string ticket = s_realm->TicketCache();
    ASSERT_FALSE(ticket.empty());
    const struct {
        const char* label;
        std::string cache;
        int steps;  // tokens the client sends
        std::string user;
    } cases[] = {
        {"SPNEGO through NTLM, two steps", s_realm->EmptyCache(), 2,
         std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser},
        {"Kerberos, one step", ticket, 1,
         std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        s_realm->ApplyClientEnvironment(c.cache, s_realm->NtlmUsers());
        AuthenticatingServer peer(*s_realm, "spnego", false, "", c.steps);
        AcceptorReplies& acceptor = peer.acceptor;
        ScriptedHttpServer& server = peer.server;

        StepCounter client(EInetURL(LocalUrl(server, "/private").c_str()), Chaine("GET"),
                           EHTTPProxy(false));
        client.SetTimeOut(10);
        client.Exec(true);
        EXPECT_EQ(client.ReplyStatus().Code(), 200);
        EXPECT_EQ(client.serverSteps, 1) << "one first step for the server";
        EXPECT_EQ(client.percents, std::vector<unsigned int>{20});
        EXPECT_EQ(acceptor.CompletedBy(), c.user);
        ASSERT_TRUE(server.Finished()) << server.Problems();
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(1 + c.steps));
        EXPECT_EQ(server.Accepted(), 2);
        EXPECT_EQ(requests[0].connection, 0);
        EXPECT_TRUE(requests[0].Values("Authorization").empty());
        EXPECT_TRUE(requests[0].Values("Connection").empty());
        EXPECT_EQ(requests[1].connection, 1);
        EXPECT_EQ(requests[1].Values("Connection"), std::vector<std::string>{"Keep-Alive"});
        EXPECT_EQ(acceptor.Schemes().front(), "Negotiate") << "Negotiate preferred to NTLM";
        ExpectEachLineOnce(requests);
        if (c.steps == 2) {
            EXPECT_EQ(requests[2].connection, 1)
                << "the second step on the first step's connection";
            EXPECT_TRUE(requests[2].Values("Connection").empty());
            EXPECT_EQ(requests[2].Line(), "GET /private HTTP/1.0");
        }
    }
}

// The same through gss-ntlmssp alone: a server that offers only NTLM.
TEST_F(HTTPClientAuthTest, NtlmOnlyServer)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    AuthenticatingServer peer(*s_realm, "ntlm", false, "NTLM");
    AcceptorReplies& acceptor = peer.acceptor;
    ScriptedHttpServer& server = peer.server;
    EHTTPClient client(EInetURL(LocalUrl(server, "/form").c_str()), Chaine("POST"),
                       EHTTPProxy(false));
    client.SetTimeOut(10);
    client.AddReqFormData(Chaine("v"), Chaine("field"), Chaine(), Chaine());
    client.Exec(true);
    EXPECT_EQ(client.ReplyStatus().Code(), 200);
    EXPECT_EQ(acceptor.Schemes(), (std::vector<std::string>{"NTLM", "NTLM"}));
    ASSERT_TRUE(server.Finished()) << server.Problems();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].connection, 1);
    for (const auto& r : requests) EXPECT_EQ(r.body, "v") << "the body goes each time";
    ExpectEachLineOnce(requests);
}

// The upload an application writes itself: its length learnt from a first writing into an
// EInetComputeSizeOStream, then a CSendHTTPClient in a loop while MustRetry() says so, and a
// CRecvHTTPClient for the reply.
TEST_F(HTTPClientAuthTest, ApplicationUploadLoop)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    AuthenticatingServer peer(*s_realm, "ntlm", false, "NTLM");
    ScriptedHttpServer& server = peer.server;
    EHTTPClient client(EInetURL(LocalUrl(server, "/upload").c_str()), Chaine("PUT"),
                       EHTTPProxy(false));
    client.SetTimeOut(10);
    const std::string body = "<order id=\"7\">r\xe9sum\xe9</order>";
    int rounds = 0;
    do {
        EInetComputeSizeOStream size(EInetEncodedBuffer::eWindows1252);
        size.Send(body);
        CSendHTTPClient send(&client, size, true);
        send.Stream().Send(body);
        ++rounds;
    } while (client.MustRetry() && rounds < 5);
    EXPECT_EQ(rounds, 3);
    std::string reply;
    {
        CRecvHTTPClient recv(&client, true);
        reply = test::ReadAll(recv.Stream());
    }
    EXPECT_EQ(reply, "welcome");
    ASSERT_TRUE(server.Finished()) << server.Problems();
    for (const auto& r : server.Requests()) {
        EXPECT_EQ(r.Values("Content-Length"),
                  std::vector<std::string>{std::to_string(body.size())});
        EXPECT_EQ(r.body, body);
    }
}

// A server that answers the second step with 401 again: Exec(true) throws for that 401.
TEST_F(HTTPClientAuthTest, SecondRefusalGoesToTheCaller)
{
    s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
    AuthenticatingServer peer(*s_realm, "spnego", false, "", 2, true);
    ScriptedHttpServer& server = peer.server;
    {
        EHTTPClient client(EInetURL(LocalUrl(server, "/").c_str()), Chaine("GET"),
                           EHTTPProxy(false));
        client.SetTimeOut(10);
        try {
            client.Exec(true);
            ADD_FAILURE() << "no exception";
        } catch (const EInetHTTPStatusException& e) {
            EXPECT_EQ(e.Code(), 401);
        }
        EXPECT_EQ(client.AuthState(), 4);
    }  // the refused exchange's connection stays open until the client goes
    ASSERT_TRUE(server.Finished()) << server.Problems();
    EXPECT_EQ(server.Requests().size(), 3u) << "no third try";
    EXPECT_EQ(server.Accepted(), 2);
}

// A 407 with Negotiate is answered when the proxy's authorization kind allows it (0 or 3);
// the proxy is named as the target. Any other kind leaves the 407 to the caller.
TEST_F(HTTPClientAuthTest, ProxyChallenge)
{
    const std::string ticket = s_realm->TicketCache();
    ASSERT_FALSE(ticket.empty());
    for (const int kind : {0, 3, 2}) {
        SCOPED_TRACE(kind);
        s_realm->ApplyClientEnvironment(ticket, s_realm->NtlmUsers());
        const bool allowed = kind != 2;
        AuthenticatingServer peer(*s_realm, "spnego", true, "Negotiate", allowed ? 1 : 0);
        AcceptorReplies& acceptor = peer.acceptor;
        ScriptedHttpServer& proxy = peer.server;
        EHTTPProxy settings(Chaine("localhost"), proxy.Port());
        settings.SetAuthorization(Chaine(), Chaine(), EInetProxy::ProxyAuth(kind));
        StepCounter client(EInetURL("http://www.example.test/page"), Chaine("GET"), settings);
        client.SetTimeOut(10);
        client.Exec(false);
        EXPECT_EQ(client.proxySteps, allowed ? 1 : 0);
        EXPECT_EQ(client.serverSteps, 0);
        ASSERT_TRUE(proxy.Finished()) << proxy.Problems();
        EXPECT_EQ(client.ReplyStatus().Code(), allowed ? 200 : 407);
        EXPECT_EQ(proxy.Accepted(), allowed ? 2 : 1);
        if (allowed) {
            EXPECT_EQ(acceptor.CompletedBy(),
                      std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm);
            const auto requests = proxy.Requests();
            EXPECT_EQ(requests.back().Line(), "GET http://www.example.test/page HTTP/1.0");
            EXPECT_TRUE(requests.back().Values("Authorization").empty());
        }
    }
}

// The proxy's two steps: SPNEGO through NTLM (no ticket). The first 407 closes the first
// connection; the first step goes on a second one with «Connection: Keep-Alive», the second
// step on that same connection without it, each with the whole URL and no server credentials.
// A proxy that answers the second step with 407 again leaves that 407 to the caller.
TEST_F(HTTPClientAuthTest, ProxyTwoStepsOnOneConnection)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "second step refused" : "accepted");
        s_realm->ApplyClientEnvironment(s_realm->EmptyCache(), s_realm->NtlmUsers());
        AuthenticatingServer peer(*s_realm, "spnego", true, "", 2, refuse);
        AcceptorReplies& acceptor = peer.acceptor;
        ScriptedHttpServer& proxy = peer.server;
        EHTTPProxy settings(Chaine("localhost"), proxy.Port());
        settings.SetAuthorization(Chaine(), Chaine(), EInetProxy::ProxyAuth(0));
        StepCounter client(EInetURL("http://www.example.test/doc?id=3"), Chaine("GET"), settings);
        client.SetTimeOut(10);
        client.Exec(false);
        EXPECT_EQ(client.ReplyStatus().Code(), refuse ? 407 : 200);
        EXPECT_EQ(client.AuthState(), refuse ? 2 : 5);
        EXPECT_EQ(client.proxySteps, 1) << "one first step for the proxy";
        EXPECT_EQ(client.serverSteps, 0);
        EXPECT_EQ(client.percents, std::vector<unsigned int>{20});
        ASSERT_TRUE(proxy.Finished()) << proxy.Problems();
        EXPECT_EQ(proxy.Accepted(), 2);
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 3u) << "no third try";
        const struct {
            int connection;
            bool authorization;
            std::vector<std::string> connectionLine;
        } expected[] = {
            {0, false, {}},
            {1, true, {"Keep-Alive"}},
            {1, true, {}},
        };
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("request " + std::to_string(i));
            EXPECT_EQ(requests[i].connection, expected[i].connection);
            EXPECT_EQ(requests[i].Line(), "GET http://www.example.test/doc?id=3 HTTP/1.0");
            EXPECT_EQ(requests[i].Values("Proxy-Authorization").size(),
                      expected[i].authorization ? 1u : 0u);
            EXPECT_EQ(requests[i].Values("Connection"), expected[i].connectionLine);
            EXPECT_TRUE(requests[i].Values("Authorization").empty());
        }
        EXPECT_EQ(acceptor.Schemes(), (std::vector<std::string>{"Negotiate", "Negotiate"}));
        ExpectEachLineOnce(requests);
        if (!refuse) {
            EXPECT_EQ(acceptor.CompletedBy(),
                      std::string(KerberosRealm::kNtlmDomain) + "\\" + KerberosRealm::kNtlmUser);
        }
    }
}

// The proxy first, then the server (Kerberos, one step each): the proxy's first step on a
// second connection; the server's 401 that comes back through it starts the server's first
// step on a third connection, with «Connection: Keep-Alive» again and both credentials.
TEST_F(HTTPClientAuthTest, ProxyThenServer)
{
    const std::string ticket = s_realm->TicketCache();
    ASSERT_FALSE(ticket.empty());
    s_realm->ApplyClientEnvironment(ticket, s_realm->NtlmUsers());
    AcceptorReplies proxyAcceptor(*s_realm, "spnego", true);
    AcceptorReplies serverAcceptor(*s_realm, "spnego", false);
    auto throughProxy = [&](const ScriptedRequest& r) {
        const std::string reply = proxyAcceptor.Answer(r);
        // Let through: the origin server asks for its own credentials.
        if (!proxyAcceptor.CompletedBy().empty()) return serverAcceptor.Challenge("Negotiate");
        return reply;
    };
    auto atServer = [&](const ScriptedRequest& r) { return serverAcceptor.Answer(r); };
    ScriptedHttpServer proxy({{ScriptedExchange::Reply(proxyAcceptor.Challenge("Negotiate"))},
                              {ScriptedExchange::Computed(throughProxy)},
                              {ScriptedExchange::Computed(atServer)}});
    EHTTPProxy settings(Chaine("localhost"), proxy.Port());
    settings.SetLocalBypass(false);
    settings.SetAuthorization(Chaine(), Chaine(), EInetProxy::ProxyAuth(0));
    const std::string url = "http://localhost:" + std::to_string(proxy.Port()) + "/both";
    StepCounter client(EInetURL(url.c_str()), Chaine("GET"), settings);
    client.SetTimeOut(10);
    client.Exec(true);
    EXPECT_EQ(client.ReplyStatus().Code(), 200);
    EXPECT_EQ(client.AuthState(), 5);
    EXPECT_EQ(client.proxySteps, 1);
    EXPECT_EQ(client.serverSteps, 1);
    EXPECT_EQ(client.percents, (std::vector<unsigned int>{20, 20}));
    const std::string user = std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm;
    EXPECT_EQ(proxyAcceptor.CompletedBy(), user);
    EXPECT_EQ(serverAcceptor.CompletedBy(), user);
    ASSERT_TRUE(proxy.Finished()) << proxy.Problems();
    EXPECT_EQ(proxy.Accepted(), 3);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const struct {
        int connection;
        std::size_t proxyAuthorization, authorization;
        std::vector<std::string> connectionLine;
    } expected[] = {
        {0, 0, 0, {}},
        {1, 1, 0, {"Keep-Alive"}},
        {2, 1, 1, {"Keep-Alive"}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(requests[i].connection, expected[i].connection);
        EXPECT_EQ(requests[i].Line(), "GET " + url + " HTTP/1.0");
        EXPECT_EQ(requests[i].Values("Proxy-Authorization").size(), expected[i].proxyAuthorization);
        EXPECT_EQ(requests[i].Values("Authorization").size(), expected[i].authorization);
        EXPECT_EQ(requests[i].Values("Connection"), expected[i].connectionLine);
    }
    ExpectEachLineOnce(requests);
}

}  // namespace
}  // namespace norvik
