// Line-break counting: SSE2 and scalar.
#include <norvikinet/streams/detail/LineBreaks.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik::streams_detail {

namespace {

// Counts bytes j to n - 1, each with the byte before it (j >= 1).
void CountTail(const char* p, std::size_t j, std::size_t n, BreakCounts& k) noexcept
{
    for (; j < n; ++j) {
        k.cr += p[j] == '\r';
        k.lf += p[j] == '\n';
        // A pair is counted at its LF, so looking one byte back also finds a CR that the vector
        // loop has already passed.
        k.pairs += p[j] == '\n' && p[j - 1] == '\r';
    }
}

}  // namespace

BreakCounts CountBreaksScalar(const char* p, std::size_t n) noexcept
{
    BreakCounts k;
    if (n == 0) return k;
    // The first byte has no byte before it in the block, so it can count as a CR or an LF but
    // never complete a pair; a CR LF split between two blocks is in neither block's pairs.
    k.cr = p[0] == '\r';
    k.lf = p[0] == '\n';
    CountTail(p, 1, n, k);
    return k;
}

BreakCounts CountBreaks(const char* p, std::size_t n) noexcept
{
    BreakCounts k;
    if (n == 0) return k;
    k.cr = p[0] == '\r';
    k.lf = p[0] == '\n';
    std::size_t j = 1;  // the byte at j and the one before it
#if defined(__SSE2__)
    // Byte-wise counters, summed before they can overflow (255 blocks).
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (j + 16 <= n) {
        const std::size_t blocks = std::min<std::size_t>((n - j) / 16, 255);
        __m128i crs = zero, lfs = zero, pairs = zero;
        for (std::size_t b = 0; b < blocks; ++b, j += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
            // The same 16 positions shifted back by one, so each LF lines up with the byte before
            // it; j starts at 1, which keeps this load inside the block.
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 1));
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            // A matching byte compares to 0xFF, that is -1, so subtracting the result adds one to
            // that byte's counter.
            crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(v, cr));
            lfs = _mm_sub_epi8(lfs, isLf);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi8(before, cr)));
        }
        std::uint64_t sums[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(crs, zero));
        // The sum of absolute differences from zero adds each half's eight counters into a 64-bit
        // lane, at most 8 * 255 = 2040 each.
        k.cr += sums[0] + sums[1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(lfs, zero));
        k.lf += sums[0] + sums[1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(pairs, zero));
        k.pairs += sums[0] + sums[1];
    }
#endif
    // Fewer than 16 bytes are left after the vector loop: with n = 40, two blocks cover bytes 1 to
    // 32 and this counts 33 to 39.
    CountTail(p, j, n, k);
    return k;
}

std::ptrdiff_t LastBreak(const char* p, std::size_t n) noexcept
{
    const void* lf = memrchr(p, '\n', n);
    const void* cr = memrchr(p, '\r', n);
    const std::ptrdiff_t a = lf ? static_cast<const char*>(lf) - p : -1;
    const std::ptrdiff_t b = cr ? static_cast<const char*>(cr) - p : -1;
    return std::max(a, b);
}

}  // namespace norvik::streams_detail
