// The tool's own texts in French and Swiss German, keyed by their English form. The library's
// messages come from its string table; these are only what the tool itself says.
#include "Command.h"

#include <norvikinet/foundation/ResourceStrings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace norvik::tool {
namespace {

struct Text {
    const char* english;
    const char* french;
    const char* german;
};

// UTF-8, as the terminal shows it.
constexpr Text kTexts[] = {
    {"Try", "Essayez", "Versuchen Sie"},
};

enum class Lang { kUnset, kEnglish, kFrench, kGerman };

Lang g_chosen = Lang::kUnset;

// English in the library's string table (the Windows language id of US English).
constexpr LanguageId kLangEnglishUS = 1033;

// The language of the tool's texts: --lang, else the locale as the library reads it; a
// locale that is neither French nor German is English.
Lang ToolLanguage()
{
    if (g_chosen != Lang::kUnset) return g_chosen;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value == nullptr || *value == '\0') continue;
        if (std::strncmp(value, "fr", 2) == 0) return Lang::kFrench;
        if (std::strncmp(value, "de", 2) == 0) return Lang::kGerman;
        return Lang::kEnglish;
    }
    return Lang::kEnglish;
}

}  // namespace

bool ChooseLanguage(std::string_view name)
{
    if (name == "en") {
        g_chosen = Lang::kEnglish;
        SetInterfaceLanguage(kLangEnglishUS);
    } else if (name == "fr") {
        g_chosen = Lang::kFrench;
        SetInterfaceLanguage(kLangFrench);
    } else if (name == "de") {
        g_chosen = Lang::kGerman;
        SetInterfaceLanguage(kLangSwissGerman);
    } else {
        return false;
    }
    return true;
}

std::string Tr(const char* english)
{
    const Lang lang = ToolLanguage();
    if (lang == Lang::kEnglish) return english;
    for (const Text& t : kTexts)
        if (std::strcmp(t.english, english) == 0)
            return lang == Lang::kFrench ? t.french : t.german;
    return english;
}

}  // namespace norvik::tool
