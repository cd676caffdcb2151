// A GSSAPI acceptor (gss_acceptor.py, python3-gssapi with the realm's keytab) behind a scripted
// loopback server: it answers each request's Negotiate or NTLM token with a challenge, the page
// or a refusal. Shared by the HTTP clients' authentication tests.
#pragma once

#include "http_client/ScriptedHttpServer.h"
#include "interop/KerberosRealm.h"

#include <sstream>
#include <string>
#include <vector>

namespace norvik::test {

// Feeds the token of a request's authorization line to the acceptor and answers with its
// reply: a challenge (401 or 407 with the token), or the page once the context is complete.
class AcceptorReplies {
public:
    AcceptorReplies(KerberosRealm& realm, const std::string& mech, bool proxy)
        : m_acceptor(KerberosRealm::AcceptorCommand(mech), realm.AcceptorEnvironment(),
                     realm.Folder() + "/acceptor.log"),
          m_proxy(proxy)
    {
    }

    // The reply to `request`; `refuseSecond` answers the second step with a bare challenge.
    std::string Answer(const ScriptedRequest& request, bool refuseSecond = false)
    {
        const auto values = request.Values(m_proxy ? "Proxy-Authorization" : "Authorization");
        if (values.empty()) return Challenge("");
        const std::string& value = values.front();
        const std::string scheme = value.substr(0, value.find(' '));
        m_schemes.push_back(scheme);
        if (refuseSecond && m_schemes.size() >= 2) return Challenge(scheme);
        std::string line;
        if (!m_acceptor.WriteLine(value.substr(value.find(' ') + 1)) || !m_acceptor.ReadLine(line))
            return "HTTP/1.0 500 No Acceptor\r\nContent-Length: 0\r\n\r\n";
        std::istringstream words(line);
        std::string kind, token;
        words >> kind;
        if (kind == "CONTINUE") {
            words >> token;
            return Challenge(scheme + " " + token);
        }
        if (kind == "COMPLETE") {
            std::string name, mech, flags;
            words >> name >> mech >> flags >> token;
            m_completedBy = name;
            return "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\nwelcome";
        }
        return "HTTP/1.0 403 Refused\r\nContent-Length: 0\r\n\r\n";
    }

    const std::vector<std::string>& Schemes() const { return m_schemes; }
    const std::string& CompletedBy() const { return m_completedBy; }

    // A challenge with a body, so that the client must drain it before its next step.
    std::string Challenge(const std::string& value) const
    {
        const std::string line = m_proxy ? "Proxy-Authenticate: " : "WWW-Authenticate: ";
        const std::string status =
            m_proxy ? "407 Proxy Authentication Required" : "401 Unauthorized";
        std::string offers;
        if (value.empty())
            offers = line + "NTLM\r\n" + line + "Negotiate\r\n" + line + "Basic realm=\"x\"\r\n";
        else
            offers = line + value + "\r\n";
        return "HTTP/1.0 " + status + "\r\n" + offers +
               "Content-Length: 12\r\nContent-Type: text/plain\r\n\r\nauthenticate";
    }

private:
    Child m_acceptor;
    bool m_proxy;
    std::vector<std::string> m_schemes;
    std::string m_completedBy;
};

// A scripted server (or proxy) with an acceptor of `mech` behind it: the first connection gets
// a 401 (a 407) offering `challenge` (all the schemes when empty); a second one, when `steps`
// is not 0, answers that many steps of the client with the acceptor's replies, the second step
// refused when `refuseSecond`.
struct AuthenticatingServer {
    AuthenticatingServer(KerberosRealm& realm, const std::string& mech, bool proxy,
                         const std::string& challenge, int steps = 2, bool refuseSecond = false)
        : acceptor(realm, mech, proxy), server(Script(challenge, steps, refuseSecond))
    {
    }

    AcceptorReplies acceptor;
    ScriptedHttpServer server;

private:
    std::vector<ScriptedHttpServer::Connection> Script(const std::string& challenge, int steps,
                                                       bool refuseSecond)
    {
        std::vector<ScriptedHttpServer::Connection> script{
            {ScriptedExchange::Reply(acceptor.Challenge(challenge))}};
        if (steps == 0) return script;
        script.emplace_back();
        for (int i = 0; i < steps; ++i)
            script.back().push_back(
                ScriptedExchange::Computed([this, refuseSecond](const ScriptedRequest& r) {
                    return acceptor.Answer(r, refuseSecond);
                }));
        return script;
    }
};

}  // namespace norvik::test
