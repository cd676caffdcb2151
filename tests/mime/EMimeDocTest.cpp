// MIME documents and form data: layouts under every flag combination, Content-Type in step,
// boundaries, ownership, and the exactness of the announced Content-Length.
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimePartFile.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using test::ScratchDir;

// Collects in memory the bytes that SendTo() writes under the given flags. The result may contain
// NUL bytes, so callers compare whole strings with explicit lengths.
std::string Written(const EMimePart& part, unsigned long flags)
{
    Chaine text;
    EInetChaineOStream out(&text);
    part.SendTo(out, flags);
    return text.ToStdString();
}

// Boundaries differ from document to document, so expected texts are assembled around the value
// read here. Read it after the last part has been added, because adding a part can draw a new
// boundary.
std::string B(const EMimeDoc& doc)
{
    return doc.Boundary().ToStdString();
}

// What a document writes under the flags: the Content-Length line, the rest of the header
// block (document and single-part lines), the empty line and the body.
struct Layout {
    std::string name;
    std::string head;
    std::string body;

    // Models the flag bits on their own, apart from the code under test. Without bit 1 the result
    // is the bare body. With it the header block comes first, bit 8 leaves out the Content-Length
    // line and bit 4 leaves out the body. Bit 2 makes no difference for these documents.
    std::string Expected(unsigned long flags) const
    {
        if ((flags & 1) == 0) return body;
        std::string out;
        // The length is that of the body even when bit 4 keeps the body from being written, so a
        // header-only result still announces the full size.
        if ((flags & 8) == 0) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        out += head + "\r\n";
        if ((flags & 4) == 0) out += body;
        return out;
    }
};

// One text field as it appears between two delimiters. The CR LF that precedes the next delimiter
// is not part of it; callers add that themselves.
std::string Field(const std::string& name, const std::string& value)
{
    return "Content-Type: text/plain\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value;
}

TEST(EMimeDocTest, LayoutsUnderEveryFlagCombination)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("x.txt"), "hello");
    // The explicit length of 7 keeps the embedded NUL and the CR LF behind it; a plain literal
    // would end after "%PDF".
    ScratchDir::Write(dir.File("y.pdf"), std::string("%PDF\0\r\n", 7));

    EMimeDocFormData empty;

    EMimeDoc single(false);
    single.AddData(Chaine("abc"), Chaine("text/plain"), Chaine());

    EMimeDocFormData form;
    form.AddFDData(Chaine("1"), Chaine("a"), Chaine("text/plain"), Chaine());
    form.AddFDData(Chaine("2"), Chaine("b"), Chaine("text/plain"), Chaine());

    EMimeDocFormData oneField;
    oneField.AddFDData(Chaine("v\r\n"), Chaine("f"), Chaine("text/plain"), Chaine());

    EMimeDocFormData withList;
    withList.AddFDData(Chaine("x"), Chaine("t"), Chaine("text/plain"), Chaine());
    // The nested document is filled through this pointer after it has been attached, so the outer
    // one has to pick up the files when it is written.
    EMimeDoc* list = withList.AddFDFileList(Chaine("files"));
    list->AddFile(Chaine(dir.File("x.txt")), Chaine(), Chaine());
    list->AddFile(Chaine(dir.File("y.pdf")), Chaine(), Chaine());

    // The PDF content itself ends in CR LF, and another CR LF still comes before the delimiter. A
    // writer that merged the two would change the file's bytes.
    const std::string nestedBody =
        "--" + B(*list) + "\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" + B(*list) +
        "\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: "
        "binary\r\n\r\n" +
        std::string("%PDF\0\r\n", 7) + "\r\n--" + B(*list) + "--\r\n";
    // Unlike the plain fields, the nested document carries its own Content-Length, which counts
    // its body through the closing delimiter.
    const std::string nestedPart = "Content-Length: " + std::to_string(nestedBody.size()) +
                                   "\r\nContent-Disposition: form-data; name=\"files\"\r\n"
                                   "Content-Type: multipart/mixed; boundary=\"" +
                                   B(*list) + "\"\r\n\r\n" + nestedBody;

    const struct {
        const EMimeDoc* doc;
        Layout layout;
    } cases[] = {
        {&empty, {"empty form", "", ""}},
        {&single, {"single entity", "Content-Type: text/plain\r\n", "abc"}},
        {&form,
         {"two fields", "Content-Type: multipart/form-data; boundary=\"" + B(form) + "\"\r\n",
          "--" + B(form) + "\r\n" + Field("a", "1") + "\r\n--" + B(form) + "\r\n" +
              Field("b", "2") + "\r\n--" + B(form) + "--\r\n"}},
        {&oneField,
         {"one field is multipart in form-data mode",
          "Content-Type: multipart/form-data; boundary=\"" + B(oneField) + "\"\r\n",
          "--" + B(oneField) + "\r\n" + Field("f", "v\r\n") + "\r\n--" + B(oneField) + "--\r\n"}},
        {&withList,
         {"nested file list",
          "Content-Type: multipart/form-data; boundary=\"" + B(withList) + "\"\r\n",
          "--" + B(withList) + "\r\n" + Field("t", "x") + "\r\n--" + B(withList) + "\r\n" +
              nestedPart + "\r\n--" + B(withList) + "--\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        // 0 is the body alone, 1 and 3 the complete document, 5 the header alone, 9 the document
        // without Content-Length, and 13 the header without it.
        for (const unsigned long flags : {0ul, 1ul, 3ul, 5ul, 9ul, 13ul}) {
            SCOPED_TRACE(flags);
            EXPECT_EQ(Written(*c.doc, flags), c.layout.Expected(flags));
            // GetContentLength() disregards bits 4 and 8, so masking with 3 gives the layout it
            // measures. For the single entity under flags 13, 28 bytes are written but 50 are
            // reported: 19 for the length line, 26 for the type line, 2 for the empty line and 3
            // for the body.
            EXPECT_EQ(c.doc->GetContentLength(flags), c.layout.Expected(flags & 3).size());
        }
    }
}

TEST(EMimeDocTest, ContentTypeFollowsTheParts)
{
    // The dashes at both ends belong to the boundary itself; the delimiter lines in the body add
    // two more in front, and the closing one two more behind.
    const std::regex boundary("----[0-9a-f]+--");
    EMimeDocFormData doc;
    EXPECT_FALSE(doc.IsMultipart());
    EXPECT_FALSE(doc.Header().HasContentType());
    // Even an empty document has a boundary, although no Content-Type mentions it yet.
    EXPECT_TRUE(std::regex_match(B(doc), boundary)) << B(doc);

    doc.AddFDData(Chaine("1"), Chaine("a"), Chaine("text/plain"), Chaine());
    EXPECT_TRUE(doc.IsMultipart());
    EXPECT_EQ(doc.Header().ContentType().Value().ToStdString(),
              "multipart/form-data; boundary=\"" + B(doc) + "\"");
    EXPECT_TRUE(std::regex_match(B(doc), boundary)) << B(doc);

    doc.SetFormDataMode(false);  // shown from the next change only
    EXPECT_FALSE(doc.IsMultipart());
    EXPECT_TRUE(doc.Header().HasContentType());
    // A single part outside form-data mode is written as a plain entity, so the length is 1 with
    // no delimiters, while the header still shows the earlier multipart type.
    EXPECT_EQ(Written(doc, 3).find("Content-Length: 1\r\nContent-Type: multipart/form-data"), 0u);

    doc.Reset(true);  // the next boundary drops the stale multipart type
    EXPECT_FALSE(doc.Header().HasContentType());
    // One part does not make this document multipart, so no type of its own is set. The second
    // part below turns it into multipart/mixed.
    doc.AddData(Chaine("1"), Chaine("text/plain"), Chaine());
    EXPECT_FALSE(doc.Header().HasContentType());
    doc.AddData(Chaine("2"), Chaine("text/plain"), Chaine());
    EXPECT_EQ(doc.Header().ContentType().Value().ToStdString(),
              "multipart/mixed; boundary=\"" + B(doc) + "\"");

    doc.SetMultipartMode(Chaine("related"));
    EXPECT_EQ(doc.GetMultipartMode().ToStdString(), "related");
    // The new mode reaches the Content-Type with this change to the parts, so the type is checked
    // after it.
    doc.AddData(Chaine("3"), Chaine("text/plain"), Chaine());
    EXPECT_EQ(doc.Header().ContentType().Type().ToStdString(), "multipart/related");

    // Reset keeps a form a form; without keepHeader the header starts empty.
    doc.Header().SetConnection(Chaine("close"));
    doc.SetFormDataMode(true);
    // Keeping the header preserves Connection while the parts are dropped.
    doc.Reset(true);
    EXPECT_EQ(doc.Header().Connection().ToStdString(), "close");
    EXPECT_EQ(doc.Size(), 0u);
    doc.Reset(false);
    EXPECT_TRUE(doc.Header().IsEmpty());
    // Form-data mode was set before both resets, so a lone field producing a multipart type shows
    // that neither reset switched it off.
    doc.AddFDData(Chaine("1"), Chaine("a"), Chaine("text/plain"), Chaine());
    EXPECT_EQ(doc.Header().ContentType().Type().ToStdString(), "multipart/form-data");

    // A stale multipart type behind another Content-Type line goes too, with every such line.
    EMimeDoc plain(true);
    plain.Header().Add(Chaine("Content-Type: text/plain"));
    plain.Header().Add(Chaine("Content-Type: Multipart/mixed; boundary=\"old\""));
    plain.AddData(Chaine("1"), Chaine("text/plain"), Chaine());
    EXPECT_FALSE(plain.Header().Exist(Chaine("Content-Type")));
    // Flags 9 leave out the Content-Length, so the one Content-Type line seen here comes from the
    // part and not from the document header.
    EXPECT_EQ(Written(plain, 9), "Content-Type: text/plain\r\n\r\n1");
}

TEST(EMimeDocTest, ADocumentMultipartThroughANestedOneHasABoundaryWhenWritten)
{
    // The outer document is not multipart when its one part is added, so it draws no
    // boundary then; once the nested document becomes multipart, writing the outer one
    // needs one, and its announced length still matches.
    const std::regex boundary("----[0-9a-f]+--");
    EMimeDocFormData doc;
    doc.SetFormDataMode(false);
    EMimeDoc* nested = doc.AddFDFileList(Chaine("files"));
    EXPECT_FALSE(doc.IsMultipart());
    // These parts go directly into the nested document; no method of the outer one is called, yet
    // its IsMultipart() has to change.
    nested->AddData(Chaine("1"), Chaine("text/plain"), Chaine());
    nested->AddData(Chaine("2"), Chaine("text/plain"), Chaine());
    ASSERT_TRUE(doc.IsMultipart());
    const std::string body = Written(doc, 0);
    // Read after writing on purpose, since writing is what gives the outer document its boundary.
    const std::string b = B(doc);
    EXPECT_TRUE(std::regex_match(b, boundary)) << b;
    // With equal boundaries a reader would take the nested closing delimiter for the end of the
    // outer document.
    EXPECT_NE(b, B(*nested));
    EXPECT_EQ(body.find("--" + b + "\r\n"), 0u) << body;
    // The closing delimiter is the boundary plus 6 characters: two dashes before it, then two
    // dashes and CR LF after it.
    EXPECT_EQ(body.substr(body.size() - b.size() - 6), "--" + b + "--\r\n") << body;
    EXPECT_EQ(doc.GetContentLength(0), body.size());
}

TEST(EMimeDocTest, PartHeadersOfFormFields)
{
    EMimeDocFormData doc;
    // With type and encoding left empty, a .pdf gets application/pdf and binary. The disposition
    // is "file" here and "form-data" for a plain field, and the file name is reduced to its last
    // path component.
    const EMimePartFile* file =
        doc.AddFDFile(Chaine("C:\\docs\\a.pdf"), Chaine("doc"), Chaine(), Chaine());
    EXPECT_EQ(file->Header().AsChaine().ToStdString(),
              "Content-Type: application/pdf\r\nContent-Transfer-Encoding: binary\r\n"
              "Content-Disposition: file; name=\"doc\"; filename=\"a.pdf\"\r\n");
    // A quote in the field name is written as %22, because a raw one would end the quoted
    // parameter early.
    const EMimePartBuffer* field =
        doc.AddFDData(Chaine("v"), Chaine("n\"x"), Chaine("application/json"), Chaine("8bit"));
    EXPECT_EQ(field->Header().AsChaine().ToStdString(),
              "Content-Type: application/json\r\nContent-Transfer-Encoding: 8bit\r\n"
              "Content-Disposition: form-data; name=\"n%22x\"\r\n");
    EXPECT_EQ(doc.Size(), 2u);
    // Indexing follows the order of adding and returns the very objects handed out by the Add
    // calls; an index equal to Size() throws.
    EXPECT_EQ(doc[0], file);
    EXPECT_EQ(doc[1], field);
    EXPECT_THROW(doc[2], std::out_of_range);
}

TEST(EMimeDocTest, BorrowedPartsAreNotDeleted)
{
    // Declared outside the block so that it outlives the document, which keeps a plain pointer to
    // it.
    auto borrowed = std::make_unique<EMimePartBuffer>(Chaine("b"), Chaine("text/plain"), Chaine());
    {
        EMimeDoc doc(true);
        doc += borrowed.get();
        doc.AddData(Chaine("owned"), Chaine("text/plain"), Chaine());
        EXPECT_EQ(doc.Size(), 2u);
        // Reset() and the destructor both dispose of parts, so the borrowed part goes through each
        // once: it is dropped here, added again, and then released at the end of the block.
        doc.Reset(false);
        doc.Add(borrowed.get());
    }
    EXPECT_EQ(Written(*borrowed, 0), "b");  // still alive (ASan would say otherwise)
}

TEST(EMimeDocTest, BoundariesDoNotRepeatAcrossThreads)
{
    std::mutex lock;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Results are gathered per thread and merged once under the lock, so the threads draw
            // boundaries without waiting for one another in between.
            std::vector<std::string> mine;
            EMimeDoc doc(false);
            for (int i = 0; i < 500; ++i) {
                // Reset() draws a new boundary, which makes each turn a fresh sample.
                doc.Reset(true);
                mine.push_back(B(doc));
            }
            const std::lock_guard<std::mutex> guard(lock);
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    // 4 threads times 500 draws; the set discards duplicates, so a single repeated boundary would
    // bring the size below 2000.
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(EMimeDocTest, FileParts)
{
    ScratchDir dir;
    // A PNG signature and header chunk, 33 bytes with NULs inside, stored under a .bin name so
    // that the content has to decide the type.
    const std::string png(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    ScratchDir::Write(dir.File("picture.bin"), png);
    ScratchDir::Write(dir.File("data.csv"), "a,b,c\n1,2,3\n4,5,6\n");
    ScratchDir::Write(dir.File("empty.json"), "");
    ScratchDir::Write(dir.File("noise.zzq"), std::string("\x01\x02\x03\xff\xfe\x00\x10", 7));
    ScratchDir::Write(dir.File("notes"), "just some words in a file\n");
    struct Case {
        // Some paths do not exist, so known extensions must work without opening a file, in either
        // letter case. A dot in a directory name, as in dir.v2, is no extension. Unknown or absent
        // extensions fall back to the content, then to application/octet-stream.
        std::string path;
        const char* type;
    } cases[] = {
        {"C:\\dir\\Report.PDF", "application/pdf"},
        {"a.XML", "text/xml"},
        {"/x/page.htm", "text/html"},
        {"page.html", "text/html"},
        {"t.txt", "text/plain"},
        {"r.rtf", "application/rtf"},
        {"f.xfdf", "application/vnd.adobe.xfdf"},
        {"C:\\dir.v2\\file", "application/octet-stream"},
        {dir.File("picture.bin"), "image/png"},
        {dir.File("data.csv"), "text/csv"},
        {dir.File("empty.json"), "application/json"},
        {dir.File("noise.zzq"), "application/octet-stream"},
        {dir.File("notes"), "text/plain"},
        {dir.File("missing.png"), "image/png"},
        {dir.File("missing"), "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EMimePartFile::GetContentType(Chaine(c.path)).ToStdString(), c.type);
    }

    const EMimePartFile missing(Chaine(dir.File("gone.txt")), Chaine(), Chaine());
    // A file that cannot be found still yields a header and the empty line, 24 + 2 + 2 = 28 bytes,
    // with no body and no Content-Length.
    EXPECT_EQ(Written(missing, 1), "Content-Type: text/plain\r\n\r\n");
    EXPECT_EQ(missing.GetContentLength(1), 28u);

    // Two full blocks and 17 bytes more make the writer handle a short last block as well as whole
    // ones.
    std::string big(EMimePartFile::kBlockSize * 2 + 17, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values, NUL, CR and LF among them.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ScratchDir::Write(dir.File("big.bin"), big);
    const EMimePartFile file(Chaine(dir.File("big.bin")), Chaine("application/x-test"), Chaine());
    EXPECT_EQ(file.GetTypedContentLength(), big.size());
    EXPECT_EQ(Written(file, 0), big);
    EXPECT_EQ(EMimePartFile::GetFileName(Chaine("C:\\a/b:c.txt")).ToStdString(), "c.txt");
    EXPECT_EQ(EMimePartFile::GetFileName(Chaine("plain")).ToStdString(), "plain");
}

TEST(EMimeDocTest, SniffingFromSeveralThreads)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("p"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<std::string> types(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < types.size(); ++t) {
        // The index is captured by value because the loop changes it while threads are already
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                types[t] = EMimePartFile::GetContentType(Chaine(dir.File("p"))).ToStdString();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& type : types) EXPECT_EQ(type, "application/pdf");
}

// The announced Content-Length equals the body bytes written, for random documents.
TEST(EMimeDocTest, AnnouncedLengthIsTheBodyWritten)
{
    ScratchDir dir;
    // The fixed seed repeats the same documents from run to run with the same standard library, so
    // a failing round can be reproduced.
    std::mt19937 random(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto bytes = [&](int size, bool text) {
        std::string s(static_cast<std::size_t>(size), '\0');
        // The text alphabet is rich in CR, LF and dashes, so bodies often resemble line ends,
        // empty lines and the start of delimiters.
        for (char& c : s) c = static_cast<char>(text ? "ab \r\n-"[pick(0, 5)] : pick(0, 255));
        return s;
    };
    int files = 0;
    auto file = [&]() {
        // Mostly small files, some large, one of 1 MiB.
        const int size = files == 0 ? 1 << 20 : (pick(0, 4) == 0 ? pick(0, 200000) : pick(0, 600));
        // The counter is raised here, after the size was chosen from it, so the value 0 marks the
        // first file and gives it the large size.
        const std::string path =
            dir.File("f" + std::to_string(files++) + (pick(0, 1) ? ".bin" : ".txt"));
        ScratchDir::Write(path, bytes(size, pick(0, 1) == 0));
        return Chaine(path);
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        EMimeDocFormData doc;
        // About a quarter of the rounds leave form-data mode, which also covers documents that are
        // written as a single plain entity.
        if (pick(0, 3) == 0) doc.SetFormDataMode(false);
        const int parts = pick(0, 5);
        for (int p = 0; p < parts; ++p) {
            const std::string name = "p" + std::to_string(p);
            switch (pick(0, 3)) {
                case 0: {
                    std::string body = bytes(pick(0, 300), true);
                    // Half of these bodies get an extra CR LF at the end, where a writer could
                    // confuse it with the line end before the delimiter.
                    if (pick(0, 1)) body += "\r\n";
                    doc.AddFDData(Chaine(body), Chaine(name), Chaine("text/plain"), Chaine());
                    break;
                }
                case 1:
                    doc.AddFDData(Chaine(bytes(pick(0, 3000), false)), Chaine(name), Chaine(),
                                  Chaine());
                    break;
                case 2:
                    doc.AddFDFile(file(), Chaine(name), Chaine(), Chaine());
                    break;
                default: {
                    EMimeDoc* list = doc.AddFDFileList(Chaine(name));
                    // Zero to three files, so the nested document may be empty, a single entity or
                    // multipart.
                    for (int f = pick(0, 3); f > 0; --f) list->AddFile(file(), Chaine(), Chaine());
                    break;
                }
            }
        }
        const std::string full = Written(doc, 3);
        // The first empty line ends the document's own header, since the parts and their headers
        // come after it.
        const std::size_t end = full.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // The document's own Content-Length line comes first.
        ASSERT_EQ(full.rfind("Content-Length: ", 0), 0u) << full.substr(0, end);
        // "Content-Length: " is 16 characters long, and stoul() stops at the CR behind the digits.
        const std::size_t announced = std::stoul(full.substr(16));
        // The body starts 4 bytes after the position found, past both line ends. An empty document
        // is 21 bytes with the match at 17, which leaves 0.
        EXPECT_EQ(announced, full.size() - end - 4);
        EXPECT_EQ(doc.GetContentLength(3), full.size());

        const std::string headerOnly = Written(doc, 5);
        EXPECT_EQ(headerOnly, full.substr(0, end + 4));
        // The reported length is still that of the complete document, although flags 5 write just
        // the header.
        EXPECT_EQ(doc.GetContentLength(5), full.size());
    }
}

}  // namespace
}  // namespace norvik
