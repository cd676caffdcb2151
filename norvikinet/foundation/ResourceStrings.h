// String tables of modules and the interface language: the library's messages, and those of
// any module the application adds to the resource chain. Thread-safe.
// Texts are stored as UTF-8 and handed out as native text (Windows-1252).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <memory>
#include <string_view>

namespace norvik {

/// Language ids (Windows' numbering: 1033 English, 1036 French, 2055 Swiss German), the key
/// of every string table.
using LanguageId = unsigned short;
inline constexpr LanguageId kLangEnglish = 1033;
inline constexpr LanguageId kLangFrench = 1036;
inline constexpr LanguageId kLangSwissGerman = 2055;

/// A module's string table: texts by language and id. Whatever loads a message names the
/// module to take it from; the library's own is LibraryModule().
class NORVIKINET_API StringModule {
public:
    /// An empty module; `fallback` is the language a text is taken in when the asked one
    /// lacks it.
    explicit StringModule(Chaine name, LanguageId fallback = kLangFrench);
    ~StringModule();
    StringModule(const StringModule&) = delete;
    StringModule& operator=(const StringModule&) = delete;

    const Chaine& Name() const noexcept;
    /// Adds (or replaces) string `id` of language `lang`, given as UTF-8.
    void Add(LanguageId lang, unsigned int id, std::string_view utf8);
    /// String `id` in `lang`, else in the module's fallback language, else in any other of
    /// its languages (ascending ids); false when the module has no such string.
    bool Find(unsigned int id, LanguageId lang, Chaine& text) const;
    /// True when the module has string `id` in `lang` itself (no fallback).
    bool Contains(unsigned int id, LanguageId lang) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// A module handle: a string module, or null for none.
using ModuleHandle = const StringModule*;

/// The library's own module, holding the message table.
NORVIKINET_API ModuleHandle LibraryModule() noexcept;

/// The interface language that messages are loaded in: LanguageFromEnvironment() when first
/// asked, until the application sets another (any id; a text the library lacks in that
/// language comes in French).
NORVIKINET_API LanguageId GetInterfaceLanguage() noexcept;
NORVIKINET_API void SetInterfaceLanguage(LanguageId lang) noexcept;
/// The language of a locale name or a bare language code: "de..." gives Swiss German (2055),
/// "fr..." French (1036), anything else (English, "C", "POSIX", "") English (1033). The code
/// is the name's first two letters, in any case, alone or before "_", "." or "@".
NORVIKINET_API LanguageId LanguageFromLocale(std::string_view locale) noexcept;
/// The language of the locale the environment names now: the first of LC_ALL, LC_MESSAGES
/// and LANG that is set and not empty; English when none is.
NORVIKINET_API LanguageId LanguageFromEnvironment();

/// String `id` of `module` in the interface language, else as StringModule::Find falls back;
/// empty when the module has none (or `module` is null).
NORVIKINET_API Chaine LoadString(unsigned int id, ModuleHandle module = LibraryModule());

/// The application's resource chain: the library first, then the modules the application
/// added, searched in that order by LoadStringFromChain. Modules must outlive their stay.
NORVIKINET_API void AddToResourceChain(ModuleHandle module);
NORVIKINET_API void RemoveFromResourceChain(ModuleHandle module);
NORVIKINET_API Chaine LoadStringFromChain(unsigned int id);

}  // namespace norvik
