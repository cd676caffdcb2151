// The tool's standard input and output read and written as descriptors, block by block: a
// read or write that a signal interrupts is made again, and a short write goes on.
#pragma once

#include <cstddef>

namespace norvik::tool {

/// Reads at most `size` bytes of `fd`: the count, 0 at its end. Throws std::runtime_error
/// ("reading the input: <cause>", in the interface language) when the read fails.
std::size_t ReadInput(int fd, unsigned char* buffer, std::size_t size);

/// Writes the `size` bytes at `data` to `fd`; false with errno set when it cannot (EIO when
/// the descriptor takes no byte).
bool WriteAllTo(int fd, const void* data, std::size_t size);

}  // namespace norvik::tool
