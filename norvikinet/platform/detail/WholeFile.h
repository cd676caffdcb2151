// The whole of a regular file in one string, for the small files read at once (a memory
// dump, the extension tables). Internal.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

namespace norvik::platform {

/// The content of the regular file `path`, read whole; empty when it cannot be opened or
/// read, is no regular file (a FIFO is not waited for), or holds more than `maxLength` bytes.
/// Never throws but allocation.
Chaine ReadWholeRegularFile(const Chaine& path, std::uint64_t maxLength);

}  // namespace norvik::platform
