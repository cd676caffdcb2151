// The byte searches behind EInetIStream's Find and FindOneOf: the first of one byte, or of
// either of two (CR or LF for a line end), 64 bytes at a time where the machine has SSE2, and
// the plain loop they must agree with. Every load stays inside the searched bytes. Internal;
// pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik::streams_detail {

/// Index of the first `a` or `b` in p[0, n); -1 when there is none. A byte at a time.
inline std::ptrdiff_t FindEitherScalar(const char* p, std::size_t n, char a, char b) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == a || p[i] == b) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

#if defined(__SSE2__)
namespace search_detail {

// Bit k set when byte k of the 16 at `p` is `a` (or, with Two, `b`).
template <bool Two>
[[gnu::always_inline]] inline unsigned Matches(const char* p, __m128i a, __m128i b) noexcept
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(v, a);
    if constexpr (Two) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, b));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

template <bool Two>
[[gnu::always_inline]] inline std::ptrdiff_t Find(const char* p, std::size_t n, char a,
                                                  char b) noexcept
{
    if (n < 16) return FindEitherScalar(p, n, a, Two ? b : a);
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    std::size_t i = 0;
    // Most lines end within a block or two of 64 bytes: one test per block.
    for (; i + 64 <= n; i += 64) {
        const unsigned long long m =
            Matches<Two>(p + i, va, vb) | Matches<Two>(p + i + 16, va, vb) << 16 |
            static_cast<unsigned long long>(Matches<Two>(p + i + 32, va, vb)) << 32 |
            static_cast<unsigned long long>(Matches<Two>(p + i + 48, va, vb)) << 48;
        if (m != 0)
            return static_cast<std::ptrdiff_t>(i + static_cast<unsigned>(__builtin_ctzll(m)));
    }
    for (; i + 16 <= n; i += 16) {
        const unsigned m = Matches<Two>(p + i, va, vb);
        if (m != 0) return static_cast<std::ptrdiff_t>(i + static_cast<unsigned>(__builtin_ctz(m)));
    }
    if (i < n) {
        // The last 16 bytes, those already searched shifted out.
        const unsigned m = Matches<Two>(p + n - 16, va, vb) >> (16 - (n - i));
        if (m != 0) return static_cast<std::ptrdiff_t>(i + static_cast<unsigned>(__builtin_ctz(m)));
    }
    return -1;
}

}  // namespace search_detail
#endif

/// Index of the first `c` in p[0, n); -1 when there is none.
inline std::ptrdiff_t FindByte(const char* p, std::size_t n, char c) noexcept
{
#if defined(__SSE2__)
    return search_detail::Find<false>(p, n, c, c);
#else
    const void* at = std::memchr(p, c, n);
    return at ? static_cast<const char*>(at) - p : -1;
#endif
}

/// Index of the first `a` or `b` in p[0, n); -1 when there is none.
inline std::ptrdiff_t FindEither(const char* p, std::size_t n, char a, char b) noexcept
{
#if defined(__SSE2__)
    return search_detail::Find<true>(p, n, a, b);
#else
    return FindEitherScalar(p, n, a, b);
#endif
}

}  // namespace norvik::streams_detail
