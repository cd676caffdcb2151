// The exception family: message loading, DisplayMsg's text and help context, MsgFromErr and
// the file exception's owned copy.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace norvik {
namespace {

// Captures what DisplayMsg shows, and restores the language and handler afterwards.
class ExceptionTest : public ::testing::Test {
protected:
    // French is the starting language of each test, and the handler replaces the display of a
    // message with a record of its text, flags and help context.
    void SetUp() override
    {
        m_language = GetInterfaceLanguage();
        SetInterfaceLanguage(kLangFrench);
        // The handler holds a pointer to this fixture, so it must not stay installed after the
        // fixture is gone; TearDown removes it.
        platform::SetMessageBoxHandler([this](const Chaine& text, unsigned flags, unsigned help) {
            m_shown = Shown{text, flags, help};
        });
    }
    void TearDown() override
    {
        platform::SetMessageBoxHandler(nullptr);
        SetInterfaceLanguage(m_language);
    }
    struct Shown {
        Chaine text;
        unsigned flags;
        unsigned help;
    };
    // Empty until something is shown, which lets a test tell "nothing shown" from "an empty text
    // shown".
    std::optional<Shown> m_shown;
    LanguageId m_language{};
};

// A subclass reaching the protected text constructor, as the HTTP exceptions do.
struct TextException : EInetException {
    explicit TextException(const Chaine& text) : EInetException(text) {}
};

// Messages are in the native code page and the expected literals in UTF-8, so comparisons are made
// on the converted text.
std::string Utf8(const Chaine& native)
{
    return platform::NativeToUtf8(native.view());
}

// Covers texts present in the interface language, texts missing there and replaced by another
// language's, and a module that holds only one language.
TEST_F(ExceptionTest, LoadsMessageInInterfaceLanguage)
{
    struct Case {
        LanguageId lang;
        unsigned id;
        const char* utf8;
    } cases[] = {
        {kLangFrench, msg::kCancelled, "Opération abandonnée par l'utilisateur !"},
        {kLangSwissGerman, msg::kCancelled, "Vorgang vom Benutzer abgebrochen!"},
        {kLangSwissGerman, msg::kIntrusionRemoteAccess,
         "Accès depuis une machine distante"},  // borrowed French text
        {kLangSwissGerman, msg::kIntrusionRequestTooLarge,
         "Requête trop grande"},  // German gap: any language
        {kLangFrench, msg::kWriteFailed, "Erreur inconnnue lors de l'écriture des données !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Must come before the exception is built, as the message is expected in the language
        // current at that moment.
        SetInterfaceLanguage(c.lang);
        const EInetException e(c.id, LibraryModule());
        EXPECT_EQ(e.Id(), c.id);
        EXPECT_EQ(Utf8(e.Message()), c.utf8);
        // what() has to give the same bytes as Message(), still in the native code page.
        EXPECT_STREQ(e.what(), e.Message().c_str());
    }

    // A module whose copy in the interface language lacks the string: the other copy's text.
    StringModule frenchOnly("app");
    // This module has no German text at all, so the French one must be used under the Swiss German
    // interface rather than an empty message.
    frenchOnly.Add(kLangFrench, msg::kCancelled, "Abandon demandé");
    SetInterfaceLanguage(kLangSwissGerman);
    EXPECT_EQ(Utf8(EInetException(msg::kCancelled, &frenchOnly).Message()), "Abandon demandé");
}

TEST_F(ExceptionTest, DisplayMsgTextAndHelpContext)
{
    struct Case {
        const char* name;
        // Held by value as the base class, so the derived parts of the rows are cut off. The
        // checks thus rely only on the id, text and module kept in the base.
        EInetException e;
        std::string text;
        unsigned help;
    };
    const Case cases[] = {
        {"id 0", EInetException(0, LibraryModule()), "", platform::kNoHelpContext},
        {"text only", TextException("boom"), "boom", platform::kNoHelpContext},
        {"library id", EInetCancelException(), "Opération abandonnée par l'utilisateur !",
         msg::kCancelled},
        {"unknown id", EInetException(4242, LibraryModule()), "", 4242},
        {"no module", EInetException(msg::kCancelled, nullptr),
         "Opération abandonnée par l'utilisateur !",
         msg::kCancelled},  // empty text: loaded again from the resource chain when shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a DisplayMsg that showed nothing would be judged by the previous row's
        // record.
        m_shown.reset();
        c.e.DisplayMsg();
        ASSERT_TRUE(m_shown.has_value());
        EXPECT_EQ(Utf8(m_shown->text), c.text);
        EXPECT_EQ(m_shown->flags, platform::kIconError);
        // The help context is the message id, even for the unknown 4242 with its empty text. Id 0
        // and exceptions made from text alone give no help context.
        EXPECT_EQ(m_shown->help, c.help);
    }
    EXPECT_EQ(TextException("x").Id(), EInetException::kNoId);
    const EInetException zero(0, LibraryModule());
    EXPECT_EQ(zero.Id(), 0u);
    EXPECT_TRUE(zero.Message().IsEmpty());
}

TEST_F(ExceptionTest, DisplayMsgWithoutHandlerWritesUtf8ToStderr)
{
    // Takes away the fixture's handler so that DisplayMsg falls back to stderr. TearDown clears it
    // again, which does no harm.
    platform::SetMessageBoxHandler(nullptr);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Flushed before the descriptor is swapped, so that text buffered earlier does not end up in
    // the capture.
    std::fflush(stderr);
    // Keeps the real stderr open under another number, to be put back after the two messages.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    EInetCancelException().DisplayMsg();
    // The native bytes E9 and E0 must come out as the two-byte UTF-8 forms of "é" and "à", and the
    // line break already there must not be doubled.
    TextException("d\xE9j\xE0 vu\n").DisplayMsg();  // ends with a line break already
    // Flushed while the descriptor still points to the capture file; after the swap back, buffered
    // text would go to the real stderr.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    std::string written;
    // The character is kept as an int, so that EOF stays distinct from the byte FF.
    for (int c; (c = std::fgetc(capture)) != EOF;) written += static_cast<char>(c);
    std::fclose(capture);
    EXPECT_EQ(written, "Opération abandonnée par l'utilisateur !\ndéjà vu\n");
}

TEST_F(ExceptionTest, MsgFromErr)
{
    // A known errno gives the system's text, the Windows codes the library names give their
    // errno meaning, and unknown codes give msg::kUnknownSystemError with a signed decimal.
    struct Case {
        // Unsigned, though unknown codes are printed as signed 32-bit numbers: 0x80000005 is
        // 2147483653, and subtracting 4294967296 gives -2147483643.
        unsigned long code;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {ESRCH, "No such process"},  // errno values are never read as Windows codes
        {EIO, "Input/output error"},
        {1460, "Connection timed out"},
        {10022, "Invalid argument"},
        {987654, "Erreur Windows : 987654"},
        {0x80000005UL, "Erreur Windows : -2147483643"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Utf8(EInetWinErrException::MsgFromErr(c.code, nullptr)), c.text);
    }
    SetInterfaceLanguage(kLangSwissGerman);
    // The words around the number follow the interface language; the number stays the same.
    EXPECT_EQ(Utf8(EInetWinErrException::MsgFromErr(987654, nullptr)), "Windows-Fehler : 987654");

    // A message table that knows a single code. Returning false for the others leaves the text
    // untouched and tells the caller to look elsewhere.
    struct Table : platform::MessageTable {
        bool Lookup(unsigned long code, Chaine& text) const override
        {
            if (code != 12002) return false;
            text = "The operation timed out";
            return true;
        }
    } table;
    // The same call with a table: its text is used for 12002 instead of the general "unknown
    // error" wording.
    EXPECT_EQ(EInetWinErrException::MsgFromErr(12002, &table), Chaine("The operation timed out"));
    const EInetWinErrStreamException s(EACCES);
    // An exception made from a system error carries the text but no message id.
    EXPECT_EQ(s.Id(), EInetException::kNoId);
    EXPECT_EQ(s.Message(), Chaine("Permission denied"));
}

TEST_F(ExceptionTest, WinHttpErrorUsesServiceTableThenSystem)
{
    struct Table : platform::MessageTable {
        bool Lookup(unsigned long code, Chaine& text) const override
        {
            text = "service text";
            return code == 12029;
        }
    } table;
    // An errno value gives the system's text; the local table is not installed yet at this point.
    EXPECT_EQ(EInetWinHttpErrException(ENOENT).Message(), Chaine("No such file or directory"));
    // Saved so it can be put back: the table is a local object, and the global pointer must not
    // outlive it.
    const platform::MessageTable* previous = platform::HttpServiceMessages();
    platform::SetHttpServiceMessages(&table);
    EXPECT_EQ(EInetWinHttpErrException(12029).Message(), Chaine("service text"));
    platform::SetHttpServiceMessages(previous);
}

// Follows one file error through construction, copy and assignment, destroying the source after
// each step, so that a shared rather than copied description would show.
TEST_F(ExceptionTest, FileStreamExceptionDescriptionAndOwnedCopy)
{
    const platform::CFileException noDescription;
    const EInetFileStreamException empty(&noDescription);
    // With no cause, file or error to describe, there is no id and the text is the general one.
    EXPECT_EQ(empty.Id(), EInetException::kNoId);
    EXPECT_EQ(Utf8(empty.Message()), "Une erreur s'est produite lors de l'accès au fichier !");

    std::optional<EInetFileStreamException> copy;
    {
        auto* heap = new platform::CFileException(
            platform::CFileException::FromErrno(ENOENT, "/nonexistent/f\xE9.txt"));
        const EInetFileStreamException original(heap);
        delete heap;  // the exception only read it
        // The id is the help context base plus the cause, so each cause has its own help topic.
        EXPECT_EQ(original.Id(), platform::CFileException::kHelpContextBase +
                                     platform::CFileException::fileNotFound);
        // The file name, given in native bytes, comes first and is followed by the system's text
        // for the error.
        EXPECT_EQ(
            Utf8(original.Message()),
            "Erreur lors de l'accès au fichier : /nonexistent/fé.txt: No such file or directory");
        // The copy outlives this block, so the checks after it run when the original no longer
        // exists.
        copy.emplace(original);
    }
    EXPECT_EQ(copy->FileException().GetCause(), platform::CFileException::fileNotFound);
    EXPECT_EQ(copy->FileException().GetOsError(), ENOENT);
    EXPECT_EQ(copy->FileException().GetFileName(), Chaine("/nonexistent/f\xE9.txt"));

    // Starts from an exception without a description, so the file name found afterwards can only
    // come from the assignment.
    EInetFileStreamException assigned(&noDescription);
    assigned = *copy;
    // Destroys the source before the assigned exception is read.
    copy.reset();
    EXPECT_EQ(assigned.FileException().GetFileName(), Chaine("/nonexistent/f\xE9.txt"));

    // A null pointer is accepted and treated like an exception without a description.
    const EInetFileStreamException fromNull(nullptr);
    EXPECT_EQ(fromNull.Id(), EInetException::kNoId);

    // The description is the system's text of the file's own errno.
    const EInetFileStreamException io(platform::CFileException::FromErrno(EIO, "disk"));
    EXPECT_EQ(Utf8(io.Message()), "Erreur lors de l'accès au fichier : disk: Input/output error");
}

TEST_F(ExceptionTest, FamilyIsCatchableByBase)
{
    try {
        throw EInetFileStreamException(platform::CFileException::FromErrno(ENOSPC, "x"));
    } catch (const EInetStreamException& e) {
        // Caught as the stream base class, the exception still has its full message. Find gives -1
        // when the text is absent.
        EXPECT_NE(e.Message().Find("x: No space left on device"), -1);
    }
    try {
        throw EInetCancelException();
    } catch (const std::exception& e) {
        // Code that knows only std::exception must still get a text that is not empty.
        EXPECT_STRNE(e.what(), "");
    }
}

}  // namespace
}  // namespace norvik
