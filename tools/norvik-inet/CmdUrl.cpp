// url, proxy: URL values and the proxy choice from the command line. Each command prints its
// result alone on one line so that scripts can use it.
#include "Command.h"

#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdio>
#include <string>

namespace norvik::tool {
namespace {

void PrintLine(const Chaine& native)
{
    const std::string text = ToTerminal(native) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// An element of `url parse`, decoded, but with "%" and the control characters written as
// «%XX»: a decoded line break must not start a line of its own that a script would read as
// another element.
Chaine OneLine(const Chaine& decoded)
{
    Chaine out;
    for (int i = 0; i < decoded.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(decoded[i]);
        if (c < 0x20 || c == 0x7F || c == '%') {
            out.AppendFormat("%%%02X", static_cast<unsigned>(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int RunUrl(const Args& args)
{
    if (args.empty()) return UsageError("url", "missing operation");
    const std::string& op = args[0];
    const auto count = args.size() - 1;
    if (op == "resolve") {
        if (count != 2) return UsageError("url", "resolve takes BASE and RELATIVE");
        EInetURL url(FromTerminal(args[1]));
        url.MoveToRelative(EInetURL(FromTerminal(args[2])));
        PrintLine(url.AsChaine(false, false));
        return 0;
    }
    if (op == "encode") {
        const bool keepSlash = count == 2 && args[1] == "--keep-slash";
        if (count != 1 && !keepSlash) return UsageError("url", "encode takes [--keep-slash] TEXT");
        PrintLine(EInetURL::Encode(FromTerminal(args[count]), keepSlash));
        return 0;
    }
    if (op == "decode") {
        if (count != 1) return UsageError("url", "decode takes TEXT");
        PrintLine(EInetURL::Decode(FromTerminal(args[1])));
        return 0;
    }
    if (op == "format") {
        if (count != 1) return UsageError("url", "format takes URL");
        PrintLine(EInetURL(FromTerminal(args[1])).AsChaine(false, false));
        return 0;
    }
    if (op == "parse") {
        if (count != 1) return UsageError("url", "parse takes URL");
        const EInetURL url(FromTerminal(args[1]));
        PrintLine("protocol: " + OneLine(url.Protocol(false)));
        PrintLine("server: " + OneLine(url.Server()));
        PrintLine(Chaine::Format("port: %u", static_cast<unsigned>(url.Port(false))));
        PrintLine("user: " + OneLine(url.User()));
        PrintLine("password: " + OneLine(url.Password()));
        PrintLine("reference: " + OneLine(url.Reference()));
        PrintLine("query: " + OneLine(url.Query()));
        PrintLine("fragment: " + OneLine(url.Fragment()));
        return 0;
    }
    if (op == "param") {
        if (count != 3) return UsageError("url", "param takes URL NAME VALUE");
        EInetURL url(FromTerminal(args[1]));
        url.SetParam(FromTerminal(args[2]), FromTerminal(args[3]), false);
        PrintLine(url.AsChaine(false, false));
        return 0;
    }
    return UsageError("url", "unknown operation '" + op + "'");
}

int RunProxy(const Args& args)
{
    if (args.size() != 1) return UsageError("proxy", "proxy takes URL");
    const EHTTPProxy proxy(true);
    Chaine server;
    unsigned short port = 0;
    if (proxy.GetServer(EInetURL(FromTerminal(args[0])), server, port)) {
        PrintLine(Chaine::Format("proxy %s:%u", server.c_str(), static_cast<unsigned>(port)));
    } else {
        PrintLine("direct");
    }
    return 0;
}

const Registration kUrl({"url",
                         "resolve BASE RELATIVE | encode [--keep-slash] TEXT | decode TEXT | "
                         "format URL | parse URL | param URL NAME VALUE",
                         "URL values: resolve, percent-encode, decode, write back, take apart "
                         "(decoded elements, with '%' and control characters as %XX), set a "
                         "query parameter (an empty VALUE removes it)",
                         RunUrl});
const Registration kProxy({"proxy", "URL",
                           "the HTTP proxy for URL with the current environment: 'direct' or "
                           "'proxy HOST:PORT'",
                           RunProxy});

}  // namespace
}  // namespace norvik::tool
