// The mail document's source against an independent reader: Python's email parser (Debian's
// /usr/bin/python3) reads each message written by GetSource back into the same subject,
// addresses, text and attachments, byte for byte.
#include <norvikinet/mail/CInternetMailDoc.h>

#include <norvikinet/platform/CFile.h>

#include "interop/MailCase.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {
namespace {

// Both tests skip when this interpreter is absent, so a machine without it reports a skip and not
// a failure.
const char* const kPython = "/usr/bin/python3";
// The std::string comes first so that + joins text; two string literals or pointers cannot be
// added.
const std::string kScript =
    std::string(NORVIKINET_SOURCE_DIR) + "/tests/interop/mail_source_check.py";

// The library writes and Python judges: each case becomes a CInternetMailDoc, is saved as
// source.eml, and the script compares that file with the data under expected.
TEST(MailSourceInteropTest, PythonReadsWhatGetSourceWrites)
{
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
    std::string longLine;
    // The 30 words add up to one 200-byte line with no break (10 of 6 bytes, 20 of 7), each
    // holding a byte above 127. The space after \xE9 also ends the hex escape.
    for (int i = 0; i < 30; ++i) longLine += "mot" + std::to_string(i) + "\xE9 ";
    std::string longAscii;
    // Stops at word21: 10 words of 6 characters and 12 of 7 make 144, and dropping the last space
    // leaves a plain ASCII subject of 143.
    for (int i = 0; longAscii.size() < 140; ++i) longAscii += "word" + std::to_string(i) + " ";
    longAscii.pop_back();
    // The cases cover lines that start with dots, trailing spaces, tabs, equals signs, an
    // attachment with no bytes, and subjects holding the characters _ ? = that encoded words use
    // themselves. "B\xE9" "atrice" is split because a hex escape takes every hex digit that
    // follows, and the a would join it.
    const MailCase cases[] = {
        {"Hello", {"a@example.com", ""}, {{"b@example.com", ""}}, "Just a line.\r\n", {}},
        {"Caf\xE9 cr\xE8me: r\xE9union (urgent) \xE0 10h [salle B]",
         {"jerome@example.com", "J\xE9r\xF4me Dupont"},
         {{"b@example.com",
           "B\xE9"
           "atrice"},
          {"c@example.org", ""}},
         "Bonjour,\r\n.une ligne qui commence par un point\r\n..deux\r\n" + longLine +
             "\r\nfin avec espaces   \r\ntab\tet = signe\r\n\r\n",
         {{"report.pdf", RandomBytes(5000, 1)}, {"empty.bin", ""}, {"one.txt", "1"}}},
        {"Prix_final? =100 \xA3 " + std::string(40, '\xE9') + " " + std::string(70, 'x') + "?",
         {"a@example.com", "A"},
         {{"b@example.com", ""}},
         std::string(500, '\xFF') + "\r\n",
         {{"data.bin", RandomBytes(2049, 2)}}},
        {longAscii, {"a@example.com", ""}, {{"b@example.com", ""}}, "x\r\n", {}},
    };
    ScratchDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        // The counter gives case0 to case3, so no case reads files left by another.
        const std::string base = dir.File("case" + std::to_string(index++));
        CInternetMailDoc doc;
        PrepareMail(c, base, doc);
        doc.SetMailer("NorvikInet test");
        // A failed save ends the whole test, while a mismatch found below is recorded and the next
        // case still runs.
        ASSERT_TRUE(doc.OnSaveDocument(Chaine(base + "/source.eml")));

        // The script is the interpreter's first argument. The comparison happens in Python, so its
        // exit status is the whole verdict here.
        const ToolResult r =
            RunTool({kScript, base + "/source.eml", base + "/expected"}, "", {}, kPython);
        EXPECT_EQ(r.status, 0) << r.out << r.err << ScratchDir::Read(base + "/source.eml");
    }
}

}  // namespace
}  // namespace norvik::test

namespace norvik::test {
namespace {

// The other direction: Python writes a message and its parts as separate files, and the library
// must read the same values from the message.
TEST(MailSourceInteropTest, ReadsWhatPythonsGeneratorWrites)
{
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
    ScratchDir dir;
    const std::string script =
        std::string(NORVIKINET_SOURCE_DIR) + "/tests/interop/mail_python_generate.py";
    const ToolResult r = RunTool({script, dir.Path()}, "", {}, kPython);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The document gets a temporary folder of its own, so anything found there at the end was left
    // by it.
    ScratchDir tmpFolder;
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Later, old serves only as a
    // null test that tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmpFolder.Path().c_str(), 1);
    {
        // The inner block destroys the document before the folder is checked for leftovers.
        CInternetMailDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(Chaine(dir.File("python.eml"))));
        platform::CString value;
        ASSERT_TRUE(doc.GetSubject(value));
        EXPECT_EQ(value.ToStdString(), ScratchDir::Read(dir.File("subject")));
        platform::CStringArray addresses, names;
        ASSERT_TRUE(doc.GetTo(addresses, names));
        // Checked fatally because the next lines index the arrays.
        ASSERT_EQ(addresses.GetSize(), 2);
        EXPECT_EQ(addresses[1], "b@example.com");
        // The comma belongs to the display name and must not split the address list.
        EXPECT_EQ(names[1], "Bee, B.");
        ASSERT_EQ(doc.GetTextsCount(), 1);
        ASSERT_TRUE(doc.GetText(value, 0));
        // The part's last line end belongs to the delimiter, which the reader keeps.
        EXPECT_EQ(value.ToStdString(), ScratchDir::Read(dir.File("text")) + "\r\n");

        std::vector<std::string> expected;
        for (const auto& e : std::filesystem::directory_iterator(dir.File("files")))
            expected.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order. Sorting by name lines the files up with the
        // document's indexes, so the script's name prefixes must follow the order of the parts.
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(doc.GetFilesCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < doc.GetFilesCount(); ++i) {
            const std::string& want = expected[static_cast<std::size_t>(i)];
            SCOPED_TRACE(want);
            platform::CFile* file = doc.GetFile(i);
            const std::string path = file->GetFilePath().ToStdString();
            // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path would be the
            // name.
            const std::string name = path.substr(path.rfind('/') + 1);
            // The first three characters only carry the order: 01-a.txt would stand for a.txt. A
            // remainder of "-" marks a part whose name is not fixed, and then only the eml start
            // is checked.
            const std::string wantName = want.substr(3);
            if (wantName == "-")
                EXPECT_EQ(name.rfind("eml", 0), 0u) << name;
            else
                EXPECT_EQ(name, wantName);
            // The read must start at the first byte, wherever the file's position was.
            file->Seek(0, 0);
            std::string bytes(static_cast<std::size_t>(file->GetLength()), '\0');
            file->ReadFull(bytes.data(), static_cast<unsigned int>(bytes.size()));
            EXPECT_EQ(bytes, ScratchDir::Read(dir.File("files/" + want)));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmpFolder.Path()));
    // A variable that was set but empty is set to empty again, not removed.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
}  // namespace norvik::test
