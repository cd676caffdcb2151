// The HTTP header's typed reads and writes, and the URL lines they use.
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EMimeHeaderLineURLs.h>
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/streams/EBase64.h>

#include <gtest/gtest.h>

#include <string>

namespace norvik {
namespace {

std::string Text(const EMimeHeader& h)
{
    return h.AsChaine().ToStdString();
}

TEST(EHTTPHeaderTest, SettersReplaceTheFirstLineOrAppend)
{
    struct Case {
        const char* what;
        const char* before;
        void (*apply)(EHTTPHeader&);
        const char* after;
    } cases[] = {
        {"basic", "",
         [](EHTTPHeader& h) { h.SetBasicAuthorization(Chaine("Aladdin"), Chaine("open sesame")); },
         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
        {"basic, empty password", "authorization: old\r\nAuthorization: second\r\n",
         [](EHTTPHeader& h) { h.SetBasicAuthorization(Chaine("u"), Chaine()); },
         "authorization: Basic dTo=\r\nAuthorization: second\r\n"},
        {"basic, long credentials stay on one line", "",
         [](EHTTPHeader& h) {
             h.SetBasicAuthorization(Chaine(std::string(40, 'u')), Chaine(std::string(40, 'p')));
         },
         "Authorization: Basic "
         "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw"
         "cHBwcHBwcHBwcHBwcHBw\r\n"},
        {"basic proxy", "",
         [](EHTTPHeader& h) { h.SetBasicProxyAuthorization(Chaine("a"), Chaine("b")); },
         "Proxy-Authorization: Basic YTpi\r\n"},
        {"basic from URL", "",
         [](EHTTPHeader& h) { h.SetBasicAuthorization(EInetURL(Chaine("http://a:b@h/"))); },
         "Authorization: Basic YTpi\r\n"},
        {"basic from URL without user", "",
         [](EHTTPHeader& h) { h.SetBasicAuthorization(EInetURL(Chaine("http://h/"))); }, ""},
        {"host", "", [](EHTTPHeader& h) { h.SetHost(Chaine("server1"), 80); },
         "Host: server1:80\r\n"},
        {"local host", "Host: x:1\r\n",
         [](EHTTPHeader& h) { h.SetHost(Chaine("localhost"), 8080); }, "Host: \r\n"},
        {"host from URL", "",
         [](EHTTPHeader& h) { h.SetHost(EInetURL(Chaine("https://example.org/a"))); },
         "Host: example.org:443\r\n"},
        {"no cache", "", [](EHTTPHeader& h) { h.SetNoCache(); },
         "Pragma: no-cache\r\nCache-Control: no-cache\r\n"},
        {"add no cache", "Pragma: x=\"1\"\r\n", [](EHTTPHeader& h) { h.AddNoCache(); },
         "Pragma: x=\"1\"; no-cache\r\n"},
        {"add pragma", "", [](EHTTPHeader& h) { h.AddPragma(Chaine("a"), Chaine("b c")); },
         "Pragma: a=\"b c\"\r\n"},
        {"allow", "",
         [](EHTTPHeader& h) {
             h.SetAllow(EHTTPMethodSet{Chaine("post"), Chaine("GET")});
             h.AddAllow(Chaine("HEAD"));
         },
         "Allow: GET, HEAD, post\r\n"},
        {"allow text", "", [](EHTTPHeader& h) { h.SetAllow(Chaine("GET, PUT")); },
         "Allow: GET, PUT\r\n"},
        {"software", "",
         [](EHTTPHeader& h) {
             h.SetUserAgent(Chaine("A"), Chaine("1"));
             h.AddUserAgent(Chaine("B"), Chaine("2"));
             h.AddServer(Chaine("S"), Chaine(""));
         },
         "User-Agent: A/1 B/2\r\nServer: S/\r\n"},
        {"text lines", "",
         [](EHTTPHeader& h) {
             h.SetConnection(Chaine("close"));
             h.SetFrom(Chaine("a@b"));
             h.SetContentEncoding(Chaine("gzip"));
         },
         "Connection: close\r\nFrom: a@b\r\nContent-Encoding: gzip\r\n"},
        {"html", "Content-Type: text/plain\r\n", [](EHTTPHeader& h) { h.SetContentTypeHTML(); },
         "Content-Type: text/html\r\n"},
        {"location keeps ';'", "",
         [](EHTTPHeader& h) { h.SetLocation(EInetURL(Chaine("http://h/p;jsessionid=1?a=b"))); },
         "Location: http://h/p;jsessionid=1?a=b\r\n"},
        {"location replaced, then the first again", "Location: http://old/\r\n",
         [](EHTTPHeader& h) {
             h.SetLocation(EInetURL(Chaine("http://h/a")));
             h.SetLocation(EInetURL(Chaine("http://h/b")));
             EHTTPHeader other;
             other.SetLocation(EInetURL(Chaine("http://h/a")));
             h.Add(other.Get(Chaine("Location"), 0));
         },
         "Location: http://h/b\r\nLocation: http://h/a\r\n"},
        {"referer without credentials", "",
         [](EHTTPHeader& h) { h.SetReferer(EInetURL(Chaine("http://u:secret@h/page"))); },
         "Referer: http://h/page\r\n"},
        {"soap action", "", [](EHTTPHeader& h) { h.SetSOAPAction("urn:a;b"); },
         "SOAPAction: urn:a;b\r\n"},
        {"a hostile value stays on its line", "",
         [](EHTTPHeader& h) { h.SetConnection(Chaine("close\r\nSet-Cookie: x=1")); },
         "Connection: close Set-Cookie: x=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EHTTPHeader h{Chaine(c.before)};
        c.apply(h);
        EXPECT_EQ(Text(h), c.after);
    }
}

TEST(EHTTPHeaderTest, GettersAndTheirDefaults)
{
    const EHTTPHeader empty;
    EXPECT_TRUE(empty.Authorization().IsEmpty());
    EXPECT_TRUE(empty.Host().IsEmpty());
    EXPECT_EQ(empty.ContentLength(), 0u);
    EXPECT_TRUE(empty.Allow().IsEmpty());
    EXPECT_TRUE(empty.Location().IsEmpty());
    EXPECT_FALSE(empty.HasContentType());
    EXPECT_EQ(empty.ContentType().Name().ToStdString(), "Content-Type");
    EXPECT_TRUE(empty.ContentType().Type().IsEmpty());
    EXPECT_FALSE(empty.IsContentTypeHTML());
    EXPECT_FALSE(empty.HasNoCache());
    EXPECT_FALSE(empty.HasBasicAuthenticate());
    EXPECT_FALSE(empty.HasProxyAuthorization());
    EXPECT_TRUE(empty.WWWAuthenticate().IsEmpty());

    const EHTTPHeader h(
        Chaine("content-length: 1234\r\nContent-Type: TEXT/XML; charset=utf-8\r\nServer: S/1\r\n"
               "Location: http://h/a;b=1\r\nSOAPAction: \"urn:x\"\r\nConnection: close\r\n"
               "Referer: http://r/\r\nContent-Location: http://c/d\r\n"));
    EXPECT_EQ(h.ContentLength(), 1234u);
    EXPECT_TRUE(h.IsContentTypeXML());
    EXPECT_FALSE(h.IsContentTypeHTML());
    EXPECT_EQ(h.ContentType().Charset().ToStdString(), "utf-8");
    EXPECT_EQ(h.Server().ToStdString(), "S/1");
    EXPECT_EQ(h.Connection().ToStdString(), "close");
    EXPECT_EQ(h.Location().AsChaine(false, false).ToStdString(), "http://h/a;b=1");
    EXPECT_EQ(h.SOAPAction().ToStdString(), "\"urn:x\"");
    EXPECT_EQ(h.Referer().Server().ToStdString(), "r");
    EXPECT_EQ(h.ContentLocation().Server().ToStdString(), "c");
}

TEST(EHTTPHeaderTest, CacheControlIsNotPragma)
{
    EHTTPHeader h;
    h.SetNoCache();
    EXPECT_TRUE(h.HasNoCache());
    h.Remove(Chaine("Pragma"));
    EXPECT_FALSE(h.HasNoCache());
    EXPECT_TRUE(h.Exist(Chaine("Cache-Control")));
}

TEST(EHTTPHeaderTest, Challenges)
{
    const EHTTPHeader h(
        Chaine("WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n"
               "WWW-Authenticate: Basic realm=\"Intranet\"\r\n"
               "Proxy-Authenticate: NTLM  TlRMTVNTUAACAAAA\r\n"));
    const PTableau<EMimeHeaderLineWWWAuthenticate> lines = h.WWWAuthenticate();
    ASSERT_EQ(lines.GetSize(), 3);
    EXPECT_EQ(lines[0].Method().ToStdString(), "Negotiate");
    EXPECT_EQ(lines[1].Method().ToStdString(), "NTLM");
    EXPECT_TRUE(h.AuthenticateChallenge(Chaine("ntlm")).IsEmpty());
    EXPECT_EQ(h.AuthenticateRealm(Chaine("basic")).ToStdString(), "Intranet");
    EXPECT_TRUE(h.AuthenticateRealm(Chaine("Digest")).IsEmpty());
    EXPECT_TRUE(h.HasBasicAuthenticate());
    EXPECT_EQ(h.ProxyAuthenticateChallenge(Chaine("NTLM")).ToStdString(), "TlRMTVNTUAACAAAA");
    EXPECT_FALSE(h.HasBasicProxyAuthenticate());
    EXPECT_EQ(h.ProxyAuthenticate().GetSize(), 1);

    struct Case {
        const char* header;
        bool basic;
        bool basicProxy;
    } cases[] = {
        {"WWW-Authenticate: NTLM\r\nAuthorization: Basic x\r\n", false, false},
        {"Authorization: basic x\r\n", true, false},
        {"Authorization: NTLM x\r\nProxy-Authorization: Basic y\r\n", false, true},
        {"Proxy-Authenticate: Basic realm=p\r\nProxy-Authenticate: NTLM\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const EHTTPHeader x{Chaine(c.header)};
        EXPECT_EQ(x.HasBasicAuthenticate(), c.basic);
        EXPECT_EQ(x.HasBasicProxyAuthenticate(), c.basicProxy);
    }
}

TEST(EHTTPHeaderTest, NTLMSettersLeaveTheHeaderAloneOnFailure)
{
    // A package without credentials gives no token: nothing is stored.
    ENTLMSession session(Chaine("NoSuchPackage"), EHTTP::GET, EInetURL(Chaine("http://h/")));
    EHTTPHeader h(Chaine("Authorization: keep\r\n"));
    EXPECT_FALSE(h.SetNTLMNegociateAuthorization(&session));
    EXPECT_FALSE(h.SetNTLMAuthenticateAuthorization(&session, Chaine("TlRMTVNTUAACAAAA")));
    EXPECT_FALSE(h.SetNTLMNegociateProxyAuthorization(&session));
    EXPECT_FALSE(h.SetNTLMAuthenticateProxyAuthorization(nullptr, Chaine("x")));
    EXPECT_EQ(Text(h), "Authorization: keep\r\n");
}

TEST(EHTTPHeaderTest, URLLines)
{
    const EInetURL url(Chaine("http://user:pw@h:8080/p;x=1?q=a"));
    struct Case {
        EMimeHeaderLine line;
        const char* text;
    } cases[] = {
        {EMimeHeaderLineLocation(url), "Location: http://user:pw@h:8080/p;x=1?q=a"},
        {EMimeHeaderLineContentLocation(url), "Content-Location: http://user:pw@h:8080/p;x=1?q=a"},
        {EMimeHeaderLineReferer(url), "Referer: http://h:8080/p;x=1?q=a"},
        {EMimeHeaderLineSOAPAction(url), "SOAPAction: http://user:pw@h:8080/p;x=1?q=a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.line.AsChaine().ToStdString(), c.text);
        EXPECT_EQ(c.line.Values().GetSize(), 1);
    }
    // A line read from outside is split at ';'; its URL is joined back.
    const EMimeHeaderLineLocation read("Location: http://h/p;x=1");
    EXPECT_EQ(read.Values().GetSize(), 2);
    EXPECT_EQ(read.URL().AsChaine(false, false).ToStdString(), "http://h/p;x=1");
    EXPECT_EQ(EMimeHeaderLineLocation().Name().ToStdString(), "Location");
}

TEST(EHTTPHeaderTest, TextGettersReadWhatTheSettersWrote)
{
    struct Case {
        const char* what;
        void (*set)(EHTTPHeader&);
        Chaine (EHTTPHeader::*get)() const;
        const char* line;
        const char* value;
    } cases[] = {
        {"authorization", [](EHTTPHeader& h) { h.SetAuthorization(Chaine("Basic x")); },
         &EHTTPHeader::Authorization, "Authorization", "Basic x"},
        {"connection", [](EHTTPHeader& h) { h.SetConnection(Chaine("close")); },
         &EHTTPHeader::Connection, "Connection", "close"},
        {"encoding", [](EHTTPHeader& h) { h.SetContentEncoding(Chaine("gzip")); },
         &EHTTPHeader::ContentEncoding, "Content-Encoding", "gzip"},
        {"from", [](EHTTPHeader& h) { h.SetFrom(Chaine("a@b")); }, &EHTTPHeader::From, "From",
         "a@b"},
        {"host", [](EHTTPHeader& h) { h.SetHost(Chaine("h"), 81); }, &EHTTPHeader::Host, "Host",
         "h:81"},
        {"local host", [](EHTTPHeader& h) { h.SetHost(Chaine("localhost"), 8080); },
         &EHTTPHeader::Host, "Host", ""},
        {"server", [](EHTTPHeader& h) { h.SetServer(Chaine("S"), Chaine("2")); },
         &EHTTPHeader::Server, "Server", "S/2"},
        {"user agent", [](EHTTPHeader& h) { h.AddUserAgent(Chaine("U"), Chaine("1")); },
         &EHTTPHeader::UserAgent, "User-Agent", "U/1"},
        {"soap action", [](EHTTPHeader& h) { h.SetSOAPAction(Chaine("urn:x")); },
         &EHTTPHeader::SOAPAction, "SOAPAction", "urn:x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EHTTPHeader h;
        c.set(h);
        EXPECT_EQ(h.Count(Chaine(c.line)), 1u);
        EXPECT_EQ((h.*c.get)().ToStdString(), c.value);
    }
}

TEST(EHTTPHeaderTest, EveryDateLineHasItsOwnStampsText)
{
    // The date texts are kept a little while: stamps in one second share a text, stamps of
    // other seconds, in any order, never get another second's.
    const ETimeStamp base = ETimeStamp::FromFields(2026, 12, 24, 11, 0, 0);
    const ETimeSpan offsets[] = {
        ETimeSpan(0),
        ETimeSpan::Milliseconds(999),
        ETimeSpan::Seconds(1),
        -ETimeSpan::Minutes(5),
        ETimeSpan(0),
        ETimeSpan::Seconds(2),
        ETimeSpan::Seconds(1),
        -ETimeSpan::Minutes(5),
        ETimeSpan::Milliseconds(1),
        ETimeSpan::Days(365),
    };
    for (const ETimeSpan& offset : offsets) {
        const ETimeStamp at = base + offset;
        SCOPED_TRACE(offset.Ticks());
        EHTTPHeader h;
        h.SetDate(at);
        h.SetExpires(at - ETimeSpan::Minutes(5));
        EXPECT_EQ(h.Get(Chaine("Date"), 0).Value(),
                  at.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT()));
        EXPECT_EQ(
            h.Get(Chaine("Expires"), 0).Value(),
            (at - ETimeSpan::Minutes(5)).Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT()));
    }
    EHTTPHeader empty;
    empty.SetDate(ETimeStamp());
    EXPECT_EQ(empty.Get(Chaine("Date"), 0).Value(), "");
}

TEST(EHTTPHeaderTest, DatesAndContentTypes)
{
    const ETimeStamp stamp = ETimeStamp::FromFields(1994, 11, 6, 8, 49, 37);
    EHTTPHeader h;
    EXPECT_TRUE(h.Date().IsNull());
    EXPECT_TRUE(h.LastModified().IsNull());
    h.SetDate(stamp);
    h.SetIfModifiedSince(stamp);
    h.SetExpired();
    h.SetContentTypeXML(EInetEncodedBuffer::eUTF8);
    EXPECT_EQ(h.Get(Chaine("Date"), 0).Value().ToStdString(), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(h.Date(), stamp);
    EXPECT_EQ(h.IfModifiedSince(), stamp);
    const std::int64_t ago = (ETimeStamp::Now() - h.Expires()).Ticks();
    EXPECT_GE(ago, 5 * ETimeSpan::kTicksPerMinute - 2 * ETimeSpan::kTicksPerSecond);
    EXPECT_LE(ago, 5 * ETimeSpan::kTicksPerMinute + 2 * ETimeSpan::kTicksPerSecond);
    EXPECT_TRUE(h.IsContentTypeXML());
    EXPECT_EQ(h.ContentType().Value().ToStdString(), "text/xml; charset=\"UTF-8\"");
    EXPECT_EQ(h.ContentType().Encoding(), EInetEncodedBuffer::eUTF8);
    h.SetContentTypeHTML();
    EXPECT_EQ(h.ContentType().Value().ToStdString(), "text/html");
    h.SetContentType(Chaine("text/plain"), EInetEncodedBuffer::eIBM850);
    EXPECT_EQ(h.ContentType().Charset().ToStdString(), "IBM850");
    EXPECT_EQ(h.Count(Chaine("Content-Type")), 1u);
    const EHTTPHeader read(Chaine("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    EXPECT_EQ(read.LastModified(), stamp);
}

}  // namespace
}  // namespace norvik
