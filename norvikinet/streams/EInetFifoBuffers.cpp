// The write and read FIFO buffers.
#include <norvikinet/streams/EInetFifoBuffers.h>

#include <algorithm>
#include <cstring>

namespace norvik {

// Carries bytes from one caller block to the next by parking them in a Chaine. When writing,
// Attach moves parked bytes into the new block before Add appends more; when reading, Detach parks
// what Delete has not consumed, and later data is read after it.
EInetFifoBufferWrite::~EInetFifoBufferWrite() = default;

void EInetFifoBufferWrite::Attach(unsigned char* block, unsigned int size)
{
    if (IsAttached()) Detach();
    m_block = block;
    m_size = block ? size : 0;
    // With 10 bytes kept and a block of 4, the block starts full and 6 bytes stay behind for the
    // next one.
    const unsigned int n = std::min<unsigned int>(m_size, OverflowSize());
    if (n > 0) {
        std::memcpy(m_block, m_overflow.c_str(), n);
        m_overflow.Delete(0, static_cast<int>(n));
    }
    m_used = n;
}

void EInetFifoBufferWrite::Detach() noexcept
{
    m_block = nullptr;
    m_size = 0;
    m_used = 0;
}

void EInetFifoBufferWrite::AddOverflow(unsigned char c)
{
    m_overflow += static_cast<char>(c);
    // Counting the overflow too keeps m_used at or above m_size, so the next Add also overflows
    // and byte order holds.
    m_used = m_size + OverflowSize();
}

unsigned char& EInetFifoBufferWrite::operator[](unsigned int i)
{
    if (i < m_size) return m_block[i];
    assert(i - m_size < OverflowSize());
    // The overflow is modified in place: make it unshared first.
    char* p = m_overflow.GetBuffer(m_overflow.GetLength());
    return reinterpret_cast<unsigned char*>(p)[i - m_size];
}

EInetFifoBufferRead::~EInetFifoBufferRead() = default;

void EInetFifoBufferRead::Attach(const unsigned char* data, unsigned int size)
{
    if (IsAttached()) Detach();
    m_data = data;
    m_size = data ? size : 0;
}

void EInetFifoBufferRead::Detach()
{
    const unsigned int kept = static_cast<unsigned int>(m_kept.GetLength());
    if (m_pos > 0 || m_size > 0) {
        Chaine rest;
        if (m_pos < kept) rest = m_kept.Mid(static_cast<int>(m_pos));
        const unsigned int from = m_pos > kept ? m_pos - kept : 0;
        if (from < m_size)
            rest.Append(reinterpret_cast<const char*>(m_data) + from,
                        static_cast<int>(m_size - from));
        m_kept = rest;
    }
    m_pos = 0;
    m_data = nullptr;
    m_size = 0;
}

void EInetFifoBufferRead::Delete(unsigned int count) noexcept
{
    m_pos += std::min(count, Size());
    const unsigned int kept = static_cast<unsigned int>(m_kept.GetLength());
    // Once the kept bytes are used up, m_pos is rebased onto the data: 3 kept and Delete(4) leave
    // it at 1.
    if (kept > 0 && m_pos >= kept) {
        m_pos -= kept;
        m_kept.Empty();
    }
}

}  // namespace norvik
