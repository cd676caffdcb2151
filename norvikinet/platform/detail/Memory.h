// Advice to the kernel about memory the library allocates. Internal.
#pragma once

#include <cstddef>

namespace norvik::platform {

/// Asks for large pages for the whole 2 MiB pages inside [p, p + size): buffers of megabytes
/// written once from start to end are then cheaper to touch. Advice only: nothing happens
/// where the system has no such pages, and nothing fails.
void AdviseLargePages(void* p, std::size_t size) noexcept;

}  // namespace norvik::platform
