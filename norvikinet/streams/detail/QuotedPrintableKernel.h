// The quoted-printable kernels behind EInetQuotedPrintableFOStream and
// EInetQuotedPrintableFIStream: the byte tables, a block encoded with soft line breaks and its end,
// and a block decoded up to the first byte it cannot take, each beside the plain version it must
// agree with (the encoder's short cut for plain bytes, the decoder's SSE2 scan for runs of
// bytes copied as they are). Internal (exported for the tests); pure functions, thread-safe.
#pragma once

#include <norvikinet/Export.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace norvik::streams_detail::qp {

/// The longest encoded line, soft line break "=" included.
inline constexpr std::uint32_t kMaxLine = 76;

/// How the encoder writes each byte: kPlain for itself, kEscape as "=XX".
enum : unsigned char { kPlain, kEscape };
struct EncodeTable {
    std::array<unsigned char, 256> kind{};
    constexpr explicit EncodeTable(bool gatewaySafe)
    {
        for (int c = 0; c < 256; ++c) {
            const bool plain =
                (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E) || c == ' ' || c == '\t';
            kind[c] = plain ? kPlain : kEscape;
        }
        if (gatewaySafe)
            for (unsigned char c :
                 {0x21, 0x22, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E})
                kind[c] = kEscape;
    }
};
/// The tables without and with gateway-safe escapes.
inline constexpr EncodeTable kEncode[2] = {EncodeTable(false), EncodeTable(true)};

inline constexpr char kHex[] = "0123456789ABCDEF";

/// The encoder's state between blocks.
struct EncodeState {
    std::uint32_t column = 0;  // characters on the current output line
    bool crPending = false;    // the last byte was a CR, not written yet
    bool lastBlank = false;    // the last piece was a single space or tab

    friend bool operator==(const EncodeState&, const EncodeState&) = default;
};

/// The most characters EncodeBlock writes for `n` bytes: a pending "=0D" and an escape per
/// byte, each after a soft line break.
constexpr std::size_t EncodedRoom(std::size_t n) noexcept
{
    return n * 12 + 8;
}

/// Encodes in[0, n) from `state` on (updated) and returns the end of the text written at
/// `out` (room: EncodedRoom(n)). A CR LF is a hard line break, a lone CR or LF is escaped; a
/// CR at the end of the block stays pending. Every piece (a byte or its escape) that would
/// bring the line to 76 characters, or a blank at column 75, comes after a soft line break.
NORVIKINET_API char* EncodeBlock(const unsigned char* in, std::size_t n, bool gatewaySafe,
                                 EncodeState& state, char* out) noexcept;
/// The same text, a piece at a time through the line rule.
NORVIKINET_API char* EncodeBlockPlain(const unsigned char* in, std::size_t n, bool gatewaySafe,
                                      EncodeState& state, char* out) noexcept;
/// The end of the encoded text, at most 6 characters: a pending CR as "=0D" (through the line
/// rule), else a soft line break after a last blank, which would otherwise be taken for
/// trailing white space. Returns the end of what it wrote.
NORVIKINET_API char* EncodeEnd(EncodeState& state, char* out) noexcept;

/// Why DecodeBlock stopped.
enum class DecodeStop {
    kEnd,        // every byte decoded
    kCut,        // an "=" with fewer than two bytes after it: waits for more input
    kFull,       // the output is full; `held` is one more decoded byte, its input consumed
    kBadByte,    // a byte that may not appear (control characters, 0x7F and above)
    kBadEscape,  // "=" followed by neither two hexadecimal digits nor CR LF
};

struct DecodeResult {
    DecodeStop stop = DecodeStop::kEnd;
    std::size_t used = 0;      // input bytes consumed; a faulty byte or escape starts here
    std::size_t produced = 0;  // bytes written to the output
    unsigned char held = 0;    // with kFull
};

/// Decodes in[0, n) into out[0, room): "=XX" escapes, soft line breaks "=" CR LF removed;
/// CR, LF, tab and 0x20 to 0x7E copied as they are.
NORVIKINET_API DecodeResult DecodeBlock(const unsigned char* in, std::size_t n, unsigned char* out,
                                        std::size_t room) noexcept;
/// The same, without the SSE2 scan: a byte at a time.
NORVIKINET_API DecodeResult DecodeBlockScalar(const unsigned char* in, std::size_t n,
                                              unsigned char* out, std::size_t room) noexcept;

}  // namespace norvik::streams_detail::qp
