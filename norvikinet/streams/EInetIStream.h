// EInetIStream: the buffered input stream. Callers look into the unread content with Find,
// call Receive when what they need is not there yet, and take bytes with Extract. Concrete
// streams supply only GetBufferSize and Read. One thread at a time; throws what Read throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetStreamPosition.h>

namespace norvik {

class NORVIKINET_API EInetIStream {
public:
    /// The largest read a stream asks of its device.
    static constexpr unsigned int kMaxReadSize = 4096;
    /// Extract's "all unread bytes".
    static constexpr unsigned int kAll = 0xFFFFFFFFu;

    EInetIStream() = default;
    EInetIStream(const EInetIStream&) = default;
    EInetIStream& operator=(const EInetIStream&) = default;
    virtual ~EInetIStream();

    /// True when bytes can be read; false when the wait ran out. The unit of `timeout` is the
    /// device's. Base: true at once.
    virtual bool WaitForData(unsigned int timeout);

    /// Reads more bytes from the device (at most kMaxReadSize); true when at least one came.
    /// Consumed bytes are discarded first. If Read throws, the unread content is unchanged.
    /// Throws std::length_error, reading nothing, when the unread content would pass 2 GiB.
    bool Receive();
    /// The unread content (not NUL-terminated by the device: use ContentLength()).
    const char* Content() const noexcept { return m_buffer.c_str() + m_offset; }
    unsigned int ContentLength() const noexcept
    {
        return static_cast<unsigned int>(m_buffer.GetLength() - m_offset);
    }
    unsigned int IsEmpty() const noexcept { return ContentLength() == 0 ? 1u : 0u; }
    /// Index in the unread content of the first `c` at or after `from`; -1 when none.
    int Find(char c, unsigned int from = 0) const noexcept;
    /// The same for the first byte that occurs in `set`.
    int FindOneOf(const Chaine& set, unsigned int from = 0) const noexcept;
    /// Takes the first `count` unread bytes (kAll: all of them) and advances the position.
    /// Throws std::out_of_range when `count` exceeds ContentLength().
    Chaine Extract(unsigned int count);
    /// The same into `text`, whose content it replaces: its buffer is filled again when
    /// `text` holds it alone and it is large enough, as std::getline refills its string.
    void Extract(unsigned int count, Chaine& text);

    /// What has been taken with Extract: lines (LF) and columns, from (0, 0).
    EInetStreamPosition& Position() noexcept
    {
        CountTaken();
        return m_position;
    }
    const EInetStreamPosition& Position() const noexcept
    {
        CountTaken();
        return m_position;
    }

protected:
    /// How many bytes the next Read should ask for; 0 for no preference.
    virtual unsigned int GetBufferSize() = 0;
    /// Reads at most `size` bytes into `buffer`; 0 when nothing more comes.
    virtual unsigned int Read(unsigned char* buffer, unsigned int size) = 0;
    /// The encoding of the delivered bytes; base: eUndefined.
    virtual EInetEncodedBuffer::eType GetEncoding();

private:
    friend class EInetFilterIStream;

    /// Takes `count` unread bytes (at most ContentLength()) without copying them: the position
    /// and the read offset move as for Extract.
    void Consume(unsigned int count) noexcept;
    /// Makes `content` the unread bytes, after counting what was taken.
    void ReplaceContent(const Chaine& content) noexcept;
    /// Adds the bytes taken since the last count to the position. Lines are counted in
    /// blocks, when the position is asked for or the buffer is compacted, not per Extract.
    void CountTaken() const noexcept;
    /// The bytes that may be read from Content() on: the unread ones and the buffer's room
    /// after them.
    int Readable() const noexcept
    {
        return m_buffer.IsEmpty() ? 0 : m_buffer.GetAllocLength() + 1 - m_offset;
    }

    /// The longest text whose buffer Extract reuses.
    static constexpr unsigned int kReusedTextSize = 1024;

    Chaine m_buffer;
    Chaine m_lastText;  // the last short text returned by Extract, whose buffer is reused
    int m_offset = 0;
    mutable int m_counted = 0;  // bytes of m_buffer already in m_position
    mutable EInetStreamPosition m_position;
};

}  // namespace norvik
