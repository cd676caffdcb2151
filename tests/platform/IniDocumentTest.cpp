// The settings text: what is read from well-formed, damaged and hand-edited files, and values
// that the format must carry unchanged.
#include <norvikinet/platform/IniDocument.h>

#include <gtest/gtest.h>

#include <string>

namespace norvik::platform {
namespace {

// A literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    // N counts the terminator the compiler adds, so N - 1 keeps just the written bytes:
    // Bytes("S\0") is two bytes long. Building the string from a plain pointer would stop at the
    // first NUL.
    return std::string(s, N - 1);
}

TEST(IniDocumentTest, ReadsWhatIsWellFormedAndDropsTheRest)
{
    const struct {
        const char* name;
        std::string text;
        const char* section;
        const char* key;
        const char* expected;  // null: missing
    } cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"CR LF and spaces around", "[ S ]\r\n  k  =  v w  \r\n", "S", "k", "v w"},
        {"names ignore case", "[Http\\Settings]\nHideMsg=1\n", "HTTP\\SETTINGS", "hidemsg", "1"},
        {"last of duplicates", "[S]\nk=1\n[s]\nK=2\n", "S", "k", "2"},
        {"value holds '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"top-level value", "k=v\n[S]\n", "", "k", "v"},
        {"comment", "[S]\n;k=v\n#k=w\n", "S", "k", nullptr},
        {"cut inside a name", "[S]\nHideIntrus", "S", "HideIntrus", nullptr},
        {"cut after '='", "[S]\nk=", "S", "k", ""},
        {"cut section line drops what follows", "[S]\nk=1\n[T\nk=2\n", "T", "k", nullptr},
        {"... and keeps what came before", "[S]\nk=1\n[T\nk=2\n", "S", "k", "1"},
        {"binary bytes", Bytes("\x00\xff\n[S]\n\x01=\x02\nk=v\n\xfe\xfe"), "S", "k", "v"},
        {"no line end at all", "k=v", "", "k", "v"},
        {"undecodable escape kept", "[S]\nk=%zz%4\n", "S", "k", "%zz%4"},
        {"empty name", "[S]\n=v\n", "S", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IniDocument doc = IniDocument::Parse(c.text);
        // Find hands back a pointer and tells a missing key by null, so doc stays alive in this
        // scope while the result is looked at.
        const std::string* v = doc.Find(c.section, c.key);
        // Missing and empty are different answers: "k=" cut off after the sign is found with an
        // empty value, while "HideIntrus" without a sign is not found at all.
        if (c.expected == nullptr) {
            EXPECT_EQ(v, nullptr);
        } else {
            // An ASSERT, because the next line dereferences the pointer.
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, c.expected);
        }
    }
}

TEST(IniDocumentTest, CarriesAnyBytesThroughItsText)
{
    const struct {
        const char* name;
        std::string section, key, value;
    } cases[] = {
        {"line breaks", "S", "k", "a\r\nb\nc"},
        {"spaces at the ends", " S ", " k ", "  v  "},
        {"comment and section starts", "[S]", ";k", "[not a section]"},
        {"equals and percent in names", "a=b", "k=%41", "%41"},
        {"NUL and controls", Bytes("S\0"), "k\t", Bytes("\0\x01\x7f")},
        {"UTF-8 and Latin-1 bytes", "Réglages", "clé", "\xe9\xff"},
        {"empty value", "S", "k", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument doc;
        // Set takes the raw bytes; whatever escaping the format needs must happen inside Serialize
        // and be undone by Parse.
        doc.Set(c.section, c.key, c.value);
        doc.Set(c.section, "after", "x");  // nothing leaks into the next line
        const std::string text = doc.Serialize();
        const IniDocument back = IniDocument::Parse(text);
        const std::string* v = back.Find(c.section, c.key);
        ASSERT_NE(v, nullptr) << text;
        // The value "%41" must come back as those three characters, not as a decoded escape.
        EXPECT_EQ(*v, c.value);
        const std::string* after = back.Find(c.section, "after");
        ASSERT_NE(after, nullptr) << text;
        EXPECT_EQ(*after, "x");
        // Writing the parsed document again must give the same text, so repeated loads and saves
        // neither change a file nor let its escapes grow.
        EXPECT_EQ(back.Serialize(), text);
    }
}

TEST(IniDocumentTest, SetAndRemove)
{
    IniDocument doc;
    doc.Set("S", "a", "1");
    doc.Set("s", "A", "2");  // same value, first spelling kept
    doc.Set("T", "b", "3");
    doc.Set("S", "", "ignored");
    // "s" joined the existing "S", and the empty key was ignored, which leaves just S and T.
    ASSERT_EQ(doc.Sections().size(), 2u);
    EXPECT_EQ(doc.Sections()[0].name, "S");
    ASSERT_EQ(doc.Sections()[0].values.size(), 1u);
    // The second Set spelled both names differently, yet only the value changed: "a" stays and "1"
    // became "2".
    EXPECT_EQ(doc.Sections()[0].values[0].first, "a");
    EXPECT_EQ(doc.Sections()[0].values[0].second, "2");
    // Remove ignores case as Find does, and its result says whether a value went away. The same
    // key a second time, or a section that does not exist, gives false.
    EXPECT_TRUE(doc.Remove("S", "A"));
    EXPECT_FALSE(doc.Remove("S", "a"));
    EXPECT_FALSE(doc.Remove("U", "a"));
    EXPECT_EQ(doc.Find("S", "a"), nullptr);
    // Removing from S must leave the values of T alone.
    ASSERT_NE(doc.Find("T", "b"), nullptr);
}

}  // namespace
}  // namespace norvik::platform
