// The library's string table, compiled in as data (internal to the library).
#pragma once

#include <norvikinet/foundation/ResourceStrings.h>

#include <span>

namespace norvik::resources {

struct StringEntry {
    LanguageId language;
    unsigned int id;
    const char8_t* text;  // UTF-8
};

/// Every string of the library's module, all languages.
std::span<const StringEntry> LibraryStrings() noexcept;

}  // namespace norvik::resources
