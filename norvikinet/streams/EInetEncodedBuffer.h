// EInetEncodedBuffer: bytes in one character encoding, converted from and to native text
// (Windows-1252); recognises byte order marks and maps charset names to encodings and back.
// A value: copies share their bytes until one changes. One thread at a time. Malformed UTF-8
// throws EInetException msg::kUtf8EmptySequence, kUtf8BadContinuation or kUtf8Overlong (nothing
// consumed); eUnsupported throws msg::kEncodingNotImplemented.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EInetEncodedBuffer {
public:
    /// The character encodings the library knows.
    enum eType {
        eUndefined = 0,  ///< not determined yet
        eUTF8 = 1,
        eUTF16BE = 2,
        eUTF16LE = 3,
        eISO8859_1 = 4,    ///< native: copied unchanged
        eWindows1252 = 5,  ///< native: copied unchanged
        eIBM850 = 6,
        eUSASCII = 7,  ///< native: copied unchanged
        eUnsupported = 8,
    };

    explicit EInetEncodedBuffer(eType encoding = eUndefined) noexcept : m_type(encoding) {}
    EInetEncodedBuffer(const EInetEncodedBuffer&) = default;
    EInetEncodedBuffer& operator=(const EInetEncodedBuffer&) = default;
    virtual ~EInetEncodedBuffer();

    /// The encoding of the bytes; SetType changes it without touching the bytes.
    eType Type() const noexcept { return m_type; }
    void SetType(eType encoding) noexcept { m_type = encoding; }
    /// True for the encodings decoded by copying bytes: ISO-8859-1, Windows-1252, US-ASCII.
    bool IsNativeInputType() const noexcept { return IsNativeInputType(m_type); }
    static bool IsNativeInputType(eType encoding) noexcept;

    /// Appends native `text` converted to the buffer's encoding. Throws
    /// msg::kEncodingNotImplemented for eUnsupported; eUndefined copies the bytes unchanged.
    EInetEncodedBuffer& Add(const Chaine& text);
    EInetEncodedBuffer& Add(const char* text, unsigned int size);
    /// Replaces the whole content by native `text` converted to the buffer's encoding.
    void Encode(const Chaine& text);
    void Encode(const char* text, unsigned int size);
    /// Appends the byte order mark: FE FF for UTF-16BE, FF FE for UTF-16LE, else nothing.
    EInetEncodedBuffer& AddEncodingMark();

    /// All unconsumed bytes as native text; nothing is consumed. An incomplete character at
    /// the end is left out.
    Chaine Decode() const;
    /// Converts into `out` (at most `size` bytes); returns the bytes written.
    unsigned int DecodeTo(char* out, unsigned int size) const;
    /// Like Decode, consuming what was converted.
    Chaine Extract();
    /// Like DecodeTo, consuming the input that was converted; an incomplete character at the
    /// end stays for a later call.
    unsigned int ExtractTo(char* out, unsigned int size);

    /// Discards consumed bytes and returns the encoded bytes, room made for at least `size`
    /// bytes, so that a device can read into it; finish with ReleaseEncodedBuffer.
    unsigned char* GetEncodedBuffer(unsigned int size);
    /// Sets the number of encoded bytes after a direct fill (-1: up to the first zero byte);
    /// clamped to the room asked for.
    void ReleaseEncodedBuffer(int size);
    /// The number of unconsumed bytes.
    int GetEncodedBufferLength() const noexcept;
    /// The unconsumed bytes (GetEncodedBufferLength() of them).
    const unsigned char* EncodedBytes() const noexcept { return m_bytes.bytes() + m_consumed; }
    /// Marks `count` more bytes as consumed (at most all of them).
    void DeleteEncodedBuffer(unsigned int count) noexcept;

    /// Recognises a byte order mark at the start of the unconsumed bytes and removes it:
    /// UCS-4 marks give eUnsupported, FE FF eUTF16BE, FF FE eUTF16LE, EF BB BF eUTF8. With
    /// fewer than 4 bytes, eUndefined without looking. The buffer's own encoding is unchanged.
    eType DetectEncoding();

    /// "UTF-8", "UTF-16" (both byte orders), "ISO-8859-1", "Windows-1252", "IBM850",
    /// "US-ASCII"; empty for eUndefined, eUnsupported and values outside the enumeration.
    static Chaine GetEncodingName(eType encoding);
    /// The encoding of a charset name, without regard to case: eUndefined for an empty name,
    /// eUnsupported for a name the library does not know. "UTF-16" is little-endian.
    static eType GetEncodingType(const Chaine& name);

    // Beyond the Basic Multilingual Plane: a character above U+FFFF (a UTF-16 surrogate pair
    // or a long UTF-8 sequence) decodes to one default character "?", and so does a lone
    // surrogate, since native text cannot hold them.

protected:
    /// The encoding of unmarked data, for subclasses to refine; base: eUndefined.
    virtual eType iDetectEncoding(const unsigned char* data, unsigned int size) const;

    /// Up to `maxSize` bytes of native text from the unconsumed bytes read as `encoding`.
    Chaine iDecode(eType encoding, unsigned int maxSize) const;
    /// Converts the unconsumed bytes read as `encoding` into `out`; `size` is the room on
    /// entry and the bytes written on return. Returns the input bytes used.
    unsigned int iDecodeTo(eType encoding, char* out, unsigned int& size) const;
    /// Appends native text converted to `encoding`.
    void iEncode(eType encoding, const char* text, unsigned int size);
    void iEncode(eType encoding, Chaine text);

private:
    void Compact();

    eType m_type;
    Chaine m_bytes;
    std::uint32_t m_consumed = 0;
    // No byte has been taken yet: a UTF-8 mark here is the document's and is skipped; a
    // U+FEFF further on is text.
    bool m_atStart = true;
    int m_room = 0;  // room asked for by the last GetEncodedBuffer
};

}  // namespace norvik
