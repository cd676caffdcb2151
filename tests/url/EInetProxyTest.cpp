// EInetProxy, EHTTPProxy and EFTPProxy: local and pattern bypass, server selection, the proxy
// description of the HTTP service and the proxy environment variables.
#include <norvikinet/url/EFTPProxy.h>
#include <norvikinet/url/EHTTPProxy.h>
#include <norvikinet/url/EInetProxy.h>
#include <norvikinet/url/EInetURL.h>
#include <norvikinet/url/ESaveInetConfig.h>
#include <norvikinet/url/NorvikWebIdent.h>

#include "support/ProxyEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::ProxyEnvironment;

std::string S(const Chaine& c)
{
    return c.ToStdString();
}

// "direct", or "HOST:PORT PROTOCOL" of the proxy used for `url`.
std::string Route(const EInetProxy& proxy, const char* url)
{
    const EInetURL target(url);
    Chaine server;
    unsigned short port = 0;
    const bool viaProxy = proxy.GetServer(target, server, port);
    EXPECT_EQ(viaProxy, proxy.IsUsingProxy(target));
    if (!viaProxy) {
        EXPECT_EQ(S(server), S(target.Server()));
        EXPECT_EQ(port, target.Port(true));
        EXPECT_EQ(S(proxy.GetProtocol(target)), S(proxy.DestProtocol()));
        return "direct";
    }
    return S(server) + ":" + std::to_string(port) + " " + S(proxy.GetProtocol(target));
}

TEST(EInetProxyTest, LocalHostsAndOtherProtocolsGoDirect)
{
    EHTTPProxy proxy("proxy.example", 8080);
    struct Case {
        const char* url;
        const char* withLocalBypass;
        const char* withoutLocalBypass;
    } cases[] = {
        {"http://www.example.com/", "proxy.example:8080 http", "proxy.example:8080 http"},
        {"http://intranet/", "direct", "proxy.example:8080 http"},
        {"http://LOCALHOST/", "direct", "proxy.example:8080 http"},
        {"http://127.0.0.1:81/", "direct", "proxy.example:8080 http"},
        {"http://10.0.0.1/", "proxy.example:8080 http", "proxy.example:8080 http"},
        {"https://www.example.com/", "direct", "direct"},
        {"ftp://ftp.example.com/", "direct", "direct"},
        {"//www.example.com/", "proxy.example:8080 http", "proxy.example:8080 http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        proxy.SetLocalBypass(true);
        EXPECT_EQ(Route(proxy, c.url), c.withLocalBypass);
        proxy.SetLocalBypass(false);
        EXPECT_EQ(Route(proxy, c.url), c.withoutLocalBypass);
    }

    // No server or no port: never a proxy.
    EXPECT_FALSE(EHTTPProxy(false).IsUsingProxy("www.example.com"));
    EXPECT_FALSE(EHTTPProxy("proxy.example", 0).IsUsingProxy("www.example.com"));
    Chaine server;
    unsigned short port = 0;
    EXPECT_FALSE(EHTTPProxy(false).GetServer("h.example", 81, server, port));
    EXPECT_EQ(S(server), "h.example");
    EXPECT_EQ(port, 81);
}

TEST(EInetProxyTest, MatchesBypassPatterns)
{
    struct Case {
        const char* pattern;
        const char* host;
        bool bypassed;
    } cases[] = {
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "WWW.EXAMPLE.COM", false},  // letters match exactly
        {"*.example.com", "www.example.com.evil", false},
        {"10.0.0.#", "10.0.0.5", true},
        {"10.0.0.#", "10.0.0.55", false},
        {"host?.lan", "host1.lan", true},
        {"host?.lan", "host.lan", false},
        {"[a-c]*.lan", "b1.lan", true},
        {"[a-c]*.lan", "d1.lan", false},
        {"[!a-c]*.lan", "d1.lan", true},
        {"[!a-c]*.lan", "b1.lan", false},
        {"[xz-]1.lan", "-1.lan", true},
        {"`*.lan", "*.lan", true},
        {"`*.lan", "x.lan", false},
        {"[abc.lan", "a.lan", false},  // an unclosed set matches nothing
        {"[abc.lan", "[abc.lan", false},
        {" www.x.com\t", "www.x.com", true},
        {"*", "any.host.at.all", true},
        {"a*b*c.d", "aXbYc.d", true},
        {"a*b*c.d", "abc.d", true},
        {"a*b*c.d", "acb.d", false},
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.c",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.host);
        EHTTPProxy proxy("proxy.example", 3128);
        proxy.AddBypass(c.pattern);
        EXPECT_EQ(proxy.IsUsingProxy(c.host), !c.bypassed);
        // Spaces in the destination are removed before matching, as in the patterns.
        EXPECT_EQ(proxy.IsUsingProxy(Chaine(" ") + c.host), !c.bypassed);
    }
}

// A list of patterns gives what adding them one by one gives: the last spelling of equal
// patterns is kept, over the list's own and the ones already there.
TEST(EInetProxyTest, ListOfPatternsKeepsTheLastSpelling)
{
    const struct {
        std::vector<const char*> before;
        std::vector<const char*> list;
        const char* bypassString;
    } cases[] = {
        {{}, {"b.org", "a.com", "B.ORG", "A.com"}, "A.com;B.ORG"},
        {{"x.net", "A.com"}, {"a.COM", "y.net", "X. net"}, "a.COM;X.net;y.net"},
        {{"k.org"}, {"<local>", "h10.x", "h2.x", "h1.x", "H10.X"}, "<local>;h1.x;H10.X;h2.x;k.org"},
        {{"k.org"}, {}, "k.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bypassString);
        EHTTPProxy proxy("proxy.example", 3128);
        proxy.SetLocalBypass(false);
        for (const char* pattern : c.before) proxy.AddBypass(pattern);
        PTableau<Chaine> list;
        for (const char* pattern : c.list) list.Add(pattern);
        proxy.AddBypass(list);
        EXPECT_EQ(S(proxy.BypassString()), c.bypassString);
    }
}

TEST(EInetProxyTest, KeepsBypassListSortedAndUnique)
{
    EHTTPProxy proxy("proxy.example", 3128);
    proxy.SetLocalBypass(false);
    proxy.AddBypass(PTableau<Chaine>{" b.org ", "*.x", "A.com"});
    proxy.AddBypass("a.COM");  // replaces A.com
    EXPECT_EQ(S(proxy.BypassString()), "*.x;a.COM;b.org");
    EXPECT_EQ(proxy.BypassCount(), 3);

    proxy.AddBypass("<LOCAL>");
    EXPECT_TRUE(proxy.IsLocalBypassed());
    EXPECT_EQ(proxy.BypassCount(), 3);
    EXPECT_EQ(S(proxy.BypassString()), "*.x;<local>;a.COM;b.org");

    proxy.RemBypass("A. com");
    proxy.RemBypass("missing.net");
    EXPECT_EQ(S(proxy.BypassString()), "*.x;<local>;b.org");
    EXPECT_EQ(S(proxy.Bypassed(0)), "*.x");
    EXPECT_EQ(S(proxy.Bypassed(1)), "b.org");
    EXPECT_EQ(S(proxy.Bypassed(2)), "");
    EXPECT_EQ(S(proxy.Bypassed(4000000000u)), "");
}

TEST(EInetProxyTest, SetsServerAndPort)
{
    struct Case {
        const char* text;
        unsigned short port;
        const char* server;
        unsigned short resultPort;
    } cases[] = {
        {"proxy:3128", 0, "proxy", 3128},
        {"proxy", 0, "proxy", 8080},  // the port stays
        {"proxy:3128", 80, "proxy:3128", 80},
        {"proxy: 31 28", 0, "proxy", 3128},
        {"proxy:0", 0, "proxy", 8080},
        {"proxy:abc", 0, "proxy", 8080},
        {"proxy:", 0, "proxy", 8080},
        // A port that does not fit in 16 bits is no port: the current one stays.
        {"proxy:99999", 0, "proxy", 8080},
        {"proxy:-1", 0, "proxy", 8080},
        // A bracketed IPv6 host is one unit.
        {"[::1]:3128", 0, "[::1]", 3128},
        {"[::1]", 0, "[::1]", 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EInetProxy proxy("http", "before", 8080);
        proxy.SetServer(c.text, c.port);
        EXPECT_EQ(S(proxy.Server()), c.server);
        EXPECT_EQ(proxy.Port(), c.resultPort);
    }
}

TEST(EInetProxyTest, AuthorizationKinds)
{
    struct Case {
        std::uint32_t kind;
        bool ntlm;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EHTTPProxy proxy("proxy.example", 3128);
        proxy.SetAuthorization("user", "secret", static_cast<EInetProxy::ProxyAuth>(c.kind));
        EXPECT_EQ(proxy.CanUseNTLM(), c.ntlm);
        EXPECT_EQ(static_cast<std::uint32_t>(proxy.Authorization()), c.kind);
        EXPECT_EQ(S(proxy.AuthorizationUser()), "user");
        EXPECT_EQ(S(proxy.AuthorizationPassword()), "secret");
    }
    EXPECT_TRUE(EHTTPProxy(false).CanUseNTLM());
}

TEST(EInetProxyTest, FtpAccessModes)
{
    EFTPProxy proxy(false);
    EXPECT_FALSE(proxy.GetPassiveMode());
    EXPECT_EQ(proxy.GetAccessMode(), EFTPProxy::AccessTransparent);
    EXPECT_EQ(proxy.Port(), 21);
    EXPECT_EQ(S(proxy.DestProtocol()), "ftp");
    struct Case {
        int mode;
        int stored;
        const char* description;
    } cases[] = {
        {0, 0, "User with no logon"},
        {1, 1, "SITE hostname"},
        {2, 2, "Proxy OPEN"},
        {3, 3, "Transparent"},
        {4, 4, "user@firewalluser@hostname"},
        {5, 3, ""},
        {7, 3, ""},
        {-1, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto mode = static_cast<EFTPProxy::AccessMode>(c.mode);
        proxy.SetAccessMode(EFTPProxy::AccessUserNoLogon);
        proxy.SetAccessMode(mode);
        EXPECT_EQ(proxy.GetAccessMode(), c.stored);
        EXPECT_EQ(S(EFTPProxy::GetAccessModeDescription(mode)), c.description);
    }
}

TEST(EInetProxyTest, BuildsFromProxyDescription)
{
    struct Case {
        std::uint32_t accessType;
        std::u16string proxy;
        std::u16string bypass;
        bool secure;
        const char* server;
        unsigned short port;
        const char* protocol;
        const char* bypassString;
    } cases[] = {
        {3, u"proxy:3128", u"*.corp;<local>", false, "proxy", 3128, "http", "*.corp;<local>"},
        {3, u"proxy", u"", false, "proxy", 80, "http", "<local>"},
        {3, u"proxy:0", u"a.com;;b.com", false, "proxy", 80, "http", "<local>;a.com;b.com"},
        {3, u"p1:1 p2:2", u"", false, "p1", 1, "http", "<local>"},
        {3, u"p1:1;p2:2", u"", false, "p1", 1, "http", "<local>"},
        {3, u"proxy:3128", u"a.com b.com;c.com", false, "proxy", 3128, "http",
         "<local>;a.com;b.com;c.com"},
        {3, u"proxy", u"", true, "proxy", 443, "https", "<local>"},
        {3, u"pr\u00F6xy:8080", u"\u4E2D.cn", true, "pr\xF6xy", 8080, "https", "<local>;?.cn"},
        {3, u"[::1]:3128", u"", false, "[::1]", 3128, "http", "<local>"},
        {3, u"proxy:70000", u"", false, "proxy", 80, "http", "<local>"},
        {1, u"proxy:3128", u"a.com", false, "", 80, "http", "<local>;a.com"},
        {0, u"", u"", false, "", 80, "http", "<local>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bypassString);
        platform::WINHTTP_PROXY_INFO info;
        info.accessType = c.accessType;
        info.proxy = c.proxy;
        info.proxyBypass = c.bypass;
        const EHTTPProxy proxy(info, c.secure);
        EXPECT_EQ(S(proxy.Server()), c.server);
        EXPECT_EQ(proxy.Port(), c.port);
        EXPECT_EQ(S(proxy.DestProtocol()), c.protocol);
        EXPECT_EQ(S(proxy.ProxyProtocol()), c.protocol);
        EXPECT_EQ(S(proxy.BypassString()), c.bypassString);
    }
}

TEST(EInetProxyTest, ReadsProxyEnvironment)
{
    enum Kind { Http, Https, HttpSecure, Ftp };
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        Kind kind;
        const char* url;
        const char* route;
    } cases[] = {
        {{{"http_proxy", "http://proxy.example:3128"}},
         Http,
         "http://www.example.com/",
         "proxy.example:3128 http"},
        {{{"http_proxy", "http://proxy.example:3128"}}, Http, "https://www.example.com/", "direct"},
        {{{"http_proxy", "http://proxy.example:3128"}}, Http, "ftp://ftp.example.com/", "direct"},
        {{{"http_proxy", "http://proxy.example:3128"}}, Http, "http://localhost/", "direct"},
        {{{"http_proxy", "http://proxy.example:3128"}}, Http, "http://intranet/", "direct"},
        {{{"http_proxy", "http://proxy.example:3128"}},
         Https,
         "https://www.example.com/",
         "direct"},
        // Upper-case HTTP_PROXY is what a CGI client may set: never read.
        {{{"HTTP_PROXY", "http://evil.example:1"}}, Http, "http://www.example.com/", "direct"},
        {{{"https_proxy", "http://sp.example:8443"}},
         Https,
         "https://www.example.com/",
         "sp.example:8443 http"},
        {{{"HTTPS_PROXY", "sp.example:8443"}},
         Https,
         "https://www.example.com/",
         "sp.example:8443 http"},
        {{{"https_proxy", "http://sp.example:8443"}}, Http, "http://www.example.com/", "direct"},
        {{{"ftp_proxy", "fp.example:2121"}, {"http_proxy", "hp.example:3128"}},
         Ftp,
         "ftp://ftp.example.com/",
         "fp.example:2121 http"},
        {{{"ftp_proxy", "fp.example:2121"}, {"http_proxy", "hp.example:3128"}},
         Http,
         "http://www.example.com/",
         "hp.example:3128 http"},
        {{{"FTP_PROXY", "fp.example:2121"}}, Ftp, "ftp://ftp.example.com/", "fp.example:2121 http"},
        {{{"all_proxy", "ap.example:8000"}},
         Http,
         "http://www.example.com/",
         "ap.example:8000 http"},
        {{{"all_proxy", "ap.example:8000"}}, Ftp, "ftp://ftp.example.com/", "ap.example:8000 http"},
        {{{"ALL_PROXY", "ap.example:8000"}},
         Https,
         "https://www.example.com/",
         "ap.example:8000 http"},
        {{{"http_proxy", ""}, {"all_proxy", "ap.example:8000"}},
         Http,
         "http://www.example.com/",
         "ap.example:8000 http"},
        {{{"http_proxy", "hp.example:1"}, {"all_proxy", "ap.example:8000"}},
         Http,
         "http://www.example.com/",
         "hp.example:1 http"},
        // curl's default ports and schemes.
        {{{"http_proxy", "proxy.example"}},
         Http,
         "http://www.example.com/",
         "proxy.example:1080 http"},
        {{{"http_proxy", "HTTPS://proxy.example/"}},
         Http,
         "http://www.example.com/",
         "proxy.example:443 https"},
        {{{"http_proxy", "socks5h://s.example:9050"}},
         Http,
         "http://www.example.com/",
         "s.example:9050 socks5h"},
        {{{"http_proxy", "socks://s.example"}},
         Http,
         "http://www.example.com/",
         "s.example:1080 socks"},
        // An IPv6 proxy keeps its brackets, so that host and port stay apart.
        {{{"http_proxy", "http://[::1]:3128"}}, Http, "http://www.example.com/", "[::1]:3128 http"},
        {{{"https_proxy", "http://[2001:db8::5]"}},
         HttpSecure,
         "https://www.example.com/",
         "[2001:db8::5]:1080 http"},
        // A SOCKS proxy named by all_proxy serves both schemes, as SOCKS.
        {{{"all_proxy", "socks5://s:1080"}}, Http, "http://www.example.com/", "s:1080 socks5"},
        {{{"all_proxy", "socks5://s:1080"}},
         HttpSecure,
         "https://www.example.com/",
         "s:1080 socks5"},
        // The https setting serves https URLs only, in either spelling.
        {{{"https_proxy", "sp.example:8443"}, {"http_proxy", "hp.example:3128"}},
         HttpSecure,
         "https://www.example.com/",
         "sp.example:8443 http"},
        {{{"HTTPS_PROXY", "sp.example:8443"}},
         HttpSecure,
         "https://www.example.com/",
         "sp.example:8443 http"},
        {{{"https_proxy", "sp.example:8443"}}, HttpSecure, "http://www.example.com/", "direct"},
        {{{"http_proxy", "hp.example:3128"}}, HttpSecure, "https://www.example.com/", "direct"},
        // IPv6 destinations: an address is no dotless local name, no_proxy names it with or
        // without brackets, the loopback address goes direct.
        {{{"http_proxy", "hp.example:3128"}},
         Http,
         "http://[2001:db8::1]:8080/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "2001:db8::1"}},
         Http,
         "http://[2001:db8::1]:8080/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "[2001:DB8::1]"}},
         Http,
         "http://[2001:db8::1]/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}}, Http, "http://[::1]:8080/", "direct"},
        {{{"http_proxy", " http://proxy.example:3128/path "}},
         Http,
         "http://www.example.com/",
         "proxy.example:3128 http"},
        // Unusable values mean no proxy.
        {{{"http_proxy", "ftp://proxy.example:21"}}, Http, "http://www.example.com/", "direct"},
        {{{"http_proxy", "http://:8080"}}, Http, "http://www.example.com/", "direct"},
        {{{"http_proxy", "http://proxy.example:99999"}}, Http, "http://www.example.com/", "direct"},
        {{{"http_proxy", "http://proxy.example:12ab"}}, Http, "http://www.example.com/", "direct"},
        {{{"http_proxy", "http://[::1"}}, Http, "http://www.example.com/", "direct"},
        {{{"http_proxy", "http://a@b@proxy.example:3128"}},
         Http,
         "http://www.example.com/",
         "direct"},
        // no_proxy entries: a name and every host under it, whatever the case.
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://www.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://EXAMPLE.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", ".example.com"}},
         Http,
         "http://example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com."}},
         Http,
         "http://a.b.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://notexample.com/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://example.com.evil.net/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "a.org, example.com ,b.net"}},
         Http,
         "http://www.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "*"}},
         Http,
         "http://www.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "*.example.com"}},
         Http,
         "http://www.example.com/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"NO_PROXY", "example.com"}},
         Http,
         "http://www.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", ""}, {"NO_PROXY", "example.com"}},
         Http,
         "http://www.example.com/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/8"}},
         Http,
         "http://10.1.22.133/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/8"}},
         Http,
         "http://11.0.0.1/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/8"}},
         Http,
         "http://10.example.com/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "192.168.1.0/24"}},
         Http,
         "http://192.168.1.7/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "192.168.1.0/24"}},
         Http,
         "http://192.168.2.7/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "192.168.1.5"}},
         Http,
         "http://192.168.1.5/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "192.168.1.5"}},
         Http,
         "http://192.168.1.55/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "0.0.1"}},
         Http,
         "http://10.0.0.1/",
         "hp.example:3128 http"},
        // A host name with one trailing dot is the same host.
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://www.example.com./",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", ".example.com"}},
         Http,
         "http://example.com./",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "example.com"}},
         Http,
         "http://example.com../",
         "hp.example:3128 http"},
        // Networks of any prefix length, and bit counts read as curl reads them.
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "172.16.0.0/12"}},
         Http,
         "http://172.20.1.1/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "172.16.0.0/12"}},
         Http,
         "http://172.32.0.1/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/31"}},
         Http,
         "http://10.0.0.1/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/31"}},
         Http,
         "http://10.0.0.2/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.5/"}},
         Http,
         "http://10.0.0.5/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/8x"}},
         Http,
         "http://10.9.9.9/",
         "direct"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.0/33"}},
         Http,
         "http://10.0.0.0/",
         "hp.example:3128 http"},
        {{{"http_proxy", "hp.example:3128"}, {"no_proxy", "10.0.0.5."}},
         Http,
         "http://10.0.0.5/",
         "hp.example:3128 http"},
    };
    for (const Case& c : cases) {
        std::string trace = c.url;
        for (const auto& [name, value] : c.env) trace += std::string(" ") + name + "=" + value;
        SCOPED_TRACE(trace);
        ProxyEnvironment env(c.env);
        EInetProxy proxy("https", 443, false);
        if (c.kind == Http) {
            proxy = EHTTPProxy(true);
        } else if (c.kind == HttpSecure) {
            proxy = EHTTPProxy(EHTTPProxy::Scheme::https, true);
        } else if (c.kind == Ftp) {
            proxy = EFTPProxy(true);
        } else {
            proxy.AutoDetect();
        }
        EXPECT_EQ(Route(proxy, c.url), c.route);
    }
}

// A no_proxy network bypasses exactly the addresses of its prefix: every value of the octet
// where the prefix ends is tried, and a few of the octet after it.
TEST(EInetProxyTest, NoProxyNetworksMatchTheirPrefix)
{
    const std::uint32_t network = (172u << 24) | (20u << 16) | (200u << 8) | 77u;
    const auto text = [](std::uint32_t a) {
        return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
               std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
    };
    for (const int bits : {1, 3, 7, 8, 9, 12, 14, 16, 19, 23, 24, 26, 30, 31, 32}) {
        const std::string entry = text(network) + "/" + std::to_string(bits);
        SCOPED_TRACE(entry);
        ProxyEnvironment env({{"http_proxy", "hp.example:3128"}, {"no_proxy", entry.c_str()}});
        const EHTTPProxy proxy(true);
        const std::uint32_t mask = 0xFFFFFFFFu << (32 - bits);
        std::vector<std::uint32_t> hosts;
        const int shift = 24 - 8 * ((bits - 1) / 8);
        for (std::uint32_t v = 0; v < 256; ++v)
            hosts.push_back((network & ~(255u << shift)) | (v << shift));
        if (shift > 0) {
            for (const std::uint32_t v : {0u, 9u, 10u, 99u, 100u, 255u})
                hosts.push_back((network & ~(255u << (shift - 8))) | (v << (shift - 8)));
        }
        for (const std::uint32_t host : hosts) {
            const bool inside = ((host ^ network) & mask) == 0;
            ASSERT_EQ(proxy.IsUsingProxy(Chaine(text(host))), !inside) << text(host);
        }
    }
}

TEST(EInetProxyTest, RereadingSettingsStartsAfresh)
{
    EHTTPProxy proxy(false);
    proxy.SetLocalBypass(false);
    proxy.AddBypass("kept.example");
    {
        ProxyEnvironment env({{"http_proxy", "https://user%40corp:p%3Ass@proxy.example:3128"},
                              {"no_proxy", "example.com"}});
        EXPECT_TRUE(proxy.AutoDetect());
        EXPECT_EQ(S(proxy.Server()), "proxy.example");
        EXPECT_EQ(S(proxy.ProxyProtocol()), "https");
        EXPECT_EQ(S(proxy.AuthorizationUser()), "user@corp");
        EXPECT_EQ(S(proxy.AuthorizationPassword()), "p:ss");
        EXPECT_EQ(S(proxy.BypassString()),
                  "*.[eE][xX][aA][mM][pP][lL][eE].[cC][oO][mM];"
                  "*.[eE][xX][aA][mM][pP][lL][eE].[cC][oO][mM].;"
                  "[eE][xX][aA][mM][pP][lL][eE].[cC][oO][mM];"
                  "[eE][xX][aA][mM][pP][lL][eE].[cC][oO][mM].");
        EXPECT_FALSE(proxy.IsLocalBypassed());  // left as it was
    }
    ProxyEnvironment none({});
    EXPECT_FALSE(proxy.AutoDetect());
    EXPECT_FALSE(proxy.IsUsingProxy());
    EXPECT_EQ(S(proxy.Server()), "");
    EXPECT_EQ(S(proxy.ProxyProtocol()), "http");
    EXPECT_EQ(proxy.BypassCount(), 0);
    EXPECT_EQ(proxy.Port(), 3128);
}

TEST(EInetProxyTest, IdentityRecordsAreValues)
{
    NorvikWebIdent ident("user", "secret");
    NorvikWebIdent copy = ident;
    copy.SetUsername("other");
    copy.SetPassword("changed");
    EXPECT_EQ(S(ident.GetUsername()), "user");
    EXPECT_EQ(S(ident.GetPassword()), "secret");
    EXPECT_EQ(S(copy.GetUsername()), "other");
    EXPECT_EQ(S(NorvikWebIdent().GetPassword()), "");

    ESaveInetConfig config("pw", "me@example.com");
    ESaveInetConfig assigned;
    assigned = config;
    assigned.SetMail("you@example.com");
    assigned.SetPassword("pw2");
    EXPECT_EQ(S(config.GetMail()), "me@example.com");
    EXPECT_EQ(S(config.GetPassword()), "pw");
    EXPECT_EQ(S(assigned.GetMail()), "you@example.com");
    EXPECT_EQ(S(assigned.GetPassword()), "pw2");
}

}  // namespace
}  // namespace norvik
