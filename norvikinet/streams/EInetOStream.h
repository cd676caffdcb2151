// EInetOStream: the output stream. Text enters through Send and reaches the device through
// Write, at once or, inside BeginBuffering/EndBuffering, in one Write at the end. A Write
// that fails (false: message msg::kWriteFailed, or any EInetException it throws) leaves the stream
// failed: later Sends are dropped silently. One thread at a time.
//
// Output position: Line() is the index of the line being written (all bits set before the
// first byte) and Col() the bytes written on it, line breaks excluded. CR, LF and CR LF each
// end a line; the next line is counted when its first byte is sent. Text sent outside a
// buffering scope is counted at once; text held in one, and a file's bytes that the kernel
// copied (SendFile), are counted when the position is next asked for (IsBol is known at once).
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetStreamPosition.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvik {

namespace platform {
class CFile;
}

class NORVIKINET_API EInetOStream {
public:
    explicit EInetOStream(EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1);
    EInetOStream(const EInetOStream&) = default;
    EInetOStream& operator=(const EInetOStream&) = default;
    /// Marks the stream closed without calling Close() and drops a pending buffer: concrete
    /// streams finish their device in their own destructor.
    virtual ~EInetOStream();

    /// The one way text enters the stream. Nothing happens when the stream failed or `text`
    /// is empty. Throws EInetException msg::kWriteFailed when the device refuses the bytes.
    void Send(const Chaine& text);
    /// Sends `text`; a pointer below 65536 sends that string of the library's table.
    void Send(const char* text);
    void Send(std::string_view text) { Send(Chaine(text)); }
    /// Sends the bytes of `file` from its position, at most `length` of them (kToEnd: to its
    /// end), as Send sends text: counted in the position, held inside a buffering scope,
    /// dropped once the stream failed. A device that can take them straight from the file
    /// (WriteFromFile) gets them that way, the kernel copying, outside a buffering scope, when
    /// there are at least kFileBlockSize of them: the stream then keeps the file open (and its
    /// share lock) and counts them in the position only when the position is next asked for,
    /// reading them back (IsBol is known at once). Other bytes are read in blocks of kFileBlockSize
    /// and written. Returns the bytes taken from the file; its position moves past them. Throws
    /// platform::CFileException when reading the file fails (what was read before is sent),
    /// and what Send throws.
    std::uint64_t SendFile(platform::CFile& file, std::uint64_t length = kToEnd);
    /// The same from `offset`, with positional reads: the file's position is neither asked
    /// for nor moved (no system call for it), so several senders may share the file.
    std::uint64_t SendFileAt(platform::CFile& file, std::uint64_t offset,
                             std::uint64_t length = kToEnd);
    static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
    /// The blocks SendFile reads: large, so that a big file keeps near a plain copy's speed.
    static constexpr unsigned int kFileBlockSize = 256 * 1024;
    /// How many files' kernel-copied bytes, or buffered texts written, wait to be counted at
    /// most; one more has them counted at once (each holds its file open, or its text).
    static constexpr std::size_t kMaxUncountedFiles = 8;
    /// The most bytes of buffered texts that are kept, once written, to be counted later; a
    /// text that would pass it is counted when it is written.
    static constexpr std::size_t kMaxUncountedText = 64 * 1024;
    /// Sends GetEOLData() when `force` is true or a line is open.
    void SendEol(bool force = false);
    /// The end-of-line sequence SendEol sends (GetEOLData()), for a writer that joins lines
    /// into one text before sending it.
    Chaine EndOfLine() const { return GetEOLData(); }
    /// Sends GetTabData(count) when count > 0.
    void SendTabs(unsigned int count);

    /// Increments the buffering depth and returns it.
    unsigned int BeginBuffering() noexcept;
    /// Decrements the depth; at 0 the pending text goes to the device in one Write. Returns
    /// the new depth. Must be paired with BeginBuffering (an unpaired call does nothing).
    unsigned int EndBuffering();
    bool HasBuffer() const noexcept { return m_depth != 0; }
    bool IsBol() const noexcept { return m_bol; }
    bool IsClosed() const noexcept { return m_closed; }
    /// True once a Write failed.
    bool IsFailed() const noexcept { return m_failed; }
    /// Closes once: sets the closed flag and calls Close(); later calls do nothing.
    void End();

    /// The output position, after counting the bytes that wait for it (buffered text, and
    /// what SendFile let the kernel copy).
    EInetStreamPosition& Position() noexcept
    {
        CountWaiting();
        return m_position;
    }
    const EInetStreamPosition& Position() const noexcept
    {
        CountWaiting();
        return m_position;
    }

    /// The encoding of the bytes this stream writes.
    virtual EInetEncodedBuffer::eType GetEncoding();

protected:
    /// Hands `size` bytes to the device; false when it refused them.
    virtual bool Write(const unsigned char* data, unsigned int size) = 0;
    /// Writes `size` bytes of `file` from `offset` (its position left as it is) to the device
    /// without them passing through memory, when the device can; returns how many it wrote
    /// that way, and SendFile writes the rest through Write. Base: 0 (a filter must see the
    /// bytes). Throws as Write does.
    virtual std::uint64_t WriteFromFile(const platform::CFile& file, std::uint64_t offset,
                                        unsigned int size);
    /// Finishes the device; base: nothing.
    virtual void Close();
    /// The end-of-line sequence; base: "\r\n".
    virtual Chaine GetEOLData() const;
    /// `count` tab characters.
    virtual Chaine GetTabData(unsigned int count) const;

    /// The encoding given at construction.
    EInetEncodedBuffer::eType EncodingField() const noexcept { return m_encoding; }

private:
    friend class EInetFilterOStream;

    // How a text moves the position: lines added, then the column set or moved on. Moves
    // compose, so that the texts sent after a file's uncounted bytes can wait for them.
    struct sPositionMove {
        std::uint32_t lines = 0;
        bool setsColumn = false;
        std::uint32_t column = 0;
    };
    // Bytes written to the device and not counted yet, of a file that the kernel copied or
    // (without a file) of a buffered text: the line state before them, and how the texts
    // sent after them moved the position.
    struct sUncountedFile {
        std::shared_ptr<const platform::CFile> file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool bolBefore = true;
        bool afterCrBefore = false;
        sPositionMove after;
        Chaine text;
    };

    /// The move of `n` bytes at `p` sent in the line state `bol`/`afterCr`, which it updates.
    static sPositionMove MoveOf(const char* p, std::size_t n, bool& bol, bool& afterCr) noexcept;
    static void Apply(EInetStreamPosition& position, const sPositionMove& move) noexcept;
    /// `first` then `second`, as one move, into `first`.
    static void Compose(sPositionMove& first, const sPositionMove& second) noexcept;
    void Advance(const Chaine& text) noexcept;
    /// Moves the position, or, while a file's bytes wait to be counted, what follows them.
    void Move(const sPositionMove& move) const noexcept;
    /// Before bytes join the pending text uncounted: notes the line state they start in.
    void BeginHold() noexcept;
    /// After: the line state that their last byte leaves.
    void EndHold(char last) noexcept;
    /// Keeps a buffered text written, from `from` on, to be counted later; counts it now
    /// when it is long.
    void KeepUncounted(const Chaine& text, std::size_t from) noexcept;
    /// Counts the pending text's bytes not counted yet.
    void CountPending() const noexcept;
    /// Counts what waits: the pending text, then the uncounted runs written.
    void CountWaiting() const noexcept
    {
        if (m_pendingCounted != static_cast<std::size_t>(m_pending.GetLength())) CountPending();
        if (!m_uncounted.empty()) CountFileBytes();
    }
    void WriteText(const Chaine& text);
    /// Lets the device copy up to `length` bytes of `file` from `offset`; returns how many it
    /// copied, left uncounted.
    std::uint64_t CopyThroughKernel(platform::CFile& file, std::uint64_t offset,
                                    std::uint64_t length);
    /// SendFile's work from `offset`; `positional` reads at the offsets, else from the
    /// file's position, which it moves on.
    std::uint64_t SendFileFrom(platform::CFile& file, std::uint64_t offset, std::uint64_t length,
                               bool positional);
    /// Reads back the uncounted bytes of files (and of texts) and counts them, with what
    /// followed them.
    void CountFileBytes() const noexcept;

    EInetEncodedBuffer::eType m_encoding;
    Chaine m_pending;
    // The pending text's first bytes that are counted, and the line state after them.
    mutable std::size_t m_pendingCounted = 0;
    mutable bool m_pendingBol = true;
    mutable bool m_pendingAfterCr = false;
    // The bytes of the texts among the uncounted runs.
    mutable std::size_t m_uncountedTextBytes = 0;
    unsigned int m_depth = 0;
    bool m_bol = true;
    mutable EInetStreamPosition m_position{0xFFFFFFFFu, 0};
    bool m_closed = false;
    bool m_failed = false;
    bool m_afterCr = false;  // last byte sent was CR: a following LF ends no new line
    mutable std::vector<sUncountedFile> m_uncounted;
};

/// Buffers everything sent to a stream in a scope, so that it reaches the device in one
/// Write when the scope ends. The stream must outlive the guard.
class NORVIKINET_API EInetOStreamUseBuffer {
public:
    explicit EInetOStreamUseBuffer(EInetOStream* stream);
    explicit EInetOStreamUseBuffer(EInetOStream& stream) : EInetOStreamUseBuffer(&stream) {}
    /// Not copyable: a copy would end a buffering it never began.
    EInetOStreamUseBuffer(const EInetOStreamUseBuffer&) = delete;
    /// Copies the stream pointer only (the buffering depths are left as they are).
    EInetOStreamUseBuffer& operator=(const EInetOStreamUseBuffer& other) = default;
    /// Ends the buffering; a failing flush is reported to the debug sink, not thrown, when
    /// the scope is left by an exception.
    ~EInetOStreamUseBuffer() noexcept(false);

private:
    EInetOStream* m_stream;
};

}  // namespace norvik
