// Status lines: parsing, failures, writing, classes and reason phrases; the HTTP exceptions.
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/mime/EInetHTTPExceptions.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

namespace norvik {
namespace {

using Code = EHTTPStatusLine::StatusCode;

// The message tables below spell accented letters as UTF-8 bytes, so a message has to be converted
// from the native code page before it is compared. The plain ASCII checks go straight through
// ToStdString() instead.
std::string Utf8(const Chaine& native)
{
    return platform::NativeToUtf8(native.view());
}

TEST(EHTTPStatusLineTest, ParsesGoodLines)
{
    // A row holds the input, the three values parsed from it, and the line rebuilt from those
    // values. The rebuilt line can differ from the input: runs of blanks shrink to one space, and
    // whatever follows the first CR or LF is dropped.
    struct Case {
        const char* line;
        // The major number times 256 plus the minor: 1.1 gives 257, 2.0 gives 512 and 0.9 gives 9.
        // Only the low 16 bits remain, so 257.1, which would be 65793, also ends up as 257.
        int version;
        int code;
        const char* reason;
        // The code is padded with zeros to a width of three that includes the sign, so 5 becomes
        // 005 and -7 becomes -07. Versions 256 and 257 are written as 1.0 and 1.1, while 512 and 9
        // both come out as 0.0.
        const char* written;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", 257, 404, "Not Found", "HTTP/1.1 404 Not Found"},
        {"HTTP/1.0   200    OK  ", 256, 200, "OK", "HTTP/1.0 200 OK"},
        {"HTTP/ 1.1 200 OK", 257, 200, "OK", "HTTP/1.1 200 OK"},
        {"http/2.0 200 OK", 512, 200, "OK", "HTTP/0.0 200 OK"},
        {"\tHTTP/1.1\t301\tMoved  Permanently\nLocation: x", 257, 301, "Moved Permanently",
         "HTTP/1.1 301 Moved Permanently"},
        {"HTTP/1.1 200 OK\rjunk", 257, 200, "OK", "HTTP/1.1 200 OK"},
        {"HTTP/0.9 5 five", 9, 5, "five", "HTTP/0.0 005 five"},
        {"HTTP/257.1 +42 x", 257, 42, "x", "HTTP/1.1 042 x"},
        {"HTTP/1.1 -7 negative", 257, -7, "negative", "HTTP/1.1 -07 negative"},
        {"HTTP/1.1 2147483647 max", 257, 2147483647, "max", "HTTP/1.1 2147483647 max"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The parsing constructor throws on a line it refuses, so reaching the checks already
        // proves that the row was accepted.
        const EHTTPStatusLine status{Chaine(c.line)};
        EXPECT_EQ(status.Version(), c.version);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(status.Msg().ToStdString(), c.reason);
        EXPECT_EQ(status.AsChaine().ToStdString(), c.written);
    }
}

TEST(EHTTPStatusLineTest, RejectsBadLinesAndKeepsTheCleanedText)
{
    struct Case {
        const char* line;
        // The text expected in Msg() after the failure: the input cut at its first CR or LF, with
        // blanks trimmed and collapsed. A line that begins with CR LF therefore leaves an empty
        // text. The row with 4294967496 is 2^32 + 200, which would pass for 200 if it were cut to
        // 32 bits.
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200", "HTTP/1.1 200"},
        {"HTTP/1.1 2x0 OK", "HTTP/1.1 2x0 OK"},
        {"", ""},
        {"HTTP/1.1", "HTTP/1.1"},
        {"FTP/1.1 200 OK", "FTP/1.1 200 OK"},
        {"HTTP/11 200 OK", "HTTP/11 200 OK"},
        {"HTTP/1.x 200 OK", "HTTP/1.x 200 OK"},
        {"HTTP/1.1 12345678901 OK", "HTTP/1.1 12345678901 OK"},
        // Codes outside the 32-bit range do not wrap around into another code.
        {"HTTP/1.1 4294967496 huge", "HTTP/1.1 4294967496 huge"},
        {"HTTP/1.1 2147483648 over", "HTTP/1.1 2147483648 over"},
        {"HTTP/1.1 9999999999 over", "HTTP/1.1 9999999999 over"},
        {"HTTP/1.1 - OK", "HTTP/1.1 - OK"},
        {"HTTP/ 200 OK", "HTTP/ 200 OK"},
        {"  HTTP/1.1\t\t200x  OK ", "HTTP/1.1 200x OK"},
        {"\r\nHTTP/1.1 200 OK", ""},
        {"HTTP/ 1 . 0 200 OK", "HTTP/ 1 . 0 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starting from a valid 200 status makes the checks after the catch meaningful: a Set()
        // that threw without touching the object would still show OK, HTTP11 and the old text.
        EHTTPStatusLine status(EHTTPStatusLine::OK, EHTTP::HTTP11, Chaine("OK"));
        try {
            status.Set(Chaine(c.line));
            // This records a failure without leaving the test, so the state checks below still run
            // for a line that was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const EInetHTTPException& e) {
            EXPECT_EQ(e.Id(), 28140u);
            EXPECT_EQ(e.Message(), LoadString(msg::kHttpBadStatusLine));
        }
        // A failed parse leaves version 0, which differs from a default-constructed object, whose
        // version is HTTP11.
        EXPECT_EQ(status.Code(), EHTTPStatusLine::NoCode);
        EXPECT_EQ(status.Version(), 0);
        EXPECT_EQ(status.Msg().ToStdString(), c.reason);
    }
    // With the constructor no object survives to be inspected, so the exception type is all that
    // can be checked.
    EXPECT_THROW(EHTTPStatusLine(Chaine("HTTP/1.1 200")), EInetHTTPException);
}

TEST(EHTTPStatusLineTest, ReasonPhrases)
{
    struct Case {
        int code;
        const char* reason;
    } cases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {299, "Unknown error"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {306, "Unknown error"},
        {307, "Temporary Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Time-out"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Large"},
        {415, "Unsupported Media Type"},
        {416, "Requested range not satisfiable"},
        {417, "Expectation Failed"},
        {418, "Unknown error"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Time-out"},
        {505, "HTTP Version not supported"},
        {506, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EHTTPStatusLine status;
        // An empty reason asks for the standard phrase, and codes without one get "Unknown error"
        // rather than an empty text.
        status.Set(static_cast<Code>(c.code), Chaine());
        EXPECT_EQ(status.Msg().ToStdString(), c.reason);
        // The object still holds the phrase from the call above, so this also checks that Set()
        // clears it. With HTTP09 an empty reason stays empty.
        status.Set(static_cast<Code>(c.code), EHTTP::HTTP09, Chaine());
        EXPECT_TRUE(status.Msg().IsEmpty());
        // A reason given by the caller wins over the table, even for a code that has a standard
        // phrase.
        status.Set(static_cast<Code>(c.code), EHTTP::HTTP10, Chaine("Mine"));
        EXPECT_EQ(status.Msg().ToStdString(), "Mine");
    }
    // Every code RFC 2616 lists is in the table above; no other code has a phrase.
    int listed = 0;
    // Wrapping the result in std::string compares the text and not a pointer, and the boolean
    // outcome adds 0 or 1 to the count.
    for (int code = 0; code < 1000; ++code)
        listed += std::string(EHTTPStatusLine::StandardReason(code)) != "Unknown error";
    // By hundreds the table lists 2 + 7 + 7 + 18 + 6 = 40 codes with a phrase.
    EXPECT_EQ(listed, 40);
}

TEST(EHTTPStatusLineTest, ClassesAndConstruction)
{
    struct Case {
        int code;
        // At most one flag is set per row. Everything below 200 counts as information, including 0
        // and -1, while 600 belongs to no class.
        bool info, success, redirect, client, server;
    } cases[] = {
        {-1, true, false, false, false, false},   {0, true, false, false, false, false},
        {99, true, false, false, false, false},   {150, true, false, false, false, false},
        {204, false, true, false, false, false},  {300, false, false, true, false, false},
        {404, false, false, false, true, false},  {503, false, false, false, false, true},
        {600, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const EHTTPStatusLine s(static_cast<Code>(c.code));
        EXPECT_EQ(s.IsInformation(), c.info);
        EXPECT_EQ(s.IsSuccess(), c.success);
        EXPECT_EQ(s.IsRedirect(), c.redirect);
        EXPECT_EQ(s.IsClientErr(), c.client);
        EXPECT_EQ(s.IsServerErr(), c.server);
    }
    const EHTTPStatusLine plain;
    EXPECT_EQ(plain.Code(), EHTTPStatusLine::NoCode);
    EXPECT_EQ(plain.Version(), EHTTP::HTTP11);
    EXPECT_TRUE(plain.Msg().IsEmpty());  // no phrase filled in by the constructor
    // The code is padded here too, and with an empty reason no space follows it.
    EXPECT_EQ(EHTTPStatusLine(static_cast<Code>(5), EHTTP::HTTP10).AsChaine().ToStdString(),
              "HTTP/1.0 005");
    EXPECT_EQ(EHTTP::GET.ToStdString(), "GET");
    EXPECT_EQ(EHTTP::HEAD.ToStdString(), "HEAD");
    EXPECT_EQ(EHTTP::POST.ToStdString(), "POST");
}

TEST(EHTTPStatusLineTest, Exceptions)
{
    // The German table has no msg::kHttpStatusErrorWithReason and kUnsupportedContentType: those
    // fall back to the French text.
    const struct {
        LanguageId lang;
        const char* byCode;
        const char* byLine;
        const char* type;
    } cases[] = {
        {kLangFrench, "Le serveur HTTP a renvoy\xc3\xa9 une erreur 404 !",
         "Le serveur HTTP a renvoy\xc3\xa9 une erreur: Service Unavailable (503)",
         "Le type de message 'image/x-odd' renvoy\xc3\xa9 par le serveur n'est pas "
         "support\xc3\xa9 !"},
        {kLangSwissGerman,
         "Der HTTP-Server hat einen 404-Fehler zur\xc3\xbc"
         "ckgegeben!",
         "Le serveur HTTP a renvoy\xc3\xa9 une erreur: Service Unavailable (503)",
         "Le type de message 'image/x-odd' renvoy\xc3\xa9 par le serveur n'est pas "
         "support\xc3\xa9 !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The language must be set before the exceptions are built and their messages read,
        // because the expected texts depend on it.
        SetInterfaceLanguage(c.lang);
        // Built from a bare code, the message names just the number. Built from a status line, as
        // below, it uses another text that shows the reason and the code.
        const EInetHTTPStatusException byCode(EHTTPStatusLine::NotFound);
        EXPECT_EQ(byCode.Id(), 28145u);
        EXPECT_EQ(byCode.Code(), EHTTPStatusLine::NotFound);
        EXPECT_EQ(Utf8(byCode.Message()), c.byCode);

        EHTTPStatusLine line;
        // The empty reason makes Set() fill in "Service Unavailable", which is the phrase the
        // message is expected to quote.
        line.Set(EHTTPStatusLine::ServiceUnavailable, Chaine());
        const EInetHTTPStatusException byLine(line);
        EXPECT_EQ(byLine.Id(), 28145u);
        EXPECT_EQ(byLine.Code(), EHTTPStatusLine::ServiceUnavailable);
        EXPECT_EQ(Utf8(byLine.Message()), c.byLine);

        const EInetHTTPUnsupportedContentTypeException type(Chaine("image/x-odd"));
        EXPECT_EQ(type.Id(), 28161u);
        EXPECT_EQ(Utf8(type.Message()), c.type);
        try {
            // Catching through the base class checks that handlers for EInetHTTPException also
            // receive status errors, with their own id intact.
            throw byCode;
        } catch (const EInetHTTPException& e) {
            EXPECT_EQ(e.Id(), 28145u);
        }
    }
    // The loop ends in Swiss German, so French is put back for whatever runs afterwards in the
    // same process.
    SetInterfaceLanguage(kLangFrench);
}

}  // namespace
}  // namespace norvik
