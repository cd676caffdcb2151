// UU-encoding as a pair of filters: EInetUUEncodeFOStream writes a "begin 644 name" header,
// lines of 45 bytes and an "end" line; EInetUUDecodeFIStream finds the header in what it
// reads, decodes the lines and stops at "end". Neither owns the stream it stacks on; one
// thread at a time. UU input never throws: bytes outside the alphabet are skipped.
//
// Two choices for what other programs write and read: the encoder writes an empty data line
// ("`") before "end", which POSIX uuencode output has and uudecode requires; the decoder
// honours each line's length character (the padding of a last line is not delivered) and
// reads "`" as a zero group as POSIX defines it. The library's own output decodes the same.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFifoBuffers.h>
#include <norvikinet/streams/EInetFilterStreams.h>

#include <cstdint>
#include <vector>

namespace norvik {

/// Encodes to UU. Nothing is written before the first byte; End() (or destruction) writes the
/// last, shorter line, the empty line and "end", then closes the destination's device. A CR
/// or LF in the file name is written as "_": it would end the header and forge data lines.
class NORVIKINET_API EInetUUEncodeFOStream : public EInetFilterOStream {
public:
    /// Bytes on a full line.
    static constexpr unsigned int kLineBytes = 45;
    /// The file mode of the header: read and write for the owner, read for the others.
    /// uudecode creates the file with this mode as written (the umask is not applied), so
    /// the mode never grants others write access or anyone execution.
    static constexpr const char* kFileMode = "644";

    EInetUUEncodeFOStream(EInetOStream& destination, const Chaine& fileName)
        : EInetFilterOStream(destination), m_fileName(HeaderName(fileName))
    {
    }
    EInetUUEncodeFOStream(EInetOStream* destination, const Chaine& fileName)
        : EInetFilterOStream(destination), m_fileName(HeaderName(fileName))
    {
    }
    EInetUUEncodeFOStream(const EInetUUEncodeFOStream&) = default;
    EInetUUEncodeFOStream& operator=(const EInetUUEncodeFOStream&) = default;
    /// Ends the stream when it was not ended; a failure then goes to the debug sink.
    ~EInetUUEncodeFOStream() override;

protected:
    /// Writes the header on the first call, then every full line; fewer than 45 bytes wait.
    bool Write(const unsigned char* data, unsigned int size) override;
    void Close() override;

private:
    /// The longest line: the length character, 60 characters and CR LF.
    static constexpr unsigned int kMaxLineText = 1 + kLineBytes / 3 * 4 + 2;

    static Chaine HeaderName(const Chaine& fileName);
    /// Writes the line of `count` bytes (at most 45: the length character, the groups, CR LF)
    /// at `out`; returns the characters written.
    static unsigned int EncodeLine(const unsigned char* bytes, unsigned int count,
                                   char* out) noexcept;

    unsigned char m_waiting[kLineBytes] = {};  // the bytes of a line not yet full
    unsigned int m_waitingSize = 0;
    bool m_closed = false;
    bool m_headerWritten = false;
    Chaine m_fileName;
};

/// Decodes UU: skips the text before a "begin" header, decodes the data lines and returns 0
/// from every Read once the "end" line was read. The file name of the header is not used; a
/// header without one may end with LF as well as CR.
class NORVIKINET_API EInetUUDecodeFIStream : public EInetFilterIStream {
public:
    explicit EInetUUDecodeFIStream(EInetIStream& source) : EInetFilterIStream(source) {}
    explicit EInetUUDecodeFIStream(EInetIStream* source) : EInetFilterIStream(source) {}

    /// True at once when decoded bytes are waiting, else the source's answer.
    bool WaitForData(unsigned int timeout) override;
    /// True once the "end" line was read.
    bool IsDone() const noexcept { return m_state == kEnd; }

protected:
    /// 3/4 of the source's.
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    enum State : unsigned char {
        kSeekHeader,  // looking for "begin"
        kBegin,       // reading the word "begin"
        kMode,        // the mode of the header
        kFileName,
        kLineStart,
        kData,
        kEndWord,  // reading the word "end"
        kEnd,
    };
    // Runs the machine over `text` while the output has room; returns the bytes used. With
    // `more` (the source may give more), a short last line that is not whole yet is left
    // for the next call, so that it is decoded whole.
    unsigned int Run(const unsigned char* text, unsigned int size, bool more);
    /// At the start of a line with no bits carried: decodes a whole data line of `text`
    /// (through its CR or LF) as the byte machine would, in one pass; returns the bytes used,
    /// 0 when the line is not whole, has bytes outside the alphabet or its output does not
    /// fit, and the byte machine must take it.
    unsigned int DecodeLine(const unsigned char* text, unsigned int size) noexcept;
    void Deliver(unsigned char byte);

    EInetFifoBufferWrite m_decoded;
    State m_state = kSeekHeader;
    Chaine m_fileName;
    Chaine m_keyword;
    std::uint32_t m_bits = 0;           // bits of the byte being assembled
    unsigned int m_bitCount = 0;        // how many (0 to 7)
    int m_lineLeft = -1;                // bytes the line's length character still allows; -1: any
    std::vector<unsigned char> m_text;  // the kept input (its first m_kept bytes), then new input
    unsigned int m_kept = 0;
};

}  // namespace norvik
