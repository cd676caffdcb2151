// The line-oriented archive over files and other devices, and the document base's open and
// save.
#include <norvikinet/platform/CArchive.h>

#include <norvikinet/platform/CDocument.h>
#include <norvikinet/platform/CFile.h>

#include "support/MemoryArchive.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace norvik::platform {
namespace {

using test::ScratchDir;
using test::StringDevice;

std::vector<std::string> Lines(const std::string& input, std::size_t chunk)
{
    StringDevice device(input, chunk);
    CArchive archive(&device, CArchive::load);
    std::vector<std::string> lines;
    CString line;
    for (int guard = 0; guard < 1000 && archive.ReadString(line); ++guard)
        lines.push_back(line.ToStdString());
    EXPECT_TRUE(line.IsEmpty());
    return lines;
}

TEST(CArchiveTest, ReadStringSplitsAtLineFeeds)
{
    const std::string longLine(10000, 'x');
    const struct {
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\r\n\r\n", {"a", ""}},
        {"lone\rcr\r\n", {"lone\rcr"}},
        {"end with cr\r", {"end with cr\r"}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
        {longLine + "\r\n" + "y", {longLine, "y"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(4096)}) {
            SCOPED_TRACE(testing::Message() << c.input.substr(0, 20) << " chunk " << chunk);
            EXPECT_EQ(Lines(c.input, chunk), c.lines);
        }
    }
}

TEST(CArchiveTest, StoresThroughItsBufferInOrder)
{
    StringDevice device;
    {
        CArchive archive(&device, CArchive::store);
        archive.WriteString("head ");
        const std::string big(CArchive::kBufferSize * 2 + 5, 'b');
        archive.Write(big.data(), static_cast<unsigned int>(big.size()));
        archive.WriteString("tail");
        EXPECT_TRUE(archive.IsStoring());
        CString line;
        EXPECT_THROW(archive.ReadString(line), std::logic_error);
    }  // the destructor flushes
    EXPECT_EQ(device.Output(), "head " + std::string(CArchive::kBufferSize * 2 + 5, 'b') + "tail");
}

TEST(CArchiveTest, OverAFileAndClosed)
{
    ScratchDir dir;
    const std::string path = dir.File("a.txt");
    {
        CFile file(Chaine(path), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        EXPECT_EQ(archive.GetFile(), &file);
        archive.WriteString("one\r\ntwo\r\n");
        archive.Close();
        EXPECT_THROW(archive.WriteString("x"), std::logic_error);
    }
    EXPECT_EQ(ScratchDir::Read(path), "one\r\ntwo\r\n");
    CFile file(Chaine(path), CFile::modeRead);
    CArchive archive(&file, CArchive::load);
    char first[3];
    EXPECT_EQ(archive.Read(first, 3), 3u);
    CString line;
    ASSERT_TRUE(archive.ReadString(line));
    EXPECT_EQ(line, "");  // the rest of "one"
    ASSERT_TRUE(archive.ReadString(line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(archive.ReadString(line));
}

class LinesDocument : public CDocument {
public:
    std::vector<std::string> lines;
    int emptied = 0;
    void Serialize(CArchive& archive) override
    {
        if (archive.IsStoring()) {
            for (const auto& l : lines) archive.WriteString(l + "\n");
            return;
        }
        CString line;
        while (archive.ReadString(line)) lines.push_back(line.ToStdString());
    }

protected:
    void DeleteContents() override
    {
        lines.clear();
        ++emptied;
    }
};

TEST(CDocumentTest, SavesOpensAndReportsMissingFiles)
{
    ScratchDir dir;
    LinesDocument doc;
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.emptied, 1);
    doc.lines = {"alpha", "beta"};
    doc.SetModifiedFlag();
    ASSERT_TRUE(doc.OnSaveDocument(Chaine(dir.File("d.txt"))));
    EXPECT_FALSE(doc.IsModified());

    LinesDocument other;
    ASSERT_TRUE(other.OnOpenDocument(Chaine(dir.File("d.txt"))));
    EXPECT_EQ(other.lines, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(other.GetPathName(), Chaine(dir.File("d.txt")));

    EXPECT_FALSE(other.OnOpenDocument(Chaine(dir.File("missing.txt"))));
    EXPECT_FALSE(other.OnSaveDocument(Chaine(dir.File("no/such/folder.txt"))));
}

}  // namespace
}  // namespace norvik::platform
