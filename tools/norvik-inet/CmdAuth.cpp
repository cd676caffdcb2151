// auth: one NTLM or Negotiate session driven from the terminal, to try a realm by hand.
#include "Command.h"
#include <norvikinet/platform/detail/GssNtlmsspSanitizerHooks.h>

#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/mime/ENTLMSession.h>

#include <cstdio>
#include <iostream>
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

int RunAuth(const Args& args)
{
    if (args.size() != 2) return UsageError("auth", "expected a package and a URL");
    const Chaine which = FromTerminal(args[0]);
    Chaine package;
    if (which.EqualsNoCase("negotiate")) package = "Negotiate";
    if (which.EqualsNoCase("ntlm")) package = "NTLM";
    if (package.IsEmpty()) return UsageError("auth", "the package is negotiate or ntlm");

    ENTLMSession session(package, "GET", EInetURL(FromTerminal(args[1])));
    const Chaine first = session.BuildNTLMNegociateAuthorizationString();
    PrintLine(first);
    if (first.IsEmpty()) {
        std::fprintf(stderr, "norvik-inet: no %s token%s (NORVIKINET_DEBUG=1 tells why)\n",
                     package.c_str(), session.IsDLLLoaded() ? "" : ", GSSAPI is not available");
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);)
        PrintLine(session.BuildNTLMAuthenticateAuthorizationString(ChallengeOf(line, package)));
    return 0;
}

const Registration kAuth({"auth", "negotiate|ntlm URL",
                          "print the first NTLM/Negotiate header value for URL, then answer each "
                          "challenge line read from stdin",
                          &RunAuth});

}  // namespace
}  // namespace norvik::tool
