// Memory-backed streams: strings, blobs, whole-file dumps and the byte counter.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace norvik {
namespace {

std::string Drain(EInetIStream& s)
{
    std::string all;
    while (s.Receive()) {
        all.append(s.Content(), s.ContentLength());
        s.Extract(EInetIStream::kAll);
    }
    return all;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A scratch folder removed with its files at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        tmpl += "/norvik-mem-XXXXXX";
        m_path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(MemoryStreamsTest, ChaineStreamsCopyAndAppend)
{
    Chaine source("line1\nline2\n");
    EInetChaineIStream in(source);
    source.SetAt(0, 'X');  // the stream reads its own copy
    EXPECT_EQ(Drain(in), "line1\nline2\n");
    EInetChaineIStream fromNull(static_cast<const Chaine*>(nullptr));
    EXPECT_EQ(Drain(fromNull), "");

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
    EXPECT_EQ(Drain(binary), all.ToStdString());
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
    EXPECT_EQ(Drain(in), "xyzabc");

    // A blob is limited to 24 bits of size: a write beyond fails the stream.
    sBlob big(sBlob::kMaxSize - 1);
    EInetBlobOStream full(&big);
    EXPECT_THROW(full.Send("ab"), EInetException);
    EXPECT_EQ(big.Size(), sBlob::kMaxSize - 1);
}

TEST(MemoryStreamsTest, MemDumpInput)
{
    TempDir dir;
    const std::string file = dir.Path() + "/in.txt";
    std::ofstream(file, std::ios::binary) << "hello\r\nworld";
    struct Case {
        std::string path;
        std::string content;
    } cases[] = {
        {file, "hello\r\nworld"},
        {dir.Path() + "/missing", ""},
        {dir.Path(), ""},  // a folder
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EInetMemDumpIStream in{Chaine(c.path)};
        EXPECT_EQ(Drain(in), c.content);
    }
}

TEST(MemoryStreamsTest, MemDumpOutputWritesWhenDestroyed)
{
    TempDir dir;
    const std::string file = dir.Path() + "/out.txt";
    std::ofstream(file, std::ios::binary) << "a much longer previous content";
    {
        EInetMemDumpOStream out{Chaine(file)};
        out.Send("new");
        EXPECT_EQ(out.Collected(), Chaine("new"));
        EXPECT_EQ(ReadFile(file), "a much longer previous content");
    }
    EXPECT_EQ(ReadFile(file), "new");  // written from the start and cut at its end

    {
        EInetMemDumpOStream out(Chaine(dir.Path() + "/nofolder/x.txt"));
        out.Send("lost");
    }
    struct stat st {};
    EXPECT_NE(::stat((dir.Path() + "/nofolder").c_str(), &st), 0);

    // A copy collects into its own text: destroying the original leaves it working.
    const std::string second = dir.Path() + "/copy.txt";
    std::optional<EInetMemDumpOStream> copy;
    {
        EInetMemDumpOStream original{Chaine(second)};
        original.Send("one ");
        copy.emplace(original);
    }
    copy->Send("two");
    EXPECT_EQ(copy->Collected(), Chaine("one two"));
    copy.reset();
    EXPECT_EQ(ReadFile(second), "one two");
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
