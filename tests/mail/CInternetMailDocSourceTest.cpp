// Writing the mail document's source: layout of single and multipart messages, the
// quoted-printable and Base64 bodies, encoded words and folded header lines, the Date line,
// content types by extension, cancellation from another thread, and reading back.
#include <norvikinet/mail/CInternetMailDoc.h>

#include "mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace norvik::test {
namespace {

using platform::CString;
using platform::CStringArray;

// The Date line is now: replaced by "Date: *" once its form is checked.
std::string WithoutDate(const std::string& source)
{
    // Built once and used for each call. A Date line of another form, such as a one-digit day or a
    // zone given by name, does not match and stays in the text, so the comparison with "Date: *"
    // then fails. That is how the form gets checked without an assertion of its own.
    static const std::regex date(
        "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
        "[+-][0-9]{4}\r\n");
    return std::regex_replace(source, date, "Date: *\r\n");
}

// Fields set by the application come first in their order, then Date and the MIME fields. The
// Content-Type set by hand must not show up, and neither must the Message-ID, which is absent from
// the expected source.
TEST(CInternetMailDocSourceTest, TextOnlyMessage)
{
    TestMailDoc doc;
    doc.SetFrom("a@x.com");
    doc.SetSubject("Hello world");
    doc.SetHeaderFieldValue("Content-Type", "text/html");  // regenerated: removed
    doc.SetHeaderFieldValue("Message-ID", "<1@x>");
    // A line that begins with a dot gets one more in front, as mail transfer needs, because a lone
    // dot ends the message there: ".dot line" becomes "..dot line" and "..two" becomes "...two".
    doc.SetText("Hi\r\n.dot line\r\n..two\r\n");
    EXPECT_EQ(WithoutDate(Store(doc)),
              "From: a@x.com\r\n"
              "Subject: Hello world\r\n"
              "Date: *\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n"
              "\r\n"
              "Hi\r\n"
              "..dot line\r\n"
              "...two\r\n");
    // Six header lines, the empty line and three text lines.
    EXPECT_EQ(doc.GetLinesCount(), 10u);
}

TEST(CInternetMailDocSourceTest, TextAndFileMessage)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("note.txt"), "abc");
    // An empty file still gets its part header. No body line follows, so the closing delimiter
    // comes right after the empty line.
    ScratchDir::Write(dir.File("blob.zzqx"), "");
    TestMailDoc doc;
    doc.SetFrom("a@x.com");
    doc.SetText("Hello");
    doc.AddFile(dir.File("note.txt").c_str());
    doc.AddFile(dir.File("blob.zzqx").c_str());
    // Fixed here, because a made-up boundary could not be written into the expected text.
    doc.SetBoundary("BOUND");
    const std::string expected =
        "From: a@x.com\r\n"
        "Date: *\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"BOUND\"\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "--BOUND\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Hello\r\n"
        "--BOUND\r\n"
        "Content-Type: text/plain; name=\"note.txt\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "YWJj\r\n"
        "--BOUND\r\n"
        "Content-Type: application/octet-stream; name=\"blob.zzqx\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "--BOUND--\r\n";
    EXPECT_EQ(WithoutDate(Store(doc)), expected);
    // Six lines up to the first empty one, five for the text part, four each for the two file
    // parts and one for the closing delimiter make 20. "YWJj" is the line left out.
    EXPECT_EQ(doc.GetLinesCount(), 20u);  // the Base64 lines are not counted
    // Writing again: the same source (the Date aside), the files read from their start.
    EXPECT_EQ(WithoutDate(Store(doc)), expected);
}

TEST(CInternetMailDocSourceTest, MadeUpBoundaryIsKept)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("f.bin"), "x");
    TestMailDoc doc;
    doc.AddFile(dir.File("f.bin").c_str());
    const std::string first = Store(doc);
    // Read after the first Store, since the document makes the boundary up while writing when none
    // was set.
    const CString boundary = doc.GetBoundary();
    EXPECT_TRUE(std::regex_match(boundary.ToStdString(), std::regex("NextPart/=[0-9a-f]{16}=")))
        << boundary.c_str();
    EXPECT_NE(first.find("boundary=\"" + boundary.ToStdString() + "\""), std::string::npos);
    // Writing again must not make up another boundary, or a value fetched earlier would no longer
    // fit the source.
    Store(doc);
    EXPECT_EQ(doc.GetBoundary(), boundary);
}

TEST(CInternetMailDocSourceTest, QuotedPrintableLines)
{
    // Lengths around the point where a line is broken. A hundred letters give 74 and a "=", then
    // 26. With 72 letters the escape takes the line to 75, so the break comes after the whole
    // "=E9" and "b" opens the next line.
    const std::string a72(72, 'a'), a73(73, 'a'), a74(74, 'a');
    // The result is 1 once an escape or a soft break was needed and 0 when the text was only split
    // at its line ends. CR LF, LF CR and a lone CR or LF each count as one end, and an end at the
    // close of the text adds no empty line. A space before a line end becomes "=20". With header
    // set to 1 a space turns into "_", so a real "_" has to be escaped, as "?" and "=" are.
    const struct {
        std::string text;
        int header;
        std::vector<std::string> lines;
        int result;
    } cases[] = {
        {"a=b", 0, {"a=3Db"}, 1},
        {"tab\there", 0, {"tab=09here"}, 1},
        {"caf\xE9", 0, {"caf=E9"}, 1},
        {"~}|{ <>", 0, {"=7E}|{ <>"}, 1},
        {std::string(100, 'a'), 0, {a74 + "=", std::string(26, 'a')}, 1},
        {a72 + "\xE9" + "b", 0, {a72 + "=E9=", "b"}, 1},
        {a73 + "\xE9", 0, {a73 + "=E9="}, 1},
        {"one\r\ntwo\n\rthree\n\nfour\r", 0, {"one", "two", "three", "", "four"}, 0},
        {"end \r\nspace ", 0, {"end=20", "space=20"}, 1},
        {"plain", 0, {"plain"}, 0},
        {"\r\n", 0, {""}, 0},
        {"a b_c?d=", 1, {"a_b=5Fc=3Fd=3D"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestMailDoc doc;
        CStringArray lines;
        EXPECT_EQ(doc.EncodeQuotedPrintable(CString(c.text), lines, c.header), c.result);
        EXPECT_EQ(ToVector(lines), c.lines);
    }
}

TEST(CInternetMailDocSourceTest, HeaderLinesEncodedAndFolded)
{
    // Ten words of 6 characters with their space and nine of 7 make 123, or 122 once the last
    // space is gone. With the field name that is 131, too long for one line of 76.
    std::string words120;
    for (int i = 0; words120.size() < 120; ++i) words120 += "word" + std::to_string(i) + " ";
    words120.pop_back();
    // Only text with a non-ASCII character is encoded: "a_b? c=d" stays as it is, but beside
    // "\xE9" the same "_" and "?" are escaped. Accented words that follow each other share one
    // encoded word, with "_" for the space. Parentheses stay outside it, so an address comment
    // keeps its form.
    const struct {
        std::string line;
        std::vector<std::string> lines;
    } cases[] = {
        {"Subject: Caf\xE9 cr\xE8me", {"Subject: =?iso-8859-1?q?Caf=E9_cr=E8me?="}},
        {"Subject: plain words here", {"Subject: plain words here"}},
        {"Subject: a_b? c=d", {"Subject: a_b? c=d"}},
        {"Subject: Caf\xE9_?", {"Subject: =?iso-8859-1?q?Caf=E9=5F=3F?="}},
        {"From: a@x.com (J\xE9r\xF4me)", {"From: a@x.com (=?iso-8859-1?q?J=E9r=F4me?= )"}},
        {"Subject: R\xE9union (urgent)", {"Subject: =?iso-8859-1?q?R=E9union?= (urgent)"}},
        {"Subject:    ", {"Subject:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestMailDoc doc;
        CStringArray lines;
        doc.NormalizeHeaderLine(CString(c.line), lines);
        EXPECT_EQ(ToVector(lines), c.lines);
    }

    // A long line of words: lines of at most 76 characters, one space between words.
    TestMailDoc doc;
    CStringArray lines;
    doc.NormalizeHeaderLine(CString("X-Words: " + words120), lines);
    ASSERT_GE(lines.GetSize(), 2);
    std::string joined;
    for (const CString& l : lines) {
        EXPECT_LE(l.GetLength(), 76) << l.c_str();
        // The pieces come without leading white space. If one carried its own, the joined text
        // would have two spaces and the comparison below would fail.
        joined += (joined.empty() ? "" : " ") + l.ToStdString();
    }
    EXPECT_EQ(joined, "X-Words: " + words120);

    // A long accented text: encoded words of at most 79 characters, escapes never cut, and
    // decoding the pieces one after the other gives the text back.
    std::string accented;
    // The 159 characters grow to 319 when escaped. Of the 79 allowed, 17 go to the charset prefix
    // and the closing "?=", which leaves 62 for each encoded word, so at least six are needed.
    for (int i = 0; i < 40; ++i) accented += "\xE9t\xE9 ";
    accented.pop_back();
    lines.RemoveAll();
    doc.NormalizeHeaderLine(CString("Subject: " + accented), lines);
    ASSERT_GE(lines.GetSize(), 4);
    // The field name stands alone on the first line, which is why the loop starts at 1.
    EXPECT_EQ(lines[0], "Subject:");
    CString decoded;
    for (int i = 1; i < lines.GetSize(); ++i) {
        EXPECT_LE(lines[i].GetLength(), 79) << lines[i].c_str();
        EXPECT_TRUE(lines[i].StartsWith("=?iso-8859-1?q?")) << lines[i].c_str();
        EXPECT_TRUE(lines[i].EndsWith("?=")) << lines[i].c_str();
        // Joined with nothing between: the spaces of the text must be inside the encoded words, as
        // "_", or they would be lost here.
        decoded += lines[i];
    }
    TestMailDoc::DecodeHeaderFieldValue(decoded);
    EXPECT_EQ(decoded, accented);
}

TEST(CInternetMailDocSourceTest, DateLineCarriesTheZoneOffset)
{
    // Copied into a string at once, because setenv may invalidate the pointer that getenv gave.
    // Afterwards the pointer only tells whether the variable was set at all.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // The third number of each time is the day of the week. It is 0 throughout, yet the expected
    // names differ, so the name has to be worked out from the date. The offset is the one in force
    // on that date, not today's: Paris has +0200 in July and +0100 in January. St. John's checks a
    // negative offset with half an hour.
    const struct {
        const char* zone;
        platform::_SYSTEMTIME time;
        const char* date;
    } cases[] = {
        {"Europe/Paris", {2026, 7, 0, 14, 9, 5, 3, 0}, "Tue, 14 Jul 2026 09:05:03 +0200"},
        {"Europe/Paris", {2026, 1, 0, 2, 23, 59, 59, 0}, "Fri, 02 Jan 2026 23:59:59 +0100"},
        {"America/St_Johns", {2026, 1, 0, 5, 0, 0, 0, 0}, "Mon, 05 Jan 2026 00:00:00 -0330"},
        {"UTC", {1999, 12, 0, 31, 12, 0, 0, 0}, "Fri, 31 Dec 1999 12:00:00 +0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        TestMailDoc doc;
        platform::_SYSTEMTIME time = c.time;
        doc.SetDate(&time);
        CString value;
        ASSERT_TRUE(doc.GetHeaderFieldValue("Date", value));
        EXPECT_EQ(value, c.date);
    }
    // An unset variable and an empty one are different things, so the first is removed again and
    // not set to "".
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(CInternetMailDocSourceTest, FileContentTypesByExtension)
{
    ScratchDir dir;
    // The case of the extension does not matter for the type, while the name goes out as it was
    // given. An unknown extension and none at all both give application/octet-stream.
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"report.pdf", "application/pdf"},
        {"photo.JPG", "image/jpeg"},
        {"archive.unknownext", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to exist, as AddFile does not add a missing one.
        ScratchDir::Write(dir.File(c.name), "x");
        TestMailDoc doc;
        doc.AddFile(dir.File(c.name).c_str());
        const std::string source = Store(doc);
        EXPECT_NE(source.find(std::string("Content-Type: ") + c.type + "; name=\"" + c.name + "\""),
                  std::string::npos)
            << source;
    }
}

TEST(CInternetMailDocSourceTest, Base64InLinesOfSixtyAcrossBlocks)
{
    ScratchDir dir;
    // Loading the source writes the attachment to a temporary file. This object is declared before
    // the documents so that it outlives them.
    TemporaryFolder tmp;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // One to three bytes cover both kinds of padding and none, and 45 bytes fill exactly one line
    // of 60. The others lie around 2048 and one byte past three times that, where a remainder
    // carried from block to block would go wrong.
    for (const std::size_t size : {1u, 2u, 3u, 45u, 2047u, 2048u, 2049u, 6145u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        ScratchDir::Write(dir.File("data.bin"), bytes);
        TestMailDoc doc;
        doc.AddFile(dir.File("data.bin").c_str());
        doc.SetBoundary("B");
        const std::string source = Store(doc);
        // The 10 is the length of the text searched for, so the body starts after the empty line.
        // The message's own header says 7bit, so the first match is the file part.
        const auto start = source.find("base64\r\n\r\n") + 10;
        // A hyphen is not in the Base64 alphabet, so this cannot match inside the body.
        const auto end = source.find("--B--");
        const std::string body = source.substr(start, end - start);
        std::size_t lines = 0;
        for (std::size_t at = 0; at < body.size(); ++lines) {
            const auto eol = body.find("\r\n", at);
            ASSERT_NE(eol, std::string::npos);
            const std::size_t length = eol - at;
            // Only the last line may be shorter.
            if (eol + 2 < body.size()) {
                EXPECT_EQ(length, 60u);
            }
            at = eol + 2;
        }
        // Both divisions round up: 2048 bytes make 683 groups of three, 2732 characters, and so 46
        // lines.
        EXPECT_EQ(lines, (((size + 2) / 3) * 4 + 59) / 60);
        TestMailDoc back;
        Load(back, source);
        ASSERT_EQ(back.GetFilesCount(), 1);
        EXPECT_EQ(FileBytes(back.GetFile(0)), bytes);
    }
}

TEST(CInternetMailDocSourceTest, ReadsBackWhatItWrites)
{
    TemporaryFolder tmp;
    ScratchDir dir;
    // Characters with a meaning in the encodings, blanks at line ends, and long runs that must be
    // split over several lines: fifty "\xE9" alone need 150 characters when escaped.
    const struct {
        std::string subject;
        std::string text;
    } cases[] = {
        {"Caf\xE9 cr\xE8me", "Ligne \xE9t\xE9\r\n"},
        {"under_score and question? mark=", "x_y?z=\r\n"},
        {"R\xE9union (urgent) <a> [b] \"c\"", "\t tabs and  spaces  \r\n"},
        {std::string(50, '\xE9') + " " + std::string(60, 'a') + " \xFF",
         std::string(300, 'z') + "\r\n"},
        {"=?iso-8859-1?q?looks_encoded?=", "=?iso-8859-1?q?x?=\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        ScratchDir::Write(dir.File("a.dat"), c.text + c.subject);
        TestMailDoc doc;
        doc.SetSubject(c.subject.c_str());
        doc.SetText(c.text.c_str());
        doc.AddFile(dir.File("a.dat").c_str());
        const std::string source = Store(doc);
        for (std::size_t at = 0, eol; (eol = source.find("\r\n", at)) != std::string::npos;
             at = eol + 2)
            EXPECT_LE(eol - at, 80u) << source.substr(at, eol - at);
        TestMailDoc back;
        Load(back, source);
        CString value;
        ASSERT_TRUE(back.GetSubject(value));
        // A subject that already looks like an encoded word is decoded on reading, so it does not
        // come back as it was. The body has no such step, and its text is compared in each case.
        if (c.subject.rfind("=?", 0) != 0) {
            EXPECT_EQ(value.ToStdString(), c.subject);
        }
        ASSERT_TRUE(back.GetText(value, 0));
        EXPECT_EQ(value.ToStdString(), c.text);
        ASSERT_EQ(back.GetFilesCount(), 1);
        EXPECT_EQ(FileBytes(back.GetFile(0)), c.text + c.subject);
    }
}

TEST(CInternetMailDocSourceTest, CancelFromAnotherThreadStopsWriting)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("big.bin"), std::string(1 << 20, 'q'));
    TestMailDoc doc;
    doc.SetFrom("a@x.com");
    doc.SetText("text");
    doc.AddFile(dir.File("big.bin").c_str());
    doc.SetBoundary("B");

    StringDevice device;
    bool cancelled = false;
    device.onWrite = [&](const std::string& out) {
        // Waits until the header of the file part is out, so the cancel falls into the Base64
        // body. The flag keeps it to one call.
        if (!cancelled && out.find("base64\r\n\r\n") != std::string::npos) {
            cancelled = true;
            // Joined inside the callback, so the cancel is complete before writing goes on and the
            // result does not depend on timing. Cancel must therefore not wait for the running
            // GetSource, or both would hang here.
            std::thread([&] { doc.Cancel(); }).join();
        }
    };
    unsigned long count = 0;
    {
        platform::CArchive archive(&device, platform::CArchive::store);
        count = doc.GetSource(archive);
        archive.Close();
    }
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(device.Output().find("--B--"), std::string::npos);
    // The whole file would give about 1.4 million characters, so the stop has to come early within
    // it.
    EXPECT_LT(device.Output().size(), 64u * 1024);
    // Six lines for the header with its empty line, five for the text part and four for the file
    // part make 15. The Base64 lines written before the stop are not counted.
    EXPECT_EQ(count, 15u);  // header, text, and the file part's delimiter and three lines
    EXPECT_EQ(doc.GetLinesCount(), count);

    // Storing clears a cancel made before it; GetSource alone does not.
    device.onWrite = nullptr;
    const std::string full = Store(doc);
    EXPECT_NE(full.find("--B--"), std::string::npos);
    // Made while nothing is being written: the cancel stays in force until the GetSource below,
    // which then returns 0 without writing anything.
    doc.Cancel();
    StringDevice none;
    {
        platform::CArchive archive(&none, platform::CArchive::store);
        EXPECT_EQ(doc.GetSource(archive), 0u);
    }
    EXPECT_EQ(none.Output(), "");
}

}  // namespace
}  // namespace norvik::test
