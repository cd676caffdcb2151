// FIFO buffers for filters whose output or input does not line up with the caller's buffer:
// EInetFifoBufferWrite fills a caller's block and keeps what does not fit for the next one;
// EInetFifoBufferRead reads a caller's data after the bytes left over from earlier data.
// Neither owns the attached memory, which must stay valid until Detach. They never throw but
// for allocation failures; one thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cassert>
#include <cstdint>

namespace norvik {

/// Collects output into a caller's block; bytes beyond it are kept in an overflow that goes
/// first into the next attached block.
class NORVIKINET_API EInetFifoBufferWrite {
public:
    EInetFifoBufferWrite() = default;
    EInetFifoBufferWrite(const EInetFifoBufferWrite&) = default;
    EInetFifoBufferWrite& operator=(const EInetFifoBufferWrite&) = default;
    virtual ~EInetFifoBufferWrite();

    /// Detaches first when attached; then copies as many kept overflow bytes as fit to the
    /// start of `block` (removing them from the overflow), and UsedSize() is their count.
    void Attach(unsigned char* block, unsigned int size);
    /// Forgets the block; the overflow stays for the next Attach.
    void Detach() noexcept;
    bool IsAttached() const noexcept { return m_block != nullptr; }

    /// Stores `c` in the block when it has room (true), else in the overflow (false).
    bool Add(unsigned char c)
    {
        if (m_used < m_size) {
            m_block[m_used++] = c;
            return true;
        }
        AddOverflow(c);
        return false;
    }
    EInetFifoBufferWrite& operator+=(unsigned char c)
    {
        Add(c);
        return *this;
    }
    /// Byte `i` of the block, or of the overflow at i - block size. `i` must be below the
    /// block size plus the overflow's length.
    unsigned char& operator[](unsigned int i);

    /// The free part of the block, for writers that fill it in bulk; Commit(n) then counts
    /// the n bytes written there (n at most AvailSize()).
    unsigned char* AvailData() noexcept { return m_block + UsedSize(); }
    void Commit(unsigned int count) noexcept
    {
        assert(count <= AvailSize());
        m_used += count;
    }
    /// Room left in the block.
    unsigned int AvailSize() const noexcept { return m_size - (m_used < m_size ? m_used : m_size); }
    /// Bytes stored in the block.
    unsigned int UsedSize() const noexcept { return m_used < m_size ? m_used : m_size; }
    /// Bytes kept beyond the block.
    unsigned int OverflowSize() const noexcept
    {
        return static_cast<unsigned int>(m_overflow.GetLength());
    }

private:
    void AddOverflow(unsigned char c);

    unsigned char* m_block = nullptr;
    std::uint32_t m_size = 0;
    Chaine m_overflow;
    std::uint32_t m_used = 0;
};

/// Reads the bytes kept from earlier attachments followed by the attached data. What is not
/// consumed (Delete) when the data is detached is copied and read again first next time.
class NORVIKINET_API EInetFifoBufferRead {
public:
    EInetFifoBufferRead() = default;
    EInetFifoBufferRead(const EInetFifoBufferRead&) = default;
    EInetFifoBufferRead& operator=(const EInetFifoBufferRead&) = default;
    virtual ~EInetFifoBufferRead();

    /// Detaches first when attached, then reads `data` after the kept bytes.
    void Attach(const unsigned char* data, unsigned int size);
    /// Keeps (copies) every unconsumed byte and forgets the data.
    void Detach();
    bool IsAttached() const noexcept { return m_data != nullptr; }

    /// Byte `i` of the readable sequence; `i` must be below Size().
    unsigned char operator[](unsigned int i) const noexcept
    {
        const unsigned int j = m_pos + i;
        const unsigned int kept = static_cast<unsigned int>(m_kept.GetLength());
        assert(i < Size());
        return j < kept ? m_kept.bytes()[j] : m_data[j - kept];
    }
    /// Number of readable bytes.
    unsigned int Size() const noexcept
    {
        return static_cast<unsigned int>(m_kept.GetLength()) + m_size - m_pos;
    }
    bool IsEmpty() const noexcept { return Size() == 0; }
    /// Consumes `count` readable bytes (at most Size()).
    void Delete(unsigned int count) noexcept;

private:
    const unsigned char* m_data = nullptr;
    std::uint32_t m_size = 0;
    Chaine m_kept;
    std::uint32_t m_pos = 0;  // in the kept bytes followed by the data
};

/// Attaches a write FIFO to a block for the guard's scope.
class NORVIKINET_API EInetAttachFifoBufferWrite {
public:
    EInetAttachFifoBufferWrite(EInetFifoBufferWrite& fifo, unsigned char* block, unsigned int size)
        : m_fifo(fifo)
    {
        m_fifo.Attach(block, size);
    }
    EInetAttachFifoBufferWrite(const EInetAttachFifoBufferWrite&) = delete;
    EInetAttachFifoBufferWrite& operator=(const EInetAttachFifoBufferWrite&) = delete;
    ~EInetAttachFifoBufferWrite() { m_fifo.Detach(); }

private:
    EInetFifoBufferWrite& m_fifo;
};

/// Attaches a read FIFO to data for the guard's scope; unconsumed bytes are kept on exit.
class NORVIKINET_API EInetAttachFifoBufferRead {
public:
    EInetAttachFifoBufferRead(EInetFifoBufferRead& fifo, const unsigned char* data,
                              unsigned int size)
        : m_fifo(fifo)
    {
        m_fifo.Attach(data, size);
    }
    EInetAttachFifoBufferRead(const EInetAttachFifoBufferRead&) = delete;
    EInetAttachFifoBufferRead& operator=(const EInetAttachFifoBufferRead&) = delete;
    /// Keeping the bytes may allocate; a failure there ends the program (std::terminate).
    ~EInetAttachFifoBufferRead() { m_fifo.Detach(); }

private:
    EInetFifoBufferRead& m_fifo;
};

}  // namespace norvik
