// Settings keys: the library's own root under $XDG_CONFIG_HOME, values read back by a later
// key, defaults for missing and unreadable values, and native text kept as UTF-8.
#include <norvikinet/http_server/ERegKey.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvik {
namespace {

using test::ScratchDir;

// A literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    // N counts the terminating NUL, hence the minus one. The length is passed explicitly because a
    // string built from the pointer alone would stop at the first NUL byte.
    return std::string(s, N - 1);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch folder
// and no settings left by another.
class ERegKeyTest : public ::testing::Test {
protected:
    // The last argument overwrites a value already set, so the tests do not touch the user's real
    // settings.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string StoreFile() const { return m_dir.File("norvikinet/settings.ini"); }

    ScratchDir m_dir;
};

TEST_F(ERegKeyTest, BooleansPersistInTheLibrarysOwnStore)
{
    EXPECT_EQ(ERegKey::StoreFile(ERegKey::kRootToolsSettings), Chaine(StoreFile()));
    {
        // The root is given here as a bare number and further down by its constant; the later key
        // finds the values only if both mean the same store.
        ERegKey key("HTTPServerSettings", 0x80000010u);
        EXPECT_FALSE(key["HideIntrusionMsg"].GetBool(false));
        EXPECT_TRUE(key["HideIntrusionMsg"].GetBool(true));
        EXPECT_FALSE(key["HideIntrusionMsg"].SetBool(true).WriteFailed());
        key["HideStartMsg"].SetBool(false);
    }
    ERegKey later("HTTPServerSettings", ERegKey::kRootToolsSettings);
    // The default is the opposite of the stored value here and on the next line, so a lost value
    // cannot pass for a stored one.
    EXPECT_TRUE(later["HideIntrusionMsg"].GetBool(false));
    EXPECT_FALSE(later["hidestartmsg"].GetBool(true));  // names ignore case
    EXPECT_NE(ScratchDir::Read(StoreFile()).find("[HTTPServerSettings]\nHideIntrusionMsg=1\n"),
              std::string::npos);
    // Another root is another file.
    EXPECT_FALSE(
        ERegKey("HTTPServerSettings", ERegKey::kRootCurrentUser)["HideIntrusionMsg"].GetBool(
            false));
}

TEST_F(ERegKeyTest, StoredTextsAndTheirBooleanReading)
{
    // Recognised texts are paired with the opposite default, so the result must come from the
    // text. "maybe" appears with both defaults and gives each one back, as an unreadable text
    // should.
    const struct {
        const char* stored;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"1", false, true},   {"0", true, false},  {"true", false, true}, {"FALSE", true, false},
        {"yes", false, true}, {"no", true, false}, {"maybe", true, true}, {"maybe", false, false},
        {"", true, true},     {"2", false, false},
    };
    ERegKey key("Software\\Test", ERegKey::kRootToolsSettings);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.defaultValue ? " default true" : " default false"));
        key["v"].SetString(c.stored);
        EXPECT_EQ(key["v"].GetBool(c.defaultValue), c.expected);
    }
}

TEST_F(ERegKeyTest, GarbageFilesReadAsMissingValues)
{
    // Where a literal is split after \x7f, it is because the E that follows is a hexadecimal digit
    // and would be taken into the escape.
    const std::string cases[] = {
        Bytes("[HTTPServerSettings]\nHideIntrusionM"),  // cut by a crash
        Bytes("\x7f"
              "ELF\x02\x01\x01\0\0\0\0\0"),
        std::string(100000, '['),
        "[HTTPServerSettings\nHideIntrusionMsg=1\n",
        "HideIntrusionMsg=1\n",  // outside the key's section
        "[HTTPServerSettings]\nHideIntrusionMsg=%\n",
    };
    // One key object serves all cases while the file is replaced underneath it. Each round ends
    // with the value stored as true, so the next round's first read passes only if the file is
    // read again.
    ERegKey key("HTTPServerSettings", ERegKey::kRootToolsSettings);
    ASSERT_FALSE(key["x"].SetBool(true).WriteFailed());  // makes the folder
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ScratchDir::Write(StoreFile(), text);
        EXPECT_FALSE(key["HideIntrusionMsg"].GetBool(false));
        EXPECT_TRUE(key["HideIntrusionMsg"].GetBool(true));
        // A write over a damaged file must succeed and leave a value that can be read back.
        EXPECT_FALSE(key["HideIntrusionMsg"].SetBool(true).WriteFailed());
        EXPECT_TRUE(key["HideIntrusionMsg"].GetBool(false));
    }
}

TEST_F(ERegKeyTest, KeyPathsAndNativeText)
{
    // Leading, trailing and doubled backslashes are dropped from the name, so this path and the
    // plain one used for the second key lead to the same values.
    ERegKey a("\\Software\\\\Norvik\\", ERegKey::kRootToolsSettings);
    EXPECT_EQ(a.Name(), Chaine("Software\\Norvik"));
    a["Libell\xe9"].SetString(
        "R\xe9gl\xe9 \xe0 \x80");  // native text: é is 0xE9, the euro sign 0x80
    ERegKey b("Software\\Norvik", ERegKey::kRootToolsSettings);
    EXPECT_EQ(b["Libell\xe9"].GetString(), Chaine("R\xe9gl\xe9 \xe0 \x80"));
    EXPECT_TRUE(b["Libell\xe9"].Exists());
    // Checks the raw bytes on disk, for the name as well as the value: 0xE9 becomes C3 A9, 0xE0
    // becomes C3 A0 and 0x80 becomes E2 82 AC, the euro sign.
    EXPECT_NE(ScratchDir::Read(StoreFile())
                  .find("Libell\xc3\xa9=R\xc3\xa9gl\xc3\xa9 \xc3\xa0 \xe2\x82\xac"),
              std::string::npos);
    EXPECT_FALSE(b["Libell\xe9"].Delete().WriteFailed());
    EXPECT_FALSE(b["Libell\xe9"].Exists());
    EXPECT_EQ(b["Libell\xe9"].GetString("none"), Chaine("none"));
}

TEST_F(ERegKeyTest, AStoreThatCannotBeWrittenKeepsDefaultsAndSaysSo)
{
    // A file where the store's folder should be.
    ScratchDir::Write(m_dir.File("norvikinet"), "not a folder");
    // Making the key reports nothing about the blocked folder; the failure appears at the first
    // write.
    ERegKey key("HTTPServerSettings", ERegKey::kRootToolsSettings);
    EXPECT_TRUE(key["HideStartMsg"].SetBool(true).WriteFailed());
    // The refused value is not held in memory either: the read returns the default false, not the
    // true just passed to SetBool.
    EXPECT_FALSE(key["HideStartMsg"].GetBool(false));
}

}  // namespace
}  // namespace norvik
