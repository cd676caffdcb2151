// The application's version text from the application information.
#include <norvikinet/http_server/EFileVersion.h>

#include <norvikinet/foundation/AppInfo.h>

#include <gtest/gtest.h>

namespace norvik {
namespace {

// Sets the process-wide application version and checks that EFileVersion splits it into four
// dotted decimals, and that a module other than null has no version.
TEST(EFileVersionTest, TheApplicationsVersionAsText)
{
    // Each part is 16 bits, highest first: 0x0013, 0x0000, 0x03EE, 0x0000 read as 19.0.1006.0.
    const struct {
        std::uint64_t value;
        bool found;
        const char* text;
    } cases[] = {
        {0, false, "0.0.0.0"},
        {0x0013000003EE0000ull, true, "19.0.1006.0"},
        {0xFFFF000100020003ull, true, "65535.1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AppInfo::SetVersion(c.value);
        EFileVersion v;
        EXPECT_EQ(v.GetModuleVersion(nullptr), c.found);
        EXPECT_EQ(v.VersionString(0), Chaine(c.text));
    }
    // Another module carries no version here.
    int anything = 0;
    EFileVersion other;
    EXPECT_FALSE(other.GetModuleVersion(&anything));
    EXPECT_EQ(other.VersionString(0), Chaine("0.0.0.0"));
    // The version outlives this test, so it is left at 0.
    AppInfo::SetVersion(0);
}

}  // namespace
}  // namespace norvik
