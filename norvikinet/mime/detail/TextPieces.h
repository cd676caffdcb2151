// Internal to the MIME classes: a header text cut into pieces at one separator, each piece
// trimmed (the lines of a header block, the names of a list value); not part of the public API.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <string_view>

namespace norvik::mime_detail {

/// Calls `take(piece)` for each piece of `text` between two `separator`s (or an end), in order,
/// with the characters of `trim` taken off both its ends; empty pieces included.
template <class Take>
void ForEachPiece(std::string_view text, char separator, std::string_view trim, Take take)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != separator) continue;
        Chaine piece(text.substr(start, i - start));
        piece.Trim(trim);
        take(piece);
        start = i + 1;
    }
}

}  // namespace norvik::mime_detail
