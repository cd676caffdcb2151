// Sending, buffering and positions of EInetOStream.
#include <norvikinet/streams/EInetOStream.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/resources/MessageIds.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik {

EInetOStream::EInetOStream(EInetEncodedBuffer::eType encoding) : m_encoding(encoding) {}

EInetOStream::~EInetOStream()
{
    m_closed = true;
}

EInetEncodedBuffer::eType EInetOStream::GetEncoding()
{
    return m_encoding;
}

void EInetOStream::Close() {}

Chaine EInetOStream::GetEOLData() const
{
    return "\r\n";
}

Chaine EInetOStream::GetTabData(unsigned int count) const
{
    return count ? Chaine('\t', static_cast<int>(count)) : Chaine();
}

namespace {

// Counts of CR, of LF and of CR LF pairs in p[0, n).
struct BreakCounts {
    std::size_t cr = 0, lf = 0, pairs = 0;
};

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
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 1));
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(v, cr));
            lfs = _mm_sub_epi8(lfs, isLf);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi8(before, cr)));
        }
        std::uint64_t sums[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(crs, zero));
        k.cr += sums[0] + sums[1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(lfs, zero));
        k.lf += sums[0] + sums[1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(pairs, zero));
        k.pairs += sums[0] + sums[1];
    }
#endif
    for (; j < n; ++j) {
        k.cr += p[j] == '\r';
        k.lf += p[j] == '\n';
        k.pairs += p[j] == '\n' && p[j - 1] == '\r';
    }
    return k;
}

// Index of the last CR or LF in p[0, n); -1 when none.
std::ptrdiff_t LastBreak(const char* p, std::size_t n) noexcept
{
    const void* lf = memrchr(p, '\n', n);
    const void* cr = memrchr(p, '\r', n);
    const std::ptrdiff_t a = lf ? static_cast<const char*>(lf) - p : -1;
    const std::ptrdiff_t b = cr ? static_cast<const char*>(cr) - p : -1;
    return std::max(a, b);
}

}  // namespace

// The effect of the text on the position is worked out from counts rather than byte by
// byte (every Send passes here, often with megabytes of encoded text). The rules: a LF right
// after a CR is no byte of its own; every other byte sent at the beginning of a line starts
// a new line; a CR or LF leaves the stream at the beginning of a line.
void EInetOStream::Advance(const Chaine& text) noexcept
{
    const char* p = text.c_str();
    const std::size_t n = static_cast<std::size_t>(text.GetLength());
    if (n == 0) return;
    const BreakCounts k = CountBreaks(p, n);
    const std::size_t skipFirst = m_afterCr && p[0] == '\n' ? 1 : 0;
    if (n == skipFirst) {  // a single LF ending a CR LF
        m_afterCr = false;
        return;
    }
    const bool endsWithBreak = p[n - 1] == '\r' || p[n - 1] == '\n';
    if (k.cr + k.lf == 0) {
        if (m_bol) {
            ++m_position.Line();
            m_position.Col() = 0;
        }
        m_position.Col() += static_cast<std::uint32_t>(n);
    } else {
        // Lines started: by the first byte when at the beginning of a line, and after every
        // line break that is followed by another byte.
        const std::size_t breaks = k.cr + k.lf - k.pairs - skipFirst;
        m_position.Line() +=
            static_cast<std::uint32_t>((m_bol ? 1 : 0) + breaks - (endsWithBreak ? 1 : 0));
        if (!endsWithBreak) {
            // The bytes after the last line break, on a new line.
            m_position.Col() = static_cast<std::uint32_t>(n - 1 - LastBreak(p, n));
        } else {
            // The line that the last break ended: the bytes since the break before it.
            const std::size_t last = p[n - 1] == '\n' && n >= 2 && p[n - 2] == '\r' ? n - 2 : n - 1;
            const std::ptrdiff_t before = LastBreak(p, last);
            const auto length =
                static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(last) - before - 1);
            if (before >= 0 || m_bol)
                m_position.Col() = length;
            else
                m_position.Col() += length;
        }
    }
    m_bol = endsWithBreak;
    m_afterCr = p[n - 1] == '\r';
}

void EInetOStream::WriteText(const Chaine& text)
{
    try {
        if (!Write(text.bytes(), static_cast<unsigned int>(text.GetLength())))
            throw EInetException(msg::kWriteFailed, LibraryModule());
    } catch (const EInetException&) {
        m_failed = true;
        throw;
    }
}

void EInetOStream::Send(const Chaine& text)
{
    if (m_failed || text.IsEmpty()) return;
    Advance(text);
    if (m_depth > 0) {
        m_pending += text;
        return;
    }
    WriteText(text);
}

void EInetOStream::Send(const char* text)
{
    Send(Chaine(text));
}

void EInetOStream::SendEol(bool force)
{
    if (force || !m_bol) Send(GetEOLData());
}

void EInetOStream::SendTabs(unsigned int count)
{
    if (count > 0) Send(GetTabData(count));
}

unsigned int EInetOStream::BeginBuffering() noexcept
{
    return ++m_depth;
}

unsigned int EInetOStream::EndBuffering()
{
    if (m_depth == 0) return 0;
    if (--m_depth == 0 && !m_pending.IsEmpty()) {
        Chaine text = std::move(m_pending);
        m_pending = Chaine();
        // Counted when it was sent: write it without counting it again.
        if (!m_failed) WriteText(text);
    }
    return m_depth;
}

void EInetOStream::End()
{
    if (m_closed) return;
    m_closed = true;
    Close();
}

EInetOStreamUseBuffer::EInetOStreamUseBuffer(EInetOStream* stream) : m_stream(stream)
{
    if (m_stream) m_stream->BeginBuffering();
}

EInetOStreamUseBuffer::~EInetOStreamUseBuffer() noexcept(false)
{
    if (!m_stream) return;
    if (std::uncaught_exceptions() == 0) {
        m_stream->EndBuffering();
        return;
    }
    // Unwinding already: a second exception would terminate the program.
    try {
        m_stream->EndBuffering();
    } catch (const std::exception& e) {
        platform::DebugOutput(Chaine("EInetOStreamUseBuffer: flush failed during unwinding: ") +
                              e.what());
    }
}

}  // namespace norvik
