// Reading files: content, sizes, failures, sharing with writers and removal when done.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/streams/EInetFileIStream.h>
#include <norvikinet/streams/EInetFileOStream.h>

#include "support/ScratchDir.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace norvik {
namespace {

using platform::CFileException;
using test::ScratchDir;

using test::DrainStream;

// Fills n bytes from their index, so lost, repeated or swapped stretches show up in a comparison.
// Since 131 is odd, every run of 256 bytes holds each byte value once, zero and line breaks
// included: index 0 gives 7, index 1 gives 138 and index 2 gives 269 & 0xFF = 13, a CR.
std::string Pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

TEST(EInetFileIStreamTest, ReadsWholeFileWithSizes)
{
    ScratchDir dir;
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                std::size_t{4097}, std::size_t{70000}}) {
        SCOPED_TRACE(n);
        const std::string path = dir.File("in.bin");
        const std::string content = Pattern(n);
        // The same name is used in each round, so the sizes checked below hold only if Write
        // replaces the earlier content.
        ScratchDir::Write(path, content);
        EInetFileIStream in(path.c_str());
        EXPECT_EQ(in.SizeTotal(), n);
        EXPECT_EQ(in.SizeRead(), 0u);
        EXPECT_EQ(DrainStream(in), content);
        EXPECT_EQ(in.SizeRead(), n);
        EXPECT_EQ(in.Path(), Chaine(path));
        EXPECT_TRUE(in.OwnsFile());
    }
}

TEST(EInetFileIStreamTest, RelativePathIsReportedInFull)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("rel.txt"), "x");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    EInetFileIStream in("rel.txt");
    // The working folder belongs to the whole process and is put back before the path is asked
    // for, so the full path must have been settled while the stream was being opened.
    std::filesystem::current_path(saved);
    EXPECT_EQ(in.Path(), Chaine(dir.File("rel.txt")));
}

TEST(EInetFileIStreamTest, OpenFailuresCarryThePlatformCause)
{
    ScratchDir dir;
    // A missing parent folder counts as fileNotFound, just like a missing file, and so does an
    // empty path. badPath is expected for a 300 character name, which is longer than the 255 bytes
    // that common file systems allow.
    const struct {
        std::string path;
        CFileException::Cause cause;
    } cases[] = {
        {dir.File("missing.txt"), CFileException::fileNotFound},
        {dir.File("no/such/folder.txt"), CFileException::fileNotFound},
        {"", CFileException::fileNotFound},
        {dir.File(std::string(300, 'n')), CFileException::badPath},
        {dir.Path(), CFileException::accessDenied},  // a folder is refused at the open
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            EInetFileIStream in(Chaine(c.path));
            // Records the failure without leaving the loop, so the remaining causes are still
            // tried.
            ADD_FAILURE() << "opened";
        } catch (const EInetFileStreamException& e) {
            EXPECT_EQ(e.FileException().GetCause(), c.cause);
            EXPECT_EQ(e.Id(), CFileException::kHelpContextBase + c.cause);
            EXPECT_FALSE(e.Message().IsEmpty());
        }
    }
}

TEST(EInetFileIStreamTest, ReadAfterCloseThrowsAndCloseTwiceIsHarmless)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("a"), "abc");
    EInetFileIStream in(Chaine(dir.File("a")));
    // Close after End must pass quietly, but Receive must throw here: returning false would look
    // like an ordinary end of data.
    in.End();
    EXPECT_NO_THROW(in.Close());
    EXPECT_THROW(in.Receive(), EInetFileStreamException);
}

TEST(EInetFileIStreamTest, DeleteWhenDoneRemovesAfterTheLastCopy)
{
    ScratchDir dir;
    const std::string path = dir.File("gone.txt");
    ScratchDir::Write(path, "hello");
    {
        // Allocated on the heap so that the original can be destroyed before its copy.
        auto* in = new EInetFileIStream(Chaine(path), true);
        EInetFileIStream copy(*in);
        delete in;
        // The name itself has to be checked, because on POSIX an open descriptor stays readable
        // after its file is unlinked and the drain below would succeed either way.
        EXPECT_TRUE(std::filesystem::exists(path)) << "a copy still reads it";
        EXPECT_EQ(DrainStream(copy), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    ScratchDir::Write(path, "kept");
    {
        EInetFileIStream in(Chaine(path), false);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(EInetFileIStreamTest, CallersFileIsReadFromItsPositionAndLeftOpen)
{
    ScratchDir dir;
    const std::string path = dir.File("mine.txt");
    ScratchDir::Write(path, "0123456789");
    platform::CFile file(Chaine(path), platform::CFile::modeRead);
    // Reading starts at the caller's position, so six of the ten bytes come through, while
    // SizeTotal still reports the whole file.
    file.Seek(4, SEEK_SET);
    {
        EInetFileIStream in(&file);
        EXPECT_FALSE(in.OwnsFile());
        EXPECT_EQ(in.SizeTotal(), 10u);
        EXPECT_EQ(DrainStream(in), "456789");
    }
    EXPECT_TRUE(file.IsOpen());
}

TEST(EInetFileIStreamTest, SharingWithWritersFollowsDenyWrite)
{
    ScratchDir dir;
    const std::string path = dir.File("shared.txt");
    ScratchDir::Write(path, "original");
    {
        // The braces are needed: with parentheses this would declare a function taking a Chaine
        // parameter named path.
        EInetFileIStream reader1{Chaine(path)};
        EInetFileIStream reader2{Chaine(path)};  // readers share
        try {
            EInetFileOStream writer{Chaine(path), false};
            ADD_FAILURE() << "writer opened while readers deny writing";
        } catch (const EInetFileStreamException& e) {
            EXPECT_EQ(e.FileException().GetCause(), CFileException::sharingViolation);
        }
        // The writer would normally empty the file, so the refusal has to come before any
        // truncation.
        EXPECT_EQ(ScratchDir::Read(path), "original") << "a refused writer must not truncate";
    }
    {
        // An open writer shuts out readers and other writers alike, and its destruction at the end
        // of this block lets the reader below open the file.
        EInetFileOStream writer{Chaine(path), false};
        EXPECT_THROW(EInetFileIStream reader{Chaine(path)}, EInetFileStreamException);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_THROW((EInetFileOStream{Chaine(path), false}), EInetFileStreamException);
    }
    EXPECT_NO_THROW(EInetFileIStream reader{Chaine(path)});
}

TEST(EInetFileIStreamTest, CloseFailureInDestructorGoesToDebugSink)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("f"), "x");
    std::string traces;
    // The handler refers to the local traces string, so the previous handler must be back in place
    // before this test returns.
    const auto previous =
        platform::SetDebugHandler([&](const Chaine& text) { traces += text.view(); });
    {
        EInetFileIStream in(Chaine(dir.File("f")));
        ::close(in.File()->Handle());  // the descriptor vanishes behind the stream's back
    }
    platform::SetDebugHandler(previous);
    EXPECT_NE(traces.find("closing failed"), std::string::npos) << traces;
}

}  // namespace
}  // namespace norvik
