// FDF read by a small parser of PDF's object syntax (the part FDF uses: literal and hex
// strings, names, numbers, arrays, dictionaries, indirect objects and references, streams
// skipped) and written by hand. Bounded: nesting to kMaxNesting, references followed at most
// kMaxNesting times, at most kMaxObjects objects and kMaxFields fields; malformed input is
// refused with its offset, never guessed at.
#include "FormFields.h"

#include <qpdf/QUtil.hh>

#include <map>

namespace norvik::formsync {
namespace {

// This bounds two things: the objects Parse stores in the map, and the field entries Walk visits
// in one document.
constexpr std::size_t kMaxObjects = 10000;
constexpr std::size_t kMaxEntries = 10000;  // items of one array or dictionary

// One parsed value of any kind; kind decides which members mean something. For kDict, keys[i]
// belongs to items[i], so the two vectors must grow together. For kArray only items is used. Names
// keep their leading slash, and numbers stay as they were written.
struct Obj {
    enum Kind { kNull, kBool, kNumber, kString, kName, kArray, kDict, kRef };
    Kind kind = kNull;
    std::string text;  // a string's bytes, a name, a number's text
    std::vector<Obj> items;
    std::vector<std::string> keys;  // a dictionary's keys, beside its items
    long long number = 0;           // a reference's object number

    // Keys are compared with their slash, as Name stores them, so ask for "/Kids" and not "Kids".
    // The first match wins when a key is repeated. The pointer leads into items and is good only
    // while that vector is unchanged; a null result can go straight into Resolve.
    const Obj* Get(std::string_view key) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return &items[i];
        }
        return nullptr;
    }
};

// PDF counts NUL as white space and vertical tab not, which is where this differs from
// std::isspace.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// These end a token without any space between, so "obj<<" reads as "obj" and then a dictionary.
// Braces start no object here; ParseObject refuses them as an unexpected delimiter.
bool IsDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unsigned digits only. The cap of 18 keeps std::stoll from overflowing, since a long long holds
// any 18-digit number; the conversions in Parse and ParseObject rely on it. A longer run of digits
// still passes IsNumber and is kept as text.
bool IsInteger(std::string_view t)
{
    if (t.empty() || t.size() > 18) return false;
    for (const char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An optional sign, digits and at most one point, with at least one digit: "-.5" and "4." pass,
// while "+", "." and "1e3" do not.
bool IsNumber(std::string_view t)
{
    std::size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
    bool digits = false, dot = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            digits = true;
        } else if (t[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Works in two passes. Parse first reads the whole input into m_objects and the trailer, and only
// then follows references, so an object may refer to one that comes later. The parser holds a
// view, not a copy: the document must outlive it. The position, error and visit count are not
// reset, so each document needs a parser of its own.
class FdfParser {
public:
    explicit FdfParser(std::string_view in) : m_in(in) {}

    // On false, Error() has the reason and fields may already hold the entries found before the
    // failure; ReadFdf clears them.
    bool Parse(FormFields& fields)
    {
        // Nothing is consumed here: the header begins with '%', so SkipSpace then passes over it
        // as a comment, as it does with "%%EOF". substr shortens itself for an input of fewer than
        // five bytes.
        if (m_in.substr(0, 5) != "%FDF-") return Fail("not an FDF file (no %FDF- header)");
        bool haveTrailer = false;
        Obj trailer;
        for (;;) {
            SkipSpace();
            if (m_pos >= m_in.size()) break;
            const std::size_t at = m_pos;
            const std::string_view token = Token();
            if (IsInteger(token)) {
                SkipSpace();
                const std::string_view gen = Token();
                SkipSpace();
                // The order matters: gen is judged first, then the next Token() is consumed and
                // must be "obj". The generation is checked but not kept.
                if (!IsInteger(gen) || Token() != "obj") return Fail("a malformed object header");
                if (m_objects.size() == kMaxObjects) return Fail("too many objects");
                Obj obj;
                if (!ParseObject(obj, 0)) return false;
                SkipSpace();
                std::string_view next = Token();
                if (next == "stream") {
                    // The data runs to the first "endstream" and is not looked at; /Length is not
                    // consulted. The 9 added below is the length of that word.
                    const std::size_t end = m_in.find("endstream", m_pos);
                    if (end == std::string_view::npos) return Fail("a stream without its end");
                    m_pos = end + 9;
                    SkipSpace();
                    next = Token();
                }
                if (next != "endobj") return Fail("an object without endobj");
                // A later object with the same number replaces the earlier one. Replacing is
                // harmless to pointers because none are taken until all input has been read.
                m_objects[std::stoll(std::string(token))] = std::move(obj);
            } else if (token == "trailer") {
                if (!ParseObject(trailer, 0)) return false;
                if (trailer.kind != Obj::kDict) return Fail("a trailer that is no dictionary");
                haveTrailer = true;
            } else if (token == "xref") {
                // The cross-reference table: numbers and the letters n and f, up to the trailer.
                for (;;) {
                    SkipSpace();
                    const std::size_t back = m_pos;
                    const std::string_view t = Token();
                    if (t == "trailer" || t.empty()) {
                        // Stepping back leaves "trailer" for the outer loop to handle. With an
                        // empty token the outer loop decides as well: the end of the input
                        // finishes the reading, a delimiter is unexpected text.
                        m_pos = back;
                        break;
                    }
                    // An entry such as "0000000015 00000 n" passes as two integers and a letter.
                    // The offsets are not used, since objects are found by reading straight
                    // through.
                    if (!IsInteger(t) && t != "n" && t != "f")
                        return Fail("a malformed xref table");
                }
            } else if (token == "startxref") {
                SkipSpace();
                if (!IsInteger(Token())) return Fail("startxref without an offset");
            } else {
                // Back to the start of the token, so that the reported offset is where the
                // unexpected text begins.
                m_pos = at;
                return Fail("unexpected text");
            }
        }
        if (!haveTrailer) return Fail("no trailer");
        // The way to the fields is trailer, /Root, /FDF, /Fields, and each step may be a direct
        // value or a reference. A missing key gives null, which Resolve passes on, so one check
        // after each step is enough.
        const Obj* root = Resolve(trailer.Get("/Root"));
        const Obj* fdf =
            root != nullptr && root->kind == Obj::kDict ? Resolve(root->Get("/FDF")) : nullptr;
        if (fdf == nullptr || fdf->kind != Obj::kDict) return Fail("no /FDF dictionary");
        const Obj* list = Resolve(fdf->Get("/Fields"));
        // A /Fields reference that leads to no object also ends here, and counts as an empty form.
        if (list == nullptr) return true;  // no fields at all
        if (list->kind != Obj::kArray) return Fail("/Fields is not an array");
        return Walk(*list, std::string(), 0, fields);
    }

    const std::string& Error() const { return m_error; }

private:
    // Only the first reason is kept, so callers further up can fail again without hiding it. The
    // offset is where reading stands, often just past the culprit; for errors found in Walk it is
    // the end of the input, as all of it has been read by then.
    bool Fail(const std::string& reason)
    {
        if (m_error.empty()) m_error = reason + " at byte " + std::to_string(m_pos);
        return false;
    }

    // A comment stops before its line end, which the next round takes as white space. Not for use
    // inside strings, where '%' and spaces are content.
    void SkipSpace()
    {
        while (m_pos < m_in.size()) {
            if (IsSpace(m_in[m_pos])) {
                ++m_pos;
            } else if (m_in[m_pos] == '%') {
                while (m_pos < m_in.size() && m_in[m_pos] != '\r' && m_in[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
    }

    // A run of regular characters (empty at a delimiter or the end).
    std::string_view Token()
    {
        // The view points into the document, not into parser state, so Parse can keep a token
        // while it reads on.
        const std::size_t start = m_pos;
        while (m_pos < m_in.size() && !IsSpace(m_in[m_pos]) && !IsDelimiter(m_in[m_pos])) ++m_pos;
        return m_in.substr(start, m_pos - start);
    }

    // Expects a fresh Obj: items and text are appended to, and "null" is left as the default kind.
    // depth grows by one for each enclosing array or dictionary, which bounds the recursion and
    // with it the stack.
    bool ParseObject(Obj& out, std::size_t depth)
    {
        if (depth > kMaxNesting) return Fail("nested too deeply");
        SkipSpace();
        if (m_pos >= m_in.size()) return Fail("an object cut short");
        const char c = m_in[m_pos];
        if (c == '(') return LiteralString(out);
        // Must come before the test for a hex string, which would take the first '<' and then
        // refuse the second as a non-hex character.
        if (c == '<' && m_pos + 1 < m_in.size() && m_in[m_pos + 1] == '<') {
            m_pos += 2;
            out.kind = Obj::kDict;
            for (;;) {
                SkipSpace();
                if (m_in.substr(m_pos, 2) == ">>") {
                    m_pos += 2;
                    return true;
                }
                if (m_pos >= m_in.size() || m_in[m_pos] != '/') return Fail("a dictionary key");
                if (out.items.size() == kMaxEntries) return Fail("a dictionary too large");
                Obj key;
                // Name is called directly because a key can be nothing but a name.
                if (!Name(key)) return false;
                Obj value;
                if (!ParseObject(value, depth + 1)) return false;
                out.keys.push_back(std::move(key.text));
                out.items.push_back(std::move(value));
            }
        }
        if (c == '<') return HexString(out);
        if (c == '[') {
            ++m_pos;
            out.kind = Obj::kArray;
            for (;;) {
                SkipSpace();
                if (m_pos < m_in.size() && m_in[m_pos] == ']') {
                    ++m_pos;
                    return true;
                }
                if (out.items.size() == kMaxEntries) return Fail("an array too large");
                Obj item;
                if (!ParseObject(item, depth + 1)) return false;
                out.items.push_back(std::move(item));
            }
        }
        if (c == '/') return Name(out);
        const std::string_view token = Token();
        // Reached at ')', '>', ']', '{' or '}', where no object can start. An array left open
        // inside a dictionary is caught here, at the ">>".
        if (token.empty()) return Fail("an unexpected delimiter");
        if (token == "true" || token == "false") {
            out.kind = Obj::kBool;
            out.text = std::string(token);
            return true;
        }
        if (token == "null") return true;
        if (!IsNumber(token)) return Fail("an unexpected keyword");
        out.kind = Obj::kNumber;
        out.text = std::string(token);
        // Needs up to two tokens of lookahead. In "[1 0 R]" the 1 is followed by 0 and R and
        // becomes a reference to object 1. In "[1 2 3]" the third token is 3, so the position
        // returns to just after the 1, and the 2 is read next as an item of its own.
        if (IsInteger(token)) {
            // "N G R" is a reference; anything else leaves the number alone.
            const std::size_t back = m_pos;
            SkipSpace();
            const std::string_view gen = Token();
            SkipSpace();
            if (IsInteger(gen) && Token() == "R") {
                out.kind = Obj::kRef;
                out.number = std::stoll(std::string(token));
                out.text.clear();
                return true;
            }
            m_pos = back;
        }
        return true;
    }

    // Starts at the slash and keeps it in text. Escapes are decoded before keys are compared:
    // "#54" is 5 * 16 + 4 = 84, the letter T, so "/#54" is found as "/T". A '#' without two hex
    // digits after it stays as it is.
    bool Name(Obj& out)
    {
        const std::size_t start = m_pos++;
        out.kind = Obj::kName;
        out.text.assign(1, '/');  // not = "/": GCC 12 -O3 warns falsely (-Wrestrict)
        while (m_pos < m_in.size() && !IsSpace(m_in[m_pos]) && !IsDelimiter(m_in[m_pos])) {
            const char c = m_in[m_pos++];
            if (c == '#' && m_pos + 1 < m_in.size() && HexDigit(m_in[m_pos]) >= 0 &&
                HexDigit(m_in[m_pos + 1]) >= 0) {
                out.text +=
                    static_cast<char>(HexDigit(m_in[m_pos]) * 16 + HexDigit(m_in[m_pos + 1]));
                m_pos += 2;
            } else {
                out.text += c;
            }
        }
        // Counts the bytes as written, slash and escapes included: "/A#20B" is 6 long though it
        // decodes to 4 characters.
        if (m_pos - start > kMaxNameLength) return Fail("a name too long");
        return true;
    }

    // Balanced parentheses need no escape: depth starts at 1 for the opening one, and only the ')'
    // that brings it to 0 ends the string, so "(a(b)c)" yields a(b)c.
    bool LiteralString(Obj& out)
    {
        out.kind = Obj::kString;
        ++m_pos;
        int depth = 1;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            if (c == '\\') {
                // A backslash as the last byte leaves the loop, not a switch, and ends as an
                // unterminated string.
                if (m_pos >= m_in.size()) break;
                const char e = m_in[m_pos++];
                switch (e) {
                    case 'n':
                        out.text += '\n';
                        break;
                    case 'r':
                        out.text += '\r';
                        break;
                    case 't':
                        out.text += '\t';
                        break;
                    case 'b':
                        out.text += '\b';
                        break;
                    case 'f':
                        out.text += '\f';
                        break;
                    case '\r':  // a line continued: the line end is not part of the string
                        if (m_pos < m_in.size() && m_in[m_pos] == '\n') ++m_pos;
                        break;
                    case '\n':
                        break;
                    default:
                        // One to three octal digits: "\101" is 64 + 1 = 65, the letter A, and in
                        // "\0053" the 3 is ordinary text. Three digits can exceed a byte, so
                        // "\777" (511) is cut to 255.
                        if (e >= '0' && e <= '7') {
                            int value = e - '0';
                            for (int k = 0; k < 2 && m_pos < m_in.size() && m_in[m_pos] >= '0' &&
                                            m_in[m_pos] <= '7';
                                 ++k) {
                                value = value * 8 + (m_in[m_pos++] - '0');
                            }
                            out.text += static_cast<char>(value & 0xFF);
                        } else {
                            out.text += e;  // \( \) \\ and any other character stand for it
                        }
                }
            } else if (c == '(') {
                ++depth;
                out.text += c;
            } else if (c == ')') {
                if (--depth == 0) return true;
                out.text += c;
            } else if (c == '\r') {
                // An unescaped line end is a line feed, whichever form it had.
                out.text += '\n';
                if (m_pos < m_in.size() && m_in[m_pos] == '\n') ++m_pos;
            } else {
                out.text += c;
            }
        }
        return Fail("an unterminated string");
    }

    // pending holds the first digit of a pair, or -1 between pairs, so white space may fall
    // anywhere, even inside a pair. A last digit without a partner counts as followed by 0:
    // "<486>" gives the bytes 48 and 60 in hex.
    bool HexString(Obj& out)
    {
        out.kind = Obj::kString;
        ++m_pos;
        int pending = -1;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            if (c == '>') {
                if (pending >= 0) out.text += static_cast<char>(pending * 16);
                return true;
            }
            if (IsSpace(c)) continue;
            const int d = HexDigit(c);
            if (d < 0) return Fail("a hex string with a non-hex character");
            if (pending < 0) {
                pending = d;
            } else {
                out.text += static_cast<char>(pending * 16 + d);
                pending = -1;
            }
        }
        return Fail("an unterminated hex string");
    }

    // The result is never a reference: it is null when the object is missing or the chain is
    // longer than kMaxNesting. That limit also ends a chain that leads back to itself.
    const Obj* Resolve(const Obj* obj) const
    {
        for (std::size_t hops = 0; obj != nullptr && obj->kind == Obj::kRef; ++hops) {
            if (hops == kMaxNesting) return nullptr;
            const auto it = m_objects.find(obj->number);
            obj = it == m_objects.end() ? nullptr : &it->second;
        }
        return obj;
    }

    // Goes through the field tree depth first and builds full names: a kid titled "city" under
    // "address" is recorded as "address.city". A field with both /V and /Kids is recorded itself,
    // before its kids.
    bool Walk(const Obj& list, const std::string& prefix, std::size_t depth, FormFields& fields)
    {
        if (depth > kMaxNesting) return Fail("fields nested too deeply");
        for (const Obj& entry : list.items) {
            // Shared or circular /Kids would otherwise be walked again and again.
            if (++m_visits > kMaxObjects) return Fail("too many field entries");
            const Obj* field = Resolve(&entry);
            if (field == nullptr || field->kind != Obj::kDict)
                return Fail("a field that is no dictionary");
            const Obj* title = Resolve(field->Get("/T"));
            if (title == nullptr || title->kind != Obj::kString) return Fail("a field without /T");
            std::string name =
                prefix.empty() ? DecodeText(title->text) : prefix + "." + DecodeText(title->text);
            // The limit applies to the whole dotted name, not to the single title.
            if (name.empty() || name.size() > kMaxNameLength)
                return Fail("a field name empty or too long");
            // A field without /V records nothing; it may be there just to group its kids.
            if (const Obj* value = Resolve(field->Get("/V")); value != nullptr) {
                std::string text;
                if (!ValueText(*value, text)) return Fail("a field value of an unknown kind");
                if (fields.size() == kMaxFields) return Fail("too many fields");
                // name is copied, not moved, because the kids below still need it as their prefix.
                // Repeated names are not merged, each gives an entry.
                fields.push_back({name, std::move(text)});
            }
            if (const Obj* kids = Resolve(field->Get("/Kids")); kids != nullptr) {
                if (kids->kind != Obj::kArray) return Fail("/Kids is not an array");
                if (!Walk(*kids, name, depth + 1, fields)) return false;
            }
        }
        return true;
    }

    // A value as text: a string, a name (a check box's state, without its slash), a number,
    // or an array of strings (the choices of a list) one a line.
    bool ValueText(const Obj& value, std::string& out) const
    {
        // Expects value to be resolved already and out to be empty, since the array case appends.
        // Dropping a name's first character is in range even for a bare "/", because Name always
        // stores the slash. An empty array gives empty text.
        switch (value.kind) {
            case Obj::kString:
                out = DecodeText(value.text);
                return true;
            case Obj::kName:
                out = ValidUtf8(value.text.substr(1));
                return true;
            case Obj::kNumber:
                out = value.text;
                return true;
            case Obj::kArray:
                for (std::size_t i = 0; i < value.items.size(); ++i) {
                    // Resolve in the caller covers the array only; its items may be references
                    // too.
                    const Obj* item = Resolve(&value.items[i]);
                    if (item == nullptr || item->kind != Obj::kString) return false;
                    if (i > 0) out += '\n';
                    out += DecodeText(item->text);
                }
                return true;
            default:
                return false;
        }
    }

    static std::string DecodeText(std::string_view bytes);

    std::string_view m_in;
    // Never passes m_in.size(), which keeps the substr calls at this position from throwing.
    std::size_t m_pos = 0;
    std::string m_error;
    std::map<long long, Obj> m_objects;
    // Counts over the whole walk, not per level: the depth limit alone would still let shared kids
    // multiply at each level.
    std::size_t m_visits = 0;
};

// A PDF text string as UTF-8: UTF-16 after its byte order mark, UTF-8 after its mark, else
// PDFDocEncoding (qpdf's conversions).
std::string FdfParser::DecodeText(std::string_view bytes)
{
    const std::string text(bytes);
    if (QUtil::is_utf16(text)) return ValidUtf8(QUtil::utf16_to_utf8(text));
    // The three bytes dropped are the UTF-8 mark, EF BB BF.
    if (QUtil::is_explicit_utf8(text)) return ValidUtf8(text.substr(3));
    return ValidUtf8(QUtil::pdf_doc_to_utf8(text));
}

// A PDF string of UTF-8 text: literal when it is printable ASCII, else UTF-16BE in hex.
void AppendPdfString(std::string& out, std::string_view text)
{
    // Empty text counts as plain and becomes "()". A line end does not, so a value of several
    // lines goes out in hex, where a carriage return is not turned into a line feed on reading.
    // Bytes of 0x80 and up fail the test whether char is signed or not.
    bool plain = true;
    for (const char c : text) plain = plain && c >= 0x20 && c <= 0x7E;
    if (plain) {
        out += '(';
        for (const char c : text) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        out += ')';
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '<';
    for (const char c : QUtil::utf8_to_utf16(ValidUtf8(text))) {  // with its mark, FE FF
        // The cast comes before the shift because a negative char would index outside kHex. As an
        // example, U+00E9 comes out as <FEFF00E9>.
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    out += '>';
}

}  // namespace

// Gives all or nothing: after a failure fields is empty and error holds the parser's first reason.
ReadResult ReadFdf(std::string_view document)
{
    ReadResult result;
    FdfParser parser(document);
    result.ok = parser.Parse(result.fields);
    if (!result.ok) {
        result.error = parser.Error();
        result.fields.clear();
    }
    return result;
}

// Writes one object and a trailer, with no xref table; Parse does not need one. Names go out
// whole, so "address.city" is a single /T and not a tree of /Kids, and ReadFdf returns the same
// flat name. The order of the fields is kept.
std::string WriteFdf(const FormFields& fields, std::string_view pdfUrl)
{
    // The second line is a comment of bytes above 0x7F, PDF's usual sign to other programs that
    // the file is binary.
    std::string out = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /FDF << /F << /FS /URL /F ";
    AppendPdfString(out, pdfUrl);
    out += " >>\n/Fields [\n";
    for (const FormField& f : fields) {
        out += "<< /T ";
        AppendPdfString(out, f.name);
        out += " /V ";
        AppendPdfString(out, f.value);
        out += " >>\n";
    }
    // The closers must match what was opened above: the bracket ends /Fields, the first ">>" the
    // /FDF dictionary and the second the object that /Root refers to.
    out += "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return out;
}

}  // namespace norvik::formsync
