// The platform file object: open modes, share locks between openers, and failures.
#include <norvikinet/platform/CFile.h>

#include "streams/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik::platform {
namespace {

using test::ScratchDir;

TEST(CFileTest, OpenModesAndWrites)
{
    ScratchDir dir;
    const struct {
        unsigned int flags;
        std::string after;  // content after writing "xy" over "hello"
    } cases[] = {
        {CFile::modeCreate | CFile::modeWrite, "xy"},
        {CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, "xyllo"},
        {CFile::modeReadWrite, "xyllo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string path = dir.File("f");
        ScratchDir::Write(path, "hello");
        CFile f(Chaine(path), c.flags);
        f.Write("xy", 2);
        EXPECT_EQ(f.GetLength(), c.after.size());
        f.Close();
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(ScratchDir::Read(path), c.after);
    }
}

TEST(CFileTest, ShareModesLockAgainstEachOther)
{
    ScratchDir dir;
    const std::string path = dir.File("locked");
    ScratchDir::Write(path, "data");
    const unsigned int readDenyWrite = CFile::modeRead | CFile::shareDenyWrite;
    const unsigned int writeDenyWrite = CFile::modeWrite | CFile::shareDenyWrite;
    const struct {
        unsigned int first, second;
        bool secondOpens;
    } cases[] = {
        {readDenyWrite, readDenyWrite, true},
        {readDenyWrite, writeDenyWrite, false},
        {writeDenyWrite, readDenyWrite, false},
        {writeDenyWrite, CFile::modeRead | CFile::shareDenyNone, true},
        {CFile::modeRead | CFile::shareExclusive, readDenyWrite, false},
        {CFile::modeRead, CFile::modeRead | CFile::shareExclusive, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        CFile first(Chaine(path), c.first);
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(Chaine(path), c.second, &error), c.secondOpens);
        if (!c.secondOpens) {
            EXPECT_EQ(error.GetCause(), CFileException::sharingViolation);
        }
    }
    EXPECT_EQ(ScratchDir::Read(path), "data");
}

TEST(CFileTest, FailuresNameTheFile)
{
    ScratchDir dir;
    const Chaine missing(dir.File("missing"));
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(missing, CFile::modeRead, &error));
    EXPECT_EQ(error.GetCause(), CFileException::fileNotFound);
    EXPECT_EQ(error.GetFileName(), missing);
    EXPECT_THROW(CFile::Remove(missing), CFileException);
    EXPECT_THROW(f.Read(nullptr, 0), CFileException);  // not open

    // A path with a NUL byte names no file, not the file named by the text before it.
    ScratchDir::Write(dir.File("real"), "x");
    EXPECT_FALSE(
        f.Open(Chaine(dir.File("real") + std::string("\0.txt", 5)), CFile::modeRead, &error));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_THROW(CFile::Remove(Chaine(dir.File("real") + std::string("\0x", 2))), CFileException);
    EXPECT_EQ(ScratchDir::Read(dir.File("real")), "x");
}

}  // namespace
}  // namespace norvik::platform
