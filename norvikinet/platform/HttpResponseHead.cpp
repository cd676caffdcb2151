// The HTTP service's reading of response headers: blocks, queries, numbers, dates, challenges.
#include <norvikinet/platform/detail/HttpResponseHead.h>

#include <norvikinet/platform/HttpService.h>

#include <norvikinet/platform/detail/CurlLibrary.h>

#include <ctime>
#include <iterator>

namespace norvik::platform::http_detail {

namespace {

// Turns the raw header lines of an HTTP exchange into answers to queries. ResponseHead takes one
// line at a time, starts afresh at each status line and publishes a block only when its blank line
// arrives, so an interim or superseded response does not linger. SplitLines then cuts a block into
// trimmed lines, and QueryValue and AuthSchemes search these with NameOf, ValueOf and EqualNoCase;
// ParseNumber and ParseHttpDate convert a value found. The position in this table is the query
// number, so entries must keep their places and the null ones must stay: number 5, for example, is
// Content-Length.
const char* const kHeaderNames[] = {"Mime-Version",
                                    "Content-Type",
                                    "Content-Transfer-Encoding",
                                    "Content-ID",
                                    "Content-Description",
                                    "Content-Length",
                                    "Content-Language",
                                    "Allow",
                                    "Public",
                                    "Date",
                                    "Expires",
                                    "Last-Modified",
                                    "Message-ID",
                                    "URI",
                                    "Derived-From",
                                    "Cost",
                                    "Link",
                                    "Pragma",
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    "Connection",
                                    "Accept",
                                    "Accept-Charset",
                                    "Accept-Encoding",
                                    "Accept-Language",
                                    "Authorization",
                                    "Content-Encoding",
                                    "Forwarded",
                                    "From",
                                    "If-Modified-Since",
                                    "Location",
                                    "Orig-URI",
                                    "Referer",
                                    "Retry-After",
                                    "Server",
                                    "Title",
                                    "User-Agent",
                                    "WWW-Authenticate",
                                    "Proxy-Authenticate",
                                    "Accept-Ranges",
                                    "Set-Cookie",
                                    "Cookie",
                                    nullptr,
                                    "Refresh",
                                    "Content-Disposition",
                                    "Age",
                                    "Cache-Control",
                                    "Content-Base",
                                    "Content-Location",
                                    "Content-MD5",
                                    "Content-Range",
                                    "ETag",
                                    "Host",
                                    "If-Match",
                                    "If-None-Match",
                                    "If-Range",
                                    "If-Unmodified-Since",
                                    "Max-Forwards",
                                    "Proxy-Authorization",
                                    "Range",
                                    "Transfer-Encoding",
                                    "Upgrade",
                                    "Vary",
                                    "Via",
                                    "Warning",
                                    "Expect",
                                    "Proxy-Connection",
                                    "Unless-Modified-Since"};

}  // namespace

// Folds only the ASCII letters, so the result does not depend on the process locale; bytes above
// 127 must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Line ends are cut only at the back. A bare "\r\n" therefore becomes empty, which is how
// ResponseHead::Take recognises the end of a block.
std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Returns a view into the caller's text, valid only as long as that text. A line without a colon,
// such as "HTTP/1.1 200 OK", gives an empty name.
std::string_view NameOf(std::string_view line) noexcept
{
    const auto colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, colon));
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        // CR and LF each end a line. In "A: 1\r\nB: 2" the CR ends "A: 1", and the LF then yields
        // an empty piece that is skipped, so blank lines never appear in the result.
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = Trim(text.substr(0, end));
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view ValueOf(std::string_view line) noexcept
{
    const auto colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : Trim(line.substr(colon + 1));
}

// Expects a single header line per call, line end included, because an empty trimmed line closes
// the block. A 1xx block is reported as intermediate and leaves m_response as it was; any other
// block replaces it.
ResponseHead::Event ResponseHead::Take(std::string_view line)
{
    if (line.rfind("HTTP/", 0) == 0) {  // a new block: the last one counts
        m_block.assign(line);
        m_status = 0;
        const auto space = line.find(' ');
        // Reads at most three digits after the first space: in "HTTP/1.1 200 OK" the space is at
        // 8, so positions 9 to 11 give 200. Without a space or digits the status stays 0.
        if (space != std::string_view::npos) {
            int code = 0;
            for (std::size_t i = space + 1;
                 i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            m_status = code;
        }
        return Event::Start;
    }
    m_block.append(line);
    if (!Trim(line).empty()) return Event::Line;
    if (m_status >= 100 && m_status < 200) return Event::Intermediate;
    m_response = m_block;
    return Event::Final;
}

void ResponseHead::Clear()
{
    m_block.clear();
    m_response.clear();
    m_status = 0;
}

// Returns 0 on success or an error code of the service. The first line must be the status or
// request line; value is cleared first, so a failure leaves it empty.
unsigned long QueryValue(const std::vector<std::string>& lines, std::uint32_t level,
                         std::string_view name, std::uint32_t index, std::string& value)
{
    value.clear();
    const std::string first = lines.empty() ? std::string() : lines.front();
    if (level == kHttpQueryVersion || level == kHttpQueryStatusCode ||
        level == kHttpQueryStatusText) {
        if (index != 0 || first.rfind("HTTP/", 0) != 0) return kHttpErrorHeaderNotFound;
        // «HTTP/1.1 200 OK»
        const auto a = first.find(' ');
        // For "HTTP/1.1 200 OK" a is 8 and b is 12, giving "HTTP/1.1", "200" and "OK". When the
        // reason text is absent, b is npos and substr clips the oversized count, so "HTTP/1.1 200"
        // still gives "200".
        const auto b = a == std::string::npos ? a : first.find(' ', a + 1);
        if (level == kHttpQueryVersion)
            value = first.substr(0, a);
        else if (level == kHttpQueryStatusCode)
            value = a == std::string::npos ? std::string() : first.substr(a + 1, b - a - 1);
        else
            value = b == std::string::npos ? std::string() : first.substr(b + 1);
        return 0;
    }
    if (level == kHttpQueryRawHeaders || level == kHttpQueryRawHeadersCrlf) {
        if (index != 0) return kHttpErrorHeaderNotFound;
        // The zero is built with a count because a string made from the literal "\0" would be
        // empty. Each line gets the separator and one more closes the list, so two lines end up as
        // A, 0, B, 0, 0.
        const std::string end =
            level == kHttpQueryRawHeadersCrlf ? std::string("\r\n") : std::string(1, '\0');
        for (const std::string& line : lines) value += line + end;
        value += end;
        return 0;
    }
    std::string_view header;
    if (level == kHttpQueryCustom)
        header = name;
    else if (level < std::size(kHeaderNames) && kHeaderNames[level])
        header = kHeaderNames[level];
    // Reached with an empty custom name, a number past the table or a null entry; the caller asked
    // for something that cannot exist, as opposed to a header that is merely absent.
    if (header.empty()) return kHttpErrorInvalidParameter;
    std::uint32_t seen = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!EqualNoCase(NameOf(lines[i]), header)) continue;
        // index counts the matching lines from 0: with two Set-Cookie lines, index 1 gives the
        // second and index 2 ends in "not found".
        if (seen++ == index) {
            value = std::string(ValueOf(lines[i]));
            return 0;
        }
    }
    return kHttpErrorHeaderNotFound;
}

// Reads the leading digits and ignores what follows, so "120 s" gives 120. Without a leading digit
// it returns false and number is 0.
bool ParseNumber(std::string_view value, std::uint32_t& number) noexcept
{
    std::uint64_t n = 0;
    std::size_t i = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        // Capped after every digit, so the 64-bit product cannot overflow however long the input;
        // "99999999999" gives 4294967295.
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(value[i] - '0'),
                                    0xFFFFFFFFu);
        ++i;
    }
    number = static_cast<std::uint32_t>(n);
    return i != 0;
}

// An HTTP date (RFC 1123, RFC 850 or asctime) as an _SYSTEMTIME; false when unreadable.
bool ParseHttpDate(const std::string& text, _SYSTEMTIME& out)
{
    const std::time_t t = curl::getdate(text.c_str());
    if (t == -1) return false;
    std::tm tm{};
    // Broken down as UTC, not local time.
    if (!gmtime_r(&t, &tm)) return false;
    // tm counts years from 1900 and months from 0, so 94 and 10 become 1994 and 11; the day of the
    // week starts at Sunday as 0 on both sides.
    out.wYear = static_cast<unsigned short>(tm.tm_year + 1900);
    out.wMonth = static_cast<unsigned short>(tm.tm_mon + 1);
    out.wDayOfWeek = static_cast<unsigned short>(tm.tm_wday);
    out.wDay = static_cast<unsigned short>(tm.tm_mday);
    out.wHour = static_cast<unsigned short>(tm.tm_hour);
    out.wMinute = static_cast<unsigned short>(tm.tm_min);
    out.wSecond = static_cast<unsigned short>(tm.tm_sec);
    out.wMilliseconds = 0;
    return true;
}

// Collects the known schemes as bits and puts the one named earliest by the server in first. With
// "Negotiate" on one line and "NTLM" on the next, first is Negotiate and the result holds both
// bits; unknown schemes add nothing.
std::uint32_t AuthSchemes(const std::vector<std::string>& lines, std::string_view header,
                          std::uint32_t& first)
{
    std::uint32_t all = 0;
    first = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!EqualNoCase(NameOf(lines[i]), header)) continue;
        const std::string_view value = ValueOf(lines[i]);
        // The scheme word ends at a space or comma, so parameters are cut off: "Digest realm=x"
        // gives "Digest". A lone word has neither, and substr then takes it whole.
        const std::string_view scheme = value.substr(0, value.find_first_of(" ,"));
        std::uint32_t bit = 0;
        if (EqualNoCase(scheme, "Basic"))
            bit = kHttpAuthBasic;
        else if (EqualNoCase(scheme, "NTLM"))
            bit = kHttpAuthNtlm;
        else if (EqualNoCase(scheme, "Digest"))
            bit = kHttpAuthDigest;
        else if (EqualNoCase(scheme, "Negotiate"))
            bit = kHttpAuthNegotiate;
        else if (EqualNoCase(scheme, "Passport1.4"))
            bit = kHttpAuthPassport;
        if (bit && !first) first = bit;
        all |= bit;
    }
    return all;
}

}  // namespace norvik::platform::http_detail
