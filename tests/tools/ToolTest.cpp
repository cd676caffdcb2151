// The tool's common options: help, version, interface language and usage errors.
#include "support/RunTool.h"
#include "support/ToolChecks.h"

#include <norvikinet/Version.h>

#include <gtest/gtest.h>

namespace norvik::test {
namespace {

TEST(ToolTest, HelpAndVersion)
{
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: norvik-inet"), std::string::npos);

    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("norvik-inet ") + NORVIKINET_VERSION_STRING + "\n");
}

TEST(ToolTest, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "usage:"},
        {{"no-such-command"}, "unknown command 'no-such-command'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--lang", "it", "--help"}, "unknown language 'it'"},
        {{"--lang"}, "--lang needs a language"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(IsUsageError(RunTool(c.args), c.message));
    }
    EXPECT_EQ(RunTool({"--lang", "de", "--version"}).status, 0);
}

TEST(ToolTest, LibraryMessagesInTheChosenLanguage)
{
    // --lang wins over the locale; without it the locale decides.
    struct Case {
        std::vector<std::string> args;
        const char* locale;
        const char* message;
    } cases[] = {
        {{"--lang", "fr", "status", "garbage"},
         "LC_ALL=de_CH.UTF-8",
         "norvik-inet: L'entête de la réponse HTTP n'est pas correct !\n"},
        {{"--lang", "de", "status", "garbage"},
         "LC_ALL=fr_CH.UTF-8",
         "norvik-inet: Die Kopfzeile der HTTP-Antwort ist unkorrekt!\n"},
        {{"status", "garbage"},
         "LC_ALL=de_CH.UTF-8",
         "norvik-inet: Die Kopfzeile der HTTP-Antwort ist unkorrekt!\n"},
        {{"status", "garbage"},
         "LC_ALL=C",
         "norvik-inet: The header of the HTTP response is malformed.\n"},
        {{"status", "garbage"},
         "LC_ALL=fr_FR.UTF-8",
         "norvik-inet: L'entête de la réponse HTTP n'est pas correct !\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const ToolResult r = RunTool(c.args, {}, {c.locale});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);  // UTF-8 on the terminal
    }
}

// The tool's own messages follow the interface language too: --lang, else the locale; a
// locale that is neither French nor German gives English.
TEST(ToolTest, ToolMessagesInTheChosenLanguage)
{
    struct Case {
        std::vector<std::string> args;
        const char* locale;
        std::string input;
        const char* message;
    } cases[] = {
        {{"--lang", "fr", "encode", "rot13"}, "LC_ALL=C", "", "encodage inconnu « rot13 »"},
        {{"--lang=de", "url", "bogus"}, "LC_ALL=C", "", "unbekannte Operation «bogus»"},
        {{"--lang", "de", "form", "--field"}, "LC_ALL=C", "", "--field braucht NAME=..."},
        {{"--lang", "fr", "convert"}, "LC_ALL=C", "", "--to est obligatoire"},
        {{"convert", "--to", "latin1"},
         "LC_ALL=fr_CH.UTF-8",
         "\xCE\xB1",
         "1 caractère n'a pas d'octet en ISO-8859-1 : U+03B1, à l'octet 0 de l'entrée standard"},
        {{"mime", "type", "/dev/null"},
         "LC_ALL=de_CH.UTF-8",
         "",
         "keine gewöhnliche Datei (ein zeichenorientiertes Gerät)"},
        {{"--lang", "en", "encode", "rot13"}, "LC_ALL=de_CH.UTF-8", "", "unknown encoding 'rot13'"},
        {{"encode", "rot13"}, "LC_ALL=en_GB.UTF-8", "", "unknown encoding 'rot13'"},
        {{"--lang", "it"}, "LC_ALL=fr_CH.UTF-8", "", "langue inconnue « it » (en, fr ou de)"},
        {{"--lang", "de", "help", "nope"},
         "LC_ALL=C",
         "",
         "Versuchen Sie «norvik-inet help --help»."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult r = RunTool(c.args, c.input, {c.locale});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace norvik::test
