// The platform file object: open modes, share locks between openers, and failures.
#include <norvikinet/platform/CFile.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

// A private file is readable by its owner only, whether it is new or was there before, and
// whatever the umask lets through.
TEST(CFileTest, PrivateFilesAreTheOwnersOnly)
{
    ScratchDir dir;
    const mode_t previous = ::umask(022);
    const struct {
        const char* label;
        bool existed;
        mode_t before;
        unsigned int flags;
        mode_t after;
    } cases[] = {
        {"new, private", false, 0, CFile::modeCreate | CFile::modeWrite | CFile::modePrivate, 0600},
        {"existing 0644, private", true, 0644,
         CFile::modeCreate | CFile::modeWrite | CFile::modePrivate, 0600},
        {"existing 0640, private, kept", true, 0640,
         CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::modePrivate, 0600},
        {"new, not private", false, 0, CFile::modeCreate | CFile::modeWrite, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.File(std::string("p") + std::to_string(&c - cases));
        if (c.existed) {
            ScratchDir::Write(path, "secret");
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        CFile f(Chaine(path), c.flags);
        f.Close();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.after);
    }
    ::umask(previous);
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

namespace norvik::platform {
namespace {

TEST(CFileTest, NonBlockingOpenOfAFifoDoesNotWait)
{
    ScratchDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a peer: reading opens at once and finds nothing; writing is refused at once.
    CFile reader;
    CFileException error;
    ASSERT_TRUE(reader.Open(Chaine(fifo), CFile::modeRead | CFile::modeNonBlocking, &error));
    EXPECT_EQ(reader.Type(), CFile::FileType::other);
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
    // With a reader, a writer opens and what it writes arrives.
    CFile writer;
    ASSERT_TRUE(writer.Open(Chaine(fifo), CFile::modeWrite | CFile::modeNonBlocking, &error));
    writer.Write("ab", 2);
    EXPECT_EQ(reader.ReadFull(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    reader.Close();
    writer.Close();
    CFile lonely;
    EXPECT_FALSE(lonely.Open(Chaine(fifo), CFile::modeWrite | CFile::modeNonBlocking, &error));
    EXPECT_EQ(error.GetOsError(), ENXIO);
}

TEST(CFileTest, SetLengthCutsAndExtends)
{
    ScratchDir dir;
    const std::string path = dir.File("f");
    ScratchDir::Write(path, "hello world");
    const struct {
        std::uint64_t length;
        std::string after;
    } cases[] = {
        {5, "hello"},
        {7, std::string("hello\0\0", 7)},
        {0, ""},
    };
    CFile f(Chaine(path), CFile::modeReadWrite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        f.SetLength(c.length);
        EXPECT_EQ(f.GetLength(), c.length);
        EXPECT_EQ(ScratchDir::Read(path), c.after);
    }
    f.Close();
    EXPECT_THROW(f.SetLength(1), CFileException);  // closed
}

TEST(CFileTest, ReadFullReadsUpToTheEnd)
{
    ScratchDir dir;
    const std::string path = dir.File("f");
    ScratchDir::Write(path, "0123456789");
    CFile f(Chaine(path), CFile::modeRead);
    char buffer[16] = {};
    EXPECT_EQ(f.ReadFull(buffer, 4), 4u);
    EXPECT_EQ(f.ReadFull(buffer + 4, 12), 6u);  // the end comes first
    EXPECT_EQ(std::string(buffer), "0123456789");
    EXPECT_EQ(f.ReadFull(buffer, 4), 0u);
}

TEST(CFileTest, TypeOfPaths)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("file"), "x");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
    const struct {
        Chaine path;
        CFile::FileType type;
    } cases[] = {
        {Chaine(dir.File("file")), CFile::FileType::regular},
        {Chaine(dir.File("link")), CFile::FileType::regular},  // links are followed
        {Chaine(dir.Path()), CFile::FileType::directory},
        {Chaine(dir.File("fifo")), CFile::FileType::other},
        {Chaine("/dev/null"), CFile::FileType::other},
        {Chaine(dir.File("missing")), CFile::FileType::missing},
        {Chaine(), CFile::FileType::missing},
        // The text before a NUL names another file: never examined.
        {Chaine(dir.File("file") + std::string("\0x", 2)), CFile::FileType::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.ToStdString());
        EXPECT_EQ(CFile::TypeOf(c.path), c.type);
    }
    CFile closed;
    EXPECT_EQ(closed.Type(), CFile::FileType::missing);
}

}  // namespace
}  // namespace norvik::platform
