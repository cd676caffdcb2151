// Appending whole records to a log file: each append is one write(2) on a descriptor opened
// with O_APPEND, so that records of several writers never interleave and a process killed at
// any moment leaves the records it had written whole (at most the one being written is cut).
// Thread-safe; nothing throws but allocation.
#pragma once

#include <norvikinet/Export.h>

#include <string>
#include <string_view>

namespace norvik::platform {

/// Appends `record` to the file `path`, created with `mode` when missing; when the file is
/// empty, `prefixWhenEmpty` goes first, in the same write. 0 when every byte was written,
/// else the errno value (ENOSPC for a short write). Callers serialise their appends when
/// the empty-file test must hold between them.
NORVIKINET_API int AppendRecord(const std::string& path, std::string_view prefixWhenEmpty,
                                std::string_view record, unsigned int mode) noexcept;

}  // namespace norvik::platform
