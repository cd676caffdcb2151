// The content-type guess for a file: libmagic on the file's content (loaded handles lent from a
// pool, so that the database is loaded once per handle, not per call or per thread), then the
// extension in /etc/mime.types and the shared-mime-info globs when libmagic's answer is
// generic. Thread-safe; throws nothing but allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik::platform {

/// The content type of the file at `path`; "application/octet-stream" when nothing is known.
NORVIKINET_API Chaine SniffContentType(const Chaine& path);
/// The same for the file open on the descriptor `fd` (read from its start; its position is
/// kept), whose path is `path`: the file is not opened again.
NORVIKINET_API Chaine SniffContentType(int fd, const Chaine& path);

/// The content type registered for a file-name extension (without the dot, any case); empty
/// when none is.
NORVIKINET_API Chaine ContentTypeFromExtension(const Chaine& extension);

}  // namespace norvik::platform
