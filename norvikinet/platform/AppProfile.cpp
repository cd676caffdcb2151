// Profile strings of the running application on the current user's settings store.
#include <norvikinet/platform/AppProfile.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/http_server/ERegKey.h>

namespace norvik::platform {
namespace {

// Resolves a section and an entry to one value below the current user's root. Both accessors turn
// away blank names first, then let ProfileKey build the path that ERegKey opens.
bool IsBlank(const char* s)
{
    return s == nullptr || *s == '\0';
}

}  // namespace

Chaine ProfileKey(const char* section)
{
    Chaine key = "Software";
    Chaine app = AppInfo::ShortName();
    if (app.IsEmpty()) app = AppInfo::Name();
    // An empty part is skipped together with its separator, so it leaves no doubled or trailing
    // backslash: parts "A", "B", "S" give Software\A\B\S, and an empty first part gives
    // Software\B\S.
    for (const Chaine& part : {AppInfo::SocietyID(), app, Chaine(section ? section : "")}) {
        if (part.IsEmpty()) continue;
        key += '\\';
        key += part;
    }
    return key;
}

Chaine GetProfileString(const char* section, const char* entry, const char* defaultValue)
{
    const Chaine fallback(defaultValue ? defaultValue : "");
    if (IsBlank(section) || IsBlank(entry)) return fallback;
    return ERegKey(ProfileKey(section), ERegKey::kRootCurrentUser)[entry].GetString(fallback);
}

bool WriteProfileString(const char* section, const char* entry, const char* value)
{
    if (IsBlank(section) || IsBlank(entry)) return false;
    ERegValue v = ERegKey(ProfileKey(section), ERegKey::kRootCurrentUser)[entry];
    // Only null removes the entry; an empty string is passed on to SetString as a text.
    if (value == nullptr)
        v.Delete();
    else
        v.SetString(value);
    return !v.WriteFailed();
}

}  // namespace norvik::platform
