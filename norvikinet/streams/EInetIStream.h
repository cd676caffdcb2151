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

    /// What has been taken with Extract: lines (LF) and columns, from (0, 0).
    EInetStreamPosition& Position() noexcept { return m_position; }
    const EInetStreamPosition& Position() const noexcept { return m_position; }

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

    Chaine m_buffer;
    int m_offset = 0;
    EInetStreamPosition m_position;
};

}  // namespace norvik
