// The running application's profile strings (the framework's GetProfileString and
// WriteProfileString): one section per name under the current user's settings root, at the
// key "Software\<App.SocietyID>\<App.ShortName>\<section>" (AppInfo; an empty name is left
// out). Texts are native. Thread-safe; nothing throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik::platform {

/// The settings key (under HKEY_CURRENT_USER) that holds the profile section `section`.
NORVIKINET_API Chaine ProfileKey(const char* section);

/// The entry's text, or `defaultValue` (empty when null) when it is missing.
NORVIKINET_API Chaine GetProfileString(const char* section, const char* entry,
                                       const char* defaultValue = nullptr);

/// Stores `value` as the entry's text; a null `value` removes the entry. False when the
/// settings file could not be written (it is then unchanged) or a name is null or empty.
NORVIKINET_API bool WriteProfileString(const char* section, const char* entry, const char* value);

}  // namespace norvik::platform
