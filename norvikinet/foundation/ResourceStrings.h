// String tables of modules and the interface language: the library's messages, and those of
// any module the application adds to the resource chain. Thread-safe.
// Texts are stored as UTF-8 and handed out as native text (Windows-1252).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <memory>
#include <string_view>

namespace norvik {

/// Language ids (Windows' numbering: 1036 French, 2055 Swiss German), the key of every
/// string table.
using LanguageId = unsigned short;
inline constexpr LanguageId kLangFrench = 1036;
inline constexpr LanguageId kLangSwissGerman = 2055;

/// A module's string table: texts by language and id. Whatever loads a message names the
/// module to take it from; the library's own is LibraryModule().
class NORVIKINET_API StringModule {
public:
    explicit StringModule(Chaine name);
    ~StringModule();
    StringModule(const StringModule&) = delete;
    StringModule& operator=(const StringModule&) = delete;

    const Chaine& Name() const noexcept;
    /// Adds (or replaces) string `id` of language `lang`, given as UTF-8.
    void Add(LanguageId lang, unsigned int id, std::string_view utf8);
    /// String `id` in `lang`, then in any other language of the module (ascending ids);
    /// false when the module has no such string.
    bool Find(unsigned int id, LanguageId lang, Chaine& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// A module handle: a string module, or null for none.
using ModuleHandle = const StringModule*;

/// The library's own module, holding the message table.
NORVIKINET_API ModuleHandle LibraryModule() noexcept;

/// The interface language that messages are loaded in. Defaults from the locale:
/// the first of LC_ALL, LC_MESSAGES, LANG that is set; "de..." gives Swiss German (2055),
/// anything else French (1036).
NORVIKINET_API LanguageId GetInterfaceLanguage() noexcept;
NORVIKINET_API void SetInterfaceLanguage(LanguageId lang) noexcept;
/// The language a locale name maps to, as described above.
NORVIKINET_API LanguageId LanguageFromLocale(std::string_view locale) noexcept;

/// String `id` of `module` in the interface language, else in any of its languages;
/// empty when the module has none (or `module` is null).
NORVIKINET_API Chaine LoadString(unsigned int id, ModuleHandle module = LibraryModule());

/// The application's resource chain: the library first, then the modules the application
/// added, searched in that order by LoadStringFromChain. Modules must outlive their stay.
NORVIKINET_API void AddToResourceChain(ModuleHandle module);
NORVIKINET_API void RemoveFromResourceChain(ModuleHandle module);
NORVIKINET_API Chaine LoadStringFromChain(unsigned int id);

}  // namespace norvik
