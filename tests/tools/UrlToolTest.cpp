// url and proxy: each operation's one-line result, UTF-8 on the terminal, usage errors and
// the proxy choice from the environment.
#include "support/ProxyEnvironment.h"
#include "support/RunTool.h"
#include "support/ToolChecks.h"

#include <gtest/gtest.h>

namespace norvik::test {
namespace {

TEST(UrlToolTest, Operations)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"url", "resolve", "http://h/dir/page.htm?a=1", "img/x.png"}, "http://h/dir/img/x.png\n"},
        {{"url", "resolve", "http://h/a/b", "../c"}, "http://h/a/../c\n"},
        {{"url", "encode", "a b/caf\xC3\xA9"}, "a%20b%2Fcaf%c3%a9\n"},
        {{"url", "encode", "--keep-slash", "a b/caf\xC3\xA9"}, "a%20b/caf%c3%a9\n"},
        {{"url", "encode", "\xE2\x82\xAC"}, "%e2%82%ac\n"},  // the euro sign is native
        // Beyond native text: the character's own UTF-8 bytes.
        {{"url", "encode", "\xF0\x9F\x98\x80"}, "%f0%9f%98%80\n"},
        {{"url", "encode", "\xCE\xB1/\xC3\xA9 \xE6\x97\xA5"}, "%ce%b1%2F%c3%a9%20%e6%97%a5\n"},
        {{"url", "encode", "--keep-slash", "a/\xCE\xB1"}, "a/%ce%b1\n"},
        {{"url", "encode", ""}, "\n"},
        {{"url", "decode", "caf%c3%a9+%2"}, "caf\xC3\xA9+2\n"},
        {{"url", "decode", "%f0%9f%98%80"}, "?\n"},
        {{"url", "format", "HTTPS://Host:443/a b"}, "HTTPS://Host/a b\n"},
        {{"url", "format", "http://host"}, "http://host/\n"},
        {{"url", "format", "C:\\dir\\f.txt"}, "file://C:/dir/f.txt\n"},
        {{"url", "parse", "http://u:p%40ss@h:81/caf%c3%a9?q=1#f"},
         "protocol: http\nserver: h\nport: 81\nuser: u\npassword: p@ss\n"
         "reference: /caf\xC3\xA9\nquery: q=1\nfragment: f\n"},
        // A decoded line break or "%" is written escaped: one line per element.
        {{"url", "parse", "http://h/a%0Aserver:%20evil%0d%25?q=%25#%7f"},
         "protocol: http\nserver: h\nport: 0\nuser: \npassword: \n"
         "reference: /a%0Aserver: evil%0D%25\nquery: q=%25\nfragment: %7F\n"},
        {{"url", "param", "http://h/p?z=1&a=2", "m", "x y"}, "http://h/p?a=2&m=x%20y&z=1\n"},
        {{"url", "param", "http://h/p?z=1&a=2", "Z", ""}, "http://h/p?a=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(UrlToolTest, UsageErrors)
{
    const std::vector<std::string> cases[] = {
        {"url"},
        {"url", "bogus", "x"},
        {"url", "resolve", "http://h/"},
        {"url", "encode", "--bogus", "x"},
        {"url", "decode"},
        {"url", "param", "http://h/", "n"},
        {"proxy"},
        {"proxy", "http://a/", "http://b/"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
        const ToolResult r = RunTool(args);
        EXPECT_TRUE(IsUsageError(r, "usage: norvik-inet " + args[0]));
        EXPECT_EQ(r.out, "");
    }
}

TEST(UrlToolTest, ProxyForUrl)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* url;
        const char* out;
    } cases[] = {
        {{}, "http://www.example.com/", "direct\n"},
        {{{"http_proxy", "http://proxy.example:3128"}},
         "http://www.example.com/",
         "proxy proxy.example:3128\n"},
        {{{"http_proxy", "http://proxy.example:3128"}}, "https://www.example.com/", "direct\n"},
        {{{"http_proxy", "http://proxy.example:3128"}}, "http://localhost:8080/", "direct\n"},
        {{{"http_proxy", "http://proxy.example:3128"}, {"no_proxy", "example.com"}},
         "http://www.example.com/",
         "direct\n"},
        {{{"HTTP_PROXY", "http://proxy.example:3128"}}, "http://www.example.com/", "direct\n"},
        {{{"ALL_PROXY", "proxy.example"}}, "http://www.example.com/", "proxy proxy.example:1080\n"},
        // The setting of the URL's own scheme.
        {{{"https_proxy", "http://secure.example:3129"}},
         "https://www.example.com/",
         "proxy secure.example:3129\n"},
        {{{"HTTPS_PROXY", "http://secure.example:3129"}},
         "https://www.example.com/",
         "proxy secure.example:3129\n"},
        {{{"https_proxy", "http://secure.example:3129"}}, "http://www.example.com/", "direct\n"},
        {{{"https_proxy", "http://secure.example:3129"},
          {"http_proxy", "http://plain.example:3128"}},
         "HTTPS://www.example.com/",
         "proxy secure.example:3129\n"},
        // A SOCKS proxy is named as such, not taken for an HTTP proxy.
        {{{"all_proxy", "socks5://s:1080"}}, "http://www.example.com/", "proxy socks5 s:1080\n"},
        {{{"all_proxy", "socks5://s:1080"}}, "https://www.example.com/", "proxy socks5 s:1080\n"},
        {{{"https_proxy", "socks5://s"}}, "https://www.example.com/", "proxy socks5 s:1080\n"},
        // An IPv6 proxy keeps its brackets.
        {{{"http_proxy", "http://[::1]:3128"}}, "http://www.example.com/", "proxy [::1]:3128\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ProxyEnvironment env(c.env);  // the child inherits it
        const ToolResult r = RunTool({"proxy", c.url});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
}  // namespace norvik::test
