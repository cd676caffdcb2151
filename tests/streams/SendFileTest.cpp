// SendFile: a file's bytes go out as Send would send them - the same bytes and the same
// counted position - whether the kernel copies them (a file stream, a stdio file) or they
// pass through Write (a memory stream, a buffering scope, an output opened for appending).
#include "support/ScratchDir.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetFileOStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetStdOutOStream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace norvik {
namespace {

using test::ScratchDir;

constexpr unsigned int kBlock = EInetOStream::kFileBlockSize;
constexpr std::size_t kPageSize = 4096;

// The standard output stream with the MIME line end, as the tool's form command uses it.
class StdioOStream : public EInetStdOutOStream {
public:
    explicit StdioOStream(std::FILE* file)
        : EInetStdOutOStream(file, EInetEncodedBuffer::eISO8859_1)
    {
    }
};

// Text lines of 0 to 99 letters ended by LF, CR LF or CR, `n` bytes in all.
std::string Lines(std::size_t n)
{
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < n) {
        s.append(rng() % 100, 'l');
        s += rng() % 3 == 0 ? "\r\n" : rng() % 2 ? "\n" : "\r";
    }
    s.resize(n);
    return s;
}

std::string Bytes(std::size_t n, unsigned int seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(SendFileTest, SameBytesAndPositionOnEveryOutput)
{
    // A CR ending one block and its LF opening the next; a text ending in a line break.
    std::string split = std::string(kBlock - 1, 'a') + "\r\n" + std::string(10, 'b');
    struct Case {
        const char* what;
        std::string content;
        std::uint64_t start;   // the file's position before SendFile
        std::uint64_t length;  // what SendFile is asked for
    } cases[] = {
        {"empty", "", 0, EInetOStream::kToEnd},
        {"line breaks", "a\r\nb\rc\nd\r", 0, EInetOStream::kToEnd},
        {"CR LF across blocks", split, 0, EInetOStream::kToEnd},
        {"binary, several blocks", Bytes(2 * kBlock + 12345, 7), 0, EInetOStream::kToEnd},
        {"from a position, a length", Bytes(kBlock + 100, 9), 5, kBlock},
        {"length beyond the end", "xyz\n", 1, 1000},
        {"text lines over several blocks", Lines(3 * kBlock), 0, EInetOStream::kToEnd},
        {"ending with CR, over a block", Bytes(kBlock + 3, 5) + "\r", 0, EInetOStream::kToEnd},
        {"ending with a line break", std::string(kBlock, 'c') + "\r\n", 0, EInetOStream::kToEnd},
    };
    const ScratchDir dir;
    // What is sent before the file: a letter, so that the output's position and the file's
    // lie at different places in their pages (the file is copied through memory), or as much
    // as puts them at the same place (the kernel copies it). What is sent after the file,
    // before the position is asked for: nothing, a LF that a CR ending the file makes no line
    // of its own, a text that sets the column.
    for (const Case& c : cases)
        for (const std::string& before :
             {std::string("x"), std::string(kPageSize - 1 + c.start, 'p') + "x"})
            for (const char* after : {"", "\n", "y\r\nz"}) {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(before.size());
                SCOPED_TRACE(after);
                const std::string source = dir.File("source");
                ScratchDir::Write(source, c.content);
                const std::string expectedBody = c.content.substr(
                    c.start, std::min<std::uint64_t>(c.length, c.content.size() - c.start));
                // The reference: the same text sent after the same open line.
                Chaine reference;
                EInetChaineOStream ref(reference);
                ref.Send(before);
                ref.Send(expectedBody);
                ref.Send(after);

                auto send = [&](EInetOStream& out) {
                    platform::CFile file(Chaine(source), platform::CFile::modeRead);
                    file.Seek(static_cast<std::int64_t>(c.start), SEEK_SET);
                    out.Send(before);
                    EXPECT_EQ(out.SendFile(file, c.length), expectedBody.size());
                    EXPECT_EQ(file.Seek(0, SEEK_CUR), c.start + expectedBody.size());
                    out.Send(after);
                    EXPECT_EQ(out.IsBol(), ref.IsBol());
                    EXPECT_EQ(out.Position(), ref.Position());
                    out.Send("w");  // counted after the file's bytes, once they were
                    EXPECT_EQ(out.Position().Col(), ref.IsBol() ? 1u : ref.Position().Col() + 1);
                };
                {
                    SCOPED_TRACE("file stream");
                    {
                        EInetFileOStream out{Chaine(dir.File("out"))};
                        send(out);
                    }
                    EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString() + "w");
                }
                {
                    SCOPED_TRACE("file stream, buffering");
                    {
                        EInetFileOStream out{Chaine(dir.File("out"))};
                        EInetOStreamUseBuffer buffer(out);
                        send(out);
                    }
                    EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString() + "w");
                }
                for (const char* mode : {"wb", "ab"}) {  // appending: the kernel does not copy
                    SCOPED_TRACE(mode);
                    std::remove(dir.File("out").c_str());
                    std::FILE* f = std::fopen(dir.File("out").c_str(), mode);
                    ASSERT_NE(f, nullptr);
                    {
                        StdioOStream out(f);
                        send(out);
                    }
                    ASSERT_EQ(std::fclose(f), 0);
                    EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString() + "w");
                }
                {
                    SCOPED_TRACE("memory");
                    Chaine text;
                    EInetChaineOStream out(text);
                    send(out);
                    EXPECT_TRUE(text == reference + "w");
                }
            }
}

// Files one after the other with text between them, more than the stream keeps uncounted:
// the position and the bytes are those of the same text sent at once; a copy of the stream
// made before counting counts alike.
TEST(SendFileTest, ManyFilesWithTextBetween)
{
    const ScratchDir dir;
    Chaine reference;
    EInetChaineOStream ref(reference);
    {
        EInetFileOStream out{Chaine(dir.File("out"))};
        for (unsigned int i = 0; i < EInetOStream::kMaxUncountedFiles + 3; ++i) {
            SCOPED_TRACE(i);
            const std::string content = i % 2 ? Lines(kBlock + i) : Bytes(kBlock + 7 * i, i);
            const std::string source = dir.File("source" + std::to_string(i));
            ScratchDir::Write(source, content);
            platform::CFile file(Chaine(source), platform::CFile::modeRead);
            EXPECT_EQ(out.SendFile(file), content.size());
            const std::string between = i % 3 == 0 ? "\n" : i % 3 == 1 ? "--b\r\n" : "t";
            out.Send(between);
            ref.Send(content);
            ref.Send(between);
            EXPECT_EQ(out.IsBol(), ref.IsBol());
        }
        const EInetFileOStream copy = out;
        EXPECT_EQ(copy.Position(), ref.Position());
        EXPECT_EQ(out.Position(), ref.Position());
    }
    EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString());
}

// SendFileAt reads from the offset it is given, whatever the file's position, and leaves
// that position where it was; the bytes and the counted position are SendFile's.
TEST(SendFileTest, SendFileAtLeavesTheFilePositionAlone)
{
    const struct {
        const char* what;
        std::string content;
        std::uint64_t offset, length;
    } cases[] = {
        {"short, to the end", "a\r\nb\rc\n", 0, EInetOStream::kToEnd},
        {"short, from an offset", "0123456789", 4, 3},
        {"several blocks, to the end", Bytes(2 * kBlock + 123, 11), 0, EInetOStream::kToEnd},
        {"several blocks, from an offset", Lines(2 * kBlock), 77, kBlock + 5},
        {"beyond the end", "xyz", 2, 100},
        {"at the end", "xyz", 3, EInetOStream::kToEnd},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir.File("source");
        ScratchDir::Write(source, c.content);
        const std::string expected = c.content.substr(
            c.offset, std::min<std::uint64_t>(c.length, c.content.size() - c.offset));
        Chaine reference;
        EInetChaineOStream ref(reference);
        ref.Send(expected);
        auto send = [&](EInetOStream& out) {
            platform::CFile file(Chaine(source), platform::CFile::modeRead);
            file.Seek(1, SEEK_SET);
            EXPECT_EQ(out.SendFileAt(file, c.offset, c.length), expected.size());
            EXPECT_EQ(file.Seek(0, SEEK_CUR), 1u);
            EXPECT_EQ(out.Position(), ref.Position());
        };
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(buffered ? "file stream, buffering" : "file stream");
            {
                EInetFileOStream out{Chaine(dir.File("out"))};
                EInetOStreamUseBuffer buffer(buffered ? &out : nullptr);
                send(out);
            }
            EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == expected);
        }
        {
            SCOPED_TRACE("memory");
            Chaine text;
            EInetChaineOStream out(text);
            send(out);
            EXPECT_TRUE(text == reference);
        }
    }
}

// A file cut after its bytes went out cannot be read back when the position is counted: the
// bytes stay as sent, and the missing ones count as bytes on the line.
TEST(SendFileTest, AFileCutBeforeItIsCounted)
{
    const ScratchDir dir;
    const std::string content = std::string(kBlock, 'a') + "\n" + std::string(kBlock, 'b');
    ScratchDir::Write(dir.File("source"), content);
    {
        EInetFileOStream out{Chaine(dir.File("out"))};
        platform::CFile file(Chaine(dir.File("source")), platform::CFile::modeReadWrite);
        EXPECT_EQ(out.SendFile(file), content.size());
        file.SetLength(10);
        EXPECT_EQ(out.Position(),
                  EInetStreamPosition(0, static_cast<std::uint32_t>(content.size())));
    }
    EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == content);
}

// A stream that failed drops the file's bytes, as it drops sent text; the file is still read.
TEST(SendFileTest, AFailedStreamDropsTheBytes)
{
    const ScratchDir dir;
    ScratchDir::Write(dir.File("source"), "abc");
    class Refusing : public EInetOStream {
    protected:
        bool Write(const unsigned char*, unsigned int) override { return false; }
    } out;
    EXPECT_THROW(out.Send("x"), EInetException);
    ASSERT_TRUE(out.IsFailed());
    platform::CFile file(Chaine(dir.File("source")), platform::CFile::modeRead);
    EXPECT_EQ(out.SendFile(file), 3u);
    EXPECT_EQ(out.Position(), EInetStreamPosition(0, 1));
}

}  // namespace
}  // namespace norvik
