// UTF-8 helpers and the HTML form reader (application/x-www-form-urlencoded).
#include "FormFields.h"

#include <norvikinet/platform/CodePage.h>

#include <qpdf/QUtil.hh>

namespace norvik::formsync {
namespace {

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return 1;
    // C0 and C1 could only begin overlong two-byte forms, 80 to BF are continuation bytes, and F5
    // and above lie past U+10FFFF, so none of them starts a sequence.
    const std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                            : b >= 0xE0 && b <= 0xEF ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
    // A sequence cut off by the end of the text counts as ill-formed; this test also keeps the
    // reads below inside the view.
    if (len == 0 || i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // a surrogate
    if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return len;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" is a space and %XX a byte; false for a "%" not followed by two hex digits.
bool FormDecode(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes with i at 0,
            // giving 4 * 16 + 1 = 65, an "A"; "%4" has size 2 and fails.
            if (i + 2 >= text.size()) return false;
            const int hi = HexDigit(text[i + 1]);
            const int lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

}  // namespace

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = SequenceLength(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // NextCodePoint moves i by at least one byte, so the loop ends on any input; a stray byte
    // becomes one U+FFFD and decoding resumes at the byte after it.
    for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextCodePoint(text, i));
    return out;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    out += QUtil::toUTF8(cp);
}

char32_t NextCodePoint(std::string_view text, std::size_t& i)
{
    const std::size_t len = SequenceLength(text, i);
    if (len == 0) {
        ++i;
        return 0xFFFD;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives its low bits and each later byte six more: E2 82 AC goes 0x2, 0x82,
    // 0x20AC.
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += len;
    return cp;
}

ReadResult ReadUrlEncoded(std::string_view body)
{
    ReadResult result;
    // A line end after the last pair is what some readers send.
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        FormField field;
        // The split comes before decoding, so an escaped %26 or %3D stays part of the text.
        // Without "=" eq is npos, substr takes the whole pair as the name and the value stays
        // empty.
        if (!FormDecode(pair.substr(0, eq), field.name) ||
            (eq != std::string_view::npos && !FormDecode(pair.substr(eq + 1), field.value))) {
            result.error = "a malformed %-escape";
            return result;
        }
        // Name and value are tested separately, after decoding, since the escapes may hold bytes
        // of another encoding. The length limit below then applies to the UTF-8 form.
        if (!IsUtf8(field.name)) field.name = platform::NativeToUtf8(field.name);
        if (!IsUtf8(field.value)) field.value = platform::NativeToUtf8(field.value);
        if (field.name.empty() || field.name.size() > kMaxNameLength) {
            result.error = "an empty or too long field name";
            return result;
        }
        // The test stands before the push, so field 1000 is taken and the next one refused.
        // Repeated names are kept as separate entries.
        if (result.fields.size() == kMaxFields) {
            result.error = "too many fields";
            return result;
        }
        result.fields.push_back(std::move(field));
    }
    result.ok = true;
    return result;
}

}  // namespace norvik::formsync
