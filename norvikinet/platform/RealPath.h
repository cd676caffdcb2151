// The canonical form of an existing path: absolute, every symbolic link followed, no "." or
// ".." left (realpath). What a check that a path lies inside a folder must compare.
// Thread-safe; nothing throws but allocation.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik::platform {

/// The canonical path of `path`; false (with the errno value in `*error` when given) when it
/// does not exist or cannot be resolved.
NORVIKINET_API bool RealPath(const Chaine& path, Chaine& resolved, int* error = nullptr);

/// True when `path` (canonical) is `folder` (canonical) or lies below it.
NORVIKINET_API bool IsInsideFolder(const Chaine& path, const Chaine& folder) noexcept;

}  // namespace norvik::platform
