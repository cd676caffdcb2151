// The library's two fixed code pages and their conversions: native text is Windows-1252 and
// the OEM page is IBM850, whatever the locale. Thread-safe, no state.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <string>
#include <string_view>

namespace norvik::platform {

/// The default character written for a code point the native page lacks.
inline constexpr char kDefaultChar = '?';

/// The Unicode code point of a Windows-1252 byte. The five bytes that Windows-1252 leaves
/// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as
/// the system's converter does.
NORVIKINET_API char32_t AnsiToUnicode(unsigned char c) noexcept;
/// The Windows-1252 byte of a code point, or -1 when the page has none.
NORVIKINET_API int UnicodeToAnsi(char32_t cp) noexcept;

/// The Unicode code point of an IBM850 byte.
NORVIKINET_API char32_t OemToUnicode(unsigned char c) noexcept;
/// The IBM850 byte of a code point, or -1 when the page has none.
NORVIKINET_API int UnicodeToOem(char32_t cp) noexcept;

/// Native text to UTF-8.
NORVIKINET_API std::string NativeToUtf8(std::string_view native);
/// UTF-8 to native text: code points the page lacks, and malformed sequences, become "?".
NORVIKINET_API Chaine Utf8ToNative(std::string_view utf8);

}  // namespace norvik::platform
