// The library's string table: French and Swiss German texts, the German gaps falling back to
// French, modules and the resource chain, and the language taken from a locale name.
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>

#include <gtest/gtest.h>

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
        {28130, "Erreur lors de l'accès au fichier : %s", "Fehler beim Zugriff auf die Datei %s"},
        {28131, "Une erreur s'est produite lors de l'accès au fichier !",
         "Beim Zugriff auf die Datei ist ein Fehler aufgetreten!"},
        {28132, "L'encodage UTF-8 n'est pas correct (séquence vide)",
         "Unkorrekte UTF-8-Codierung (Sequenz leer)"},
        {28133, "L'encodage UTF-8 n'est pas correct (séquence ne commençant pas par 01)",
         "Unkorrekte UTF-8-Codierung (die Sequenz  beginnt nicht mit '01')"},
        {28134, "L'encodage UTF-8 n'est pas correct (séquence trop longue)",
         "Unkorrekte UTF-8-Codierung (Sequenz zu lang)"},
        {28135, "Encodage non implémenté", "Nicht implementierte Codierung"},
        {28136, "Erreur inconnnue lors de l'écriture des données !",
         "Unbekannter Fehler beim Schreiben der Daten!"},
        {28137, "Caractère non valide dans un texte encodé en Quoted Printable !",
         "Ungültiges Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
        {28138, "Caractère inconnu dans un texte encodé en Quoted Printable !",
         "Unbekanntes Zeichen in einem im Format 'Quoted Printable' codierten Text!"},
        {28139, "Impossible de déterminer le type d'encodage du document !",
         "Die Codierung des Dokuments kann nicht festgestellt werden!"},
        {28140, "L'entête de la réponse HTTP n'est pas correct !",
         "Die Kopfzeile der HTTP-Antwort ist unkorrekt!"},
        {28141, "L'adresse du serveur n'a pas été trouvée !",
         "Server-Adresse wurde nicht gefunden!"},
        {28142, "Délai d'attente dépassé !", "Wartezeit überschritten!"},
        {28143, "Erreur d'implémentation ! Trop de données envoyées !",
         "Implementierungsfehler! Zuviele Daten gesandt!"},
        {28144, "Le protocole indiqué pour le proxy n'est pas supporté !",
         "Das angegebene Proxyserverprotokoll wird nicht unterstützt!"},
        {28145, "Le serveur HTTP a renvoyé une erreur %d !",
         "Der HTTP-Server hat einen %d-Fehler zurückgegeben!"},
        {28146, "Opération abandonnée par l'utilisateur !", "Vorgang vom Benutzer abgebrochen!"},
        {28147,
         "Une tentative d'intrusion a été détectée sur le serveur HTTP ! Vérifiez que votre "
         "logiciel de sécurité Internet est à jour et sait détecter les nouvelles tentatives "
         "d'attaque.",
         kCopy},
        {28148, "Accès depuis une machine distante", kCopy},
        {28149, "Requête trop grande", kGap},
        {28150, "Le serveur HTTP a renvoyé une erreur: %s (%d)", kGap},
        {28151, "Erreur de syntaxe dans la requête", kCopy},
        {28152, "Requête non valide", kCopy},
        {28153, "Référence (Referer) non valide", kCopy},
        {28154, "Données d'entête incohérentes", kCopy},
        {28155, "Type: ", kCopy},
        {28156, "Adresse: ", kCopy},
        {28157, "Client: ", kCopy},
        {28158, "URI demandé: ", kCopy},
        {28159, "Méthode: ", kCopy},
        {28160, "Entête: ", kCopy},
        {28161, "Le type de message '%s' renvoyé par le serveur n'est pas supporté !", kGap},
        {64012, "Erreur Windows : %d", "Windows-Fehler : %d"},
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

TEST_F(ResourceStringsTest, UnknownIdsAndModulesGiveEmptyText)
{
    for (const unsigned id : {0u, 1u, 28129u, 28162u, 64011u, 65535u, 70000u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LoadString(id).IsEmpty());
        EXPECT_TRUE(LoadStringFromChain(id).IsEmpty());
    }
    EXPECT_TRUE(LoadString(28130, nullptr).IsEmpty());
    // A language the table does not have falls back to one it has.
    SetInterfaceLanguage(1033);
    EXPECT_FALSE(LoadString(28130).IsEmpty());
}

TEST_F(ResourceStringsTest, ApplicationModulesInTheChain)
{
    StringModule app("app");
    app.Add(kLangSwissGerman, 100, "Grüezi");
    app.Add(kLangFrench, 100, "Salut");
    app.Add(kLangFrench, 28130, "not the library's");
    SetInterfaceLanguage(kLangSwissGerman);
    EXPECT_TRUE(LoadStringFromChain(100).IsEmpty());
    AddToResourceChain(&app);
    AddToResourceChain(&app);  // once only
    EXPECT_EQ(LoadStringFromChain(100), platform::Utf8ToNative("Grüezi"));
    SetInterfaceLanguage(kLangFrench);
    EXPECT_EQ(LoadStringFromChain(100), "Salut");
    EXPECT_EQ(LoadString(100, &app), "Salut");
    // The library comes first in the chain.
    EXPECT_EQ(LoadStringFromChain(28130), LoadString(28130));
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
