// The library's string table: French, Swiss German and English texts, the German gaps falling
// back to French, modules and the resource chain, and the language taken from the locale.
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {
namespace {

// Restores the interface language a test changes.
class ResourceStringsTest : public ::testing::Test {
protected:
    // LoadString takes no language argument and follows the one last set, so a test that left it
    // changed would alter what the tests run after it read.
    void SetUp() override { m_saved = GetInterfaceLanguage(); }
    void TearDown() override { SetInterfaceLanguage(m_saved); }
    // Carries the language from SetUp to TearDown. gtest builds a new fixture object for each
    // test, so no value is handed from one test to the next.
    LanguageId m_saved{};
};

// Every message of the table, exactly, in both languages.
TEST_F(ResourceStringsTest, FrenchAndGermanTexts)
{
    // The German copy has its own text, carries the French one, or lacks the string (the
    // look-up then falls back to French).
    constexpr const char* kCopy = nullptr;
    // Both names are null and act alike in the loop below: the row expects the French text. They
    // only tell the reader why. The rows marked as gaps are the three Swiss German ones that
    // GapsFallBackToFrench looks up again.
    constexpr const char* kGap = nullptr;
    struct Case {
        unsigned id;
        const char* french;  // UTF-8, as the message table gives them
        const char* german;  // null: the French text
    };
    // The texts are the raw formats: LoadString fills in no values, so %s and %d stand in the
    // expected text just as they do in the table.
    const Case cases[] = {
        {msg::kFileError, "Erreur lors de l'accès au fichier : %s",
         "Fehler beim Zugriff auf die Datei %s"},
        {msg::kFileErrorNoDescription, "Une erreur s'est produite lors de l'accès au fichier !",
         "Beim Zugriff auf die Datei ist ein Fehler aufgetreten!"},
        {msg::kUtf8EmptySequence, "L'encodage UTF-8 n'est pas correct (séquence vide)",
         "Unkorrekte UTF-8-Codierung (Sequenz leer)"},
        {msg::kUtf8BadContinuation,
         "L'encodage UTF-8 n'est pas correct (séquence ne commençant pas par 01)",
         "Unkorrekte UTF-8-Codierung (die Sequenz  beginnt nicht mit '01')"},
        {msg::kUtf8Overlong, "L'encodage UTF-8 n'est pas correct (séquence trop longue)",
         "Unkorrekte UTF-8-Codierung (Sequenz zu lang)"},
        {msg::kEncodingNotImplemented, "Encodage non implémenté", "Nicht implementierte Codierung"},
        {msg::kWriteFailed, "Erreur inconnnue lors de l'écriture des données !",
         "Unbekannter Fehler beim Schreiben der Daten!"},
        {msg::kQpInvalidCharacter,
         "Caractère non valide dans un texte encodé en Quoted Printable !",
         "Ungültiges Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
        {msg::kQpUnknownCharacter, "Caractère inconnu dans un texte encodé en Quoted Printable !",
         "Unbekanntes Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
        {msg::kEncodingUndetermined, "Impossible de déterminer le type d'encodage du document !",
         "Die Codierung des Dokuments kann nicht festgestellt werden!"},
        {msg::kHttpBadStatusLine, "L'entête de la réponse HTTP n'est pas correct !",
         "Die Kopfzeile der HTTP-Antwort ist unkorrekt!"},
        {msg::kServerNotFound, "L'adresse du serveur n'a pas été trouvée !",
         "Server-Adresse wurde nicht gefunden!"},
        {msg::kTimeout, "Délai d'attente dépassé !", "Wartezeit überschritten!"},
        {msg::kTooMuchDataSent, "Erreur d'implémentation ! Trop de données envoyées !",
         "Implementierungsfehler! Zuviele Daten gesandt!"},
        {msg::kProxyProtocolUnsupported, "Le protocole indiqué pour le proxy n'est pas supporté !",
         "Das angegebene Proxyserverprotokoll wird nicht unterstützt!"},
        {msg::kHttpStatusError, "Le serveur HTTP a renvoyé une erreur %d !",
         "Der HTTP-Server hat einen %d-Fehler zurückgegeben!"},
        {msg::kCancelled, "Opération abandonnée par l'utilisateur !",
         "Vorgang vom Benutzer abgebrochen!"},
        {msg::kIntrusionDetected,
         "Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre "
         "logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives "
         "d'attaque.",
         kCopy},
        {msg::kIntrusionRemoteAccess, "Accès depuis une machine distante", kCopy},
        {msg::kIntrusionRequestTooLarge, "Requête trop grande", kGap},
        {msg::kHttpStatusErrorWithReason, "Le serveur HTTP a renvoyé une erreur: %s (%d)", kGap},
        {msg::kIntrusionSyntaxError, "Erreur de syntaxe dans la requête", kCopy},
        {msg::kIntrusionInvalidRequest, "Requête non valide", kCopy},
        {msg::kIntrusionInvalidReferer, "Référence (Referer) non valide", kCopy},
        {msg::kIntrusionInconsistentHeader, "Données d'entête incohérentes", kCopy},
        {msg::kIntrusionLabelType, "Type: ", kCopy},
        {msg::kIntrusionLabelAddress, "Adresse: ", kCopy},
        {msg::kIntrusionLabelClient, "Client: ", kCopy},
        {msg::kIntrusionLabelUri, "URI demandé: ", kCopy},
        {msg::kIntrusionLabelMethod, "Méthode: ", kCopy},
        {msg::kIntrusionLabelHeader, "Entête: ", kCopy},
        {msg::kUnsupportedContentType,
         "Le type de message '%s' renvoyé par le serveur n'est pas supporté !", kGap},
        {msg::kUnknownSystemError, "Erreur Windows : %d", "Windows-Fehler : %d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The rows are UTF-8 while the loaded text is compared in the native encoding, so each row
        // is converted first. Where the two encodings differ, an accented letter would otherwise
        // never match.
        const Chaine french = platform::Utf8ToNative(c.french);
        const Chaine german = platform::Utf8ToNative(c.german ? c.german : c.french);
        SetInterfaceLanguage(kLangFrench);
        EXPECT_EQ(LoadString(c.id), french);
        SetInterfaceLanguage(kLangSwissGerman);
        EXPECT_EQ(LoadString(c.id), german);
        // The chain is searched here without any module having been added, so this also shows that
        // the library's own module is part of it from the start.
        EXPECT_EQ(LoadStringFromChain(c.id), german);
    }
}

// Applications compare exceptions' ids with numbers they already know: the names keep them.
TEST_F(ResourceStringsTest, MessageIdsKeepTheirNumbers)
{
    // Counts up 28130 to 28161, which is 32 ids, and adds 64012 as the 33rd. Comparing whole
    // vectors also fixes the order of kAll, so an id that is inserted, dropped or moved fails
    // here.
    std::vector<unsigned int> expected;
    for (unsigned int id = 28130; id <= 28161; ++id) expected.push_back(id);
    expected.push_back(64012);
    EXPECT_EQ(std::vector<unsigned int>(std::begin(msg::kAll), std::end(msg::kAll)), expected);
}

TEST_F(ResourceStringsTest, UnknownIdsAndModulesGiveEmptyText)
{
    // The values sit at the edges of the table: 28129 and 28162 enclose the run of ids, 64011 lies
    // just below the single one at 64012, and 70000 no longer fits in 16 bits.
    for (const unsigned id : {0u, 1u, 28129u, 28162u, 64011u, 65535u, 70000u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LoadString(id).IsEmpty());
        EXPECT_TRUE(LoadStringFromChain(id).IsEmpty());
    }
    // The id does exist in the library, so the empty result comes from the null module alone: it
    // is not taken to mean the library's own module.
    EXPECT_TRUE(LoadString(msg::kFileError, nullptr).IsEmpty());
}

// The printf conversions of a format, in order ("%s %d" gives "sd"); "%%" is none.
std::string Conversions(const Chaine& format)
{
    // Keeps only the letter that ends each conversion, so two formats compare equal when they take
    // the same kinds of values in the same order, whatever their widths or wording. "%5.2lf" gives
    // "f".
    std::string out;
    const std::string_view f = format.view();
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        // Steps past the percent sign. For "%%" this lands on the second sign, which is neither
        // skipped below nor added, and the loop then moves beyond it, so it does not start a
        // conversion of its own.
        ++i;
        while (i < f.size() &&
               std::string_view("-+ #0123456789.lhz").find(f[i]) != std::string_view::npos)
            ++i;
        // The bound is tested again because a format that ends in the middle of a conversion, such
        // as "50%", leaves i at the size.
        if (i < f.size() && f[i] != '%') out += f[i];
    }
    return out;
}

// English is complete: every id has its own English text, taking the same values as the
// French one, so that a message formats alike in every language.
TEST_F(ResourceStringsTest, EveryIdHasAnEnglishText)
{
    for (const unsigned int id : msg::kAll) {
        SCOPED_TRACE(id);
        // Contains looks at the one language asked for, without falling back. The texts loaded
        // below could not show a gap by themselves, since a missing English string would come back
        // as the French one.
        EXPECT_TRUE(LibraryModule()->Contains(id, kLangEnglish));
        SetInterfaceLanguage(kLangFrench);
        const Chaine french = LoadString(id);
        SetInterfaceLanguage(kLangEnglish);
        const Chaine english = LoadString(id);
        EXPECT_FALSE(english.IsEmpty());
        // Callers pass the same arguments whatever the language is. "%s (%d)" gives "sd"; a
        // translation that swapped the two would give "ds" and have a number read as a string.
        EXPECT_EQ(Conversions(english), Conversions(french)) << english.c_str();
        // Rejects control characters such as line breaks. The cast is needed where char is signed:
        // a byte from 0x80 up would be negative there and fail the comparison.
        for (const char c : english.view()) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
    // Has to come before the table, because FormatId runs while the array is being initialised and
    // its texts are fixed from then on.
    SetInterfaceLanguage(kLangEnglish);
    const struct {
        Chaine text;
        const char* expected;
    } formatted[] = {
        {Chaine::FormatId(msg::kFileError, "f.txt: No such file or directory"),
         "Error accessing the file: f.txt: No such file or directory"},
        {Chaine::FormatId(msg::kHttpStatusError, 404), "The HTTP server returned error 404."},
        {Chaine::FormatId(msg::kHttpStatusErrorWithReason, "Not Found", 404),
         "The HTTP server returned an error: Not Found (404)"},
        {Chaine::FormatId(msg::kUnknownSystemError, -5), "System error: -5"},
    };
    for (const auto& c : formatted) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Where the German copy has no text, the French one is taken, not the English one; so is it
// for a language the table does not have.
TEST_F(ResourceStringsTest, GapsFallBackToFrench)
{
    // Two reasons for a fallback are mixed here: the first three rows name a language the table
    // has but a string it lacks there, the last three a language it does not have at all, 0
    // included.
    const struct {
        LanguageId lang;
        unsigned int id;
    } cases[] = {
        {kLangSwissGerman, msg::kIntrusionRequestTooLarge},
        {kLangSwissGerman, msg::kHttpStatusErrorWithReason},
        {kLangSwissGerman, msg::kUnsupportedContentType},
        {1031, msg::kFileError},  // German (Germany)
        {1040, msg::kTimeout},    // Italian
        {0, msg::kCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lang) + " " + std::to_string(c.id));
        SetInterfaceLanguage(kLangFrench);
        const Chaine french = LoadString(c.id);
        SetInterfaceLanguage(kLangEnglish);
        const Chaine english = LoadString(c.id);
        // Set last, after the French and English texts have been fetched for comparison, as each
        // of those look-ups needed its own language.
        SetInterfaceLanguage(c.lang);
        // A language without texts is kept as it was given. The fallback happens in each look-up
        // and does not change the setting.
        EXPECT_EQ(GetInterfaceLanguage(), c.lang);
        EXPECT_EQ(LoadString(c.id), french);
        EXPECT_EQ(LoadStringFromChain(c.id), french);
        // Without this, an id whose French and English texts were the same would pass the two
        // checks above and prove nothing about which language was taken.
        EXPECT_NE(LoadString(c.id), english);
    }
}

// A module falls back to its own fallback language before any other.
TEST_F(ResourceStringsTest, ModulesFallBackToTheirFallbackLanguage)
{
    StringModule french("french");  // French by default
    StringModule english("english", kLangEnglish);
    for (StringModule* m : {&french, &english}) {
        m->Add(kLangEnglish, 7, "seven");
        m->Add(kLangFrench, 7, "sept");
        // Text 8 exists in English only. In the module that falls back to French, Swiss German and
        // then French both miss, and the look-up still has to find the English text.
        m->Add(kLangEnglish, 8, "eight");
    }
    // Traced for id 7 in Swiss German, which neither module has: the first takes its French
    // "sept", the second its English "seven". The second pair of rows shows that the language
    // asked for wins over the fallback when it is there.
    const struct {
        const StringModule* module;
        LanguageId lang;
        unsigned int id;
        const char* expected;
    } cases[] = {
        {&french, kLangSwissGerman, 7, "sept"},  {&english, kLangSwissGerman, 7, "seven"},
        {&french, kLangEnglish, 7, "seven"},     {&english, kLangFrench, 7, "sept"},
        {&french, kLangSwissGerman, 8, "eight"}, {&english, kLangFrench, 8, "eight"},
    };
    for (const auto& c : cases) {
        // The inner parentheses make a std::string first; adding the name's character pointer
        // directly to the literal would not compile.
        SCOPED_TRACE(c.module->Name().c_str() + (" " + std::to_string(c.lang)));
        Chaine text;
        EXPECT_TRUE(c.module->Find(c.id, c.lang, text));
        EXPECT_EQ(text, c.expected);
    }
    // Find has just succeeded for id 8 through a fallback, whereas Contains answers for the exact
    // language only.
    EXPECT_TRUE(french.Contains(8, kLangEnglish));
    EXPECT_FALSE(french.Contains(8, kLangFrench));
}

TEST_F(ResourceStringsTest, ApplicationModulesInTheChain)
{
    // The chain is given the address of this local object, so the test takes it out again before
    // the function ends.
    StringModule app("app");
    app.Add(kLangSwissGerman, 100, "Grüezi");
    app.Add(kLangFrench, 100, "Salut");
    // Uses an id the library has as well, so that the order of the search shows in the result
    // further down.
    app.Add(kLangFrench, msg::kFileError, "not the library's");
    SetInterfaceLanguage(kLangSwissGerman);
    EXPECT_TRUE(LoadStringFromChain(100).IsEmpty());
    AddToResourceChain(&app);
    // The proof comes at the end: a single removal empties the chain of this module, so the second
    // call left no second entry behind.
    AddToResourceChain(&app);  // once only
    EXPECT_EQ(LoadStringFromChain(100), platform::Utf8ToNative("Grüezi"));
    SetInterfaceLanguage(kLangFrench);
    EXPECT_EQ(LoadStringFromChain(100), "Salut");
    EXPECT_EQ(LoadString(100, &app), "Salut");
    // The library comes first in the chain.
    EXPECT_EQ(LoadStringFromChain(msg::kFileError), LoadString(msg::kFileError));
    RemoveFromResourceChain(&app);
    EXPECT_TRUE(LoadStringFromChain(100).IsEmpty());
}

TEST_F(ResourceStringsTest, LanguageFromLocale)
{
    struct Case {
        const char* locale;
        LanguageId expected;
    };
    // The language code counts as a whole and in either case: "DE_at" is German, while "dex" and
    // "fry" only begin like a known code. The country plays no part, so de_DE gives Swiss German
    // too, and what is not recognised gives English.
    const Case cases[] = {
        {"de_CH.UTF-8", kLangSwissGerman},
        {"de_DE", kLangSwissGerman},
        {"de", kLangSwissGerman},
        {"DE_at@euro", kLangSwissGerman},
        {"de.UTF-8", kLangSwissGerman},
        {"fr_CH.UTF-8", kLangFrench},
        {"fr_FR", kLangFrench},
        {"fr", kLangFrench},
        {"FR_be@euro", kLangFrench},
        {"fr.ISO-8859-1", kLangFrench},
        {"en_US.UTF-8", kLangEnglish},
        {"en_GB", kLangEnglish},
        {"en", kLangEnglish},
        {"C", kLangEnglish},
        {"C.UTF-8", kLangEnglish},
        {"POSIX", kLangEnglish},
        {"", kLangEnglish},
        {"it_IT.UTF-8", kLangEnglish},
        {"dex_XX", kLangEnglish},
        {"fry_NL", kLangEnglish},
        {"d", kLangEnglish},
        {"f", kLangEnglish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageFromLocale(c.locale), c.expected);
    }
}

// Sets LC_ALL, LC_MESSAGES and LANG as given (null: unset) and puts them back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        const char* values[] = {all, messages, lang};
        for (int i = 0; i < 3; ++i) {
            // The text is copied into a std::string before the variable is changed, since setenv
            // and unsetenv may invalidate the pointer that getenv returned.
            const char* old = std::getenv(kNames[i]);
            // Unset and empty are kept apart, so that a variable that was empty is not removed
            // afterwards, nor an unset one created.
            m_saved[i] = old ? std::optional<std::string>(old) : std::nullopt;
            if (values[i]) {
                ::setenv(kNames[i], values[i], 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i) {
            if (m_saved[i]) {
                ::setenv(kNames[i], m_saved[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    // A copy would put the saved values back a second time, possibly over the values of a later
    // object.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    // The order must match that of the values array in the constructor, as both are walked with
    // the same index.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

// The default interface language: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty decides; none gives English.
TEST_F(ResourceStringsTest, LanguageFromEnvironment)
{
    // The row with "C" first shows that a set variable ends the search even when it names no known
    // language: the French and German values behind it are not looked at, and the result is
    // English.
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        LanguageId expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, kLangEnglish},
        {nullptr, nullptr, "C", kLangEnglish},
        {nullptr, nullptr, "C.UTF-8", kLangEnglish},
        {nullptr, nullptr, "POSIX", kLangEnglish},
        {nullptr, nullptr, "en_US.UTF-8", kLangEnglish},
        {nullptr, nullptr, "de_CH.UTF-8", kLangSwissGerman},
        {nullptr, nullptr, "fr_FR.UTF-8", kLangFrench},
        {nullptr, "fr_CH.UTF-8", "de_CH.UTF-8", kLangFrench},
        {"C", "fr_CH.UTF-8", "de_CH.UTF-8", kLangEnglish},
        {"de_DE", "fr_CH.UTF-8", "en_US", kLangSwissGerman},
        {"", "", "fr_BE", kLangFrench},  // empty counts as unset
        {"", nullptr, "", kLangEnglish},
        {nullptr, "en_GB", "fr_FR", kLangEnglish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") +
                     " " + (c.lang ? c.lang : "-"));
        // Lives for one round of the loop, so every row starts from the process's real environment
        // and not from what the row before it left.
        LocaleEnvironment env(c.all, c.messages, c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.expected);
    }
}

}  // namespace
}  // namespace norvik
