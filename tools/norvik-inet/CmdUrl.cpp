// url, proxy: URL values and the proxy choice from the command line. Each command prints its
// result alone on one line so that scripts can use it.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <norvikinet/url/EInetProxy.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdio>
#include <memory>
#include <string>

namespace norvik::tool {
namespace {

void PrintLine(const Chaine& native)
{
    WriteOut(ToTerminal(native) + "\n");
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

void PrintParts(const EInetURL& url)
{
    PrintLine("protocol: " + OneLine(url.Protocol(false)));
    PrintLine("server: " + OneLine(url.Server()));
    PrintLine(Chaine::Format("port: %u", static_cast<unsigned>(url.Port(false))));
    PrintLine("user: " + OneLine(url.User()));
    PrintLine("password: " + OneLine(url.Password()));
    PrintLine("reference: " + OneLine(url.Reference()));
    PrintLine("query: " + OneLine(url.Query()));
    PrintLine("fragment: " + OneLine(url.Fragment()));
}

// Percent-encodes terminal text: what native text holds goes through the library's encoder
// (which writes it as UTF-8), and any other character (Greek, CJK, emoji) as its own UTF-8
// bytes, which native text could not carry.
Chaine EncodeUtf8(const std::string& text, bool keepSlash)
{
    Chaine out;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out += EInetURL::Encode(FromTerminal(run), keepSlash);
        run.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const std::string one = text.substr(i, len);
        i += one.size();
        const std::string back = ToTerminal(FromTerminal(one));
        if (back == one) {  // native text holds it
            run += one;
            continue;
        }
        flush();
        for (const char c : one)
            out.AppendFormat("%%%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    flush();
    return out;
}

// The proxy setting of the URL's own scheme (https_proxy for an https URL), as curl chooses it.
// A proxy that is not an HTTP proxy is named by its protocol ("proxy socks5 s:1080").
int RunProxy(const std::string& target)
{
    const EInetURL url(FromTerminal(target));
    Chaine scheme = url.Protocol(true);
    scheme.MakeLower();
    const EInetProxy proxy(scheme, url.Port(true), true);
    Chaine server;
    unsigned short port = 0;
    if (!proxy.GetServer(url, server, port)) {
        PrintLine("direct");
        return 0;
    }
    Chaine protocol = proxy.ProxyProtocol();
    protocol.MakeLower();
    // An IPv6 address keeps its brackets, so that the port stays apart from it.
    if (server.Find(':') >= 0 && !server.StartsWith("[")) server = "[" + server + "]";
    PrintLine("proxy " + (protocol.IsEmpty() || protocol == "http" ? Chaine() : protocol + " ") +
              server + Chaine::Format(":%u", static_cast<unsigned>(port)));
    return 0;
}

struct UrlOptions {
    std::string url;
    std::string relative;
    std::string text;
    std::string name;
    std::string value;
    bool keepSlash = false;
};

// Each operation prints its line and flushes, so that a full disk is an error.
int Done()
{
    FlushOut();
    return 0;
}

void Define(CLI::App& tool)
{
    auto o = std::make_shared<UrlOptions>();
    CLI::App* url = AddCommand(tool, "url",
                               "resolve BASE RELATIVE | encode [--keep-slash] TEXT | decode TEXT | "
                               "format URL | parse URL | param URL NAME VALUE",
                               "URL values: resolve, percent-encode, decode, write back, take "
                               "apart, set a query parameter");
    CLI::App* resolve = AddCommand(*url, "resolve", "BASE RELATIVE",
                                   "resolve RELATIVE against BASE and print the URL", [o] {
                                       EInetURL base(FromTerminal(o->url));
                                       base.MoveToRelative(EInetURL(FromTerminal(o->relative)));
                                       PrintLine(base.AsChaine(false, false));
                                       return Done();
                                   });
    resolve->add_option("BASE", o->url, "the base URL")->required();
    resolve->add_option("RELATIVE", o->relative, "the relative reference")->required();
    CLI::App* encode =
        AddCommand(*url, "encode", "[--keep-slash] TEXT", "percent-encode TEXT for a URL", [o] {
            PrintLine(EncodeUtf8(o->text, o->keepSlash));
            return Done();
        });
    encode->add_flag("--keep-slash", o->keepSlash, "leave '/' as it is (for a path)");
    encode->add_option("TEXT", o->text, "the text")->required();
    CLI::App* decode = AddCommand(*url, "decode", "TEXT", "decode the %XX escapes of TEXT", [o] {
        PrintLine(EInetURL::Decode(FromTerminal(o->text)));
        return Done();
    });
    decode->add_option("TEXT", o->text, "the text")->required();
    CLI::App* format =
        AddCommand(*url, "format", "URL", "write URL back as the library holds it", [o] {
            PrintLine(EInetURL(FromTerminal(o->url)).AsChaine(false, false));
            return Done();
        });
    format->add_option("URL", o->url, "the URL")->required();
    CLI::App* parse = AddCommand(
        *url, "parse", "URL",
        "print URL's elements, one a line, decoded, with '%' and control characters as %XX", [o] {
            PrintParts(EInetURL(FromTerminal(o->url)));
            return Done();
        });
    parse->add_option("URL", o->url, "the URL")->required();
    CLI::App* param =
        AddCommand(*url, "param", "URL NAME VALUE",
                   "set the query parameter NAME of URL to VALUE (an empty VALUE removes it)", [o] {
                       EInetURL target(FromTerminal(o->url));
                       target.SetParam(FromTerminal(o->name), FromTerminal(o->value), false);
                       PrintLine(target.AsChaine(false, false));
                       return Done();
                   });
    param->add_option("URL", o->url, "the URL")->required();
    param->add_option("NAME", o->name, "the parameter's name")->required();
    param->add_option("VALUE", o->value, "its value")->required();

    CLI::App* proxy = AddCommand(tool, "proxy", "URL",
                                 "the proxy for URL from the environment (the setting of its "
                                 "scheme): 'direct', 'proxy HOST:PORT' or 'proxy socks5 HOST:PORT'",
                                 [o] {
                                     RunProxy(o->url);
                                     return Done();
                                 });
    proxy->add_option("URL", o->url, "the URL")->required();
}

const Registration kUrl(&Define);

}  // namespace
}  // namespace norvik::tool
