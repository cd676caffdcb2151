// Writing files: creation and truncation, temporary files, failures and removal when done.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetFileIStream.h>
#include <norvikinet/streams/EInetFileOStream.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace norvik {
namespace {

using platform::CFileException;
using test::ScratchDir;

// Points $TMPDIR somewhere for the scope of a test.
class TmpDirOverride {
public:
    // Null removes the variable and an empty string sets it to empty, which are two different
    // cases for the code under test. The old value is copied before the change, because the
    // pointer from getenv may not survive a later setenv or unsetenv.
    explicit TmpDirOverride(const char* value)
    {
        if (const char* old = std::getenv("TMPDIR")) m_saved = old;
        if (value)
            ::setenv("TMPDIR", value, 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Puts the variable back as it was, removing it again if it had not been set.
    ~TmpDirOverride()
    {
        if (m_saved)
            ::setenv("TMPDIR", m_saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at construction, which is distinct from holding an empty
    // string.
    std::optional<std::string> m_saved;
};

TEST(EInetFileOStreamTest, CreatesOrTruncatesAndWritesEverything)
{
    ScratchDir dir;
    const std::string path = dir.File("out.txt");
    ScratchDir::Write(path, "a much longer previous content");
    const std::string big(100000, 'z');
    {
        // A pointer converts to bool by a standard conversion, which C++ prefers to a user-defined
        // conversion to Chaine. Without an overload taking the pointer itself, this call would
        // create a temporary file instead.
        EInetFileOStream out(path.c_str());  // a path, not the temporary-file flag
        EXPECT_EQ(out.Path(), Chaine(path));
        EXPECT_EQ(out.GetEncoding(), EInetEncodedBuffer::eISO8859_1);
        out.Send("short");
        out.Send(Chaine(big));
        out.End();
    }
    EXPECT_EQ(ScratchDir::Read(path), "short" + big);
}

TEST(EInetFileOStreamTest, EncodingIsTheOneGiven)
{
    ScratchDir dir;
    // UTF-8 differs from the ISO 8859-1 default checked in the test above, so an ignored argument
    // would be noticed.
    EInetFileOStream out(Chaine(dir.File("e")), true, EInetEncodedBuffer::eUTF8);
    EXPECT_EQ(out.GetEncoding(), EInetEncodedBuffer::eUTF8);
}

TEST(EInetFileOStreamTest, TemporaryFileIsPrivateAndRemovedWhenAsked)
{
    ScratchDir dir;
    // Declared after dir and therefore destroyed before it, so TMPDIR is restored while dir still
    // exists.
    TmpDirOverride tmp(dir.Path().c_str());
    for (const bool deleteWhenDone : {true, false}) {
        SCOPED_TRACE(deleteWhenDone);
        // Lives outside the block because the name is known only from the stream, yet is needed
        // after the stream is gone.
        std::string path;
        {
            EInetFileOStream out(deleteWhenDone);
            path = out.Path().ToStdString();
            const std::filesystem::path p(path);
            EXPECT_EQ(p.parent_path().string(), dir.Path());
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(p.filename().string().rfind("TMP", 0), 0u) << path;
            struct stat st {};
            // Fatal on failure, since the mode read below would mean nothing without a successful
            // stat.
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // The mask drops the file type and keeps the permission bits: 0600 lets the owner read
            // and write and gives nobody else access.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            out.Send("temp");
        }
        EXPECT_EQ(std::filesystem::exists(path), !deleteWhenDone);
        if (!deleteWhenDone) {
            EXPECT_EQ(ScratchDir::Read(path), "temp");
            std::filesystem::remove(path);
        }
    }
}

TEST(EInetFileOStreamTest, TemporaryFolderDefaultsToTmp)
{
    // The cast gives both list elements the same type, without which the loop's list could not be
    // deduced. Unset and empty must both lead to /tmp.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        TmpDirOverride tmp(value);
        EInetFileOStream out;
        EXPECT_TRUE(out.Path().StartsWith("/tmp/TMP")) << out.Path().c_str();
    }
}

TEST(EInetFileOStreamTest, FailuresCarryThePlatformCause)
{
    ScratchDir dir;
    const struct {
        std::string path;
        CFileException::Cause cause;
    } cases[] = {
        {dir.File("no/such/folder/out.txt"), CFileException::fileNotFound},
        {dir.Path(), CFileException::accessDenied},  // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            EInetFileOStream out(Chaine(c.path), false);
            ADD_FAILURE() << "opened";
        } catch (const EInetFileStreamException& e) {
            EXPECT_EQ(e.FileException().GetCause(), c.cause);
            EXPECT_EQ(e.Id(), CFileException::kHelpContextBase + c.cause);
        }
    }
    // The temporary string lives until the end of this statement, which is enough because setenv
    // copies the value. With the folder missing, the stream must throw rather than fall back to
    // /tmp.
    TmpDirOverride tmp(dir.File("missing-folder").c_str());
    EXPECT_THROW(EInetFileOStream out, EInetFileStreamException);
}

TEST(EInetFileOStreamTest, DiskFullFailsTheStream)
{
    // On Linux this device opens normally and fails each write with a no-space error, so the
    // failure belongs to Send and not to the constructor. The false flag keeps the stream from
    // removing the device when done.
    EInetFileOStream out("/dev/full", false);
    try {
        out.Send("x");
        ADD_FAILURE() << "wrote to a full device";
    } catch (const EInetFileStreamException& e) {
        EXPECT_EQ(e.FileException().GetCause(), CFileException::diskFull);
    }
    // The failure must stay recorded in the stream after its exception has been caught.
    EXPECT_TRUE(out.IsFailed());
}

TEST(EInetFileOStreamTest, CopiesShareTheFileUntilTheLastIsGone)
{
    ScratchDir dir;
    const std::string path = dir.File("shared.txt");
    auto* out = new EInetFileOStream(Chaine(path), true);
    out->Send("one ");
    {
        EInetFileOStream copy(*out);
        delete out;
        copy.Send("two");
        // Read while the copy is still open, so both sends must already be in the file. The copy
        // goes on where the original stopped instead of starting again at the beginning.
        EXPECT_EQ(ScratchDir::Read(path), "one two");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(EInetFileOStreamTest, CallersFileStaysOpen)
{
    ScratchDir dir;
    const std::string path = dir.File("mine.txt");
    platform::CFile file(Chaine(path), platform::CFile::modeCreate | platform::CFile::modeWrite);
    {
        EInetFileOStream out(&file);
        EXPECT_FALSE(out.OwnsFile());
        EXPECT_EQ(out.Path(), Chaine(path));
        out.Send("abc");
    }
    EXPECT_TRUE(file.IsOpen());
    // The caller's file is usable after the stream has gone and stands behind the three bytes sent
    // through it, so this write completes "abcdef".
    file.Write("def", 3);
    file.Close();
    EXPECT_EQ(ScratchDir::Read(path), "abcdef");
}

TEST(EInetFileOStreamTest, WrittenFileReadsBackThroughTheInputStream)
{
    ScratchDir dir;
    std::string content;
    // Covers each byte value once, so a translated line end, a stop at zero or a damaged high byte
    // would break the round trip.
    for (int i = 0; i < 256; ++i) content += static_cast<char>(i);
    const std::string path = dir.File("round.bin");
    {
        EInetFileOStream out(Chaine(path), false);
        out.Send(Chaine(content));
    }
    // Opened only after the writer's block has ended, because an open writer refuses readers. The
    // true flag removes the file when reading is done.
    EInetFileIStream in(Chaine(path), true);
    std::string back;
    while (in.Receive()) back += in.Extract(EInetIStream::kAll).view();
    EXPECT_EQ(back, content);
}

}  // namespace
}  // namespace norvik
