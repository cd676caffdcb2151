// Reading submitted form fields and writing them as XFDF.
#include "FormFields.h"

#include <cctype>
#include <cstdint>

namespace norvik::tool {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, so callers test
// the sign before they use it.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so a decoded character is not decoded again: "a%2Bb+c" becomes "a+b
// c", with the escaped plus kept as a plus. A '%' without two hex digits after it stays as it is.
std::string FormDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F can be as char.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Returns a view into the same characters, so it lives no longer than they do. '\r' is dropped
// only at the back, where a CRLF line leaves it after a split at '\n'.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The value of parameter `name` in a header value ("form-data; name=\"a\"; filename=b").
bool Parameter(std::string_view value, std::string_view name, std::string& out)
{
    // Whatever stands before the first ';' is the header's main value and is not searched. If the
    // parameter is not found, out keeps what it held.
    std::size_t i = 0;
    while (i < value.size()) {
        const std::size_t semi = value.find(';', i);
        if (semi == std::string_view::npos) return false;
        std::size_t p = semi + 1;
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
        // The name must start right after the ';' and blanks and be followed directly by '='. So a
        // search for name in "form-data; filename=b" does not match inside filename.
        if (StartsWithNoCase(value.substr(p), name) && p + name.size() < value.size() &&
            value[p + name.size()] == '=') {
            p += name.size() + 1;
            out.clear();
            if (p < value.size() && value[p] == '"') {
                for (++p; p < value.size() && value[p] != '"'; ++p) {
                    // A backslash makes the next character literal, so \" adds a quote to the
                    // value instead of ending it.
                    if (value[p] == '\\' && p + 1 < value.size()) ++p;
                    out += value[p];
                }
            } else {
                while (p < value.size() && value[p] != ';') out += value[p++];
                // Trim returns a view into out itself, so a separate string is built before out is
                // assigned.
                out = std::string(Trim(out));
            }
            return true;
        }
        i = semi + 1;
    }
    return false;
}

// Decodes the five named entities and numeric references to UTF-8, once only: "&amp;lt;" becomes
// "&lt;". An unknown or malformed reference stays as text: its '&' is copied and the loop goes on
// with the next character.
std::string XmlDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The longest reference needed in plain form, "&#x10FFFF;", has its ';' nine places after
        // the '&'. The limit keeps a lone '&' from pairing with a ';' far off in the text.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        // Zero means that nothing was recognised, so "&#0;" also stays as text.
        std::uint32_t code = 0;
        if (entity == "amp")
            code = '&';
        else if (entity == "lt")
            code = '<';
        else if (entity == "gt")
            code = '>';
        else if (entity == "quot")
            code = '"';
        else if (entity == "apos")
            code = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            for (std::size_t k = hex ? 2 : 1; k < entity.size(); ++k) {
                const int d =
                    hex ? HexValue(entity[k])
                        : (std::isdigit(static_cast<unsigned char>(entity[k])) ? entity[k] - '0'
                                                                               : -1);
                // Testing code before the multiplication keeps it within 32 bits: at most 0x10FFFF
                // * 16 + 15. A last digit can still take it past 0x10FFFF, which the check after
                // the loop catches.
                if (d < 0 || code > 0x10FFFF) {
                    code = 0;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
        }
        if (code == 0 || code > 0x10FFFF) {
            out += '&';
            continue;
        }
        // UTF-8 of the code point.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // For example "&#233;" is 0xE9: the top bits give 0xC0 | 3 = 0xC3 and the low six give
            // 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // Moves to the ';', and the loop's own step then passes it.
        i = semi;
    }
    return out;
}

// The value of attribute `name` inside a start tag's text.
bool Attribute(std::string_view tag, std::string_view name, std::string& out)
{
    std::size_t i = 0;
    while ((i = tag.find(name, i)) != std::string_view::npos) {
        // White space must precede the name, so that a search for name passes over fullname="x".
        // The search then goes on after that match, which requires a name that is not empty.
        const bool startsWord = i > 0 && (tag[i - 1] == ' ' || tag[i - 1] == '\t' ||
                                          tag[i - 1] == '\n' || tag[i - 1] == '\r');
        std::size_t p = i + name.size();
        while (p < tag.size() && tag[p] == ' ') ++p;
        if (startsWord && p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && tag[p] == ' ') ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const char q = tag[p];
                const std::size_t end = tag.find(q, p + 1);
                // Without its closing quote the value has no end, so the attribute counts as
                // absent and out is unchanged.
                if (end == std::string_view::npos) return false;
                out = XmlDecode(tag.substr(p + 1, end - p - 1));
                return true;
            }
        }
        i += name.size();
    }
    return false;
}

// Writes text so that it can stand both in an element and in a double-quoted attribute, which is
// why '"' is escaped and the apostrophe is not. Whatever bytes come in, those appended are valid
// UTF-8.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                default:
                    // XML 1.0 allows no other control character.
                    if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r')
                        out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        // A whole, shortest-form UTF-8 sequence stays; anything else becomes U+FFFD.
        std::size_t len = b >= 0xF0 && b <= 0xF4  ? 4
                          : b >= 0xE0 && b < 0xF0 ? 3
                          : b >= 0xC2 && b < 0xE0 ? 2
                                                  : 0;
        // The length is checked first, so the loop and the tests below do not read past a sequence
        // cut off at the end of the text.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len == 3) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            // After 0xE0 a second byte below 0xA0 would be a longer form of a code under 0x800;
            // after 0xED one from 0xA0 up would be a surrogate, which UTF-8 does not allow.
            ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);
        }
        if (ok && len == 4) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            // After 0xF0 a second byte below 0x90 would be a longer form of a code under 0x10000;
            // after 0xF4 one from 0x90 up would exceed 0x10FFFF.
            ok = !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
        }
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is passed, so a good character after a bad byte is kept: 0xE9 followed
            // by "t" gives U+FFFD and then "t".
            ++i;
        }
    }
}

}  // namespace

// Splits at '&' and '=' before decoding, so that an escaped %26 or %3D stays part of its name or
// value. Fields keep their order and repeated names stay separate: "a=1&&a=2&b" gives a=1, a=2 and
// b with an empty value.
std::vector<FormField> ParseUrlEncoded(std::string_view body)
{
    std::vector<FormField> fields;
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            FormField f;
            // The first '=' divides the pair, so "a=b=c" has the value "b=c". Without one, eq is
            // npos and the whole pair is the name.
            f.name = FormDecode(pair.substr(0, eq));
            if (eq != std::string_view::npos) f.value = FormDecode(pair.substr(eq + 1));
            fields.push_back(std::move(f));
        }
        start = end + 1;
    }
    return fields;
}

// An absent boundary gives an empty string, for which ParseMultipart returns no fields.
std::string BoundaryOf(std::string_view contentType)
{
    std::string boundary;
    if (!Parameter(contentType, "boundary", boundary)) return {};
    return boundary;
}

std::vector<FormField> ParseMultipart(std::string_view body, std::string_view boundary)
{
    std::vector<FormField> fields;
    if (boundary.empty() || boundary.size() > 200) return fields;
    const std::string delimiter = "--" + std::string(boundary);
    // Text before the first delimiter is passed over.
    std::size_t pos = body.find(delimiter);
    while (pos != std::string_view::npos) {
        std::size_t p = pos + delimiter.size();
        if (body.substr(p, 2) == "--") break;  // the closing delimiter
        const std::size_t headerStart = body.find('\n', p);
        if (headerStart == std::string_view::npos) break;
        // A blank line ends the part's headers. The CRLF form is tried first, then bare line
        // feeds, and dataStart moves past the four or two characters found.
        std::size_t headerEnd = body.find("\r\n\r\n", headerStart);
        std::size_t dataStart = headerEnd == std::string_view::npos ? headerEnd : headerEnd + 4;
        if (headerEnd == std::string_view::npos) {
            headerEnd = body.find("\n\n", headerStart);
            if (headerEnd == std::string_view::npos) break;
            dataStart = headerEnd + 2;
        }
        // The CRLF before a delimiter belongs to the delimiter, so it is left out of the data. If
        // no delimiter follows, the data runs to the end of the body and this part is the last.
        const std::size_t next = body.find("\r\n" + delimiter, dataStart);
        const std::size_t dataEnd = next == std::string_view::npos ? body.size() : next;
        const std::string_view header = body.substr(headerStart + 1, headerEnd - headerStart - 1);
        std::string name, fileName;
        bool isFile = false;
        std::size_t line = 0;
        while (line < header.size()) {
            std::size_t eol = header.find('\n', line);
            if (eol == std::string_view::npos) eol = header.size();
            const std::string_view h = Trim(header.substr(line, eol - line));
            if (StartsWithNoCase(h, "content-disposition:")) {
                Parameter(h, "name", name);
                isFile = Parameter(h, "filename", fileName);
            }
            line = eol + 1;
        }
        const std::string_view data = body.substr(dataStart, dataEnd - dataStart);
        if (!name.empty()) {
            FormField f;
            f.name = name;
            // A file part keeps only its name and size, such as "a.png (2048 bytes)", not its
            // content. A part without a name is dropped.
            f.value = isFile ? fileName + " (" + std::to_string(data.size()) + " bytes)"
                             : std::string(data);
            fields.push_back(std::move(f));
        }
        if (next == std::string_view::npos) break;
        // Passes the CRLF, so that pos is again at the "--" of a delimiter, as at the start of the
        // loop.
        pos = next + 2;
    }
    return fields;
}

// Scans tag by tag and keeps the names of the open fields, which are joined with dots when a value
// is met: a value inside field b inside field a is named "a.b". Input that breaks off ends the
// scan, and the fields found so far are returned.
std::vector<FormField> ParseXfdf(std::string_view body)
{
    std::vector<FormField> fields;
    std::vector<std::string> names;  // the open <field> elements
    std::size_t i = 0;
    int depth = 0;
    while ((i = body.find('<', i)) != std::string_view::npos && depth < 64) {
        const std::size_t close = body.find('>', i);
        if (close == std::string_view::npos) break;
        const std::string_view tag = body.substr(i + 1, close - i - 1);
        // The character after "field" is checked so that the enclosing <fields> element is not
        // taken for a field.
        if (tag.substr(0, 5) == "field" && (tag.size() == 5 || tag[5] == ' ' || tag[5] == '\t' ||
                                            tag[5] == '\n' || tag[5] == '/')) {
            std::string name;
            Attribute(tag, "name", name);
            if (!tag.empty() && tag.back() == '/') {
                // A self-closed field has no value element or end tag, so it is recorded at once
                // with an empty value and is not pushed on names.
                FormField f;
                for (const auto& n : names) f.name += n + ".";
                f.name += name;
                fields.push_back(std::move(f));
            } else {
                // A field without a name is pushed as an empty string too, so that its end tag
                // removes its own entry and not its parent's.
                names.push_back(name);
                ++depth;
            }
        } else if (tag == "/field") {
            if (!names.empty()) names.pop_back();
            --depth;
        } else if (tag == "value" || tag.substr(0, 6) == "value ") {
            const std::size_t end = body.find("</value>", close);
            if (end == std::string_view::npos) break;
            FormField f;
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (k > 0) f.name += ".";
                f.name += names[k];
            }
            f.value = XmlDecode(body.substr(close + 1, end - close - 1));
            fields.push_back(std::move(f));
            // Passes the eight characters of "</value>", since the value has already been taken
            // whole.
            i = end + 8;
            continue;
        }
        i = close + 1;
    }
    return fields;
}

// Chooses the parser by media type, without regard to case or parameters: "Text/XML;
// charset=utf-8" goes to ParseXfdf. True means that the type is known, even if no field was found;
// false leaves fields unchanged.
bool ParseFormBody(std::string_view contentType, std::string_view body,
                   std::vector<FormField>& fields)
{
    const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    // The prefix test and the equal length together make a comparison of the whole type without
    // regard to case; sizeof counts the final null, hence the - 1.
    if (StartsWithNoCase(type, "application/x-www-form-urlencoded") &&
        type.size() == sizeof "application/x-www-form-urlencoded" - 1) {
        fields = ParseUrlEncoded(body);
        return true;
    }
    if (StartsWithNoCase(type, "multipart/form-data") &&
        type.size() == sizeof "multipart/form-data" - 1) {
        // The boundary is read from the full header value, because type has lost its parameters.
        fields = ParseMultipart(body, BoundaryOf(contentType));
        return true;
    }
    if ((StartsWithNoCase(type, "application/vnd.adobe.xfdf") &&
         type.size() == sizeof "application/vnd.adobe.xfdf" - 1) ||
        (StartsWithNoCase(type, "application/xml") &&
         type.size() == sizeof "application/xml" - 1) ||
        (StartsWithNoCase(type, "text/xml") && type.size() == sizeof "text/xml" - 1)) {
        fields = ParseXfdf(body);
        return true;
    }
    return false;
}

// Writes a flat list: a field "a.b" becomes one element with that full name, not two nested ones,
// and ParseXfdf reads the same name back. An empty list still gives a complete document.
std::string WriteXfdf(const std::vector<FormField>& fields)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n<fields>\n";
    for (const FormField& f : fields) {
        out += "<field name=\"";
        AppendEscaped(out, f.name);
        out += "\"><value>";
        AppendEscaped(out, f.value);
        out += "</value></field>\n";
    }
    out += "</fields>\n</xfdf>\n";
    return out;
}

}  // namespace norvik::tool
