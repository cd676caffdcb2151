// RecurseCreateDirectory: creates a folder and every missing parent, private to the user
// (mode 0700 for the folders it creates; existing ones are left as they are). Thread-safe;
// never throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

/// Access rights a caller may pass for the new folders; never defined nor read: folders are
/// always created with mode 0700.
struct SECURITY_ATTRIBUTES;

/// True when `path` is a folder afterwards.
NORVIKINET_API bool RecurseCreateDirectory(const Chaine& path,
                                           SECURITY_ATTRIBUTES* attributes = nullptr);

}  // namespace norvik
