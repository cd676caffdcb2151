// The mail document: fields and their order, encoded words, address lists, texts and files,
// and reading messages into texts and temporary files.
#include <norvikinet/mail/CInternetMailDoc.h>

#include "mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norvik::test {
namespace {

using platform::CString;
using platform::CStringArray;

TEST(CInternetMailDocTest, FieldsKeepTheOrderOfTheirLastSetting)
{
    TestMailDoc doc;
    // This puts in MIME-Version, which is why that name heads both lists below.
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetHeaderFieldValue("Subject", "  first  ");
    doc.SetHeaderFieldValue("From:", "a@example.com");
    // Names are compared ignoring case, so this replaces the first Subject. The field moves behind
    // From and takes the new spelling "subject".
    doc.SetHeaderFieldValue("subject", "second");
    EXPECT_EQ(ToVector(doc.GetHeaderFieldNames()),
              (std::vector<std::string>{"MIME-Version", "From", "subject"}));
    CString value, line;
    ASSERT_TRUE(doc.GetHeaderFieldValue("SUBJECT:", value));
    EXPECT_EQ(value, "second");
    // The line is built with the name as the caller wrote it, not with the stored spelling.
    ASSERT_TRUE(doc.GetHeaderFieldLine("SUBJECT", line));
    EXPECT_EQ(line, "SUBJECT: second");
    doc.RemoveHeaderField("sUbJeCt");
    EXPECT_FALSE(doc.GetHeaderFieldValue("Subject", value));
    // Filled beforehand to show that a failed call empties the line and does not leave the old
    // text.
    line = "stale";
    EXPECT_FALSE(doc.GetHeaderFieldLine("Subject", line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(ToVector(doc.GetHeaderFieldNames()),
              (std::vector<std::string>{"MIME-Version", "From"}));

    doc.SetSubject("s");
    // A null value removes the field; it does not leave an empty one.
    doc.SetSubject(nullptr);
    EXPECT_FALSE(doc.GetSubject(value));
    doc.SetMailer("m");
    ASSERT_TRUE(doc.GetHeaderFieldValue("X-Mailer", value));
    EXPECT_EQ(value, "m");
}

TEST(CInternetMailDocTest, DecodesEncodedWordsTheNativePageCanHold)
{
    const struct {
        const char* value;
        const char* decoded;
        int result;
    } cases[] = {
        {"=?iso-8859-1?q?Caf=E9_cr=E8me?=", "Caf\xE9 cr\xE8me", 1},
        {"Re: =?ISO-8859-1?Q?na=EFve?= text", "Re: na\xEFve text", 1},
        {"=?iso-8859-1?q?a?= =?iso-8859-1?q?b?=", "a b", 1},
        {"=?iso-8859-1?q?open=4", "open=4", 1},
        {"=?iso-8859-1?q?=3D=3F?=", "=?", 1},
        {"=?utf-8?q?caf=C3=A9?=", "caf\xE9", 1},
        {"=?UTF-8?Q?R=c3=a9union_de_lundi?=", "R\xE9union de lundi", 1},
        {"=?utf-8?b?Q2Fmw6k=?=", "Caf\xE9", 1},
        {"=?utf-8?b?Q2Fmw6k?=", "Caf\xE9", 1},  // padding left out
        {"=?iso-8859-1?b?Q2Fm6Q==?=", "Caf\xE9", 1},
        {"Re: =?utf-8?q?caf=C3=A9?= ok", "Re: caf\xE9 ok", 1},
        // White space between encoded words goes; a character cut between two words returns.
        {"=?utf-8?q?a?= =?utf-8?b?Yg==?=\t=?utf-8?q?c?=", "abc", 1},
        {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9t=C3=A9?=", "\xE9t\xE9", 1},
        {"=?utf-8?q?a?= b =?utf-8?q?c?=", "a b c", 1},
        {"=?utf-8*fr?q?caf=C3=A9?=", "caf\xE9", 1},
        // Windows-1252: the euro sign and the typographic apostrophe.
        {"=?utf-8?b?4oKs4oCZ?=", "\x80\x92", 1},
        {"=?windows-1252?Q?=80?=", "\x80", 1},
        {"=?us-ascii?q?plain?=", "plain", 1},
        // What the native page cannot hold, malformed words and other charsets stay.
        {"=?utf-8?b?zrHOss6z?=", "=?utf-8?b?zrHOss6z?=", 0},
        {"=?utf-8?q?=FF?=", "=?utf-8?q?=FF?=", 0},
        {"=?utf-8?q?=C3?=", "=?utf-8?q?=C3?=", 0},
        {"=?utf-8?b?Q2F*?=", "=?utf-8?b?Q2F*?=", 0},
        {"=?utf-8?b?Q2Fm", "=?utf-8?b?Q2Fm", 0},
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?=", 0},
        {"=?utf-8?q?a b?=", "=?utf-8?q?a b?=", 0},
        {"=?iso-8859-15?Q?=A4?= =?utf-8?q?x?=", "=?iso-8859-15?Q?=A4?= x", 1},
        {"=?koi8-r?b?8NLJ18XU?=", "=?koi8-r?b?8NLJ18XU?=", 0},
        {"=?", "=?", 0},
        {"=?"
         "?=",
         "=?"
         "?=",
         0},
        {"plain_text=41", "plain_text=41", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Decoding works in place, so each case starts from its own copy. With a result of 0 the
        // value must be unchanged.
        CString value = c.value;
        EXPECT_EQ(TestMailDoc::DecodeHeaderFieldValue(value), c.result);
        EXPECT_EQ(value, c.decoded);
    }
}

TEST(CInternetMailDocTest, AppendingJoinsAsTheFieldWants)
{
    // An address field is joined with a comma, or with a space if the stored value already ends in
    // a comma; Subject is joined with a space. The appended text is trimmed first, so a blank one
    // adds nothing. A missing or empty field takes the text without a separator. Some literals are
    // split because a hex escape takes in all hex digits after it: the "c" of "cr" would become
    // part of "\xE9".
    const struct {
        const char* name;
        const char* stored;  // null: no such field
        const char* appended;
        const char* expected;
    } cases[] = {
        {"To", "a@x.com", "b@y.com", "a@x.com,b@y.com"},
        {"To", "a@x.com,", "b@y.com", "a@x.com, b@y.com"},
        {"Subject", "Hello", "  world ", "Hello world"},
        {"Subject", "=?iso-8859-1?q?Caf=E9?=", "=?iso-8859-1?q?_cr=E8me?=", "Caf\xE9 cr\xE8me"},
        {"Subject", "=?utf-8?q?Caf=C3=A9?=", "=?utf-8?q?cr=C3=A8me?=",
         "Caf\xE9"
         "cr\xE8me"},
        // The space goes only between two encoded words.
        {"Subject", "pour", "toute =?utf-8?b?bOKAmcOpcXVpcGUs?=",
         "pour toute l\x92\xE9"
         "quipe,"},
        {"Subject", "plain", "=?utf-8?q?caf=C3=A9?=", "plain caf\xE9"},
        {"Subject", "=?utf-8?q?caf=C3=A9?=", "plain", "caf\xE9 plain"},
        {"Subject", "Hello", "   ", "Hello"},
        {"Subject", nullptr, "new", "new"},
        {"Subject", "", "folded after the name", "folded after the name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appended);
        TestMailDoc doc;
        // For null the field is left out altogether, which is not the same case as an empty value.
        if (c.stored) doc.SetHeaderFieldValue(c.name, c.stored);
        doc.AppendToHeaderFieldValue(c.name, c.appended);
        CString value;
        ASSERT_TRUE(doc.GetHeaderFieldValue(c.name, value));
        EXPECT_EQ(value, c.expected);
    }
}

TEST(CInternetMailDocTest, SplitMailNameFindsAddressAndName)
{
    const struct {
        const char* text;
        int result;
        const char* address;
        const char* name;
    } cases[] = {
        {"Jean Dupont <jean@x.com>", 1, "jean@x.com", "Jean Dupont"},
        {"jean@x.com (Jean Dupont)", 1, "jean@x.com", "Jean Dupont"},
        {"\"Dupont, Jean\" <jean@x.com>", 1, "jean@x.com", "Dupont, Jean"},
        {"\"\"quoted\"\" <q@x.com>", 1, "q@x.com", "quoted"},
        {"<jean@x.com>", 1, "jean@x.com", "jean@x.com"},
        {"  jean@x.com  ", 1, "jean@x.com", "jean@x.com"},
        {"Jean <jean@x.com", 1, "jean@x.com", "Jean"},
        {"jean@x.com (Jean", 1, "jean@x.com", "Jean"},
        {"Jean (boss) <j@x.com>", 1, "j@x.com", "boss"},
        {"<a(b)c@x.com>", 1, "a(b)c@x.com", "a(b)c@x.com"},
        {"<>", 1, "", ""},
        {"   ", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CString address = "stale", name = "stale";
        EXPECT_EQ(TestMailDoc::SplitMailName(c.text, address, name), c.result);
        // With a result of 0 the two strings are not checked, so a caller should look at the
        // result before using them.
        if (c.result) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(CInternetMailDocTest, AddressListsSplitOutsideQuotesAndComments)
{
    const struct {
        const char* list;
        std::vector<std::string> addresses;
        std::vector<std::string> names;
    } cases[] = {
        {"\"Dupont, Jean\" <jean@x.com>, paul@y.com",
         {"jean@x.com", "paul@y.com"},
         {"Dupont, Jean", "paul@y.com"}},
        {"a@x.com, d@y.com (Doe, J)", {"a@x.com", "d@y.com"}, {"a@x.com", "Doe, J"}},
        {", , a@x.com,,", {"a@x.com"}, {"a@x.com"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        CString list = c.list;
        // The old entries must go even when the list is empty, as the last case shows.
        CStringArray addresses{"stale"}, names{"stale"};
        TestMailDoc::FillAddrNames(list, addresses, names);
        EXPECT_EQ(ToVector(addresses), c.addresses);
        EXPECT_EQ(ToVector(names), c.names);
    }
    TestMailDoc doc;
    doc.SetTo("\"Dupont, Jean\" <jean@x.com>, paul@y.com");
    CStringArray addresses;
    ASSERT_TRUE(doc.GetToAddresses(addresses));
    EXPECT_EQ(ToVector(addresses), (std::vector<std::string>{"jean@x.com", "paul@y.com"}));
    // The document has no From field, and that is reported as false.
    EXPECT_FALSE(doc.GetFromAddresses(addresses));
}

TEST(CInternetMailDocTest, SettingAndAddingRecipients)
{
    TestMailDoc doc;
    doc.SetFrom("boss@x.com", "BOSS@X.COM");  // the same ignoring case: no name
    doc.AddTo("a@x.com");
    doc.AddTo(",b@y.com");
    // The name is stored with the bytes of this source file, which are the UTF-8 pair "\xC3\xA9".
    // It is not encoded at this point.
    doc.AddTo("c@z.com", "Cé");
    // A name equal to the address is left out, as in SetFrom above.
    doc.AddTo("d@w.com", "d@w.com");
    // The two arrays go together by index.
    CStringArray more{"e@v.com"}, names{"E"};
    doc.AddTo(more, names);
    CString value;
    ASSERT_TRUE(doc.GetFrom(value));
    EXPECT_EQ(value, "boss@x.com");
    ASSERT_TRUE(doc.GetTo(value));
    EXPECT_EQ(value, "a@x.com,b@y.com, c@z.com (C\xC3\xA9), d@w.com, e@v.com (E)");
    CStringArray addresses, toNames;
    ASSERT_TRUE(doc.GetTo(addresses, toNames));
    EXPECT_EQ(ToVector(addresses),
              (std::vector<std::string>{"a@x.com", "b@y.com", "c@z.com", "d@w.com", "e@v.com"}));
    EXPECT_EQ(toNames[2], "C\xC3\xA9");
    // SetTo replaces the whole list, whereas AddTo extends it.
    doc.SetTo("t@x.com", "Tom");
    ASSERT_TRUE(doc.GetTo(value));
    EXPECT_EQ(value, "t@x.com (Tom)");
}

TEST(CInternetMailDocTest, ReadsHeaderFieldsLineByLine)
{
    TestMailDoc doc;
    // A line that starts with white space continues the field before it and is joined as that
    // field wants: a comma for To, a space for X-Long. A line without a colon is dropped, and so
    // is the continuation after it, which must not end up in X-Long. A line that starts with a
    // colon has no name and is dropped too. Of two fields with the same name the later one stays.
    Load(doc,
         "Subject: =?iso-8859-1?q?Caf=E9_cr=E8me?=\r\n"
         "To: a@x.com\r\n"
         "\tb@y.com\r\n"
         "X-Long: one\r\n"
         "  two   \r\n"
         "no colon here\r\n"
         " orphan continuation\r\n"
         ":starts with colon\r\n"
         "X-Twice: first\r\n"
         "x-twice: last\r\n"
         "\r\n"
         "Body line\r\n");
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"Subject", "Caf\xE9 cr\xE8me"},
        {"To", "a@x.com,b@y.com"},
        {"X-Long", "one two"},
        {"X-Twice", "last"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString value;
        ASSERT_TRUE(doc.GetHeaderFieldValue(c.name, value));
        EXPECT_EQ(value, c.value);
    }
    // Subject, To, X-Long and the second X-Twice.
    EXPECT_EQ(doc.GetHeaderFieldNames().GetSize(), 4);
    CString text;
    ASSERT_TRUE(doc.GetText(text, 0));
    EXPECT_EQ(text, "Body line\r\n");
    // Ten header lines, the empty line and one body line: the dropped lines count as well.
    EXPECT_EQ(doc.GetLinesCount(), 12u);
    // There is no MIME-Version field, yet the encoded Subject was decoded all the same.
    EXPECT_FALSE(doc.IsMimeMessage());
}

TEST(CInternetMailDocTest, DecodesBodiesByTransferEncoding)
{
    // The name of the encoding is matched ignoring case. In quoted-printable a "=" at the end of a
    // line joins it to the next, so the text ending in "end=" loses its last line end, and a
    // malformed escape stays as written. Base64 may be cut anywhere by a line end, goes on after
    // padding in a later line, stops at a character outside its alphabet and does not need the
    // final padding.
    const struct {
        const char* encoding;
        std::string body;
        std::string text;
    } cases[] = {
        {"quoted-printable", "Caf=E9 soft=\r\nbreak\r\n=3D=3d end=\r\n",
         "Caf\xE9 softbreak\r\n== end"},
        {"Quoted-Printable", "bad =ZZ =4\r\n", "bad =ZZ =4\r\n"},
        {"base64", "SGVs\r\nbG8=\r\nIQ==\r\n", "Hello!"},
        {"base64", "SGVsbG8*IGlnbm9yZWQ=\r\n", "Hello"},
        {"BASE64", "SGVsbA\r\n", "Hell"},
        {"8bit", "as is =E9\r\n", "as is =E9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TestMailDoc doc;
        Load(doc, std::string("MIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
                              "Content-Transfer-Encoding: ") +
                      c.encoding + "\r\n\r\n" + c.body);
        CString text;
        ASSERT_TRUE(doc.GetText(text, 0));
        EXPECT_EQ(text.ToStdString(), c.text);
    }
    // Without a MIME-Version field the transfer encoding means nothing.
    TestMailDoc plain;
    Load(plain, "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n");
    CString text;
    ASSERT_TRUE(plain.GetText(text, 0));
    EXPECT_EQ(text, "SGVsbG8=\r\n");
}

// Two texts and one file. The preamble before the first delimiter and the epilogue after the last
// belong to no part and must not appear in any text.
const char* const kMultipart =
    "MIME-Version: 1.0\r\n"
    "Subject: parts\r\n"
    "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n"
    "\r\n"
    "This is the preamble.\r\n"
    "--XYZ\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "First text=E9\r\n"
    "--XYZ\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Second text\r\n"
    "--XYZ\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC/w==\r\n"
    "--XYZ--\r\n"
    "Epilogue.\r\n";

TEST(CInternetMailDocTest, MultipartReadsIntoTextsAndTemporaryFiles)
{
    // Declared before the documents, so the folder is still there when they delete their files.
    TemporaryFolder tmp;
    std::string path;
    {
        TestMailDoc doc;
        Load(doc, kMultipart, 7);
        ASSERT_EQ(doc.GetTextsCount(), 2);
        CString text;
        ASSERT_TRUE(doc.GetText(text, 0));
        EXPECT_EQ(text, "First text\xE9\r\n");
        ASSERT_TRUE(doc.GetText(text, 1));
        EXPECT_EQ(text, "Second text\r\n");
        // An index past the end gives false for a text, and null for a file further down.
        EXPECT_FALSE(doc.GetText(text, 2));
        ASSERT_EQ(doc.GetFilesCount(), 1);
        // The length is given because the data begins with a null byte, which would end a plain
        // literal at once.
        EXPECT_EQ(FileBytes(doc.GetFile(0)), std::string("\x00\x01\x02\xFF", 4));
        path = doc.GetFile(0)->GetFilePath().ToStdString();
        EXPECT_EQ(path, tmp.Path() + "/data.bin");
        // Only the owner may read and write the file: a received attachment must not be open to
        // other users of the machine.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(doc.GetFile(1), nullptr);
    }
    // The document is gone here, and it has deleted the temporary file it made.
    EXPECT_EQ(tmp.Files(), std::vector<std::string>{});

    {
        TestMailDoc doc;
        Load(doc, kMultipart);
        platform::CFile* file = doc.GetFile(0, 1);  // taken over: the disk file survives
        ASSERT_NE(file, nullptr);
        // Starting a new document empties the lists and deletes the files still owned. The one
        // taken over is no longer among them.
        EXPECT_TRUE(doc.OnNewDocument());
        EXPECT_EQ(doc.GetFilesCount(), 0);
        EXPECT_EQ(doc.GetTextsCount(), 0);
    }
    EXPECT_EQ(tmp.Files(), std::vector<std::string>{"data.bin"});
}

TEST(CInternetMailDocTest, AttachmentNamesStayInTheTemporaryFolder)
{
    ScratchDir outside;
    TemporaryFolder tmp;
    // Only the last component of a name is used, with "/" and "\" both taken as separators, and
    // the name ends at a null byte; the 15 is the full length of that literal with the null in it.
    // When nothing usable is left, as with "..", "dir/" or an empty name, a name starting with
    // "eml" is made up.
    const struct {
        std::string name;
        std::string file;  // the file's name in the temporary folder; "eml*" for a made-up one
    } cases[] = {
        {"../../" + outside.Path().substr(1) + "/evil.txt", "evil.txt"},
        {outside.Path() + "/abs.txt", "abs.txt"},
        {"C:\\\\Users\\\\me\\\\win.doc", "win.doc"},
        {std::string("nul.txt\0../../x", 15), "nul.txt"},
        {"..", "eml*"},
        {".", "eml*"},
        {"dir/", "eml*"},
        {"", "eml*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMailDoc doc;
        Load(doc, "MIME-Version: 1.0\r\nContent-Type: application/pdf; name=\"" + c.name +
                      "\"\r\n\r\nbody\r\n");
        ASSERT_EQ(doc.GetFilesCount(), 1);
        const std::filesystem::path p(doc.GetFile(0)->GetFilePath().ToStdString());
        EXPECT_EQ(p.parent_path().string(), tmp.Path());
        if (c.file == "eml*")
            EXPECT_EQ(p.filename().string().rfind("eml", 0), 0u) << p;
        else
            EXPECT_EQ(p.filename().string(), c.file);
        // There is no transfer encoding, so the body goes to the file as it came, with its line
        // end.
        EXPECT_EQ(FileBytes(doc.GetFile(0)), "body\r\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    // Each document ended with its turn of the loop and took its file with it.
    EXPECT_EQ(tmp.Files(), std::vector<std::string>{});
}

TEST(CInternetMailDocTest, TakenNamesGetANumber)
{
    TemporaryFolder tmp;
    ScratchDir::Write(tmp.Path() + "/report.pdf", "old");
    // The link points to nothing, so a check that follows it would find the name free, and writing
    // through it would create the target elsewhere. The name has to count as taken.
    std::filesystem::create_symlink("/nonexistent/target", tmp.Path() + "/report (1).pdf");
    ScratchDir::Write(tmp.Path() + "/noext", "old");
    const std::string source =
        "MIME-Version: 1.0\r\nContent-Type: application/pdf; "
        "name=report.pdf\r\n\r\nnew\r\n";
    // All three stay alive together: the first still holds "report (2).pdf" when the second is
    // loaded, which therefore gets 3.
    TestMailDoc first, second, third;
    Load(first, source);
    Load(second, source);
    Load(third, "MIME-Version: 1.0\r\nContent-Type: image/png; name=noext\r\n\r\nx\r\n");
    EXPECT_EQ(first.GetFile(0)->GetFilePath().ToStdString(), tmp.Path() + "/report (2).pdf");
    EXPECT_EQ(second.GetFile(0)->GetFilePath().ToStdString(), tmp.Path() + "/report (3).pdf");
    // The number goes before the extension, or at the end when there is none.
    EXPECT_EQ(third.GetFile(0)->GetFilePath().ToStdString(), tmp.Path() + "/noext (1)");
    EXPECT_EQ(ScratchDir::Read(tmp.Path() + "/report.pdf"), "old");
    EXPECT_EQ(FileBytes(second.GetFile(0)), "new\r\n");
}

TEST(CInternetMailDocTest, NestedMultipartsFlattenIntoTextsAndFiles)
{
    TemporaryFolder tmp;
    TestMailDoc doc;
    // The inner multipart adds its own parts in order and no entry for itself, and its closing
    // delimiter leads back to the outer level. The attached message is not taken apart: it becomes
    // one text that keeps its header. Boundaries work with and without quotes.
    Load(doc,
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=outer\r\n"
         "\r\n"
         "--outer\r\n"
         "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
         "\r\n"
         "--inner\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "plain\r\n"
         "--inner\r\n"
         "Content-Type: text/html\r\n"
         "\r\n"
         "<p>html</p>\r\n"
         "--inner--\r\n"
         "--outer\r\n"
         "Content-Type: application/zip; name=a.zip\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "UEsDBA==\r\n"
         "--outer\r\n"
         "Content-Type: message/rfc822\r\n"
         "\r\n"
         "Subject: inner mail\r\n"
         "\r\n"
         "forwarded\r\n"
         "--outer--\r\n");
    // The plain part, the HTML part and the attached message.
    ASSERT_EQ(doc.GetTextsCount(), 3);
    CString text;
    doc.GetText(text, 0);
    EXPECT_EQ(text, "plain\r\n");
    doc.GetText(text, 1);
    EXPECT_EQ(text, "<p>html</p>\r\n");
    doc.GetText(text, 2);
    EXPECT_EQ(text, "Subject: inner mail\r\n\r\nforwarded\r\n");
    ASSERT_EQ(doc.GetFilesCount(), 1);
    EXPECT_EQ(FileBytes(doc.GetFile(0)), "PK\x03\x04");
}

TEST(CInternetMailDocTest, FilesAddedByTheApplication)
{
    ScratchDir dir;
    ScratchDir::Write(dir.File("a.txt"), "A");
    ScratchDir::Write(dir.File("b.txt"), "B");
    {
        TestMailDoc doc;
        EXPECT_EQ(doc.AddFile(dir.File("a.txt").c_str()), 0);
        EXPECT_EQ(doc.AddFile(dir.File("b.txt").c_str()), 1);
        // A missing file is not added. The 0 returned here is also the index of the first file, so
        // the result alone does not show the failure; the count does.
        EXPECT_EQ(doc.AddFile(dir.File("missing").c_str()), 0);
        EXPECT_EQ(doc.GetFilesCount(), 2);
        // SetFile drops the files added before, so the new one gets index 0.
        EXPECT_EQ(doc.SetFile(dir.File("b.txt").c_str()), 0);
        ASSERT_EQ(doc.GetFilesCount(), 1);
        EXPECT_EQ(FileBytes(doc.GetFile(0)), "B");
    }
    // The application's own files are never deleted.
    EXPECT_EQ(ScratchDir::Read(dir.File("a.txt")), "A");
    EXPECT_EQ(ScratchDir::Read(dir.File("b.txt")), "B");
}

TEST(CInternetMailDocTest, ABoundaryWithTrailingTextStartsAPartWithThatLine)
{
    TestMailDoc doc;
    // Three forms of text after "--b": other characters, which still open a part, blanks, which
    // are ignored, and "--", which ends the message. The count of two shows that the first form
    // did not get lost.
    Load(doc,
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--bX-Extra: 1\r\n\r\nfirst\r\n--b  \r\n\r\nsecond\r\n--b--\r\n");
    ASSERT_EQ(doc.GetTextsCount(), 2);
    CString text;
    doc.GetText(text, 1);
    EXPECT_EQ(text, "second\r\n");
}

}  // namespace
}  // namespace norvik::test
