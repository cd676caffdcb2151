// Header lines: cleaning, parsing, splitting, parameters, writing and the typed lines.
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/mime/EMimeHeaderLineDates.h>
#include <norvikinet/mime/EMimeHeaderLineURLs.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

// Returns the elements as a list so that a test sees where the line was split. The written text
// can't always show that, since elements are joined with "; ": one element "a; b" and two elements
// "a" and "b" would read the same.
std::vector<std::string> Elements(const EMimeHeaderLine& line)
{
    std::vector<std::string> out;
    for (const Chaine& e : line.Values()) out.push_back(e.ToStdString());
    return out;
}

TEST(EMimeHeaderLineTest, CleanString)
{
    // The blanks at both ends go, whatever their mix. Inside the text a tab, a lone CR or a lone
    // LF becomes one space, and so does a run of CRs closed by an LF. Spaces already there are
    // kept and not merged, so "a\r\n b" gives two: one for the line break and one of its own.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},           {"  \t \r\n ", ""},           {"a\r\n b", "a  b"},
        {"a\tb", "a b"},    {"a\r\r\nb", "a b"},          {"a\rb\nc", "a b c"},
        {" \t x \t ", "x"}, {"\r\n\tvalue\r\n", "value"}, {"a  b", "a  b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Chaine text(c.in);
        // The text is changed in place, so every row starts from a fresh copy.
        EMimeHeaderLine::CleanString(text);
        EXPECT_EQ(text.ToStdString(), c.out);
    }
}

TEST(EMimeHeaderLineTest, IsCleanFindsEveryTabCrAndLf)
{
    // Texts of every length around the 8-byte words the search reads, a control byte at each
    // place, among bytes that differ from one by a bit or stand above 127 (NUL included).
    const std::string nearMisses("\x08\x0b\x0c\x0e\x89\x8a\x8d\x00\x19\x1d", 10);
    // Lengths 1 to 40 pass through several multiples of 8, so the bytes left over after the last
    // whole word take each count from 0 to 7.
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string text(n, 'a');
        // The first and last bytes stay 'a', because a blank at an end is a separate reason for a
        // text not to be clean. The table is ten bytes long by its explicit count, since it holds
        // a NUL, and it repeats: position 11 gets entry 1 again.
        for (std::size_t i = 1; i + 1 < n; ++i) text[i] = nearMisses[i % nearMisses.size()];
        SCOPED_TRACE(n);
        // The text must pass before a control byte is put in. Otherwise the failures expected
        // below could come from one of the neighbouring bytes and would prove nothing.
        EXPECT_TRUE(EMimeHeaderLine::IsClean(text));
        for (std::size_t at = 0; at < n; ++at) {
            for (const char control : {'\t', '\r', '\n'}) {
                // A new copy for each control byte keeps exactly one of them in the text, so a
                // miss at one position can't be hidden by a hit at another.
                std::string dirty = text;
                dirty[at] = control;
                EXPECT_FALSE(EMimeHeaderLine::IsClean(dirty)) << at << " " << int(control);
            }
        }
    }
    // A false result doesn't always mean that a control byte is there: the empty text and a space
    // at either end give false as well. Cleaning the empty text still leaves it empty.
    EXPECT_FALSE(EMimeHeaderLine::IsClean(""));
    EXPECT_FALSE(EMimeHeaderLine::IsClean(" a"));
    EXPECT_FALSE(EMimeHeaderLine::IsClean("a "));
}

TEST(EMimeHeaderLineTest, NamesReadAsWritten)
{
    // The usual names and any other, in any case, come out byte for byte as written (but
    // for the spaces cleaning takes away), whichever was read before on the thread.
    const struct {
        const char* raw;
        const char* name;
    } cases[] = {
        {"Host: a", "Host"},
        {"host: a", "host"},
        {"HOST: a", "HOST"},
        {"Hos: a", "Hos"},
        {"Hostx: a", "Hostx"},
        {" Content-Length : 5", "Content-Length"},
        {"Content-Length\t: 5", "Content-Length"},
        {"User-Agent:x", "User-Agent"},
        {"Upgrade-Insecure-Requests: 1", "Upgrade-Insecure-Requests"},
        {"Host: b", "Host"},
    };
    // The order of the rows matters. "Host" is read just before "host" and "HOST" and comes back
    // in the last row, so a spelling kept from an earlier line would show up here. "Hos" and
    // "Hostx" are one byte shorter and longer than a usual name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const EMimeHeaderLine line{Chaine(c.raw)};
        EXPECT_EQ(line.Name().ToStdString(), c.name);
    }
}

TEST(EMimeHeaderLineTest, ParsesRawLines)
{
    // The first colon ends the name, so "12:30:00" stays whole. The rest is split at each ';'
    // outside quotes, and blank pieces are dropped. A quote switches between inside and outside:
    // in "x"";y" the third quote opens again and protects the ';'. A quote that is never closed
    // protects everything up to the end.
    struct Case {
        const char* raw;
        const char* name;
        std::vector<std::string> elements;
        // The colon and the space are written even when the line has no element or no name, so an
        // empty raw text gives ": ". Elements are joined with "; " however they were spaced when
        // read.
        const char* asChaine;
    } cases[] = {
        {"Content-Type:text/html;charset=UTF-8",
         "Content-Type",
         {"text/html", "charset=UTF-8"},
         "Content-Type: text/html; charset=UTF-8"},
        {"X-Test", "X-Test", {}, "X-Test: "},
        {"  Subject :  a\t b \r\n", "Subject", {"a  b"}, "Subject: a  b"},
        {"A: a;;b;", "A", {"a", "b"}, "A: a; b"},
        {"T: text/html;  q=1 ;; level=2",
         "T",
         {"text/html", "q=1", "level=2"},
         "T: text/html; q=1; level=2"},
        {"Q: \"x\"\";y\"", "Q", {"\"x\"\";y\""}, "Q: \"x\"\";y\""},
        {"Q: p=\"a;b\"; c", "Q", {"p=\"a;b\"", "c"}, "Q: p=\"a;b\"; c"},
        {"U: \"open;never closed", "U", {"\"open;never closed"}, "U: \"open;never closed"},
        {"Time: 12:30:00", "Time", {"12:30:00"}, "Time: 12:30:00"},
        {": value", "", {"value"}, ": value"},
        {"", "", {}, ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const EMimeHeaderLine line{Chaine(c.raw)};
        EXPECT_EQ(line.Name().ToStdString(), c.name);
        EXPECT_EQ(Elements(line), c.elements);
        EXPECT_EQ(line.AsChaine().ToStdString(), c.asChaine);
        // The announced length counts the two bytes of the line end, so it must equal what SendTo
        // writes below. "A: a; b" has 7 characters and gives 9.
        EXPECT_EQ(line.GetContentLength(0), std::string(c.asChaine).size() + 2);

        Chaine written;
        EInetChaineOStream out(&written);
        // The text is read from the string right after this call, with no flush or close of the
        // stream in between.
        line.SendTo(out, 0);
        EXPECT_EQ(written.ToStdString(), std::string(c.asChaine) + "\r\n");
    }
}

TEST(EMimeHeaderLineTest, CallerValuesNeverStartANewLine)
{
    // Whatever a caller puts in a name or a value, the line is written as one line.
    const char* hostile[] = {"x\r\nSet-Cookie: a=b", "x\nLocation: evil", "x\r\rInjected: 1",
                             "\r\n\r\nbody", "a\r\n\r\nb"};
    for (const char* value : hostile) {
        SCOPED_TRACE(value);
        // Each text is tried once as the value and once as the name, because both end up on the
        // written line and both have to lose their line breaks.
        const EMimeHeaderLine lines[] = {EMimeHeaderLine(Chaine("X-Value"), Chaine(value)),
                                         EMimeHeaderLine(Chaine(value), Chaine("v"))};
        for (const EMimeHeaderLine& line : lines) {
            Chaine written;
            EInetChaineOStream out(&written);
            line.SendTo(out, 0);
            const std::string text = written.ToStdString();
            // This has to stop the test, since with fewer than two characters the subtraction
            // below would wrap and substr would throw.
            ASSERT_GE(text.size(), 2u);
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            // The first CR or LF found has to be the one that starts the closing pair: in a text
            // of 15 characters, the one at index 13.
            EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << text;
        }
    }
}

TEST(EMimeHeaderLineTest, AddSetAndCompare)
{
    EMimeHeaderLine line(Chaine("Content-Type"), Chaine("text/html"));
    // Adding a text splits it like a raw value: the blank piece between the two semicolons is
    // dropped and the quoted one stays whole, so two elements are added here.
    line += Chaine(" level=1 ; ;x=\"a;b\"");
    EXPECT_EQ(Elements(line), (std::vector<std::string>{"text/html", "level=1", "x=\"a;b\""}));
    // Adding a list takes each entry as one element. Entries are still cleaned and blank ones left
    // out, which is why "a;b", and not an empty text, is the last element afterwards.
    line += PTableau<Chaine>{Chaine(" a;b "), Chaine(" \t ")};
    EXPECT_EQ(line.Values().Last().ToStdString(), "a;b");  // elements are not split again
    // Assigning a text replaces the elements but leaves the name, as the last check of this test
    // shows.
    line = Chaine("text/plain");
    EXPECT_EQ(line.Value().ToStdString(), "text/plain");
    // The argument can be the very list that is being replaced, so the new elements must be taken
    // before the old ones are cleared.
    line.Set(line.Values());  // setting from its own elements keeps them
    EXPECT_EQ(line.Value().ToStdString(), "text/plain");

    const EMimeHeaderLine html(Chaine("Content-Type:text/html;charset=UTF-8"));
    // The second argument asks for an exact match of upper and lower case. A line without elements
    // doesn't have the empty value either.
    EXPECT_TRUE(html.HasValue(Chaine("TEXT/HTML"), false));
    EXPECT_FALSE(html.HasValue(Chaine("TEXT/HTML"), true));
    EXPECT_TRUE(html.HasValue(Chaine("charset=UTF-8"), true));
    EXPECT_FALSE(EMimeHeaderLine(Chaine("X")).HasValue(Chaine(""), false));

    // Lines are compared by name alone and without regard to case, so the different values a and b
    // don't matter.
    EXPECT_TRUE(EMimeHeaderLine(Chaine("content-type: a")) ==
                EMimeHeaderLine(Chaine("Content-Type: b")));
    EXPECT_TRUE(EMimeHeaderLine(Chaine("Accept")) < EMimeHeaderLine(Chaine("content-type")));
    // By byte value 'H' (72) comes before 'h' (104) and this would be true. Ignoring case the two
    // names are equal, so neither comes before the other.
    EXPECT_FALSE(EMimeHeaderLine(Chaine("HOST")) < EMimeHeaderLine(Chaine("host")));

    line.RemoveAll();
    EXPECT_EQ(line.AsChaine().ToStdString(), "Content-Type: ");
}

TEST(EMimeHeaderLineTest, ContentTypeAndParameters)
{
    // The type is the first element as it stands. The charset is looked up without regard to case,
    // spaces around the '=' are skipped, and quotes at both ends are taken off even when doubled.
    // Without such a parameter the charset is empty.
    struct Case {
        const char* raw;
        const char* type;
        const char* charset;
    } cases[] = {
        {"Content-Type:text/html;charset=UTF-8", "text/html", "UTF-8"},
        {"Content-Type: text/html; charset=\"ISO-8859-1\"", "text/html", "ISO-8859-1"},
        {"Content-Type: text/html; CHARSET = \"\"utf-8\"\"", "text/html", "utf-8"},
        {"Content-Type: text/plain; format=flowed", "text/plain", ""},
        {"Content-Type:", "", ""},
        {"Content-Type: charset=x", "charset=x", "x"},  // element 0 is looked at too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // The typed line is made from a plain one that has already been split, so these getters
        // work on its elements and not on the raw text.
        const EMimeHeaderLineContentType line{EMimeHeaderLine(Chaine(c.raw))};
        EXPECT_EQ(line.Type().ToStdString(), c.type);
        EXPECT_EQ(line.Charset().ToStdString(), c.charset);
    }
    EMimeHeaderLineContentType line;
    EXPECT_EQ(line.AsChaine().ToStdString(), "Content-Type: ");
    line.SetType(Chaine("text/xml"), Chaine("UTF-8"));
    EXPECT_EQ(line.Value().ToStdString(), "text/xml; charset=\"UTF-8\"");
    // An empty charset writes no parameter at all, and the UTF-8 set just before is gone because
    // the whole value is replaced.
    line.SetType(Chaine("text/plain"), Chaine());
    EXPECT_EQ(line.Value().ToStdString(), "text/plain");
}

TEST(EMimeHeaderLineTest, Authentication)
{
    // The method is the text up to the first space, in its own spelling, and the challenge is what
    // follows once the leading spaces are skipped. A quoted realm ends at its closing quote, while
    // an unquoted one may contain spaces: realm=Secure Area gives both words.
    struct Case {
        const char* value;
        const char* method;
        bool basic;
        // True for Negotiate as well as for NTLM, in any case. Digest and an empty value leave
        // both this and the basic flag false.
        bool ntlm;
        const char* realm;
        const char* challenge;
    } cases[] = {
        {"Basic realm=\"Secure Area\"", "Basic", true, false, "Secure Area",
         "realm=\"Secure Area\""},
        {"Basic realm=Secure Area", "Basic", true, false, "Secure Area", "realm=Secure Area"},
        {"basic REALM = \"Intranet\", charset=x", "basic", true, false, "Intranet",
         "REALM = \"Intranet\", charset=x"},
        {"Basic", "Basic", true, false, "", ""},
        {"NTLM", "NTLM", false, true, "", ""},
        {"ntlm", "ntlm", false, true, "", ""},
        {"Negotiate xyz", "Negotiate", false, true, "", "xyz"},
        {"NTLM    TlRMTVNTUAAB", "NTLM", false, true, "", "TlRMTVNTUAAB"},
        {"Digest realm=\"d\", nonce=\"n\"", "Digest", false, false, "d",
         "realm=\"d\", nonce=\"n\""},
        {"", "", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const EMimeHeaderLineWWWAuthenticate www(Chaine("WWW-Authenticate"), Chaine(c.value));
        const EMimeHeaderLineProxyAuthenticate proxy(Chaine("Proxy-Authenticate"), Chaine(c.value));
        EXPECT_EQ(www.Method().ToStdString(), c.method);
        EXPECT_EQ(www.IsBasic(), c.basic);
        EXPECT_EQ(www.IsNTLM(), c.ntlm);
        EXPECT_EQ(www.Realm().ToStdString(), c.realm);
        EXPECT_EQ(www.Challenge().ToStdString(), c.challenge);
        EXPECT_EQ(proxy.Realm().ToStdString(), c.realm);
        EXPECT_EQ(proxy.Challenge().ToStdString(), c.challenge);
        EXPECT_EQ(proxy.IsNTLM(), c.ntlm);
        const EMimeHeaderLineAuthorization auth(Chaine("Authorization"), Chaine(c.value));
        EXPECT_EQ(auth.IsBasic(), c.basic);
        // Converting one typed line to another keeps its value, so the method reads the same
        // through either type.
        EXPECT_EQ(EMimeHeaderLineProxyAuthorization(auth).Method().ToStdString(), c.method);
    }
}

TEST(EMimeHeaderLineTest, DefaultNamesAndConversion)
{
    struct Case {
        // Held as a std::string because most of these names come from temporary lines. A pointer
        // into one of them would no longer be valid when the loop reads it.
        std::string name;
        std::string expected;
    } cases[] = {
        {EMimeHeaderLineAllow::DefaultName(), "Allow"},
        {EMimeHeaderLineAuthorization().Name().ToStdString(), "Authorization"},
        {EMimeHeaderLineCacheControl().Name().ToStdString(), "Cache-Control"},
        {EMimeHeaderLineConnection().Name().ToStdString(), "Connection"},
        {EMimeHeaderLineContentDisposition().Name().ToStdString(), "Content-Disposition"},
        {EMimeHeaderLineContentEncoding().Name().ToStdString(), "Content-Encoding"},
        {EMimeHeaderLineContentLength().Name().ToStdString(), "Content-Length"},
        {EMimeHeaderLineContentTransferEncoding().Name().ToStdString(),
         "Content-Transfer-Encoding"},
        {EMimeHeaderLineContentType().Name().ToStdString(), "Content-Type"},
        {EMimeHeaderLineFrom().Name().ToStdString(), "From"},
        {EMimeHeaderLineHost().Name().ToStdString(), "Host"},
        {EMimeHeaderLinePragma().Name().ToStdString(), "Pragma"},
        {EMimeHeaderLineProxyAuthenticate().Name().ToStdString(), "Proxy-Authenticate"},
        {EMimeHeaderLineProxyAuthorization().Name().ToStdString(), "Proxy-Authorization"},
        {EMimeHeaderLineServer().Name().ToStdString(), "Server"},
        {EMimeHeaderLineUserAgent().Name().ToStdString(), "User-Agent"},
        {EMimeHeaderLineWWWAuthenticate().Name().ToStdString(), "WWW-Authenticate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.name, c.expected);
    }
    EXPECT_TRUE(EMimeHeaderLineFrom().Values().IsEmpty());
    const EMimeHeaderLine raw(Chaine("content-length: 42"));
    // The conversion keeps the name as it was read, in lower case here. The default name is used
    // only when a line is made without one.
    const EMimeHeaderLineContentLength typed = raw;
    EXPECT_EQ(typed.Name().ToStdString(), "content-length");
    EXPECT_EQ(typed.Length(), 42u);
}

TEST(EMimeHeaderLineTest, ContentLength)
{
    // The number is read from the start of the value, with an optional sign, and reading stops at
    // the first character that is no digit: "4 2" gives 4. If no digit comes first the result is
    // 0, so a missing length and a length of zero look alike.
    struct Case {
        const char* value;
        // The value is read as signed and returned as unsigned, so -1 becomes 2^64 - 1. The row
        // 18446744073709551626 is 2^64 + 10: wrapping would turn it into 10, but it stops at 2^63
        // - 1.
        std::uint64_t length;
    } cases[] = {
        {"123abc", 123},
        {"abc", 0},
        {"", 0},
        {"  +77", 77},
        {"9223372036854775807", 9223372036854775807ull},
        {"-1", 18446744073709551615ull},
        {"-9223372036854775808", 9223372036854775808ull},
        // Beyond the signed range the nearest limit, never a small wrapped remainder.
        {"9223372036854775808", 9223372036854775807ull},
        {"18446744073709551626", 9223372036854775807ull},
        {"99999999999999999999999999999999", 9223372036854775807ull},
        {"-18446744073709551626", 9223372036854775808ull},
        {"4 2", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EMimeHeaderLineContentLength(Chaine("Content-Length"), Chaine(c.value)).Length(),
                  c.length);
    }
    EXPECT_EQ(EMimeHeaderLineContentLength(std::uint64_t{0}).AsChaine().ToStdString(),
              "Content-Length: 0");
    // More than 2^32 (4294967296), so a length squeezed into 32 bits on its way to the text would
    // show.
    EMimeHeaderLineContentLength big(std::uint64_t{5000000000});
    EXPECT_EQ(big.Value().ToStdString(), "5000000000");
    big.SetLength(7);
    EXPECT_EQ(big.Length(), 7u);
}

TEST(EMimeHeaderLineTest, HostPragmaCacheControlSoftware)
{
    // The local names, in any case, and an empty server give a Host line with no value, whatever
    // the port. Any other server is written with its port, even when that is 80.
    struct HostCase {
        const char* server;
        unsigned short port;
        const char* value;
    } hosts[] = {
        {"LOCALHOST", 8080, ""},
        {"127.0.0.1", 80, ""},
        {"", 80, ""},
        {"server1", 80, "server1:80"},
        {"example.org", 8443, "example.org:8443"},
    };
    for (const HostCase& c : hosts) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(EMimeHeaderLineHost(Chaine(c.server), c.port).Value().ToStdString(), c.value);
        EXPECT_EQ(EMimeHeaderLineHost(Chaine(c.server), c.port).Name().ToStdString(), "Host");
    }

    EMimeHeaderLinePragma pragma(Chaine("Pragma"), Chaine("no-cache; x=\"0\""));
    pragma.AddPragma(Chaine("X"), Chaine("1"));
    EXPECT_EQ(pragma.Value().ToStdString(), "no-cache; X=\"1\"");
    EXPECT_TRUE(pragma.HasPragma(Chaine("x")));
    EXPECT_EQ(pragma.Pragma(Chaine("x")).ToStdString(), "1");
    EXPECT_TRUE(pragma.HasNoCache());
    pragma.AddPragma(Chaine("no-cache"), Chaine());
    EXPECT_EQ(pragma.Value().ToStdString(), "X=\"1\"; no-cache");
    pragma.SetNoCache();
    EXPECT_EQ(pragma.Value().ToStdString(), "no-cache");
    EXPECT_FALSE(EMimeHeaderLinePragma().HasNoCache());
    EXPECT_EQ(EMimeHeaderLinePragma().Pragma(Chaine("x")).ToStdString(), "");

    // A comma doesn't split a line, so this is a single element, and HasNoCache has to find the
    // word inside it, in any case.
    EMimeHeaderLineCacheControl cache(Chaine("Cache-Control"), Chaine("private, NO-CACHE"));
    EXPECT_TRUE(cache.HasNoCache());
    cache = Chaine("max-age=0");
    EXPECT_FALSE(cache.HasNoCache());
    cache.SetNoCache();
    EXPECT_EQ(cache.Value().ToStdString(), "no-cache");

    EMimeHeaderLineUserAgent agent;
    // The slash is written even when the version is empty. Further products follow after one
    // space, and the first one added to an empty line gets no space before it.
    agent.SetSofware(Chaine("Norvik"), Chaine(""));
    EXPECT_EQ(agent.Value().ToStdString(), "Norvik/");
    agent.AddSofware(Chaine("Inet"), Chaine("1.0"));
    EXPECT_EQ(agent.Value().ToStdString(), "Norvik/ Inet/1.0");
    EMimeHeaderLineServer server;
    server.AddSofware(Chaine("S"), Chaine("2"));
    EXPECT_EQ(server.Value().ToStdString(), "S/2");
}

TEST(EMimeHeaderLineTest, Allow)
{
    // The set decides the order, not the order of adding, which is why HEAD lands between GET and
    // post below. Names that differ only in case are one method: adding "get" changes nothing and
    // the spelling already there stays.
    EMimeHeaderLineAllow allow(EHTTPMethodSet{Chaine("post"), Chaine("GET")});
    EXPECT_EQ(allow.Value().ToStdString(), "GET, post");
    allow.AddMethod(Chaine("HEAD"));
    allow.AddMethod(Chaine("get"));
    EXPECT_EQ(allow.Value().ToStdString(), "GET, HEAD, post");
    allow.RemMethod(Chaine("POST"));
    EXPECT_EQ(allow.Value().ToStdString(), "GET, HEAD");
    allow.SetMethods(EHTTPMethodSet{Chaine("post"), Chaine("GET")});  // replaces, in set order
    EXPECT_EQ(allow.Value().ToStdString(), "GET, post");

    // Commas and semicolons both separate methods when the line is read, blank pieces are dropped,
    // and "get" repeats GET. Three methods are left, in set order.
    const EMimeHeaderLineAllow parsed(Chaine("Allow"), Chaine("PUT,GET ,, get; OPTIONS"));
    const EHTTPMethodSet methods = parsed.Methods();
    ASSERT_EQ(methods.GetSize(), 3);
    EXPECT_EQ(methods[0].ToStdString(), "GET");
    EXPECT_EQ(methods[1].ToStdString(), "OPTIONS");
    EXPECT_EQ(methods[2].ToStdString(), "PUT");
    EXPECT_TRUE(EMimeHeaderLineAllow().Methods().IsEmpty());
}

TEST(EMimeHeaderLineTest, ContentDispositionNamesCannotEscapeTheirQuotes)
{
    // A quote is written as %22, CR as %0D and LF as %0A, while a ';' stays because the quotes
    // around it protect it.
    struct Case {
        const char* name;
        const char* file;
        const char* formData;
        const char* fileValue;
    } cases[] = {
        {"doc", "a.pdf", "form-data; name=\"doc\"", "file; name=\"doc\"; filename=\"a.pdf\""},
        {"a\"b", "x\".pdf", "form-data; name=\"a%22b\"",
         "file; name=\"a%22b\"; filename=\"x%22.pdf\""},
        {"a;b", "c;d", "form-data; name=\"a;b\"", "file; name=\"a;b\"; filename=\"c;d\""},
        {"l1\r\nl2", "f\n", "form-data; name=\"l1%0D%0Al2\"",
         "file; name=\"l1%0D%0Al2\"; filename=\"f%0A\""},
        {"", "", "form-data; name=\"\"", "file; name=\"\"; filename=\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EMimeHeaderLineContentDisposition line;
        EXPECT_EQ(line.SetFormData(Chaine(c.name)).Value().ToStdString(), c.formData);
        // The same object is used again, so this also shows that SetFile replaces the form-data
        // value and adds nothing to it.
        EXPECT_EQ(line.SetFile(Chaine(c.name), Chaine(c.file)).Value().ToStdString(), c.fileValue);
        // Read back as a header line, the parameters keep their place.
        const EMimeHeaderLine reread(line.AsChaine());
        // The three are the word "file", the name and the filename. A bare quote inside a name
        // would end its quoted text early and could change this count.
        EXPECT_EQ(reread.Values().GetSize(), 3);
    }
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

TEST(EMimeHeaderLineTest, DateLines)
{
    const ETimeStamp stamp = ETimeStamp::FromFields(1994, 11, 6, 8, 49, 37);
    const ETimeStamp other = ETimeStamp::FromFields(2026, 1, 31, 23, 5, 9);
    // The array holds plain lines, so only the name and the elements of each typed line are kept.
    // The text must therefore be made when the date is set, not when it is written. A null date
    // leaves no element.
    struct Case {
        EMimeHeaderLine line;
        const char* text;
    } cases[] = {
        {EMimeHeaderLineDate(stamp), "Date: Sun, 06 Nov 1994 08:49:37 GMT"},
        {EMimeHeaderLineExpires(other), "Expires: Sat, 31 Jan 2026 23:05:09 GMT"},
        {EMimeHeaderLineIfModifiedSince(stamp), "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"},
        {EMimeHeaderLineLastModified(ETimeStamp()), "Last-Modified: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.line.AsChaine().ToStdString(), c.text);
    }
    EMimeHeaderLineDate line(stamp);
    EXPECT_EQ(line.Date(), stamp);
    line.SetDate(ETimeStamp());
    EXPECT_TRUE(line.Values().IsEmpty());
    EXPECT_TRUE(line.Date().IsNull());
    // A text that can't be read as a date and an empty value both give the null date, with no
    // exception.
    EXPECT_TRUE(EMimeHeaderLineDate(Chaine("Date"), Chaine("not a date")).Date().IsNull());
    EXPECT_TRUE(EMimeHeaderLineDate(Chaine("Date"), Chaine()).Date().IsNull());
    // A zone other than GMT is read back to the same instant.
    EXPECT_EQ(EMimeHeaderLineLastModified(Chaine("Last-Modified"),
                                          Chaine("Sun, 06 Nov 1994 09:49:37 +0100"))
                  .Date(),
              stamp);
    line.SetNow();
    // The text of the line carries whole seconds only, so the date read back can lie up to a
    // second before the moment it was set. Two seconds leave room for that and for the time
    // between the two calls.
    EXPECT_LE((ETimeStamp::Now() - line.Date()).Ticks(), 2 * ETimeSpan::kTicksPerSecond);
}

TEST(EMimeHeaderLineTest, ContentTypeEncodings)
{
    // Each encoding goes out and comes back. For eUndefined no charset is written, and a line
    // without one reads as eUndefined again.
    struct Case {
        EInetEncodedBuffer::eType encoding;
        const char* value;
    } cases[] = {
        {EInetEncodedBuffer::eUndefined, "text/html"},
        {EInetEncodedBuffer::eUTF8, "text/html; charset=\"UTF-8\""},
        {EInetEncodedBuffer::eISO8859_1, "text/html; charset=\"ISO-8859-1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EMimeHeaderLineContentType line;
        line.SetType(Chaine("text/html"), c.encoding);
        EXPECT_EQ(line.Value().ToStdString(), c.value);
        EXPECT_EQ(line.Encoding(), c.encoding);
    }
    // A charset that is named but not known is told apart from one that is absent.
    EXPECT_EQ(
        EMimeHeaderLineContentType(Chaine("Content-Type"), Chaine("text/plain; charset=klingon"))
            .Encoding(),
        EInetEncodedBuffer::eUnsupported);
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

TEST(EMimeHeaderLineTest, URLLines)
{
    // A URL stays one element (a ';' in it is no parameter); a Referer drops the credentials.
    const EInetURL url(Chaine("http://user:pw@h.example:8080/a;v=1?q=x;y"));
    struct Case {
        EMimeHeaderLine line;
        // Taken while the table is built, because the plain line beside it no longer offers URL().
        EInetURL read;  // URL() of the line
        const char* text;
        const char* url;
    } cases[] = {
        {EMimeHeaderLineLocation(url), EMimeHeaderLineLocation(url).URL(),
         "Location: http://user:pw@h.example:8080/a;v=1?q=x;y",
         "http://user:pw@h.example:8080/a;v=1?q=x;y"},
        {EMimeHeaderLineContentLocation(url), EMimeHeaderLineContentLocation(url).URL(),
         "Content-Location: http://user:pw@h.example:8080/a;v=1?q=x;y",
         "http://user:pw@h.example:8080/a;v=1?q=x;y"},
        {EMimeHeaderLineReferer(url), EMimeHeaderLineReferer(url).URL(),
         "Referer: http://h.example:8080/a;v=1?q=x;y", "http://h.example:8080/a;v=1?q=x;y"},
        {EMimeHeaderLineSOAPAction(EInetURL(Chaine("urn:svc;op"))),
         EMimeHeaderLineSOAPAction(EInetURL(Chaine("urn:svc;op"))).URL(), "SOAPAction: urn:svc;op",
         "urn:svc;op"},
        // Read from outside, a URL split at its ';' is joined again.
        {EMimeHeaderLineLocation("Location: http://h/a; b"),
         EMimeHeaderLineLocation("Location: http://h/a; b").URL(), "Location: http://h/a; b",
         "http://h/a;b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // In the last row the URL was split into two elements. They are written with "; " between
        // them but joined with a bare ';' when read as a URL, so the two expected texts differ by
        // that space.
        EXPECT_EQ(c.line.AsChaine().ToStdString(), c.text);
        EXPECT_EQ(c.read.AsChaine(false, false).ToStdString(), c.url);
    }
    // The URL names no port, so the default one of its scheme is written.
    EXPECT_EQ(EMimeHeaderLineHost(EInetURL(Chaine("https://example.org/a"))).Value().ToStdString(),
              "example.org:443");
    EXPECT_TRUE(EMimeHeaderLineHost(EInetURL(Chaine("http://LocalHost:81/"))).Values().IsEmpty());
}

}  // namespace
}  // namespace norvik
