// The form fields `norvik-inet serve` reads from posted bodies and writes back as XFDF.
#include "FormFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::tool {
namespace {

// Feeds posted bodies to ParseFormBody and compares the fields found, in order, with a compact
// text made by Joined, where a field with an empty value still shows as [b=]. A second test writes
// fields with WriteXfdf, checks the escaping, and parses written output again to show that both
// directions agree.
std::string Joined(const std::vector<FormField>& fields)
{
    std::string out;
    for (const FormField& f : fields) out += "[" + f.name + "=" + f.value + "]";
    return out;
}

TEST(ServeFormFields, BodiesOfEachKind)
{
    // The known flag is about the content type, not the body: a truncated XFDF or form-data
    // without a boundary yields true with no fields, while text/plain yields false. A bad escape
    // such as %zz stays as it is, a file is reduced to its name and size, and nested XFDF names
    // are joined with a dot, as in a.b.
    const struct Case {
        const char* name;
        std::string type;
        std::string body;
        bool known;
        std::string fields;
    } cases[] = {
        {"url-encoded", "application/x-www-form-urlencoded", "a=1&b=x+y%21&c=%E2%82%AC", true,
         "[a=1][b=x y!][c=\xE2\x82\xAC]"},
        {"url-encoded, empty pairs and a bad escape", "application/x-www-form-urlencoded",
         "&a=%zz&&b&=v", true, "[a=%zz][b=][=v]"},
        {"url-encoded with charset", "application/x-www-form-urlencoded; charset=UTF-8", "k=v",
         true, "[k=v]"},
        {"form-data with a file", "multipart/form-data; boundary=\"XyZ\"",
         "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAda\r\nLovelace\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
         "Content-Type: text/plain\r\n\r\nhello\r\n--XyZ--\r\n",
         true, "[name=Ada\r\nLovelace][f=a.txt (5 bytes)]"},
        {"form-data cut short", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nabc", true, "[x=abc]"},
        {"form-data without a boundary", "multipart/form-data", "--b\r\n\r\n", true, ""},
        {"XFDF nested and empty fields", "application/vnd.adobe.xfdf",
         "<?xml version=\"1.0\"?><xfdf><fields><field name=\"a\"><field name=\"b\">"
         "<value>x &amp; &#x20AC;</value></field></field><field name=\"c\"/></fields></xfdf>",
         true, "[a.b=x & \xE2\x82\xAC][c=]"},
        {"XFDF cut short", "application/vnd.adobe.xfdf", "<xfdf><fields><field name=\"a\"><val",
         true, ""},
        {"another type", "text/plain", "a=1", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vector for each case, so fields from an earlier body cannot appear in the
        // comparison.
        std::vector<FormField> fields;
        EXPECT_EQ(ParseFormBody(c.type, c.body, fields), c.known);
        EXPECT_EQ(Joined(fields), c.fields);
    }
}

TEST(ServeFormFields, XfdfEscapesTextAndReplacesBrokenUtf8)
{
    // The bytes FF, A6 and A6 are not valid UTF-8 here, and each becomes one U+FFFD (EF BF BD).
    // The control character 01 is dropped, since XML 1.0 does not allow it.
    const std::string xfdf = WriteXfdf({{"a<b", "x&y \"q\" \xC3\xA9 \xFF\xA6\xA6\x01"}});
    EXPECT_NE(xfdf.find("<field name=\"a&lt;b\"><value>x&amp;y &quot;q&quot; \xC3\xA9 "
                        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</value></field>"),
              std::string::npos)
        << xfdf;
    // What is written reads back as the same fields.
    std::vector<FormField> back;
    // The empty value of m is included because it must come back as a field and not vanish.
    ASSERT_TRUE(ParseFormBody("application/vnd.adobe.xfdf",
                              WriteXfdf({{"n", "1 < 2 & 3"}, {"m", ""}}), back));
    EXPECT_EQ(Joined(back), "[n=1 < 2 & 3][m=]");
}

}  // namespace
}  // namespace norvik::tool
