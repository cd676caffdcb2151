// One header line: cleaning, parsing, splitting at semicolons and writing.
#include <norvikinet/mime/EMimeHeaderLine.h>

#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvik {

namespace {

// Removes `c` at both ends of `text`.
void TrimChar(Chaine& text, char c)
{
    const char set[2] = {c, '\0'};
    text.Trim(std::string_view(set, 1));
}

}  // namespace

EMimeHeaderLine::EMimeHeaderLine(const Chaine& line)
{
    Build(line);
}

EMimeHeaderLine::EMimeHeaderLine(const Chaine& name, const Chaine& value)
{
    Build(name, value);
}

EMimeHeaderLine::EMimeHeaderLine(const Chaine& name, const PTableau<Chaine>& values)
{
    Build(name, values);
}

EMimeHeaderLine::~EMimeHeaderLine() = default;

namespace {

// Whether one of the 8 bytes of `word` is a tab, CR or LF: a byte equal to `c` becomes zero
// under the xor, and (v - 0x01..) & ~v & 0x80.. is not zero exactly when v has a zero byte.
bool WordHasControls(std::uint64_t word) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const auto zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    return (zero(word ^ (kOnes * '\t')) | zero(word ^ (kOnes * '\r')) |
            zero(word ^ (kOnes * '\n'))) != 0;
}

}  // namespace

bool EMimeHeaderLine::HasControls(std::string_view text) noexcept
{
    // Every name and value of every header passes here: 16 or 8 bytes at a time, the last
    // block overlapping the one before it, or padded with zeros for a text shorter than 8.
    const char* p = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        const auto block = [&](const char* q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
            return _mm_movemask_epi8(hit) != 0;
        };
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            if (block(p + i)) return true;
        return block(p + n - 16);
    }
#endif
    std::uint64_t word = 0;
    if (n < 8) {
        if (n != 0) std::memcpy(&word, p, n);
        return WordHasControls(word);
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (WordHasControls(word)) return true;
    }
    std::memcpy(&word, p + n - 8, 8);
    return WordHasControls(word);
}

bool EMimeHeaderLine::IsClean(std::string_view text) noexcept
{
    return !text.empty() && text.front() != ' ' && text.back() != ' ' && !HasControls(text);
}

void EMimeHeaderLine::CleanString(Chaine& text)
{
    // Without tab, CR or LF the passes only trim spaces at both ends.
    const std::string_view v = text.view();
    if (!HasControls(v)) {
        if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) TrimChar(text, ' ');
        return;
    }
    // Every pass after the first finds no tab, CR or LF left, so this ends after at most
    // three passes: the whole cleaning stays linear in the text's length.
    for (;;) {
        const Chaine before = text;
        TrimChar(text, ' ');
        TrimChar(text, '\t');
        TrimChar(text, '\r');
        TrimChar(text, '\n');
        text.Replace('\t', ' ');
        text.Replace("\r\r\n", " ");
        text.Replace("\r\n", " ");
        text.Replace('\r', ' ');
        text.Replace('\n', ' ');
        if (text == before) return;
    }
}

Chaine EMimeHeaderLine::Cleaned(std::string_view text)
{
    // Without tab, CR or LF cleaning only trims spaces: the trimmed bytes are copied once.
    if (HasControls(text)) {
        Chaine piece(text);
        CleanString(piece);
        return piece;
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return Chaine();
    return Chaine(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

namespace {

// A header name read from a line as it stands: the names that requests and responses carry
// most are kept made per thread and shared when the bytes are the same, instead of a new
// text for each line read.
Chaine ReadName(std::string_view name)
{
    static constexpr std::string_view kUsual[] = {
        "Host",
        "User-Agent",
        "Accept",
        "Accept-Language",
        "Accept-Encoding",
        "Connection",
        "Content-Type",
        "Content-Length",
        "Referer",
        "Cookie",
        "Origin",
        "Cache-Control",
        "Pragma",
        "Authorization",
        "Upgrade-Insecure-Requests",
        "If-Modified-Since",
    };
    constexpr std::size_t kCount = sizeof kUsual / sizeof kUsual[0];
    thread_local Chaine made[kCount];
    for (std::size_t i = 0; i < kCount; ++i) {
        if (name.size() != kUsual[i].size() || name != kUsual[i]) continue;
        if (made[i].IsEmpty()) made[i] = Chaine(kUsual[i]);
        return made[i];
    }
    return Chaine(name);
}

}  // namespace

void EMimeHeaderLine::Build(const Chaine& line)
{
    // The name before the first ':' and the value after it, each cut from the line.
    const std::string_view v = line.view();
    const std::size_t colon = v.find(':');
    const std::string_view name = v.substr(0, colon);
    m_name = IsClean(name) ? ReadName(name) : Cleaned(name);
    m_values.RemoveAll();
    if (colon != std::string_view::npos) AddPieces(v.substr(colon + 1), nullptr);
}

void EMimeHeaderLine::Build(const Chaine& name, const Chaine& value)
{
    m_name = name;
    CleanString(m_name);
    m_values.RemoveAll();
    Add(value);
}

void EMimeHeaderLine::Build(const Chaine& name, const PTableau<Chaine>& values)
{
    m_name = name;
    CleanString(m_name);
    m_values.RemoveAll();
    Add(values);
}

Chaine EMimeHeaderLine::Value() const
{
    const int n = m_values.GetSize();
    if (n == 1) return m_values[0];  // shared, not copied
    Chaine out;
    if (n == 0) return out;
    out.Reserve(ValueLength());
    for (int i = 0; i < n; ++i) {
        if (i != 0) out += "; ";
        out += m_values[i];
    }
    return out;
}

int EMimeHeaderLine::ValueLength() const noexcept
{
    const int n = m_values.GetSize();
    int length = n > 1 ? 2 * (n - 1) : 0;
    for (const Chaine& v : m_values.Items()) length += v.GetLength();
    return length;
}

int EMimeHeaderLine::TextLength() const noexcept
{
    return m_name.GetLength() + 2 + ValueLength();
}

void EMimeHeaderLine::AppendText(Chaine& out) const
{
    // Written into the buffer at once: the pieces are short and many.
    const int start = out.GetLength();
    const int length = TextLength();
    char* const begin = out.GetBuffer(start + length);
    char* p = begin + start;
    const auto put = [&p](std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
    };
    put(m_name.view());
    put(": ");
    bool first = true;
    for (const Chaine& v : m_values.Items()) {
        if (!first) put("; ");
        put(v.view());
        first = false;
    }
    out.ReleaseBuffer(static_cast<int>(p - begin));
}

Chaine EMimeHeaderLine::AsChaine() const
{
    Chaine out;
    out.Reserve(TextLength());
    AppendText(out);
    return out;
}

void EMimeHeaderLine::Add(const Chaine& text)
{
    AddPieces(text.view(), &text);
}

void EMimeHeaderLine::AddPieces(std::string_view v, const Chaine* whole)
{
    // One scan: a double quote toggles the quoted run (a doubled quote inside a run closes
    // and reopens it, which is the same as standing for a literal quote).
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size()) {
            if (v[i] == '"') quoted = !quoted;
            if (v[i] != ';' || quoted) continue;
        }
        const std::string_view text = v.substr(start, i - start);
        // A text of one piece that cleaning leaves as it is, is shared, not copied.
        Chaine piece =
            whole != nullptr && text.size() == v.size() && IsClean(text) ? *whole : Cleaned(text);
        if (!piece.IsEmpty()) m_values.Add(std::move(piece));
        start = i + 1;
    }
}

void EMimeHeaderLine::Add(const PTableau<Chaine>& elements)
{
    const PTableau<Chaine> copy = elements;  // `elements` may be m_values itself
    if (m_values.IsEmpty()) {
        // Elements that cleaning leaves as they are (a typed line's, stored in a header) are
        // shared as one table.
        bool clean = true;
        for (const Chaine& e : copy.Items()) clean = clean && IsClean(e.view());
        if (clean) {
            m_values = copy;
            return;
        }
    }
    for (const Chaine& e : copy.Items()) {
        Chaine piece = e;
        CleanString(piece);
        if (!piece.IsEmpty()) m_values.Add(piece);
    }
}

void EMimeHeaderLine::Set(const Chaine& text)
{
    const Chaine copy = text;
    m_values.RemoveAll();
    Add(copy);
}

void EMimeHeaderLine::Set(const PTableau<Chaine>& elements)
{
    const PTableau<Chaine> copy = elements;
    m_values.RemoveAll();
    Add(copy);
}

bool EMimeHeaderLine::HasValue(const Chaine& v, bool caseSensitive) const
{
    for (const Chaine& e : m_values) {
        if (caseSensitive ? e == v : e.EqualsNoCase(v.view())) return true;
    }
    return false;
}

bool EMimeHeaderLine::operator==(const EMimeHeaderLine& other) const noexcept
{
    return m_name.EqualsNoCase(other.m_name.view());
}

bool EMimeHeaderLine::operator<(const EMimeHeaderLine& other) const noexcept
{
    return m_name.CompareNoCase(other.m_name.view()) < 0;
}

void EMimeHeaderLine::SendTo(EInetOStream& out, unsigned long /*flags*/) const
{
    // The text and its line end in one Send: the same bytes as sending the text and then
    // SendEol(false), which ends the line unless the text already did.
    const Chaine eol = out.EndOfLine();
    Chaine text;
    text.Reserve(TextLength() + eol.GetLength());
    AppendText(text);
    const char last = text[text.GetLength() - 1];
    if (last != '\r' && last != '\n') text += eol;
    out.Send(text);
}

unsigned int EMimeHeaderLine::GetContentLength(unsigned long /*flags*/) const
{
    return static_cast<unsigned int>(TextLength()) + 2u;
}

bool EMimeHeaderLine::FindParameter(const Chaine& name, Chaine* value) const
{
    for (const Chaine& e : m_values) {
        Chaine key;
        Chaine rest;
        e.Split('=', key, rest);
        CleanString(key);
        if (!key.EqualsNoCase(name.view())) continue;
        if (value != nullptr) {
            CleanString(rest);
            TrimChar(rest, '"');
            *value = rest;
        }
        return true;
    }
    return false;
}

Chaine EMimeHeaderLine::AuthMethod() const
{
    Chaine v = Value();
    TrimChar(v, ' ');
    const int space = v.Find(' ');
    return space < 0 ? v : v.Left(space);
}

Chaine EMimeHeaderLine::AuthChallenge() const
{
    const Chaine v = Value();
    const int space = v.Find(' ');
    if (space < 0) return Chaine();
    Chaine rest = v.Mid(space + 1);
    TrimChar(rest, ' ');
    return rest;
}

Chaine EMimeHeaderLine::AuthRealm() const
{
    const Chaine v = Value();
    const int space = v.Find(' ');
    if (space < 0) return Chaine();
    const Chaine rest = v.Mid(space + 1);
    const int at = rest.FindNoCase("realm");
    if (at < 0) return Chaine();
    int i = at + 5;
    while (i < rest.GetLength() &&
           (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '=' || rest[i] == '"'))
        ++i;
    const int end = rest.Find('"', i);
    return end < 0 ? rest.Mid(i) : rest.Mid(i, end - i);
}

bool EMimeHeaderLine::AuthIsNTLM() const
{
    const Chaine m = AuthMethod();
    return m.EqualsNoCase("NTLM") || m.EqualsNoCase("Negotiate");
}

void EMimeHeaderLine::SetSoftwareValue(const Chaine& name, const Chaine& version)
{
    Set(name + "/" + version);
}

void EMimeHeaderLine::AddSoftwareValue(const Chaine& name, const Chaine& version)
{
    Chaine v = Value();
    if (!v.IsEmpty()) v += ' ';
    v += name + "/" + version;
    Set(v);
}

}  // namespace norvik
