// Reading and writing the INI-style settings text.
#include <norvikinet/platform/IniDocument.h>

#include <algorithm>

namespace norvik::platform {
namespace {

// The size test comes first because this form of std::equal reads b for as long as a lasts. Bytes
// outside a-z compare as they are, so accented UTF-8 letters stay case-sensitive.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](unsigned char c) {
                   return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
               };
               return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's text. A '\r' is not trimmed here; Parse takes it off itself.
std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%HH" becomes its byte; a '%' not followed by two hex digits stays as it is.
std::string Decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the '%', so a cut "%4" at the end is copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%5D" gives 5 * 16 + 13 = 93, the byte of ']'. The result is not scanned again,
                // so "%2541" becomes "%41" and not "A".
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

enum class Field { kName, kValue };

// Encodes what a line of the format could not carry as it is: controls, '%', spaces and tabs
// at either end (they would be trimmed), and in names the bytes that start a comment or a
// section or end a name.
std::string Encode(std::string_view s, Field field)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not pass for controls below 0x20 and the
        // shift below gives a valid index.
        const auto c = static_cast<unsigned char>(s[i]);
        bool escape = c < 0x20 || c == 0x7F || c == '%';
        if ((c == ' ' || c == '\t') && (i == 0 || i + 1 == s.size())) escape = true;
        if (field == Field::kName) {
            // A value may keep its '=' because Parse splits a line at the first one.
            if (c == '=' || c == '[' || c == ']') escape = true;
            if (i == 0 && (c == ';' || c == '#')) escape = true;
        }
        if (escape) {
            out += '%';
            // High digit first: a tab, 0x09, is written "%09".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// Linear search. The pointer goes into m_sections, so adding a section can invalidate it.
IniDocument::Section* IniDocument::FindSection(std::string_view name)
{
    for (Section& s : m_sections) {
        if (EqualsAsciiNoCase(s.name, name)) return &s;
    }
    return nullptr;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const
{
    return const_cast<IniDocument*>(this)->FindSection(name);
}

IniDocument IniDocument::Parse(std::string_view text)
{
    IniDocument doc;
    std::string section;    // values before the first section line belong to section ""
    bool dropping = false;  // after a broken section line, until the next good one
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = Trim(line);
        // CRLF text leaves a '\r' at the end; the second Trim removes blanks that stood before it.
        if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // The last ']' closes the name, so "[net] x" opens "net" and the rest of the line is
            // ignored.
            const std::size_t close = line.rfind(']');
            // Without this flag, the values under a broken section line would land in the section
            // before it.
            dropping = close == std::string_view::npos || close == 0;
            // Trimming before decoding keeps an encoded blank: "[ %20a ]" names the section " a".
            if (!dropping) section = Decode(Trim(line.substr(1, close - 1)));
            // A section is recorded even if no value follows. A repeated one adds to the first,
            // under its first spelling.
            if (!dropping && !doc.FindSection(section)) doc.m_sections.push_back({section, {}});
            continue;
        }
        const std::size_t eq = line.find('=');
        if (dropping || eq == std::string_view::npos) continue;
        const std::string name = Decode(Trim(line.substr(0, eq)));
        if (name.empty()) continue;
        // Going through Set makes the last of several equal names win, in the place of the first.
        // Set also creates section "" when a value precedes every section line.
        doc.Set(section, name, Decode(Trim(line.substr(eq + 1))));
    }
    return doc;
}

std::string IniDocument::Serialize() const
{
    std::string out = "; NorvikInet settings, UTF-8\n";
    auto writeValues = [&out](const Section& s) {
        for (const auto& [name, value] : s.values) {
            out += Encode(name, Field::kName);
            out += '=';
            out += Encode(value, Field::kValue);
            out += '\n';
        }
    };
    // The values outside every section must come before the first section line.
    if (const Section* top = FindSection("")) writeValues(*top);
    for (const Section& s : m_sections) {
        // Already written above, without a section line.
        if (s.name.empty()) continue;
        out += '[';
        out += Encode(s.name, Field::kName);
        out += "]\n";
        writeValues(s);
    }
    return out;
}

// The pointer refers to the stored string, so use or copy it before the document is changed or
// destroyed.
const std::string* IniDocument::Find(std::string_view section, std::string_view name) const
{
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    for (const auto& [n, v] : s->values) {
        if (EqualsAsciiNoCase(n, name)) return &v;
    }
    return nullptr;
}

void IniDocument::Set(std::string_view section, std::string_view name, std::string_view value)
{
    // Tested before the section look-up, so an ignored call does not leave a new empty section
    // behind.
    if (name.empty()) return;
    Section* s = FindSection(section);
    if (!s) {
        m_sections.push_back({std::string(section), {}});
        s = &m_sections.back();
    }
    for (auto& [n, v] : s->values) {
        if (EqualsAsciiNoCase(n, name)) {
            // Only the value changes; the name keeps its spelling and position.
            v = value;
            return;
        }
    }
    s->values.emplace_back(std::string(name), std::string(value));
}

bool IniDocument::Remove(std::string_view section, std::string_view name)
{
    Section* s = FindSection(section);
    if (!s) return false;
    // One match is enough, since Set keeps names unique within a section, ignoring ASCII case.
    const auto it = std::find_if(s->values.begin(), s->values.end(),
                                 [&](const auto& p) { return EqualsAsciiNoCase(p.first, name); });
    if (it == s->values.end()) return false;
    s->values.erase(it);
    return true;
}

}  // namespace norvik::platform
