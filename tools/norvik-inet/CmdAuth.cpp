// auth: one NTLM or Negotiate session driven from the terminal, to try a realm by hand.
#include <norvikinet/platform/detail/GssNtlmsspSanitizerHooks.h>
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/mime/ENTLMSession.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace norvik::tool {
namespace {

// The challenge in a line, taken as the HTTP client takes it (the text after the scheme, see
// EMimeHeaderLineWWWAuthenticate::Challenge): a whole "WWW-Authenticate" or
// "Proxy-Authenticate" line, its value, or a bare Base64 token. The scheme alone is no token.
Chaine ChallengeOf(const std::string& line, const Chaine& package)
{
    Chaine text = FromTerminal(line);
    text.Trim();
    for (const char* name : {"WWW-Authenticate:", "Proxy-Authenticate:"})
        if (text.StartsWith(name, true)) return EMimeHeaderLineWWWAuthenticate(text).Challenge();
    if (text.FindOneOf(" \t") >= 0 || text.EqualsNoCase(package))
        return EMimeHeaderLineWWWAuthenticate(Chaine("WWW-Authenticate"), text).Challenge();
    return text;
}

void PrintLine(const Chaine& value)
{
    const std::string out = ToTerminal(value) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);  // a script waits for each line before it answers
}

struct AuthOptions {
    std::string package;
    std::string url;
};

int RunAuth(const AuthOptions& o)
{
    if (o.package.empty() || o.url.empty())
        return UsageError("auth", Tr("expected a package and a URL"));
    const Chaine which = FromTerminal(o.package);
    Chaine package;
    if (which.EqualsNoCase("negotiate")) package = "Negotiate";
    if (which.EqualsNoCase("ntlm")) package = "NTLM";
    if (package.IsEmpty()) return UsageError("auth", Tr("the package is negotiate or ntlm"));

    ENTLMSession session(package, "GET", EInetURL(FromTerminal(o.url)));
    const Chaine first = session.BuildNTLMNegociateAuthorizationString();
    if (first.IsEmpty()) {
        // The library has said why on its debug output (NORVIKINET_DEBUG=1), once.
        const std::string why =
            !session.IsDLLLoaded() ? Tr("GSSAPI is not available (libgssapi_krb5.so.2)")
            : package == "NTLM"
                ? Tr("no NTLM credentials (NTLM_USER_FILE or winbind) or no gss-ntlmssp")
                : Tr("no Kerberos ticket (kinit) and no NTLM credentials");
        std::fprintf(
            stderr, "norvik-inet: %s\n",
            Tr("no first {1} token: {2} (NORVIKINET_DEBUG=1 tells why)", {package.c_str(), why})
                .c_str());
        return 1;
    }
    PrintLine(first);
    for (std::string line; std::getline(std::cin, line);) {
        const Chaine answer =
            session.BuildNTLMAuthenticateAuthorizationString(ChallengeOf(line, package));
        if (answer.IsEmpty()) {
            std::fprintf(
                stderr, "norvik-inet: %s\n",
                Tr("the {1} challenge could not be answered (NORVIKINET_DEBUG=1 tells why)",
                   {package.c_str()})
                    .c_str());
            return 1;
        }
        PrintLine(answer);
    }
    return 0;
}

void Define(CLI::App& tool)
{
    auto o = std::make_shared<AuthOptions>();
    CLI::App* cmd = AddCommand(tool, "auth", "negotiate|ntlm URL",
                               "print the first NTLM/Negotiate header value for URL, then answer "
                               "each challenge line read from stdin",
                               [o] { return RunAuth(*o); });
    cmd->footer(
        "A challenge line is a whole WWW-Authenticate or Proxy-Authenticate line, its value, or "
        "the bare token. A step that fails exits 1 with the reason on stderr (NORVIKINET_DEBUG=1 "
        "adds the GSSAPI's). The credentials are the logged-on user's: for Negotiate a Kerberos "
        "ticket from kinit (KRB5CCNAME), for NTLM (through gss-ntlmssp) the file NTLM_USER_FILE "
        "names, of DOMAIN:USER:PASSWORD lines, or winbind.");
    cmd->add_option("PACKAGE", o->package, "negotiate or ntlm");
    cmd->add_option("URL", o->url, "the URL of the server (its host names the service)");
}

const Registration kAuth(&Define);

}  // namespace
}  // namespace norvik::tool
