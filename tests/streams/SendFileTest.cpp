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

// The standard output stream with the MIME line end, as the tool's form command uses it.
class StdioOStream : public EInetStdOutOStream {
public:
    explicit StdioOStream(std::FILE* file)
        : EInetStdOutOStream(file, EInetEncodedBuffer::eISO8859_1)
    {
    }
};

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
    };
    const ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir.File("source");
        ScratchDir::Write(source, c.content);
        const std::string expectedBody = c.content.substr(
            c.start, std::min<std::uint64_t>(c.length, c.content.size() - c.start));
        // The reference: the same text sent after an open line "x".
        Chaine reference;
        EInetChaineOStream ref(reference);
        ref.Send("x");
        ref.Send(expectedBody);

        auto send = [&](EInetOStream& out) {
            platform::CFile file(Chaine(source), platform::CFile::modeRead);
            file.Seek(static_cast<std::int64_t>(c.start), SEEK_SET);
            out.Send("x");
            EXPECT_EQ(out.SendFile(file, c.length), expectedBody.size());
            EXPECT_EQ(file.Seek(0, SEEK_CUR), c.start + expectedBody.size());
            EXPECT_EQ(out.Position(), ref.Position());
            EXPECT_EQ(out.IsBol(), ref.IsBol());
        };
        {
            SCOPED_TRACE("file stream");
            {
                EInetFileOStream out{Chaine(dir.File("out"))};
                send(out);
            }
            EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString());
        }
        {
            SCOPED_TRACE("file stream, buffering");
            {
                EInetFileOStream out{Chaine(dir.File("out"))};
                EInetOStreamUseBuffer buffer(out);
                send(out);
            }
            EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString());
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
            EXPECT_TRUE(ScratchDir::Read(dir.File("out")) == reference.ToStdString());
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
