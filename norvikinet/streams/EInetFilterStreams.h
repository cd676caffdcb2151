// The two filter bases: a filter stream is stacked on another stream (its source or its
// destination), which it never owns and which must outlive it. Encoding filters derive from
// these and transform the bytes in Read, or in Write and Close.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/EInetOStream.h>

namespace norvik {

/// Reads through another stream: first the source's unread content, then its device.
/// Destroying the filter gives its unread content back to the source, in front of the
/// source's own, so a filter can be stacked for a while and removed without losing bytes.
/// Every copy of a filter does the same when destroyed: a copy starts with the unread content
/// of the filter it copies and gives back what it has not read, so bytes read ahead return to
/// the source once per copy that still holds them.
class NORVIKINET_API EInetFilterIStream : public EInetIStream {
public:
    explicit EInetFilterIStream(EInetIStream* source) noexcept : m_source(source) {}
    explicit EInetFilterIStream(EInetIStream& source) noexcept : m_source(&source) {}
    EInetFilterIStream(const EInetFilterIStream&) = default;
    EInetFilterIStream& operator=(const EInetFilterIStream&) = default;
    ~EInetFilterIStream() override;

    EInetIStream* SourceStream() const noexcept { return m_source; }

    bool WaitForData(unsigned int timeout) override;

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    EInetEncodedBuffer::eType GetEncoding() override;

    /// The encoding a stream reports, for filters that ask their source (GetEncoding is
    /// protected, and friendship is not inherited).
    static EInetEncodedBuffer::eType EncodingOf(EInetIStream& stream)
    {
        return stream.GetEncoding();
    }

private:
    EInetIStream* m_source;
};

/// Writes through another stream: bytes go to the destination's Write (not its Send, so the
/// destination's buffer, position and flags are untouched); Close closes the destination's
/// device without marking it closed. Encoding, line ends and tabs are the destination's.
class NORVIKINET_API EInetFilterOStream : public EInetOStream {
public:
    explicit EInetFilterOStream(EInetOStream* destination) noexcept;
    explicit EInetFilterOStream(EInetOStream& destination) noexcept
        : EInetFilterOStream(&destination)
    {
    }
    EInetFilterOStream(const EInetFilterOStream&) = default;
    EInetFilterOStream& operator=(const EInetFilterOStream&) = default;
    ~EInetFilterOStream() override;

    EInetOStream* DestStream() const noexcept { return m_destination; }

    EInetEncodedBuffer::eType GetEncoding() override;

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    void Close() override;
    Chaine GetEOLData() const override;
    Chaine GetTabData(unsigned int count) const override;

    /// Sets this stream's closed flag. For an encoder's Close(), which a filter stacked on it
    /// reaches without End(): once it has flushed, destroying the encoder must not end it again.
    void MarkClosed() noexcept { m_closed = true; }

private:
    EInetOStream* m_destination;
};

}  // namespace norvik
