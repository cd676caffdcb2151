// Encoded words of header values (RFC 2047) beyond ISO-8859-1 in the Q form, which the mail
// document decodes itself: UTF-8, ISO-8859-1, Windows-1252 and US-ASCII words in the Q and B
// forms, into native text. Whitespace between two decoded words goes, as the RFC says, and
// adjacent words of one charset are joined before conversion, so that a character cut between
// them comes back. A word whose text the native page cannot hold, or that is malformed, stays
// as it is: nothing of it is lost. Internal.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik::mail_detail {

/// Decodes those words in `value`; true when something was decoded.
NORVIKINET_API bool DecodeEncodedWords(Chaine& value);

}  // namespace norvik::mail_detail
