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

TEST_F(ResourceStringsTest, FrenchAndGermanTexts)
{
    struct Case {
        unsigned id;
        const char* french;  // UTF-8, as the message table gives them
        const char* german;
    };
    const Case cases[] = {
        {28130, "Erreur lors de l'accès au fichier : %s", "Fehler beim Zugriff auf die Datei %s"},
        {28133, "L'encodage UTF-8 n'est pas correct (séquence ne commençant pas par 01)",
         "Unkorrekte UTF-8-Codierung (die Sequenz  beginnt nicht mit '01')"},
        {28136, "Erreur inconnnue lors de l'écriture des données !",
         "Unbekannter Fehler beim Schreiben der Daten!"},
        {28142, "Délai d'attente dépassé !", "Wartezeit überschritten!"},
        {28145, "Le serveur HTTP a renvoyé une erreur %d !",
         "Der HTTP-Server hat einen %d-Fehler zurückgegeben!"},
        // German copies that carry the French text.
        {28148, "Accès depuis une machine distante", "Accès depuis une machine distante"},
        {28160, "Entête: ", "Entête: "},
        // German gaps: the look-up falls back to French.
        {28149, "Requête trop grande", "Requête trop grande"},
        {28150, "Le serveur HTTP a renvoyé une erreur: %s (%d)",
         "Le serveur HTTP a renvoyé une erreur: %s (%d)"},
        {28161, "Le type de message '%s' renvoyé par le serveur n'est pas supporté !",
         "Le type de message '%s' renvoyé par le serveur n'est pas supporté !"},
        {64012, "Erreur Windows : %d", "Windows-Fehler : %d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SetInterfaceLanguage(kLangFrench);
        EXPECT_EQ(LoadString(c.id), platform::Utf8ToNative(c.french));
        SetInterfaceLanguage(kLangSwissGerman);
        EXPECT_EQ(LoadString(c.id), platform::Utf8ToNative(c.german));
        EXPECT_EQ(LoadStringFromChain(c.id), platform::Utf8ToNative(c.german));
    }
}

TEST_F(ResourceStringsTest, EveryMessageIdExistsInBothLanguages)
{
    for (const LanguageId lang : {kLangFrench, kLangSwissGerman}) {
        SetInterfaceLanguage(lang);
        for (unsigned id = 28130; id <= 28161; ++id) {
            SCOPED_TRACE(testing::Message() << lang << '/' << id);
            EXPECT_FALSE(LoadString(id).IsEmpty());
        }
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
