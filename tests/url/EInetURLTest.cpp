// EInetURL: parsing, writing, defaults, percent-encoding, parameters, comparison, resolution
// and the socket-address setters.
#include <norvikinet/url/EInetURL.h>

#include "support/LoopbackPort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace norvik {
namespace {

std::string S(const Chaine& c)
{
    return c.ToStdString();
}

TEST(EInetURLTest, ParsesAndWritesBack)
{
    struct Case {
        const char* text;
        const char* protocol;
        const char* server;
        unsigned short port;
        const char* user;
        const char* password;
        const char* reference;  // decoded
        const char* query;
        const char* fragment;
        const char* written;  // AsChaine(false, false)
    } cases[] = {
        {"", "", "", 0, "", "", "", "", "", ""},
        {"http://host", "http", "host", 0, "", "", "/", "", "", "http://host/"},
        {"https://host:443/a", "https", "host", 443, "", "", "/a", "", "", "https://host/a"},
        {"http://host:8080/a?x=1#f", "http", "host", 8080, "", "", "/a", "x=1", "f",
         "http://host:8080/a?x=1#f"},
        {"http://u:p@host/x", "http", "host", 0, "u", "p", "/x", "", "", "http://u:p@host/x"},
        {"ftp://u@host/", "ftp", "host", 0, "u", "", "/", "", "", "ftp://u@host/"},
        {"C:\\dir\\file.txt", "file", "C:", 0, "", "", "/dir/file.txt", "", "",
         "file://C:/dir/file.txt"},
        {"mailto:x", "mailto", "", 0, "", "", "x", "", "", "mailto:x"},
        {"/path?q=1#f", "", "", 0, "", "", "/path", "q=1", "f", "file:/path?q=1#f"},
        {"//host/x", "", "host", 0, "", "", "/x", "", "", "http://host/x"},
        {"host/x", "", "", 0, "", "", "host/x", "", "", "file:host/x"},
        {"file:///etc/hosts", "file", "", 0, "", "", "/etc/hosts", "", "", "file:/etc/hosts"},
        {"HTTP://Host/", "HTTP", "Host", 0, "", "", "/", "", "", "HTTP://Host/"},
        // A "?" wins over an earlier "#": the fragment stays in the reference.
        {"http://h/a#frag?x", "http", "h", 0, "", "", "/a#frag", "x", "", "http://h/a#frag?x"},
        // The host is taken as not yet encoded, the path as encoded.
        {"http://h%41st/p%20q", "http", "h%41st", 0, "", "", "/p q", "", "",
         "http://h%2541st/p%20q"},
        {"http://a@b@c/", "http", "b@c", 0, "a", "", "/", "", "", "http://a@b%40c/"},
        // A port that does not fit in 16 bits makes the URL invalid: SetURL leaves it empty.
        // No digits give 0.
        {"http://host:65535/", "http", "host", 65535, "", "", "/", "", "", "http://host:65535/"},
        {"http://host:99999/", "", "", 0, "", "", "", "", "", ""},
        {"http://host:65536/", "", "", 0, "", "", "", "", "", ""},
        {"http://u:p@host:4294967376/a", "", "", 0, "", "", "", "", "", ""},
        {"http://host:-1/", "", "", 0, "", "", "", "", "", ""},
        {"http://host:-0/", "http", "host", 0, "", "", "/", "", "", "http://host/"},
        {"http://host:abc/", "http", "host", 0, "", "", "/", "", "", "http://host/"},
        {"http://host:/", "http", "host", 0, "", "", "/", "", "", "http://host/"},
        {"http://u:p%40ss@host/", "http", "host", 0, "u", "p@ss", "/", "", "",
         "http://u:p%40ss@host/"},
        // The authority ends at "?" or "#" too: a "@" after the host names no user.
        {"http://host?x=1", "http", "host", 0, "", "", "/", "x=1", "", "http://host/?x=1"},
        {"http://h:81#f", "http", "h", 81, "", "", "/", "", "f", "http://h:81/#f"},
        {"http://good.example?u=a@evil.example/x", "http", "good.example", 0, "", "", "/",
         "u=a@evil.example/x", "", "http://good.example/?u=a@evil.example/x"},
        {"http://good.example#@evil.example/x", "http", "good.example", 0, "", "", "/", "",
         "@evil.example/x", "http://good.example/#@evil.example/x"},
        // A bracketed IPv6 host is one unit: the port follows "]:", the brackets stay.
        {"http://user:p%40ss@[::1]:8080/a", "http", "[::1]", 8080, "user", "p@ss", "/a", "", "",
         "http://user:p%40ss@[::1]:8080/a"},
        {"http://[::1]:8080/", "http", "[::1]", 8080, "", "", "/", "", "", "http://[::1]:8080/"},
        {"https://[2001:DB8::1]/x?q", "https", "[2001:DB8::1]", 0, "", "", "/x", "q", "",
         "https://[2001:DB8::1]/x?q"},
        {"http://[::ffff:10.0.0.1]:443", "http", "[::ffff:10.0.0.1]", 443, "", "", "/", "", "",
         "http://[::ffff:10.0.0.1]:443/"},
        {"http://[fe80::1%25eth0]:81/", "http", "[fe80::1%eth0]", 81, "", "", "/", "", "",
         "http://[fe80::1%25eth0]:81/"},
        {"//[::1]:21/f", "", "[::1]", 21, "", "", "/f", "", "", "ftp://[::1]/f"},
        {"http://[::1]:/", "http", "[::1]", 0, "", "", "/", "", "", "http://[::1]/"},
        // A bracket that is not closed, or text between "]" and ":", makes the URL invalid.
        {"http://[::1/", "", "", 0, "", "", "", "", "", ""},
        {"http://[::1]x:80/", "", "", 0, "", "", "", "", "", ""},
        {"http://[::1]:99999/", "", "", 0, "", "", "", "", "", ""},
        {"http://[a b]/", "", "", 0, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EInetURL url(c.text);
        EXPECT_EQ(S(url.Protocol(false)), c.protocol);
        EXPECT_EQ(S(url.Server()), c.server);
        EXPECT_EQ(url.Port(false), c.port);
        EXPECT_EQ(S(url.User()), c.user);
        EXPECT_EQ(S(url.Password()), c.password);
        EXPECT_EQ(S(url.Reference()), c.reference);
        EXPECT_EQ(S(url.Query()), c.query);
        EXPECT_EQ(S(url.Fragment()), c.fragment);
        EXPECT_EQ(S(url.AsChaine(false, false)), c.written);
        EXPECT_EQ(url.IsEmpty(), std::string(c.written).empty());
    }
}

TEST(EInetURLTest, InvalidUrlKeepsNothingOfTheOldOne)
{
    const char* invalid[] = {"http://h:70000/x?q#f", "ftp://u:p@[::1/x", "http://[::1]y/"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EInetURL url("https://user:pw@before.example:8443/path?x=1#frag");
        url.SetURL(text);
        EXPECT_TRUE(url.IsEmpty());
        EXPECT_EQ(url.Port(false), 0);
        EXPECT_EQ(S(url.AsChaine(false, false)), "");
    }
}

TEST(EInetURLTest, WritesWithoutSchemeOrUser)
{
    struct Case {
        EInetURL url;
        bool omitScheme;
        bool withoutUser;
        const char* written;
    } cases[] = {
        {EInetURL("http://u:p@h/x"), false, true, "http://h/x"},
        {EInetURL("http://u:p@h/x"), true, false, "//u:p@h/x"},
        {EInetURL("https://h/x"), true, false, "//h/x"},
        {EInetURL("http://h:80/"), true, false, "//h/"},
        // Setting the empty text empties a URL that had every element.
        {EInetURL("http://u:p@h:81/a?q#f").SetURL(""), false, false, ""},
        // Without a written scheme, a known port names the scheme instead.
        {EInetURL("http://h:21/"), true, false, "ftp://h/"},
        {EInetURL("h", "", "", "", "", "", "", 443), false, false, "https://h/"},
        {EInetURL("h", "", "", "", "", "", "", 990), true, false, "ftps://h/"},
        {EInetURL("h", "/a", "", "", "", "", "", 0), true, false, "//h/a"},
        {EInetURL("h", "a", "", "", "", "", "", 8080), true, false, "//h:8080/a"},
        {EInetURL("http:"), false, false, ""},
        {EInetURL("ftp://"), false, false, "ftp:/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(S(c.url.AsChaine(c.omitScheme, c.withoutUser)), c.written);
    }
}

TEST(EInetURLTest, BuildsFromElements)
{
    struct Case {
        const char* server;
        const char* reference;
        const char* fragment;
        const char* query;
        const char* protocol;
        const char* user;
        const char* password;
        unsigned short port;
        const char* written;
    } cases[] = {
        // The query split off the reference is encoded like the reference.
        {"host:8080", "/a?b=1", "", "", "http", "u", "p w", 0, "http://u:p%20w@host:8080/a?b%3D1"},
        // A port given: the server text is not split.
        {"host:8080", "/a", "", "", "", "", "", 81, "http://host%3A8080:81/a"},
        // A fragment given: the reference is not split.
        {"h", "/a?b", "frag", "", "http", "", "", 0, "http://h/a%3Fb#frag"},
        // The query is already encoded and split at "#".
        {"h", "/a", "", "x=%41#y", "http", "", "", 0, "http://h/a?x=%41#y"},
        {"h", "/\xE9", "", "", "", "", "", 0, "http://h/%c3%a9"},
        {"", "", "", "", "", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const EInetURL url(c.server, c.reference, c.fragment, c.query, c.protocol, c.user,
                           c.password, c.port);
        EXPECT_EQ(S(url.AsChaine(false, false)), c.written);
    }
}

TEST(EInetURLTest, DefaultsSchemeAndPort)
{
    struct Case {
        EInetURL url;
        const char* protocol;  // Protocol(true)
        unsigned short port;   // Port(true)
        bool localFile;
        bool securePort;
    } cases[] = {
        {EInetURL(), "", 80, false, false},
        {EInetURL("http://host"), "http", 80, false, false},
        {EInetURL("h", "", "", "", "", "", "", 443), "https", 443, false, true},
        {EInetURL("h", "", "", "", "", "", "", 990), "ftps", 990, false, true},
        {EInetURL("h", "", "", "", "", "", "", 21), "ftp", 21, false, false},
        {EInetURL("FTP.example.com", "", "", "", "", "", "", 0), "ftp", 21, false, false},
        {EInetURL("www.example.com", "", "", "", "", "", "", 0), "http", 80, false, false},
        {EInetURL("www.example.com", "", "", "", "", "", "", 8443), "http", 8443, false, false},
        {EInetURL("C:", "/x", "", "", "", "", "", 1), "file", 1, true, false},
        {EInetURL("/only/a/path"), "file", 0, true, false},
        {EInetURL("gopher://h/"), "gopher", 0, false, false},
        {EInetURL("HTTPS://h/"), "HTTPS", 443, false, true},
        {EInetURL("FILE:///x"), "FILE", 0, true, false},
        {EInetURL("C:\\x"), "file", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.url.AsChaine(false, false)));
        EXPECT_EQ(S(c.url.Protocol(true)), c.protocol);
        EXPECT_EQ(c.url.Port(true), c.port);
        EXPECT_EQ(c.url.IsLocalFile(), c.localFile);
        EXPECT_EQ(c.url.IsKnownSecurePort(), c.securePort);
    }
}

TEST(EInetURLTest, SettersSplitAndEncode)
{
    EInetURL url("http://h/");
    url.SetServer("proxy:3128", true, false);
    EXPECT_EQ(S(url.Server()), "proxy");
    EXPECT_EQ(url.Port(false), 3128);
    url.SetServer("other", true, false);  // no ":": the port stays
    EXPECT_EQ(url.Port(false), 3128);
    url.SetServer("h:%38%30", true, true);  // an encoded port is decoded first
    EXPECT_EQ(url.Port(false), 80);
    url.SetServer("[::1]:81", true, false);
    EXPECT_EQ(S(url.Server()), "[::1]");
    EXPECT_EQ(url.Port(false), 81);
    url.SetServer("[2001:db8::2]", false, false);  // kept as it is, not percent-encoded
    EXPECT_EQ(S(url.Server()), "[2001:db8::2]");
    EXPECT_EQ(url.Port(false), 81);
    url.SetServer("far:70000", true, false);  // a port that does not fit: no server, no port
    EXPECT_EQ(S(url.Server()), "");
    EXPECT_EQ(url.Port(false), 0);
    url.SetServer("h:80", true, false);
    url.SetUser("a b:c:d", true, false);
    EXPECT_EQ(S(url.User()), "a b");
    EXPECT_EQ(S(url.Password()), "c:d");
    url.SetReference("/x y?q=1#f", true, false);
    EXPECT_EQ(S(url.Reference()), "/x y");
    EXPECT_EQ(S(url.Query()), "q=1");
    EXPECT_EQ(S(url.Fragment()), "f");
    url.SetReference("/a/b c", false, false);
    EXPECT_EQ(S(url.Path(false)), "/a/b%20c?q%3D1#f");
    url.SetQuery("x#y", false, false);
    EXPECT_EQ(S(url.Query()), "x#y");
    EXPECT_EQ(S(url.AsChaine(false, false)), "http://a%20b:c%3Ad@h/a/b%20c?x%23y#f");
}

TEST(EInetURLTest, EncodesAndDecodes)
{
    struct Case {
        std::string text;
        bool keepSlash;
        const char* encoded;
    } cases[] = {
        {"a b/\xE9", true, "a%20b/%c3%a9"},
        {"a b/\xE9", false, "a%20b%2F%c3%a9"},
        {"AZaz09.~-", false, "AZaz09.~-"},
        {"_+%&=?#", false, "%5F%2B%25%26%3D%3F%23"},
        {"\x7F", false, "%7f"},
        {"\x80", false, "%e2%82%ac"},  // the euro sign
        {"\x81", false, "%c2%81"},     // undefined in Windows-1252: the C1 control
        {"\xFF", false, "%c3%bf"},
        {std::string("\0\n", 2), false, "%00%0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const Chaine encoded = EInetURL::Encode(Chaine(c.text), c.keepSlash);
        EXPECT_EQ(S(encoded), c.encoded);
        EXPECT_EQ(S(EInetURL::Decode(encoded)), c.text);
    }
}

TEST(EInetURLTest, DecodesOddInput)
{
    struct Case {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"a+b", "a+b"},
        {"%2", "2"},
        {"%", ""},
        {"x%", "x"},
        {"%zz", "zz"},
        {"%%41", "A"},
        {"%4g", "4g"},
        {"%C3%A9", "\xE9"},
        {"%e2%82%ac", "\x80"},
        {"%80", "\x80"},        // a lone continuation byte stays as it is
        {"%c3x", "x"},          // a broken sequence is dropped
        {"%c3", ""},            // and so is one cut off at the end
        {"%c3%41", "?"},        // a malformed sequence
        {"%c0%80", "?"},        // an overlong one
        {"%ed%a0%80", "?"},     // a surrogate
        {"%e4%b8%ad", "?"},     // a character Windows-1252 lacks
        {"%f0%9f%98%80", "?"},  // beyond 16 bits
        {"%f0%9f%98%80z", "?z"},
        {"%00", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(S(EInetURL::Decode(c.text)), c.decoded);
    }
}

TEST(EInetURLTest, DecodeOfEncodeGivesBackEveryByteSequence)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        if (round < 256) {
            text.assign(1, static_cast<char>(round));
        } else {
            for (int n = length(random); n > 0; --n) text += static_cast<char>(byte(random));
        }
        for (const bool keepSlash : {false, true}) {
            const Chaine encoded = EInetURL::Encode(Chaine(text), keepSlash);
            ASSERT_EQ(S(EInetURL::Decode(encoded)), text) << "round " << round;
        }
    }
}

TEST(EInetURLTest, PathForms)
{
    struct Case {
        const char* text;
        std::string encodedPath;  // Path(false)
        std::string localPath;    // Path(true)
    } cases[] = {
        {"C:\\dir\\file.txt", "/dir/file.txt", "C:\\dir\\file.txt"},
        {"http://h/a%2e%2e?q#f", "/a%2e%2e?q#f", "/a%2e%2e?q#f"},
        {"?q", "", ""},  // a query without a reference is left out
        {"file:///D:/x", "/D:/x", "D:\\x"},
        {"file:///etc/x%20y", "/etc/x%20y", "\\etc\\x y"},
        // Hostile paths come back exactly as written: the caller must refuse them.
        {"C:\\dir\\..\\x", "/dir/../x", "C:\\dir\\..\\x"},
        {"file://C:/a/%2e%2e/%2e%2e/win.ini", "/a/%2e%2e/%2e%2e/win.ini", "C:\\a\\..\\..\\win.ini"},
        {"file://C:/a%00b", "/a%00b", std::string("C:\\a\0b", 6)},
        {"file://C:/a%5cb", "/a%5cb", "C:\\a\\b"},
        {"file://C:/x#f%2F", "/x#f%2F", "C:\\x#f/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EInetURL url(c.text);
        EXPECT_EQ(S(url.Path(false)), c.encodedPath);
        EXPECT_EQ(S(url.Path(true)), c.localPath);
    }
}

TEST(EInetURLTest, ResolvesRelativeUrls)
{
    struct Case {
        const char* base;
        const char* relative;
        const char* resolved;
    } cases[] = {
        {"http://h/dir/page.htm", "img/x.png", "http://h/dir/img/x.png"},
        {"http://h/dir/page.htm", "/root", "http://h/root"},
        {"http://h/dir/page.htm?a=1#f", "x", "http://h/dir/x"},
        {"http://h/dir/page.htm?a=1#f", "?b=2", "http://h/dir/?b=2"},
        {"http://h/dir/", "x#top", "http://h/dir/x#top"},
        {"http://h/dir/page.htm", "https://o:8443/z", "https://o:8443/z"},
        {"http://u:p@h:8080/a", "b", "http://u:p@h:8080/b"},
        {"http://u:p@h:8080/a", "//o/b", "http://o/b"},
        {"http://h:8080/a", "HTTP://h2/b", "http://h2/b"},
        {"http://h:8080/a", "ftp:x", "ftp://h/x"},
        {"http:nopath", "x", "http:x"},
        // No dot segments are removed, encoded or not; backslashes and drive letters stay.
        {"http://h/a/b", "../../etc/passwd", "http://h/a/../../etc/passwd"},
        {"http://h/a/b", "%2e%2e/%2e%2e/x", "http://h/a/%2e%2e/%2e%2e/x"},
        {"http://h/a/b", "..\\..\\x", "http://h/a/..\\..\\x"},
        {"http://h/a/b", "/%00", "http://h/%00"},
        {"http://h/a/b", "C:\\win", "file://C:/win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        EInetURL url(c.base);
        url.MoveToRelative(EInetURL(c.relative));
        EXPECT_EQ(S(url.AsChaine(false, false)), c.resolved);
    }
}

TEST(EInetURLTest, ReadsParameters)
{
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> params;  // in key order
    } cases[] = {
        {"", {}},
        {"a=1&B=2&a=3", {{"a", "3"}, {"B", "2"}}},
        {"x=%20y&z", {{"x", " y"}, {"z", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"n%C3%A9=%c3%a9+", {{"n\xE9", "\xE9+"}}},
        {"&", {{"", ""}}},
        // A repeated name keeps its first spelling and its last value.
        {"b=1&A=2&c&a=3&B=4", {{"A", "3"}, {"b", "4"}, {"c", ""}}},
        {"k2=x&k10=y&k1=z&K2=w", {{"k1", "z"}, {"k10", "y"}, {"k2", "w"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EInetURL url("http://h/p");
        url.SetQuery(c.query, false, true);
        const FDictionnaryNoCase<Chaine> params = url.Params();
        ASSERT_EQ(params.GetSize(), static_cast<int>(c.params.size()));
        for (int i = 0; i < params.GetSize(); ++i) {
            EXPECT_EQ(S(params.GetKeyAt(i)), c.params[i].first);
            EXPECT_EQ(S(params.GetValueAt(i)), c.params[i].second);
        }
    }
}

TEST(EInetURLTest, SetsParameters)
{
    struct Case {
        const char* query;
        const char* name;
        const char* value;
        bool alreadyEncoded;
        const char* result;
    } cases[] = {
        {"a=1&B=2&a=3", "b", "", false, "a=3"},
        {"z=1&a=2", "q", "", false, "z=1&a=2"},  // removing a missing name changes nothing
        {"z=1&a=2", "m", "x y", false, "a=2&m=x%20y&z=1"},
        {"a=1", "A", "2", false, "a=2"},
        {"a=1", "n%20m", "v%26w", true, "a=1&n%20m=v%26w"},
        {"a=1", "b", "\xE9", false, "a=1&b=%c3%a9"},
        {"a=1&&b", "c", "3", false, "a=1&b&c=3"},
        {"", "k", "v", false, "k=v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.name);
        EInetURL url("http://h/p");
        url.SetQuery(c.query, false, true);
        url.SetParam(c.name, c.value, c.alreadyEncoded);
        EXPECT_EQ(S(url.Query()), S(EInetURL::Decode(c.result)));
        EXPECT_EQ(S(url.Path(false)), std::string("/p") + (*c.result ? "?" : "") + c.result);
    }
}

TEST(EInetURLTest, ComparesElementByElement)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"http://H/a", "http://h/A", true},
        {"http://h:80/", "http://h/", true},
        {"http://h/", "//h/", true},
        {"http://h/", "https://h/", false},
        {"http://h:8080/", "http://h/", false},
        {"http://u@h/", "http://h/", false},
        {"http://h/?a=X", "http://h/?A=x", false},  // parameter values compare exactly
        {"http://h/?a=1&b=2", "http://h/?b=2&a=1", false},
        {"http://h/#f", "http://h/#F", true},
        {"http://h/", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " == " + c.b);
        EXPECT_EQ(EInetURL(c.a) == EInetURL(c.b), c.equal);
        EXPECT_EQ(EInetURL(c.b) == EInetURL(c.a), c.equal);
        EXPECT_EQ(EInetURL(c.a) != EInetURL(c.b), !c.equal);
    }
}

// Exposes the address overload, which the library's socket code uses.
class AddressURL : public EInetURL {
public:
    using EInetURL::SetSocketServer;
};

TEST(EInetURLTest, TakesServerFromSocketAddresses)
{
    const test::ConnectedSockets sockets;
    ASSERT_TRUE(sockets.Ok());
    const int listener = sockets.listener;
    const int client = sockets.client;
    sockaddr_in address = sockets.address;

    AddressURL local;
    local.SetPort(1234);
    local.SetSocketServer(client);
    EXPECT_FALSE(local.Server().IsEmpty());  // the loopback address has a name
    EXPECT_EQ(local.Port(false), 1234);

    AddressURL byAddress;
    byAddress.SetSocketServer(&address);
    EXPECT_EQ(S(byAddress.Server()), S(local.Server()));

    AddressURL peer;
    peer.SetRemoteServer(client);
    EXPECT_EQ(S(peer.Server()), S(local.Server()));

    // Failed look-ups empty the server.
    struct Case {
        const char* what;
        int socket;
        bool remote;
    } failures[] = {
        {"closed descriptor", -1, false},
        {"closed descriptor, peer", -1, true},
        {"listening socket has no peer", listener, true},
    };
    for (const Case& f : failures) {
        SCOPED_TRACE(f.what);
        EInetURL url("http://before/");
        if (f.remote) {
            url.SetRemoteServer(f.socket);
        } else {
            url.SetSocketServer(f.socket);
        }
        EXPECT_TRUE(url.Server().IsEmpty());
    }
}

}  // namespace
}  // namespace norvik
