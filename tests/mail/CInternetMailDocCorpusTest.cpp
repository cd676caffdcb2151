// Reading mail written the way other programs write it: Thunderbird-style multipart/alternative
// and nested multipart/mixed messages, a mutt-style message with quoted-printable parts, folded
// headers and encoded words in several charsets (those the native page can hold are decoded;
// the others stay as they are), and a message of Python's email generator with UTF-8 words.
#include <norvikinet/mail/CInternetMailDoc.h>

#include "mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik::test {
namespace {

using platform::CString;
using platform::CStringArray;

// The source folder is compiled in, so the tests find the corpus whatever folder they are started
// from.
const std::string kCorpus = std::string(NORVIKINET_SOURCE_DIR) + "/tests/mail/corpus/";

// The bytes of the PDF attached to the nested message, which must stay equal to what the corpus
// file encodes. The run of all 256 byte values after the text shows that decoding loses or changes
// none of them, NUL, CR and LF included.
std::string Pdf()
{
    std::string bytes =
        "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The 8-byte PNG signature and two descending runs of all byte values, 8 + 2 * 256 = 520 bytes. It
// is no valid image; only the equality with the corpus file counts.
std::string Png()
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int round = 0; round < 2; ++round)
        for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
    return bytes;
}

// What one attachment must look like once the document has extracted it to a file.
struct Attachment {
    std::string name;  // the file's name in the temporary folder; "eml*" for a made-up one
    std::string bytes;
};

TEST(CInternetMailDocCorpusTest, ReadsMailOfOtherPrograms)
{
    // Header text is expected in the native page, one byte per accented letter. Some literals are
    // split, as in "B\xC3\xA9" "atrice", because a hex escape takes every hex digit that follows
    // and would swallow the "a". The mutt attachment gives its length, 2 + 6 + 2 = 10, because it
    // starts with a NUL, where a plain C string would end. Its subject shows that one header can
    // mix a word left encoded with decoded text.
    const struct {
        const char* file;
        std::string subject;
        std::vector<std::string> from;
        std::vector<std::string> to;
        std::vector<std::string> texts;
        std::vector<Attachment> files;
    } cases[] = {
        {"thunderbird_alternative.eml",
         "R\xE9union de lundi",
         {"jean.dupont@example.com"},
         {"beatrice@example.org"},
         {"Bonjour B\xC3\xA9"
          "atrice,\r\n\r\nLa r\xC3\xA9union est \xC3\xA0 10h.\r\n\r\n",
          "<html><body><p>Bonjour B\xC3\xA9"
          "atrice,</p></body></html>\r\n\r\n"},
         {}},
        {"thunderbird_nested_mixed.eml",
         "Devis sign\xE9 et plan",
         {"jerome@example.ch"},
         {"ventes@example.ch", "anna.muller@example.ch", "compta@example.ch"},
         {"Voici le devis sign\xE9.\r\nMeilleures salutations, J\xE9r\xF4me\r\n\r\n",
          "<p>Voici le devis sign\xE9.</p>\r\n\r\n"},
         {{"devis sign\xE9.pdf", Pdf()}, {"plan.png", Png()}}},
        {"mutt_qp_attachment.eml",
         "=?iso-8859-15?Q?Facture_=A4?= and Caf\xE9 cr\xE8me",
         {"paul@example.net"},
         {"anna@example.net", "luc@example.net"},
         {"Salut,\r\n\r\nci-joint la facture, ligne tr\xE8s longue qui continue encore et encore "
          "jusqu'au bout.\r\n-- \r\nPaul\r\n\r\n",
          "id;name;amount\r\n1;caf\xE9;3.50\r\n2;th\xE9;2.80\r\n\r\n"},
         {{"eml*", std::string("\x00\x01"
                               "binary\xFF\xFE",
                               10)}}},
        {"python_utf8_b.eml",
         "R\xE9union \xE0 10h \x96 caf\xE9 et croissants pour toute l\x92\xE9quipe, merci de "
         "confirmer",
         {"zoe@example.org"},
         {"juergen@example.de", "plain@example.net"},
         // The bodies keep their charset: only header words are converted.
         {"Bonjour \xC3\xA0 tous,\r\nle caf\xC3\xA9 est pr\xC3\xAAt \xE2\x80\x93 \xC3\xA0 tout de "
          "suite.\r\n",
          "id;name\n1;caf\xC3\xA9\n"},
         {}},
    };
    // Shared by all the cases and made before the first document, so that it outlives each of
    // them.
    TemporaryFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        {
            // The inner block ends the document's life before the folder is checked: the extracted
            // files have to be gone once it is destroyed.
            TestMailDoc doc;
            ASSERT_TRUE(doc.OnOpenDocument(Chaine(kCorpus + c.file)));
            CString subject;
            ASSERT_TRUE(doc.GetSubject(subject));
            EXPECT_EQ(subject.ToStdString(), c.subject);
            CStringArray addresses;
            ASSERT_TRUE(doc.GetFromAddresses(addresses));
            EXPECT_EQ(ToVector(addresses), c.from);
            // The array still holds the From addresses here, so the comparison also shows that the
            // call replaces the contents and does not append.
            ASSERT_TRUE(doc.GetToAddresses(addresses));
            EXPECT_EQ(ToVector(addresses), c.to);
            // An ASSERT, because the loop indexes the expected texts by the document's count and
            // would run past their end if there were more. The files below are guarded in the same
            // way.
            ASSERT_EQ(doc.GetTextsCount(), static_cast<int>(c.texts.size()));
            for (int i = 0; i < doc.GetTextsCount(); ++i) {
                CString text;
                ASSERT_TRUE(doc.GetText(text, i));
                EXPECT_EQ(text.ToStdString(), c.texts[static_cast<std::size_t>(i)]);
            }
            ASSERT_EQ(doc.GetFilesCount(), static_cast<int>(c.files.size()));
            for (int i = 0; i < doc.GetFilesCount(); ++i) {
                const Attachment& want = c.files[static_cast<std::size_t>(i)];
                platform::CFile* file = doc.GetFile(i);
                const std::string path = file->GetFilePath().ToStdString();
                // Takes what follows the last slash, so "/tmp/x/plan.png" gives "plan.png".
                const std::string name = path.substr(path.rfind('/') + 1);
                // This attachment's name is made up at run time, so only its "eml" prefix can be
                // checked; the other names must match in full.
                if (want.name == "eml*")
                    EXPECT_EQ(name.rfind("eml", 0), 0u) << name;
                else
                    EXPECT_EQ(name, want.name);
                EXPECT_EQ(path.substr(0, path.rfind('/')), tmp.Path());
                EXPECT_EQ(FileBytes(file), want.bytes);
            }
        }
        // Checked after each case, so a file left behind is reported under the message that caused
        // it, and the next case starts with an empty folder.
        EXPECT_EQ(tmp.Files(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace norvik::test
