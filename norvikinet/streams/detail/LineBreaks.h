// The line-break counting kernel behind EInetOStream's position: counts of CR, LF and CR LF
// in a block of text, 16 bytes at a time where the machine has SSE2, and the plain byte-by-byte
// version it must agree with. Internal (exported for the tests); pure functions, thread-safe.
#pragma once

#include <norvikinet/Export.h>

#include <cstddef>

namespace norvik::streams_detail {

/// Counts of CR, of LF and of CR LF pairs in a block.
struct BreakCounts {
    std::size_t cr = 0;
    std::size_t lf = 0;
    std::size_t pairs = 0;

    friend bool operator==(const BreakCounts&, const BreakCounts&) = default;
};

/// The counts of p[0, n): the vector path where there is one, the scalar one for the rest.
NORVIKINET_API BreakCounts CountBreaks(const char* p, std::size_t n) noexcept;
/// The same counts, a byte at a time.
NORVIKINET_API BreakCounts CountBreaksScalar(const char* p, std::size_t n) noexcept;

/// Index of the last CR or LF in p[0, n); -1 when there is none.
NORVIKINET_API std::ptrdiff_t LastBreak(const char* p, std::size_t n) noexcept;

}  // namespace norvik::streams_detail
