// File parts: only a regular file is a body, and the announced length always matches what is
// written, also for paths that name no regular file and for files near the 32-bit limit.
#include <norvikinet/mime/EMimePartFile.h>

#include <norvikinet/platform/CFile.h>

#include "mime/PartText.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace norvik {
namespace {

using test::ScratchDir;
using test::Written;

TEST(EMimePartFileTest, WhatIsNoRegularFileGivesAnEmptyBody)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    ScratchDir::Write(dir.File("folder/inside"), std::string(5000, 'x'));  // the folder has size
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);                // opening it would block
    ScratchDir::Write(dir.File("real"), "content");
    const std::string header =
        "Content-Type: application/x-test\r\n"
        "Content-Transfer-Encoding: binary\r\n\r\n";
    struct Case {
        std::string path;
        std::string body;
    } cases[] = {
        {dir.File("real"), "content"},
        {dir.File("folder"), ""},
        {dir.File("fifo"), ""},
        {"/dev/zero", ""},  // a device that never ends
        {"/dev/null", ""},
        {dir.File("missing"), ""},
        {dir.File("real") + std::string("\0.txt", 5), ""},  // names no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const EMimePartFile part(Chaine(c.path), Chaine("application/x-test"), Chaine());
        EXPECT_EQ(part.GetTypedContentLength(), c.body.size());
        EXPECT_EQ(Written(part, 1), header + c.body);
        EXPECT_EQ(part.GetContentLength(1), header.size() + c.body.size());
        EXPECT_EQ(Written(part, 0), c.body);
    }
}

// A part over a file opened by its caller sends the file whole, each time it is written,
// and only as many bytes as the file had when it was opened.
TEST(EMimePartFileTest, AnOpenFileIsSentWholeEachTime)
{
    ScratchDir dir;
    const std::string content = "line one\r\nline two\r\n";
    const struct {
        const char* what;
        std::string grown;  // appended after the part was made
    } cases[] = {{"unchanged", ""}, {"grown meanwhile", "more"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir::Write(dir.File("open.txt"), content);
        auto file = std::make_unique<platform::CFile>();
        ASSERT_TRUE(file->Open(Chaine(dir.File("open.txt")),
                               platform::CFile::modeRead | platform::CFile::shareDenyWrite));
        const EMimePartFile part(std::move(file), content.size(), Chaine(dir.File("open.txt")),
                                 Chaine(), Chaine());
        if (!c.grown.empty()) ScratchDir::Write(dir.File("open.txt"), content + c.grown);
        EXPECT_EQ(part.GetTypedContentLength(), content.size());
        EXPECT_EQ(Written(part, 0), content);
        EXPECT_EQ(Written(part, 0), content) << "a second time";
        EXPECT_EQ(Written(part, 1), "Content-Type: text/plain\r\n\r\n" + content);
    }
}

TEST(EMimePartFileTest, LengthsThatDoNotFitAreUnknown)
{
    // Sparse files: only their length is asked, their bytes are never read.
    ScratchDir dir;
    const std::string header =
        "Content-Type: application/x-test\r\n"
        "Content-Transfer-Encoding: binary\r\n\r\n";
    struct Case {
        unsigned long long size;
        unsigned int typed;
        unsigned int withHeader;
    } cases[] = {
        {0xFFFFFFFFull - header.size() - 1, 0xFFFFFFFFu - static_cast<unsigned>(header.size()) - 1,
         0xFFFFFFFEu},
        {0xFFFFFFFFull - header.size(), 0xFFFFFFFFu - static_cast<unsigned>(header.size()),
         EMimePart::kUnknownLength},
        {0xFFFFFFF0ull, 0xFFFFFFF0u, EMimePart::kUnknownLength},  // the sum would wrap
        {0xFFFFFFFFull, EMimePart::kUnknownLength, EMimePart::kUnknownLength},
        {0x100000010ull, EMimePart::kUnknownLength, EMimePart::kUnknownLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.File("sparse");
        ScratchDir::Write(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        const EMimePartFile part(Chaine(path), Chaine("application/x-test"), Chaine());
        EXPECT_EQ(part.GetTypedContentLength(), c.typed);
        EXPECT_EQ(part.GetContentLength(0), c.typed);
        EXPECT_EQ(part.GetContentLength(1), c.withHeader);
    }
}

}  // namespace
}  // namespace norvik
