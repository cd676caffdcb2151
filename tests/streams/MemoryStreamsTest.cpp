// Memory-backed streams: strings, blobs, whole-file dumps and the byte counter.
#include "support/ScratchDir.h"
#include "support/TestStreams.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

namespace norvik {
namespace {

using test::DrainStream;
using test::ScratchDir;

TEST(MemoryStreamsTest, ChaineStreamsCopyAndAppend)
{
    Chaine source("line1\nline2\n");
    EInetChaineIStream in(source);
    source.SetAt(0, 'X');  // the stream reads its own copy
    EXPECT_EQ(DrainStream(in), "line1\nline2\n");
    EInetChaineIStream fromNull(static_cast<const Chaine*>(nullptr));
    EXPECT_EQ(DrainStream(fromNull), "");

    Chaine target("> ");
    EInetChaineOStream out(&target);
    EXPECT_EQ(out.GetEncoding(), EInetEncodedBuffer::eISO8859_1);
    out.Send("a");
    out.SendEol();
    EXPECT_EQ(target, Chaine("> a\r\n"));

    // Text with every byte value goes through unchanged.
    Chaine all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    EInetChaineIStream binary(all);
    EXPECT_EQ(DrainStream(binary), all.ToStdString());
}

TEST(MemoryStreamsTest, BlobStreams)
{
    sBlob blob("xyz", 3);
    EXPECT_FALSE(blob.IsModified());
    EInetBlobOStream out(&blob, EInetEncodedBuffer::eUTF8);
    out.Send("");
    EXPECT_FALSE(blob.IsModified());  // nothing written: the blob is untouched
    out.Send("abc");
    EXPECT_TRUE(blob.IsModified());
    EXPECT_EQ(blob.Size(), 6u);
    EXPECT_EQ(blob.Word(), (6u << 8) | sBlob::kModified);

    EInetBlobIStream in(&blob);
    EXPECT_EQ(DrainStream(in), "xyzabc");

    // A blob is limited to 24 bits of size: a write beyond fails the stream.
    sBlob big(sBlob::kMaxSize - 1);
    EInetBlobOStream full(&big);
    EXPECT_THROW(full.Send("ab"), EInetException);
    EXPECT_EQ(big.Size(), sBlob::kMaxSize - 1);
}

TEST(MemoryStreamsTest, MemDumpInput)
{
    ScratchDir dir;
    const std::string file = dir.File("in.txt");
    ScratchDir::Write(file, "hello\r\nworld");
    ScratchDir::Write(dir.File("empty"), "");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string content;
    } cases[] = {
        {file, "hello\r\nworld"},
        {dir.Path() + "/missing", ""},
        {dir.Path(), ""},  // a folder
        {dir.File("empty"), ""},
        {fifo, ""},  // not a file: empty at once, without waiting for a writer
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EInetMemDumpIStream in{Chaine(c.path)};
        EXPECT_EQ(DrainStream(in), c.content);
    }
}

TEST(MemoryStreamsTest, MemDumpOutputWritesWhenDestroyed)
{
    ScratchDir dir;
    const std::string file = dir.File("out.txt");
    ScratchDir::Write(file, "a much longer previous content");
    {
        EInetMemDumpOStream out{Chaine(file)};
        out.Send("new");
        EXPECT_EQ(out.Collected(), Chaine("new"));
        EXPECT_EQ(ScratchDir::Read(file), "a much longer previous content");
    }
    EXPECT_EQ(ScratchDir::Read(file), "new");  // written from the start and cut at its end

    {
        EInetMemDumpOStream out(Chaine(dir.Path() + "/nofolder/x.txt"));
        out.Send("lost");
    }
    struct stat st {};
    EXPECT_NE(::stat((dir.Path() + "/nofolder").c_str(), &st), 0);

    // A FIFO without a reader: nothing is written and the destructor does not wait.
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        EInetMemDumpOStream out{Chaine(fifo)};
        out.Send("nobody reads this");
    }
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A copy collects into its own text: destroying the original leaves it working.
    const std::string second = dir.File("copy.txt");
    std::optional<EInetMemDumpOStream> copy;
    {
        EInetMemDumpOStream original{Chaine(second)};
        original.Send("one ");
        copy.emplace(original);
    }
    copy->Send("two");
    EXPECT_EQ(copy->Collected(), Chaine("one two"));
    copy.reset();
    EXPECT_EQ(ScratchDir::Read(second), "one two");
}

// Reaches the counter's Write directly, to count beyond 4 GiB without sending 4 GiB.
struct BigCounter : EInetComputeSizeOStream {
    using EInetComputeSizeOStream::EInetComputeSizeOStream;
    void WriteBig(unsigned int n) { Write(nullptr, n); }
};

TEST(MemoryStreamsTest, ComputeSizeCountsBeyond4GiB)
{
    BigCounter count(EInetEncodedBuffer::eUTF8, true);
    EXPECT_TRUE(count.Flag());
    count.WriteBig(0xFFFFFFFFu);
    count.WriteBig(0xFFFFFFFFu);
    count.Send("ab");
    EXPECT_EQ(count.Size(), 2ull * 0xFFFFFFFFull + 2);
    EXPECT_FALSE(count.IsClosed());
    EXPECT_EQ(count.Size(true), 2ull * 0xFFFFFFFFull + 2);
    EXPECT_TRUE(count.IsClosed());
    count.Reset();
    EXPECT_EQ(count.Size(), 0u);
    const BigCounter copy = count;
    EXPECT_TRUE(copy.Flag());
}

}  // namespace
}  // namespace norvik
