// get, post: HTTP requests through the socket client (EHTTPClient), with the system's proxy
// settings by default, NTLM and Negotiate answered by the client, a progress bar on a
// terminal, and curl's exit statuses: 0 for 2xx, 22 for 4xx and 5xx. With --service they go
// through the service client instead (CmdHttpService.cpp).
#include "Command.h"
#include "HttpCommon.h"

#include <CLI/CLI.hpp>

#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvik::tool {
namespace {

// The client with a progress bar on stderr, drawn only when stderr is a terminal.
class ToolClient : public EHTTPClient {
public:
    ToolClient(const EInetURL& url, const Chaine& method, const EHTTPProxy& proxy)
        : EHTTPClient(url, method, proxy)
    {
    }
    void EndBar() { m_bar.End(); }

protected:
    void OnStepProgress(Step step, std::uint64_t done, std::uint64_t total) override
    {
        if (step == eStepSendBody || step == eStepReadBody)
            m_bar.Draw(step == eStepSendBody, done, total);
    }

private:
    ProgressBar m_bar;
};

// Follows a redirect as curl -L does: 303, and 301 or 302 after a POST, go on with GET and
// without the body; 307 and 308 keep the method and the body. The server's credentials go
// only to the same host and port: a redirect elsewhere never receives them.
void FollowRedirect(EHTTPClient& client, const EInetURL& target, const HttpOptions& o)
{
    const int code = client.ReplyStatus().Code();
    const bool post = client.Method().EqualsNoCase(EHTTP::POST);
    const bool sameServer = target.Server().EqualsNoCase(client.URL().Server()) &&
                            target.Port(true) == client.URL().Port(true);
    if (code == 307 || code == 308) {
        client.Redirect(Chaine(), EHTTPSendRequest::kKeepAllPrepare);
        if (!sameServer) client.ReqHeader().Remove(Chaine("Authorization"));
    } else {
        client.Redirect(code == 303 || post ? EHTTP::GET : Chaine(), EHTTPSendRequest::kResetAll);
    }
    Chaine user, password;
    if (sameServer && SplitAt(o.user, ':', user, password))
        client.SetBasicAuthorization(user, password);
}

// Closes a body stream that BeginRecv opened when the scope ends.
class CRecvGuard {
public:
    CRecvGuard(EHTTPClient& client, EInetLimitedLengthFIStream* body)
        : m_client(client), m_body(body)
    {
    }
    ~CRecvGuard()
    {
        try {
            Close();
        } catch (...) {
            // Only a failure that is already on its way out of the command.
        }
    }
    void Close()
    {
        if (m_body == nullptr) return;
        EInetLimitedLengthFIStream* body = m_body;
        m_body = nullptr;
        m_client.CloseRecv(body);
    }

private:
    EHTTPClient& m_client;
    EInetLimitedLengthFIStream* m_body;
};

int Run(const HttpOptions& o, const char* command, const Chaine& method)
{
    if (o.url.empty()) return UsageError(command, "expected a URL");
    if (o.service) return RunService(o, command, method);
    if (!o.cacert.empty()) return UsageError(command, "--cacert goes with --service");
    if (o.negotiate && o.ntlm) return UsageError(command, "--negotiate or --ntlm, not both");
    const EInetURL url(FromTerminal(o.url));
    if (url.IsEmpty()) return UsageError(command, "not a URL: " + o.url);

    // The system's proxy (the environment's http_proxy, no_proxy...) unless one is given.
    EHTTPProxy proxy(o.proxy.empty());
    if (!o.proxy.empty()) {
        proxy.SetServer(FromTerminal(o.proxy), 0);
        if (proxy.Port() == 0 || proxy.Server().IsEmpty())
            return UsageError(command, "--proxy needs HOST:PORT");
    }
    if (!o.proxyUser.empty()) {
        Chaine user, password;
        if (!SplitAt(o.proxyUser, ':', user, password))
            return UsageError(command, "--proxy-user needs USER:PASSWORD");
        proxy.SetAuthorization(user, password, proxy.Authorization());
    }

    // The client answers NTLM and Negotiate challenges by itself; these options make sure
    // that credentials for the package are there, and say so at once when they are not.
    if (o.negotiate || o.ntlm) {
        const Chaine package = o.negotiate ? "Negotiate" : "NTLM";
        ENTLMSession probe(package, method, url);
        if (probe.BuildNTLMNegociateAuthorizationString().IsEmpty())
            throw std::runtime_error("no " + package.ToStdString() +
                                     (probe.IsDLLLoaded()
                                          ? " credentials (a Kerberos ticket, NTLM_USER_FILE)"
                                          : " support: GSSAPI is not installed"));
    }

    auto client = std::make_unique<ToolClient>(url, method, proxy);
    client->SetTimeOut(o.timeout);
    if (!o.user.empty()) {
        Chaine user, password;
        if (!SplitAt(o.user, ':', user, password))
            return UsageError(command, "--user needs USER:PASSWORD");
        client->SetBasicAuthorization(user, password);
    }
    if (!o.carbonIn.empty()) client->SetCarbonFileIn(FromTerminal(o.carbonIn));
    if (!o.carbonOut.empty()) client->SetCarbonFileOut(FromTerminal(o.carbonOut));
    if (const int status = AddRequestBody(*client, o, command)) return status;

    for (int redirects = 0;; ++redirects) {
        // With a file, ExecTo writes it for a 2xx reply only; otherwise the body stream is
        // opened whatever the status, and read only for a 2xx reply.
        bool written = false;
        EInetLimitedLengthFIStream* body = nullptr;
        if (!o.output.empty())
            written = client->ExecTo(FromTerminal(o.output), false, true);
        else
            body = client->BeginRecv(false);
        CRecvGuard guard(*client, body);
        client->EndBar();
        if (o.include) PrintHeader(client->ReplyStatus(), client->ReplyHeader());
        if (client->IsReplyRedirect()) {
            EInetURL target = client->Location();
            if (!target.IsEmpty() && target.Server().IsEmpty()) {
                EInetURL base = client->URL();  // a relative Location, as Redirect reads it
                base.MoveToRelative(target);
                target = base;
            }
            const std::string location =
                target.IsEmpty() ? std::string() : ToTerminal(target.AsChaine(false, true));
            if (o.follow && redirects < kMaxRedirects && !location.empty()) {
                guard.Close();
                FollowRedirect(*client, target, o);
                continue;
            }
            std::fprintf(stderr, "norvik-inet: %d: redirected to %s%s\n",
                         static_cast<int>(client->ReplyStatus().Code()), location.c_str(),
                         o.follow ? " (too many redirects)" : " (-L follows it)");
            return 1;
        }
        if (client->IsReplyClientErr() || client->IsReplyServerErr()) {
            std::fprintf(stderr, "norvik-inet: the server answered %s\n",
                         ToTerminal(client->ReplyStatus().AsChaine()).c_str());
            return kFailStatus;
        }
        if (!client->IsReplySuccess()) {
            std::fprintf(stderr, "norvik-inet: unexpected reply %s\n",
                         ToTerminal(client->ReplyStatus().AsChaine()).c_str());
            return 1;
        }
        if (body != nullptr) {
            BodyToStdout(*body);
            guard.Close();
            client->EndBar();
        }
        return written || body != nullptr ? 0 : 1;
    }
}

void AddCommon(CLI::App* cmd, HttpOptions& o)
{
    cmd->add_option("URL", o.url, "the http:// URL (https:// with --service)")->required();
    Needs(cmd->add_option("-o,--output", o.output, "write the body into FILE (default: stdout)"),
          "a file name");
    Needs(cmd->add_option("--proxy", o.proxy,
                          "the HTTP proxy HOST:PORT (default: the system's, http_proxy...)"),
          "HOST:PORT");
    Needs(cmd->add_option("--user", o.user, "Basic credentials USER:PASSWORD for the server"),
          "USER:PASSWORD");
    Needs(cmd->add_option("--proxy-user", o.proxyUser, "Basic credentials for the proxy"),
          "USER:PASSWORD");
    cmd->add_flag("--negotiate", o.negotiate,
                  "require Negotiate credentials (challenges are answered in any case)");
    cmd->add_flag("--ntlm", o.ntlm, "require NTLM credentials");
    Needs(cmd->add_option("--carbon-in", o.carbonIn,
                          "copy every byte received into FILE (mode 0600)"),
          "a file name");
    Needs(cmd->add_option("--carbon-out", o.carbonOut,
                          "copy every byte sent into FILE (mode 0600: it holds credentials)"),
          "a file name");
    cmd->add_flag("-i,--include", o.include, "write the status line and header to stderr");
    Needs(cmd->add_option("--timeout", o.timeout, "seconds a read may wait (default 60)"),
          "a number of seconds");
    cmd->add_flag("-L,--location", o.follow, "follow up to 10 redirects");
    cmd->add_flag("--service", o.service,
                  "go through the platform HTTP service (libcurl): https, the proxies of the "
                  "environment or libproxy");
    Needs(cmd->add_option("--cacert", o.cacert,
                          "with --service: trust the certificates of FILE (PEM) for https"),
          "a file name");
}

void Define(CLI::App& tool)
{
    auto get = std::make_shared<HttpOptions>();
    CLI::App* g = AddCommand(
        tool, "get",
        "URL [-o FILE] [--proxy HOST:PORT] [--user U:P] [--proxy-user U:P] [--negotiate|--ntlm] "
        "[--carbon-in F] [--carbon-out F] [-i] [--timeout S] [-L] [--service [--cacert F]]",
        "fetch URL with the socket HTTP client; exit 0 for 2xx, 22 for 4xx/5xx",
        [get] { return Run(*get, "get", EHTTP::GET); });
    AddCommon(g, *get);

    auto post = std::make_shared<HttpOptions>();
    CLI::App* p =
        AddCommand(tool, "post",
                   "URL [--field N=V]... [--file N=PATH]... [--data-file PATH --type T] [-o FILE] "
                   "[get's options]",
                   "post a form (fields and files) or a file's bytes to URL; exit as get does",
                   [post] { return Run(*post, "post", EHTTP::POST); });
    AddCommon(p, *post);
    Needs(p->add_option("--field", post->fields, "a form field N=V (repeatable)"), "N=V");
    Needs(p->add_option("--file", post->files, "a file of the form N=PATH (repeatable)"), "N=PATH");
    Needs(p->add_option("--data-file", post->dataFile, "post the bytes of PATH as the body"),
          "a file name");
    Needs(p->add_option("--type", post->type, "the content type of --data-file"), "a type");
}

const Registration kHttp(&Define);

}  // namespace
}  // namespace norvik::tool
