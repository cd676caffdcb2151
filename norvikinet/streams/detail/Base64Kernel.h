// The Base64 kernels behind EInetBase64FOStream and EInetBase64FIStream: the alphabet and
// its tables, groups encoded four at a time (SSSE3, chosen at run time) or two at a time
// from one 8-byte load, lines laid out in one pass, and whole groups decoded straight into
// the caller's buffer. Each wide path sits beside the plain version it must agree with.
// Internal (exported for the tests); pure functions, thread-safe.
#pragma once

#include <norvikinet/Export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvik::streams_detail::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// Sextet value of each byte: 0 to 63 for the alphabet, kPad for "=", kSkip for the rest.
inline constexpr unsigned char kPad = 0x40;
inline constexpr unsigned char kSkip = 0x80;
struct SextetTable {
    std::array<unsigned char, 256> value{};
    constexpr SextetTable()
    {
        for (auto& v : value) v = kSkip;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
        value['='] = kPad;
    }
};
inline constexpr SextetTable kSextets;

/// The four characters of the group of three bytes at `in`.
NORVIKINET_API void EncodeGroup(const unsigned char* in, char* out) noexcept;

/// Encodes `groups` groups of three bytes from `in` into 4 * `groups` characters at `out`.
/// `readable` is how many bytes `in` holds (at least 3 * `groups`): the wide paths load 16
/// or 8 bytes at once and need that many readable; the last groups go one at a time.
NORVIKINET_API void EncodeGroups(const unsigned char* in, std::size_t readable, std::size_t groups,
                                 char* out) noexcept;
/// The same characters, a group at a time.
NORVIKINET_API void EncodeGroupsScalar(const unsigned char* in, std::size_t groups,
                                       char* out) noexcept;

/// The room EncodeLines needs for `groups` groups: the characters and a line end before
/// every group that may start a line.
inline std::size_t EncodedLinesRoom(std::size_t groups, std::uint32_t groupsPerLine,
                                    std::size_t eolLength) noexcept
{
    return groups * 4 + (groups / groupsPerLine + 1) * eolLength;
}

/// Encodes `groups` groups into lines of `groupsPerLine` groups, `groupsOnLine` being the
/// groups already on the current line (updated). A group that finds its line full starts the
/// next one, after `eol` when the line is open: `lineOpen` tells whether the destination has
/// anything on its current line, and anything written here opens it. Returns the end of the
/// text written at `out` (room: EncodedLinesRoom); `readable` as for EncodeGroups.
NORVIKINET_API char* EncodeLines(const unsigned char* in, std::size_t readable, std::size_t groups,
                                 std::uint32_t groupsPerLine, std::string_view eol, bool lineOpen,
                                 std::uint32_t& groupsOnLine, char* out) noexcept;
/// The same text, through EncodeGroupsScalar.
NORVIKINET_API char* EncodeLinesScalar(const unsigned char* in, std::size_t groups,
                                       std::uint32_t groupsPerLine, std::string_view eol,
                                       bool lineOpen, std::uint32_t& groupsOnLine,
                                       char* out) noexcept;

/// What a decoding run did: characters read and bytes written.
struct DecodeRun {
    std::size_t used = 0;
    std::size_t produced = 0;
};

/// Decodes whole groups of four alphabet characters from in[0, n) into `out` while `room`
/// holds three more bytes; stops before the first group that holds any other byte (a pad, a
/// line break), before fewer than four characters, or when the room is short. A table look-up
/// per character: this is the plain version and the only one.
NORVIKINET_API DecodeRun DecodeGroups(const unsigned char* in, std::size_t n, unsigned char* out,
                                      std::size_t room) noexcept;

}  // namespace norvik::streams_detail::base64
