// The descriptor under a C stdio file, for outputs that let the kernel copy into it. Internal.
#pragma once

#include <cstdio>

namespace norvik::platform {

/// Flushes `file` and returns its descriptor; -1 when it has none or the flush failed (the
/// error then stays on the stdio file).
int StdioDescriptor(std::FILE* file) noexcept;

}  // namespace norvik::platform
