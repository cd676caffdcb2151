// Buffering, searching and extraction of EInetIStream.
#include <norvikinet/streams/EInetIStream.h>

#include <cstring>
#include <stdexcept>

namespace norvik {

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
        m_buffer.Delete(0, m_offset);
        m_offset = 0;
    }
    unsigned int n = GetBufferSize();
    if (n == 0 || n > kMaxReadSize) n = kMaxReadSize;
    if (n == 1) n = 2;
    const int length = m_buffer.GetLength();
    char* p = m_buffer.GetBuffer(length + static_cast<int>(n));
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
    const char* content = Content();
    const void* p = std::memchr(content + from, c, length - from);
    return p ? static_cast<int>(static_cast<const char*>(p) - content) : -1;
}

int EInetIStream::FindOneOf(const Chaine& set, unsigned int from) const noexcept
{
    const unsigned int length = ContentLength();
    if (from >= length || set.IsEmpty()) return -1;
    if (set.GetLength() == 1) return Find(set[0], from);
    bool in[256] = {};
    for (const unsigned char c : set.view()) in[c] = true;
    const auto* content = reinterpret_cast<const unsigned char*>(Content());
    for (unsigned int i = from; i < length; ++i)
        if (in[content[i]]) return static_cast<int>(i);
    return -1;
}

Chaine EInetIStream::Extract(unsigned int count)
{
    const unsigned int length = ContentLength();
    if (count == kAll) count = length;
    if (count > length) throw std::out_of_range("EInetIStream::Extract: count beyond content");
    if (count == 0) return {};
    Chaine result = (m_offset == 0 && count == length) ? m_buffer : Chaine(Content(), int(count));
    Consume(count);
    return result;
}

void EInetIStream::Consume(unsigned int count) noexcept
{
    // Position: each LF starts a new line; the column counts the bytes after the last one.
    const char* start = Content();
    const char* end = start + count;
    const char* lastLf = nullptr;
    for (const char* p = start; (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));
         ++p) {
        ++m_position.Line();
        lastLf = p;
    }
    if (lastLf)
        m_position.Col() = static_cast<std::uint32_t>(end - lastLf - 1);
    else
        m_position.Col() += count;
    m_offset += static_cast<int>(count);
}

}  // namespace norvik
