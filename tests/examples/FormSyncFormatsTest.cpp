// The form-sync example's readers of XFDF, FDF and HTML forms, and its XFDF and FDF writers:
// what a PDF reader sends is read field for field, hostile or broken input is refused with a
// reason, and whatever is written reads back as the same values.
#include "FormFields.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik::formsync {
namespace {

std::string Joined(const FormFields& fields)
{
    std::string out;
    for (const FormField& f : fields) out += "[" + f.name + "=" + f.value + "]";
    return out;
}

// Values a form may hold that break naive quoting in XML, PDF strings, HTML forms or SQL.
const FormFields kTricky = {
    {"quotes", "O'Brien said \"yes\""},
    {"ampersand", "A&B &amp; &#38; %26"},
    {"brackets", "<b>[x]</b> (y) {z} ((nested)) \\ \\) )"},
    {"non-latin",
     "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
     "\xD0\xB0 \xF0\x9F\x98\x80"},
    {"sql", "x'); DROP TABLE field_values; --"},
    {"lines", "one\ntwo\r\nthree\ttab"},
    {"empty", ""},
    {"address.city", "dotted name"},
};

TEST(FormSyncFormats, XfdfReadsAReadersSubmission)
{
    const struct Case {
        const char* name;
        std::string document;
        std::string fields;
    } cases[] = {
        {"flat fields with an href and ids",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
         "<f href=\"form.pdf\"/><fields><field name=\"name\"><value>Ada</value></field>"
         "<field name=\"city\"><value>Z&#xFC;rich &amp; Co</value></field></fields>"
         "<ids original=\"0A1B\" modified=\"2C3D\"/></xfdf>",
         "[name=Ada][city=Z\xC3\xBCrich & Co]"},
        {"nested fields",
         "<xfdf><fields><field name=\"a\"><field name=\"b\"><value>1</value>"
         "</field><field name=\"c\"><value>2</value></field></field></fields></xfdf>",
         "[a.b=1][a.c=2]"},
        {"several values",
         "<xfdf><fields><field name=\"l\"><value>x</value><value>y</value>"
         "</field></fields></xfdf>",
         "[l=x\ny]"},
        {"an empty value and a field without one",
         "<xfdf><fields><field name=\"e\"><value/></field><field name=\"n\"/></fields></xfdf>",
         "[e=]"},
        {"another namespace's elements are not fields",
         "<xfdf xmlns:o=\"urn:other\"><fields><o:field name=\"x\"><o:value>1</o:value>"
         "</o:field></fields></xfdf>",
         ""},
        {"CDATA and line ends",
         "<xfdf><fields><field name=\"t\"><value><![CDATA[<a> & b]]>\r\n"
         "x&#xD;</value></field></fields></xfdf>",
         "[t=<a> & b\nx\r]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadXfdf(c.document);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(Joined(r.fields), c.fields);
    }
}

TEST(FormSyncFormats, XfdfRefusesMalformedAndHostileDocuments)
{
    std::string deep = "<xfdf><fields>";
    for (int i = 0; i < 40; ++i) deep += "<field name=\"d\">";
    std::string many = "<xfdf><fields>";
    for (std::size_t i = 0; i <= kMaxFields; ++i) {
        many += "<field name=\"f" + std::to_string(i) + "\"><value>v</value></field>";
    }
    many += "</fields></xfdf>";
    const struct Case {
        const char* name;
        std::string document;
    } cases[] = {
        {"empty", ""},
        {"not XML", "name=Ada"},
        {"cut short", "<xfdf><fields><field name=\"a\"><value>x</value>"},
        {"mismatched tags",
         "<xfdf><fields><field name=\"a\"><value>x</field></value></fields></xfdf>"},
        {"another root", "<html><fields/></html>"},
        {"a field without a name", "<xfdf><fields><field><value>x</value></field></fields></xfdf>"},
        {"an undefined entity",
         "<xfdf><fields><field name=\"a\"><value>&bogus;</value></field>"
         "</fields></xfdf>"},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE xfdf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<xfdf><fields><field name=\"a\"><value>&x;</value></field></fields></xfdf>"},
        {"entity expansion",
         "<!DOCTYPE xfdf [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><xfdf><fields><field name=\"a\"><value>&c;"
         "</value></field></fields></xfdf>"},
        {"a document type without entities",
         "<!DOCTYPE xfdf SYSTEM \"http://example.com/x.dtd\">"
         "<xfdf/>"},
        {"nested too deeply", deep},
        {"too many fields", many},
        {"text after the root", "<xfdf/><xfdf/>"},
        {"invalid UTF-8",
         "<xfdf><fields><field name=\"a\"><value>\xFF</value></field></fields>"
         "</xfdf>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadXfdf(c.document);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.fields.empty());
    }
}

TEST(FormSyncFormats, FdfReadsAReadersSubmission)
{
    const struct Case {
        const char* name;
        std::string document;
        std::string fields;
    } cases[] = {
        {"literal strings with escapes",
         "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /FDF << /Fields [ << /T (name) /V (Ada \\(A\\) "
         "L\\\\ \\101\\60x) >> << /T(city)/V(Paris) >> ] /F (form.pdf) /ID [<0A1B> <2C3D>] >> >>\n"
         "endobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n",
         "[name=Ada (A) L\\ A0x][city=Paris]"},
        {"balanced parentheses, line ends and a continued line",
         "%FDF-1.2\n1 0 obj<</FDF<</Fields[<</T(t)/V(a(b)c\r\nd\\\ne)>>]>>>>endobj "
         "trailer<</Root 1 0 R>>",
         "[t=a(b)c\nde]"},
        {"UTF-16 with a surrogate pair, hex strings and PDFDocEncoding",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /T <FEFF0063> /V <FEFF00FC 6771 D83D DE00> >>"
         " << /T (d) /V <80 A0 e9> >> << /T (h) /V <41 4> >> ] >> >> endobj trailer << /Root 1 0 R "
         ">>",
         "[c=\xC3\xBC\xE6\x9D\xB1\xF0\x9F\x98\x80][d=\xE2\x80\xA2\xE2\x82\xAC\xC3\xA9][h=A@]"},
        {"kids, a check box state, a list and a number",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /T (a) /Kids [ << /T (b) /V /Yes >> "
         "<< /T (c) /V [(x) (y)] >> ] >> << /T (n) /V 12.5 >> ] >> >> endobj "
         "trailer << /Root 1 0 R >>",
         "[a.b=Yes][a.c=x\ny][n=12.5]"},
        {"indirect fields, an xref table and a stream",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields 2 0 R >> >> endobj\n2 0 obj [3 0 R] endobj\n"
         "3 0 obj << /T (r) /V 4 0 R >> endobj\n4 0 obj (ref) endobj\n"
         "5 0 obj << /Length 4 >> stream\nab)(\nendstream endobj\n"
         "xref\n0 6\n0000000000 65535 f \n0000000010 00000 n \ntrailer << /Size 6 /Root 1 0 R >>\n"
         "startxref\n0\n%%EOF",
         "[r=ref]"},
        {"no fields", "%FDF-1.2\n1 0 obj << /FDF << >> >> endobj trailer << /Root 1 0 R >>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadFdf(c.document);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(Joined(r.fields), c.fields);
    }
}

TEST(FormSyncFormats, FdfRefusesMalformedAndHostileDocuments)
{
    std::string deep = "%FDF-1.2\n1 0 obj ";
    for (int i = 0; i < 40; ++i) deep += "[";
    std::string kids =
        "%FDF-1.2\n1 0 obj << /FDF << /Fields [2 0 R] >> >> endobj\n"
        "2 0 obj << /T (k) /Kids [2 0 R 2 0 R] >> endobj trailer << /Root 1 0 R >>";
    const struct Case {
        const char* name;
        std::string document;
    } cases[] = {
        {"empty", ""},
        {"a PDF, not FDF", "%PDF-1.7\n1 0 obj << >> endobj"},
        {"no trailer", "%FDF-1.2\n1 0 obj << /FDF << /Fields [] >> >> endobj"},
        {"no /FDF", "%FDF-1.2\n1 0 obj << /Fields [] >> endobj trailer << /Root 1 0 R >>"},
        {"a root that is missing", "%FDF-1.2\ntrailer << /Root 9 0 R >>"},
        {"an unterminated string",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /T (a) /V (x >> ] >> >> endobj"},
        {"an unterminated dictionary", "%FDF-1.2\n1 0 obj << /FDF << /Fields [ "},
        {"a bad hex string", "%FDF-1.2\n1 0 obj <4G> endobj"},
        {"a field without /T",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /V (x) >> ] >> >> "
         "endobj trailer << /Root 1 0 R >>"},
        {"fields that are no array",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields (x) >> >> endobj "
         "trailer << /Root 1 0 R >>"},
        {"a value of another kind",
         "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /T (a) /V << >> >> "
         "] >> >> endobj trailer << /Root 1 0 R >>"},
        {"stray text", "%FDF-1.2\nhello"},
        {"a stream without its end", "%FDF-1.2\n1 0 obj << >> stream\nabc"},
        {"nested too deeply", deep},
        {"circular kids", kids},
        {"a circular reference", "%FDF-1.2\n1 0 obj 1 0 R endobj trailer << /Root 1 0 R >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadFdf(c.document);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.fields.empty());
    }
}

TEST(FormSyncFormats, UrlEncodedFormsAsReadersSendThem)
{
    const struct Case {
        const char* name;
        std::string body;
        bool ok;
        std::string fields;
    } cases[] = {
        {"plain", "name=Ada+Lovelace&city=Z%C3%BCrich", true,
         "[name=Ada Lovelace][city=Z\xC3\xBCrich]"},
        {"escaped markup", "a=%26%3D%2B%25&b=%22%27%3C%3E", true, "[a=&=+%][b=\"'<>]"},
        {"Windows-1252 from an older reader", "city=Z%FCrich+%80", true,
         "[city=Z\xC3\xBCrich \xE2\x82\xAC]"},
        {"empty pairs, no value and a line end", "&a&&b=\r\n", true, "[a=][b=]"},
        {"a bad escape", "a=%zz", false, ""},
        {"an escape cut short", "a=%4", false, ""},
        {"no name", "=v", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = ReadUrlEncoded(c.body);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok) {
            EXPECT_EQ(Joined(r.fields), c.fields);
        }
    }
}

TEST(FormSyncFormats, WrittenValuesReadBackExactly)
{
    const std::string xfdf = WriteXfdf(kTricky, "http://127.0.0.1:1/forms/1.pdf?a=1&b=\"2\"");
    const ReadResult fromXfdf = ReadXfdf(xfdf);
    ASSERT_TRUE(fromXfdf.ok) << fromXfdf.error << "\n" << xfdf;
    EXPECT_EQ(fromXfdf.fields, kTricky);

    const std::string fdf = WriteFdf(kTricky, "http://127.0.0.1:1/forms/(1).pdf");
    const ReadResult fromFdf = ReadFdf(fdf);
    ASSERT_TRUE(fromFdf.ok) << fromFdf.error << "\n" << fdf;
    EXPECT_EQ(fromFdf.fields, kTricky);
    // Only printable ASCII goes into literal strings; the rest is UTF-16 in hex.
    EXPECT_NE(fdf.find("/V (x'\\); DROP TABLE field_values; --)"), std::string::npos) << fdf;
    EXPECT_NE(fdf.find("/F (http://127.0.0.1:1/forms/\\(1\\).pdf)"), std::string::npos) << fdf;
    EXPECT_NE(fdf.find("<FEFF005A00FC"), std::string::npos) << fdf;
}

TEST(FormSyncFormats, XfdfWritesWhatXmlCannotHoldAsReplacementCharacters)
{
    // A control character, a byte that is no UTF-8 and the noncharacter U+FFFF.
    const ReadResult r =
        ReadXfdf(WriteXfdf({{"c\xEF\xBF\xBF", std::string("a\x01z\xFF\xEF\xBF\xBF", 7)}}, ""));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Joined(r.fields), "[c\xEF\xBF\xBD=a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD]");
}

}  // namespace
}  // namespace norvik::formsync
