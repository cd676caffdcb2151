// The library's string table: French and Swiss German texts, the German gaps falling back to
// French, modules and the resource chain, and the language taken from a locale name.
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace norvik {
namespace {

// Restores the interface language a test changes.
class ResourceStringsTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetInterfaceLanguage(); }
    void TearDown() override { SetInterfaceLanguage(m_saved); }
    LanguageId m_saved{};
};

// Every message of the table, exactly, in both languages.
TEST_F(ResourceStringsTest, FrenchAndGermanTexts)
{
    // The German copy has its own text, carries the French one, or lacks the string (the
    // look-up then falls back to French).
    constexpr const char* kCopy = nullptr;
    constexpr const char* kGap = nullptr;
    struct Case {
        unsigned id;
        const char* french;  // UTF-8, as the message table gives them
        const char* german;  // null: the French text
    };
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
        const Chaine french = platform::Utf8ToNative(c.french);
        const Chaine german = platform::Utf8ToNative(c.german ? c.german : c.french);
        SetInterfaceLanguage(kLangFrench);
        EXPECT_EQ(LoadString(c.id), french);
        SetInterfaceLanguage(kLangSwissGerman);
        EXPECT_EQ(LoadString(c.id), german);
        EXPECT_EQ(LoadStringFromChain(c.id), german);
    }
}

// Applications compare exceptions' ids with numbers they already know: the names keep them.
TEST_F(ResourceStringsTest, MessageIdsKeepTheirNumbers)
{
    std::vector<unsigned int> expected;
    for (unsigned int id = 28130; id <= 28161; ++id) expected.push_back(id);
    expected.push_back(64012);
    EXPECT_EQ(std::vector<unsigned int>(std::begin(msg::kAll), std::end(msg::kAll)), expected);
}

TEST_F(ResourceStringsTest, UnknownIdsAndModulesGiveEmptyText)
{
    for (const unsigned id : {0u, 1u, 28129u, 28162u, 64011u, 65535u, 70000u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LoadString(id).IsEmpty());
        EXPECT_TRUE(LoadStringFromChain(id).IsEmpty());
    }
    EXPECT_TRUE(LoadString(msg::kFileError, nullptr).IsEmpty());
    // A language the table does not have falls back to one it has.
    SetInterfaceLanguage(1033);
    EXPECT_FALSE(LoadString(msg::kFileError).IsEmpty());
}

TEST_F(ResourceStringsTest, ApplicationModulesInTheChain)
{
    StringModule app("app");
    app.Add(kLangSwissGerman, 100, "Grüezi");
    app.Add(kLangFrench, 100, "Salut");
    app.Add(kLangFrench, msg::kFileError, "not the library's");
    SetInterfaceLanguage(kLangSwissGerman);
    EXPECT_TRUE(LoadStringFromChain(100).IsEmpty());
    AddToResourceChain(&app);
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
    const Case cases[] = {
        {"de_CH.UTF-8", kLangSwissGerman},
        {"de_DE", kLangSwissGerman},
        {"de", kLangSwissGerman},
        {"DE_at@euro", kLangSwissGerman},
        {"de.UTF-8", kLangSwissGerman},
        {"fr_CH.UTF-8", kLangFrench},
        {"en_US.UTF-8", kLangFrench},
        {"C", kLangFrench},
        {"POSIX", kLangFrench},
        {"", kLangFrench},
        {"dex_XX", kLangFrench},
        {"d", kLangFrench},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageFromLocale(c.locale), c.expected);
    }
}

}  // namespace
}  // namespace norvik
