// Folder creation: a folder and every missing parent, made with the mode the caller asks for
// (the library's own folders are private, 0700). Thread-safe; never throws but std::bad_alloc.
#pragma once

#include <norvikinet/Export.h>

#include <string>

namespace norvik::platform {

/// Creates `path` and its missing parents with `mode` (before the umask); folders that exist
/// keep their mode. True when `path` is a folder afterwards; otherwise false, with the errno
/// value in `*error` when given.
NORVIKINET_API bool CreateDirectories(const std::string& path, unsigned int mode,
                                      int* error = nullptr);

}  // namespace norvik::platform
