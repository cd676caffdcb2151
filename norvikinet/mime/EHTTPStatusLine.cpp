// Status lines: parsing, writing and the standard reason phrases.
#include <norvikinet/mime/EHTTPStatusLine.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/resources/MessageIds.h>

#include <cstdint>
#include <string_view>

namespace norvik {

namespace {

// Turns a status line into version, code and reason, and writes it back as text. Parsing first
// stores a failed state, then replaces the three fields only once each piece has been read, so a
// throw leaves a defined object. Setting a code with an empty reason takes the phrase from the
// table, through a per-thread cache. Writing knows the text of two versions only, so a line parsed
// with another version does not come back as it was read.
struct Reason {
    std::int32_t code;
    const char* text;
};

// RFC 2616, section 6.1.1, spelled as there.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

// StandardReason as a Chaine, each made once per thread when first used: every response
// sets one, and copies made on one thread share it without contention.
const Chaine& StandardReasonText(std::int32_t code)
{
    constexpr std::size_t kCount = sizeof kReasons / sizeof kReasons[0];
    thread_local Chaine texts[kCount + 1];  // the last for an unknown code
    // The table position is also the cache slot: 200 stands third and gives 2, while an unlisted
    // code such as 306 runs to kCount. Unlisted codes can share that slot because their text does
    // not depend on the code.
    std::size_t i = 0;
    while (i < kCount && kReasons[i].code != code) ++i;
    // An empty slot means not made yet, which works because no phrase is empty.
    if (texts[i].IsEmpty()) texts[i] = Chaine(EHTTPStatusLine::StandardReason(code));
    return texts[i];
}

[[noreturn]] void Malformed()
{
    throw EInetHTTPException(msg::kHttpBadStatusLine, LibraryModule());
}

// A decimal number: optional spaces, an optional sign, 1 to 10 characters of sign and
// digits, optional spaces.
bool ParseNumber(std::string_view text, std::int64_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    const std::string_view body = text.substr(i, end - i);
    // The limit counts the sign: "-123456789" passes with 10 characters, "+1234567890" is refused
    // with 11. On a refusal `value` keeps what it held.
    if (body.empty() || body.size() > 10) return false;
    const detail::Decimal d = detail::ReadDecimal(body, 9'999'999'999, detail::kSign);
    if (!d.IsWhole(body)) return false;
    const auto n = static_cast<std::int64_t>(d.magnitude);
    value = d.negative ? -n : n;
    return true;
}

int Mod256(std::int64_t n)
{
    // The remainder takes the sign of n in C++, hence the added 256: -1 gives -1, then 255, and
    // 257 gives 1.
    return static_cast<int>(((n % 256) + 256) % 256);
}

}  // namespace

EHTTPStatusLine::EHTTPStatusLine(StatusCode code, EHTTP::Version version, const Chaine& reason)
    : m_version(version), m_code(code), m_reason(reason)
{
}

// The fields get values before Set runs; when Set throws, no object comes into being.
EHTTPStatusLine::EHTTPStatusLine(const Chaine& line)
    : m_version(static_cast<EHTTP::Version>(0)), m_code(NoCode)
{
    Set(line);
}

EHTTPStatusLine::~EHTTPStatusLine() = default;

const char* EHTTPStatusLine::StandardReason(std::int32_t code) noexcept
{
    for (const Reason& r : kReasons)
        if (r.code == code) return r.text;
    return "Unknown error";
}

void EHTTPStatusLine::Set(const Chaine& line)
{
    // Works on a copy, taken before m_reason changes, so `line` may even be this object's own
    // Msg().
    Chaine text = line;
    // Only the text before the first CR or LF counts; whatever follows it is dropped.
    int cut = text.Find('\r');
    if (cut >= 0) text.Truncate(cut);
    cut = text.Find('\n');
    if (cut >= 0) text.Truncate(cut);
    // Tabs become spaces before the trimming and merging, so they separate fields as spaces do.
    text.Replace('\t', ' ');
    text.Trim(" ");
    // Runs of spaces become one, in one pass.
    Chaine cleaned;
    cleaned.Reserve(text.GetLength());
    for (const char c : text.view())
        if (c != ' ' || cleaned.IsEmpty() || cleaned[cleaned.GetLength() - 1] != ' ') cleaned += c;

    m_version = static_cast<EHTTP::Version>(0);
    m_code = NoCode;
    m_reason = cleaned;

    int first = cleaned.Find(' ');
    if (first < 0) Malformed();
    // Up to index 5 the space falls within or right after "HTTP/", before any version number.
    // "HTTP/ 1.1 200 OK" has it at 5; removing it gives "HTTP/1.1 200 OK", whose first space is at
    // 8.
    if (first <= 5) {
        cleaned.Delete(first);
        first = cleaned.Find(' ');
        if (first < 0) Malformed();
    }
    const int second = cleaned.Find(' ', first + 1);
    if (second < 0) Malformed();

    // The views point into `cleaned`, which must not change from here on.
    const std::string_view v = cleaned.view();
    std::int64_t code = 0;
    if (!ParseNumber(v.substr(static_cast<std::size_t>(first + 1),
                              static_cast<std::size_t>(second - first - 1)),
                     code) ||
        code < INT32_MIN || code > INT32_MAX)  // a code that does not fit is no code
        Malformed();

    const std::string_view version = v.substr(0, static_cast<std::size_t>(first));
    if (version.size() < 5 || !Chaine(version.substr(0, 5)).EqualsNoCase("HTTP/")) Malformed();
    const std::string_view numbers = version.substr(5);
    const std::size_t dot = numbers.find('.');
    std::int64_t major = 0;
    std::int64_t minor = 0;
    // The missing dot is tested first, because npos + 1 would wrap to 0 and read the whole text as
    // minor.
    if (dot == std::string_view::npos || !ParseNumber(numbers.substr(0, dot), major) ||
        !ParseNumber(numbers.substr(dot + 1), minor))
        Malformed();

    // Each half stays within 0 to 255, so minor cannot carry into major: 1.1 gives 257, 1.0 gives
    // 256.
    m_version = static_cast<EHTTP::Version>(Mod256(major) * 256 + Mod256(minor));
    m_code = static_cast<StatusCode>(static_cast<std::int32_t>(code));
    m_reason = Chaine(v.substr(static_cast<std::size_t>(second + 1)));
}

void EHTTPStatusLine::Set(StatusCode code, const Chaine& reason)
{
    m_code = code;
    if (!reason.IsEmpty()) {
        m_reason = reason;
    } else if (m_version != EHTTP::HTTP09) {
        m_reason = StandardReasonText(code);
    } else {
        m_reason.Empty();
    }
}

void EHTTPStatusLine::Set(StatusCode code, EHTTP::Version version, const Chaine& reason)
{
    // The version goes first, since the other Set reads it to choose the phrase for an empty
    // reason.
    m_version = version;
    Set(code, reason);
}

Chaine EHTTPStatusLine::AsChaine() const
{
    const char* version = m_version == EHTTP::HTTP10   ? "HTTP/1.0"
                          : m_version == EHTTP::HTTP11 ? "HTTP/1.1"
                                                       : "HTTP/0.0";
    const int code = static_cast<int>(m_code);
    Chaine out;
    // In this range "%03d" yields exactly three digits, so they can be computed directly: 7 gives
    // 0, 0, 7. Others, such as NoCode, which prints as "-01", go through Format.
    if (code >= 0 && code <= 999) {
        // "%s %03d" without the printf machinery: every response writes one.
        const char digits[4] = {' ', static_cast<char>('0' + code / 100),
                                static_cast<char>('0' + code / 10 % 10),
                                static_cast<char>('0' + code % 10)};
        // Room for the reason and for the line end a sender adds.
        out.Reserve(12 + 1 + m_reason.GetLength() + 2);
        out += std::string_view(version);
        // The array has no terminating zero, so its length must be given.
        out += std::string_view(digits, sizeof digits);
    } else {
        out = Chaine::Format("%s %03d", version, code);
    }
    if (!m_reason.IsEmpty()) {
        out += ' ';
        out += m_reason;
    }
    return out;
}

}  // namespace norvik
