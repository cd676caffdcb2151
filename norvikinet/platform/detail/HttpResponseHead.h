// The HTTP service's reading of what the peer sent: the response's header blocks as curl hands
// them over line by line, header queries by number or name, numbers, dates and the schemes of
// authentication challenges. Outside input: every function takes any bytes (fuzz_http_service).
// Internal.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/platform/SystemTime.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::platform::http_detail {

/// The header blocks of one response: a status line starts a block, an empty line ends it;
/// blocks of 1xx statuses are intermediate, the last other one is the response.
class NORVIKINET_API ResponseHead {
public:
    enum class Event { Line, Start, Intermediate, Final };

    /// Takes one line, with or without its line end.
    Event Take(std::string_view line);
    /// The status code of the block being read or last ended (0 for none or unreadable).
    int Status() const noexcept { return m_status; }
    /// The last final block, status line first, as received.
    const std::string& Response() const noexcept { return m_response; }
    void Clear();

private:
    std::string m_block;
    std::string m_response;
    int m_status = 0;
};

bool EqualNoCase(std::string_view a, std::string_view b) noexcept;
/// Without blanks and line ends at either end.
std::string_view Trim(std::string_view s) noexcept;
/// The name of a header line «Name: value» (empty without a colon) and its value.
std::string_view NameOf(std::string_view line) noexcept;
std::string_view ValueOf(std::string_view line) noexcept;
/// The non-empty lines of header text, trimmed.
NORVIKINET_API std::vector<std::string> SplitLines(std::string_view text);

/// The value that header query `level` (an information level without modifiers) gives on
/// `lines` (status line first, or a request line): the version, code or text of the status
/// line, the raw header (NUL or CR LF separated), or occurrence `index` of the header of that
/// number (or `name`, for the custom level). Returns 0, or the service's error code.
NORVIKINET_API unsigned long QueryValue(const std::vector<std::string>& lines, std::uint32_t level,
                                        std::string_view name, std::uint32_t index,
                                        std::string& value);
/// The leading decimal digits of `value`, at most 2^32-1; false without any.
NORVIKINET_API bool ParseNumber(std::string_view value, std::uint32_t& number) noexcept;
/// An HTTP date (RFC 1123, RFC 850 or asctime); false when unreadable.
NORVIKINET_API bool ParseHttpDate(const std::string& text, _SYSTEMTIME& out);
/// The schemes (kHttpAuth... bits) of the challenge lines named `header`; `first` the first
/// scheme known, 0 when none.
NORVIKINET_API std::uint32_t AuthSchemes(const std::vector<std::string>& lines,
                                         std::string_view header, std::uint32_t& first);

}  // namespace norvik::platform::http_detail
