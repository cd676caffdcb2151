// EBase64: whole texts encoded to or decoded from Base64 in one call, through the Base64
// filters (for authorization headers and authentication tokens). Thread-safe (no shared
// state); throws only on allocation failure and on a block larger than a text; bytes outside the
// alphabet are skipped.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

class NORVIKINET_API EBase64 final {
public:
    EBase64() = delete;

    /// The Base64 text of `size` bytes: lines of 76 characters separated by "\r\n", or one
    /// line when `singleLine`; no line break at the end. Throws std::length_error when `size`
    /// is above INT_MAX, the most a text holds.
    static Chaine Encode(const void* data, unsigned int size, bool singleLine);
    static Chaine Encode(const Chaine& data, bool singleLine);

    /// The decoded bytes of `text`.
    static Chaine DecodeAsChaine(const Chaine& text);
    /// Copies at most `size` decoded bytes to `out` and returns their count; the rest is
    /// dropped.
    static unsigned int Decode(const Chaine& text, unsigned char* out, unsigned int size);
    /// All decoded bytes in a new array that the caller releases with delete[]; null when
    /// nothing was decoded. The length is not returned: use DecodeAsChaine when it matters.
    [[nodiscard]] static unsigned char* Decode(const Chaine& text);
};

}  // namespace norvik
