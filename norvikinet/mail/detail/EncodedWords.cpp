// Encoded words in the charsets whose characters the native page can hold.
#include <norvikinet/mail/detail/EncodedWords.h>

#include <norvikinet/platform/CodePage.h>
#include <norvikinet/streams/EBase64.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::mail_detail {
namespace {

// Finds encoded words in a header value, decodes their Q or B text to bytes and puts native text
// in their place. DecodeEncodedWords first collects the words through WordAt, which checks syntax
// and charset and has DecodeQ or DecodeB produce the bytes. It then joins neighbours of one
// charset, converts UTF-8 groups with Utf8ToNativeExactly, takes native groups byte for byte, and
// rebuilds the value around them. The positions kept in a Word index the value as it was passed
// in, so the value is replaced after their last use.
enum class Charset { utf8, native };

// The range is half open, [begin, end), so that a word that cannot be converted can be copied back
// exactly as it stood.
struct Word {
    std::size_t begin = 0;  // the raw word in the value
    std::size_t end = 0;
    Charset charset = Charset::native;
    std::string bytes;  // the decoded bytes, still in the word's charset
};

// The value of a hex digit in either case, or -1, which DecodeQ tests before it combines two
// digits.
int Hex(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 0x20);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 0x20);
        if (x != y) return false;
    }
    return true;
}

// The single-byte charsets all map to native: their bytes are taken as native text without
// conversion. An unknown name gives nothing, and the word then stays raw.
std::optional<Charset> CharsetOf(std::string_view name)
{
    // RFC 2231 lets a language follow the charset: "utf-8*fr".
    name = name.substr(0, name.find('*'));
    if (EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8")) return Charset::utf8;
    for (const char* n :
         {"iso-8859-1", "iso8859-1", "latin1", "windows-1252", "cp1252", "us-ascii", "ascii"})
        if (EqualsNoCase(name, n)) return Charset::native;
    return std::nullopt;
}

// On false, `out` may already hold part of the text; WordAt then drops the whole word.
bool DecodeQ(std::string_view text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // Both digits must lie inside the text, so a "=" among the last two characters fails
            // the word. "=E9" gives 14 * 16 + 9 = 233.
            if (i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) return false;
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// Checks the text before EBase64 sees it, so that a malformed word is refused instead of being
// decoded in part.
bool DecodeB(std::string_view text, std::string& out)
{
    // `data` is the length without the padding: 3 for "QUI=". Missing padding is accepted.
    std::size_t data = text.size();
    while (data > 0 && text[data - 1] == '=') --data;
    // One character left over after groups of four carries 6 bits, too few for a byte.
    if (text.size() - data > 2 || data % 4 == 1) return false;
    for (std::size_t i = 0; i < data; ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet) return false;
    }
    out = EBase64::DecodeAsChaine(Chaine(text)).ToStdString();
    return true;
}

// The encoded word starting at `at` ("=?charset?X?text?="), when it is one this decoder takes.
std::optional<Word> WordAt(std::string_view v, std::size_t at)
{
    // The caller guarantees "=?" at `at`. In "=?utf-8?Q?=C3=A9?=" at 0, q1 is 7, the form letter
    // is at 8, the text starts at 10, `close` is 16 and the word ends at 18.
    const std::size_t q1 = v.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 3 >= v.size() || v[q1 + 2] != '?') return std::nullopt;
    const std::optional<Charset> charset = CharsetOf(v.substr(at + 2, q1 - at - 2));
    const char form = v[q1 + 1];
    const std::size_t textStart = q1 + 3;
    const std::size_t close = v.find("?=", textStart);
    if (!charset || close == std::string_view::npos) return std::nullopt;
    const std::string_view text = v.substr(textStart, close - textStart);
    // An encoded word holds no white space.
    if (text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    const std::string_view name = v.substr(at + 2, q1 - at - 2);
    Word w;
    w.begin = at;
    w.end = close + 2;
    w.charset = *charset;
    if (form == 'q' || form == 'Q') {
        // ISO-8859-1 in the Q form is the document's own, decoded by its reader.
        if (EqualsNoCase(name.substr(0, name.find('*')), "iso-8859-1")) return std::nullopt;
        if (!DecodeQ(text, w.bytes)) return std::nullopt;
    } else if (form == 'b' || form == 'B') {
        if (!DecodeB(text, w.bytes)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return w;
}

// UTF-8 to native text; nothing when the text is malformed or holds a character the native
// page lacks.
std::optional<std::string> Utf8ToNativeExactly(std::string_view utf8)
{
    // One bad or unmappable character fails the whole text, so the caller keeps the raw words
    // rather than a partly converted value.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t n;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            n = 4;
        } else {
            return std::nullopt;
        }
        if (i + n > utf8.size()) return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            // Six bits come from each continuation byte: C3 A9 starts as 3 and becomes 3 * 64 +
            // 0x29 = 0xE9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by the sequence length. It refuses overlong forms: C0 80 yields 0, below the
        // 0x80 that two bytes must reach.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        const int native = platform::UnicodeToAnsi(cp);
        if (native < 0) return std::nullopt;
        out += static_cast<char>(native);
        i += n;
    }
    return out;
}

}  // namespace

bool DecodeEncodedWords(Chaine& value)
{
    const std::string_view v = value.view();
    std::vector<Word> words;
    for (std::size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at)) {
        if (std::optional<Word> w = WordAt(v, at)) {
            at = w->end;
            words.push_back(std::move(*w));
        } else {
            // Goes past this "=?" only, so a valid word that begins later inside the rejected
            // stretch is still found.
            at += 2;
        }
    }
    if (words.empty()) return false;

    std::string out;
    bool decoded = false;
    bool previousDecoded = false;
    std::size_t copied = 0;  // the value is copied up to here
    for (std::size_t i = 0; i < words.size();) {
        // A group: adjacent words of one charset, separated by white space only.
        std::size_t last = i;
        std::string bytes = words[i].bytes;
        while (last + 1 < words.size() && words[last + 1].charset == words[i].charset &&
               v.substr(words[last].end, words[last + 1].begin - words[last].end)
                       .find_first_not_of(" \t\r\n") == std::string_view::npos) {
            ++last;
            bytes += words[last].bytes;
        }
        // Conversion waits until the group is joined: C3 at the end of one word and A9 at the
        // start of the next are each malformed alone, but together give one character.
        std::optional<std::string> text = words[i].charset == Charset::utf8
                                              ? Utf8ToNativeExactly(bytes)
                                              : std::optional<std::string>(bytes);
        const std::size_t begin = words[i].begin;
        const std::size_t end = words[last].end;
        std::string_view between = v.substr(copied, begin - copied);
        // White space between this group and a decoded word just before it goes too.
        if (previousDecoded && text &&
            between.find_first_not_of(" \t\r\n") == std::string_view::npos)
            between = {};
        // A group left raw resets this, so the white space after it is kept.
        previousDecoded = text.has_value();
        out += between;
        if (text) {
            out += *text;
            decoded = true;
        } else {
            // Copies the raw words together with the white space between them.
            out += v.substr(begin, end - begin);
        }
        copied = end;
        i = last + 1;
    }
    out += v.substr(copied);
    // `v` views the old value, so the assignment comes after the last copy from it.
    if (decoded) value = Chaine(out);
    return decoded;
}

}  // namespace norvik::mail_detail
