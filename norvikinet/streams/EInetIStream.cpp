// Buffering, searching and extraction of EInetIStream.
#include <norvikinet/streams/EInetIStream.h>

#include <norvikinet/streams/detail/LineSearch.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace norvik {

namespace {

// The LFs in `size` bytes: 16 (or, where the processor has AVX2, 32) bytes at a time, their
// matches summed in bytes that are folded into the total before they can wrap.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

template <typename Bytes>
[[gnu::always_inline]] inline std::size_t CountLineFeedsIn(const char* p, std::size_t size) noexcept
{
    constexpr std::size_t Width = sizeof(Bytes);
    const Bytes lf = Bytes{} + static_cast<unsigned char>('\n');
    std::size_t total = 0, i = 0;
    while (size - i >= Width) {
        Bytes sums{};
        const std::size_t blocks = std::min<std::size_t>((size - i) / Width, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += Width) {
            Bytes v;
            std::memcpy(&v, p + i, Width);
            sums -= reinterpret_cast<Bytes>(v == lf);  // a match is all ones: -1
        }
        for (std::size_t k = 0; k < Width; ++k) total += sums[k];
    }
    for (; i < size; ++i) total += p[i] == '\n';
    return total;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] std::size_t CountLineFeedsAvx2(const char* p, std::size_t size) noexcept
{
    return CountLineFeedsIn<Bytes32>(p, size);
}
#endif

std::size_t CountLineFeeds(const char* p, std::size_t size) noexcept
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return CountLineFeedsAvx2(p, size);
#endif
    return CountLineFeedsIn<Bytes16>(p, size);
}

}  // namespace

EInetIStream::~EInetIStream() = default;

bool EInetIStream::WaitForData(unsigned int)
{
    return true;
}

EInetEncodedBuffer::eType EInetIStream::GetEncoding()
{
    return EInetEncodedBuffer::eUndefined;
}

bool EInetIStream::Receive()
{
    if (m_offset > 0) {
        CountTaken();
        m_buffer.Delete(0, m_offset);
        m_offset = 0;
        m_counted = 0;
    }
    unsigned int n = GetBufferSize();
    if (n == 0 || n > kMaxReadSize) n = kMaxReadSize;
    if (n == 1) n = 2;
    // Room after the bytes read, so that Extract may copy a short line as one block.
    const int length = m_buffer.GetLength();
    if (length > INT_MAX - static_cast<int>(n) - Chaine::kBlockCopy)
        throw std::length_error("EInetIStream::Receive: unread content too long");
    char* p = m_buffer.GetBuffer(length + static_cast<int>(n) + Chaine::kBlockCopy);
    unsigned int got = 0;
    try {
        got = Read(reinterpret_cast<unsigned char*>(p + length), n);
    } catch (...) {
        m_buffer.ReleaseBuffer(length);
        throw;
    }
    if (got > n) got = n;  // a device must not claim more than it was given room for
    m_buffer.ReleaseBuffer(length + static_cast<int>(got));
    return got > 0;
}

int EInetIStream::Find(char c, unsigned int from) const noexcept
{
    const unsigned int length = ContentLength();
    if (from >= length) return -1;
    const std::ptrdiff_t at = streams_detail::FindByte(Content() + from, length - from, c);
    return at < 0 ? -1 : static_cast<int>(from + static_cast<unsigned int>(at));
}

int EInetIStream::FindOneOf(const Chaine& set, unsigned int from) const noexcept
{
    const unsigned int length = ContentLength();
    const int kinds = set.GetLength();
    if (from >= length || kinds == 0) return -1;
    const char* content = Content();
    std::ptrdiff_t at = -1;
    if (kinds <= 2) {
        // One byte, or two: the line ends CR and LF that the header readers look for.
        at = streams_detail::FindEither(content + from, length - from, set[0], set[kinds - 1]);
    } else {
        bool in[256] = {};
        for (const unsigned char c : set.view()) in[c] = true;
        const auto* bytes = reinterpret_cast<const unsigned char*>(content);
        for (unsigned int i = from; i < length && at < 0; ++i)
            if (in[bytes[i]]) at = i - from;
    }
    return at < 0 ? -1 : static_cast<int>(from + static_cast<unsigned int>(at));
}

Chaine EInetIStream::Extract(unsigned int count)
{
    const unsigned int length = ContentLength();
    if (count == kAll) count = length;
    if (count > length) throw std::out_of_range("EInetIStream::Extract: count beyond content");
    if (count == 0) return {};
    if (m_offset == 0 && count == length) {
        Consume(count);
        return m_buffer;
    }
    // Lines are taken one by one and mostly dropped before the next: the stream keeps a
    // reference to the last short text it returned and, once the caller has let go of it,
    // fills the same buffer again instead of allocating one per line.
    const char* from = Content();
    const int readable = Readable();
    Consume(count);
    if (count <= kReusedTextSize)
        return m_lastText.AssignAndShare(from, static_cast<int>(count), readable);
    return Chaine(from, static_cast<int>(count));
}

void EInetIStream::Extract(unsigned int count, Chaine& text)
{
    const unsigned int length = ContentLength();
    if (count == kAll) count = length;
    if (count > length) throw std::out_of_range("EInetIStream::Extract: count beyond content");
    text.Assign(Content(), static_cast<int>(count), Readable());
    Consume(count);
}

void EInetIStream::Consume(unsigned int count) noexcept
{
    m_offset += static_cast<int>(count);
}

void EInetIStream::ReplaceContent(const Chaine& content) noexcept
{
    CountTaken();
    m_buffer = content;
    m_offset = 0;
    m_counted = 0;
}

void EInetIStream::CountTaken() const noexcept
{
    if (m_counted >= m_offset) return;
    // Each LF starts a new line; the column counts the bytes after the last one.
    const char* start = m_buffer.c_str() + m_counted;
    const std::size_t size = static_cast<std::size_t>(m_offset - m_counted);
    const std::size_t lines = CountLineFeeds(start, size);
    if (lines > 0) {
        std::size_t last = size;
        while (start[last - 1] != '\n') --last;
        m_position.Line() += static_cast<std::uint32_t>(lines);
        m_position.Col() = static_cast<std::uint32_t>(size - last);
    } else {
        m_position.Col() += static_cast<std::uint32_t>(size);
    }
    m_counted = m_offset;
}

}  // namespace norvik
