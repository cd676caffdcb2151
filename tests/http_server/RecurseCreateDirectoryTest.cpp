// Recursive folder creation: missing parents made private, existing folders left alone.
#include <norvikinet/http_server/RecurseCreateDirectory.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvik {
namespace {

using test::ScratchDir;

// A failed stat gives 0, so a folder that was never made fails the 0700 comparison in the test
// without needing a check of its own.
unsigned int ModeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(RecurseCreateDirectoryTest, Cases)
{
    ScratchDir dir;
    // The root gets a mode other than 0700, so the last check can tell a folder that was left
    // alone from one whose mode was reset.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ScratchDir::Write(dir.File("file"), "x");
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {dir.File("a/b/c"), true},
        {dir.File("a/b/c"), true},  // again: nothing to do
        {dir.File("x//y/"), true},
        {dir.Path(), true},
        {dir.File("file/sub"), false},
        {dir.File("file"), false},
        {"", false},
    };
    // The order counts: the second a/b/c case relies on the folders made by the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RecurseCreateDirectory(Chaine(c.path)), c.ok);
    }
    for (const char* made : {"a", "a/b", "a/b/c", "x", "x/y"}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(ModeOf(dir.File(made)), 0700u);
    }
    EXPECT_EQ(ModeOf(dir.Path()), 0755u);
}

}  // namespace
}  // namespace norvik
