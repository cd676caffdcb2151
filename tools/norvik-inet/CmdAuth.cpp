// auth: one NTLM or Negotiate session driven from the terminal, to try a realm by hand.
#include "Command.h"

#include <norvikinet/mime/ENTLMSession.h>

#include <cstdio>
#include <iostream>
#include <string>

// The sanitizer builds of the tool must not fail on gss-ntlmssp 1.2, which never frees the
// digests it fetches from OpenSSL and strndup()s names from unterminated buffers (a bounded
// read that ASan's strict_string_checks reports). Only what happens under gss-ntlmssp is left
// out; matching its leaks needs allocation stacks unwound in full (the fast unwinder stops in
// libcrypto). Read by the sanitizers only.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:gssntlmssp.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0:fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:gssntlmssp.so\n";
}

namespace norvik::tool {
namespace {

// The challenge in a line: a bare Base64 token, or a whole "WWW-Authenticate" value (the
// scheme, blanks, the token), with or without the header's name in front.
Chaine ChallengeOf(const std::string& line)
{
    Chaine text = FromTerminal(line);
    text.Trim();
    for (const char* name : {"WWW-Authenticate:", "Proxy-Authenticate:"}) {
        if (text.StartsWith(name, true)) {
            text = text.Mid(static_cast<int>(std::char_traits<char>::length(name)));
            text.Trim();
        }
    }
    const int blank = text.FindOneOf(" \t");
    if (blank < 0) return text;
    Chaine token = text.Mid(blank + 1);
    token.Trim();
    return token;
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
        PrintLine(session.BuildNTLMAuthenticateAuthorizationString(ChallengeOf(line)));
    return 0;
}

const Registration kAuth({"auth", "negotiate|ntlm URL",
                          "print the first NTLM/Negotiate header value for URL, then answer each "
                          "challenge line read from stdin",
                          &RunAuth});

}  // namespace
}  // namespace norvik::tool
