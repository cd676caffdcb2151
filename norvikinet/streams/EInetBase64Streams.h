// Base64 as a pair of filters: EInetBase64FOStream encodes the bytes written to it into lines
// of 19 groups (76 characters) on its destination, EInetBase64FIStream decodes what it reads
// from its source. Neither owns the stream it stacks on; one thread at a time. Input never
// throws (bytes outside the alphabet are skipped); the destination's failures pass through.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFilterStreams.h>

#include <cstdint>
#include <vector>

namespace norvik {

/// Encodes to Base64. End() (or destruction) writes the last group with its pad characters
/// and closes the destination's device; no line end follows the last group.
class NORVIKINET_API EInetBase64FOStream : public EInetFilterOStream {
public:
    /// Groups of 4 characters on a full line.
    static constexpr unsigned int kGroupsPerLine = 19;

    explicit EInetBase64FOStream(EInetOStream& destination) : EInetFilterOStream(destination) {}
    explicit EInetBase64FOStream(EInetOStream* destination) : EInetFilterOStream(destination) {}
    EInetBase64FOStream(const EInetBase64FOStream&) = default;
    EInetBase64FOStream& operator=(const EInetBase64FOStream&) = default;
    /// Ends the stream when it was not ended; a failure then goes to the debug sink.
    ~EInetBase64FOStream() override;

protected:
    /// Encodes every complete group of 3 bytes; 1 or 2 bytes wait for the next Write.
    bool Write(const unsigned char* data, unsigned int size) override;
    /// Writes the waiting bytes as a padded group, then closes the destination's device.
    void Close() override;

private:
    /// Sends the first 4 - `pad` characters of a group, after a line end when the line is
    /// full.
    void Send3Bytes(const unsigned char bytes[3], unsigned int pad);

    unsigned char m_pending[3] = {};
    unsigned int m_pendingCount = 0;
    std::uint32_t m_groups = 0;  // groups written on the current line
};

/// Decodes Base64. Letters, digits, "+" and "/" carry the bits, "=" ends a group (any "="
/// that follows it is skipped) and every other byte is skipped. An unpadded last group gives
/// its whole bytes.
class NORVIKINET_API EInetBase64FIStream : public EInetFilterIStream {
public:
    explicit EInetBase64FIStream(EInetIStream& source) : EInetFilterIStream(source) {}
    explicit EInetBase64FIStream(EInetIStream* source) : EInetFilterIStream(source) {}

    /// True at once when decoded bytes are waiting, else the source's answer.
    bool WaitForData(unsigned int timeout) override;

    /// Decodes the group at the start of `text`: scans until 4 sextets, a "=" (and every "="
    /// right after it) or the end. `produced` gets the complete bytes (0 to 3) written to
    /// `out`, `used` the characters scanned. True when the group is complete (4 sextets or
    /// closed by "="); false for a group cut by the end of the text, which waits for more.
    /// A "=" that closes fewer than 2 sextets gives no byte but is consumed (true).
    static bool Decode(unsigned char out[3], const char* text, unsigned int size,
                       unsigned int& produced, unsigned int& used) noexcept;

protected:
    /// 3/4 of the source's.
    unsigned int GetBufferSize() override;
    /// Delivers the bytes kept from the last call, then decodes text read from the source
    /// (about 4/3 of the room left); bytes beyond `size` wait for the next call.
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    Chaine m_encoded;  // the alphabet characters of a group not complete yet (at most 3)
    Chaine m_decoded;  // decoded bytes not delivered yet, from m_decodedPos on
    unsigned int m_decodedPos = 0;
    std::vector<unsigned char> m_text;  // scratch: kept characters and the text just read
};

}  // namespace norvik
