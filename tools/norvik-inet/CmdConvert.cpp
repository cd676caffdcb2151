// norvik-inet convert: re-encodes text between charsets, as iconv(1) does: character by
// character through Unicode code points, so that two Unicode forms convert without loss, and a
// character the target cannot hold is an error unless --lossy asks for a replacement. Input
// of any size streams through in blocks.
#include "Command.h"
#include "Descriptors.h"

#include <CLI/CLI.hpp>

#include <norvikinet/platform/CodePage.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace norvik::tool {
namespace {

// Turns bytes into code points with DecodeOne and back into bytes with EncodeOne, with Converter
// holding the state between the two. RunConvert resolves the charset names, then passes one input
// after another through a single Converter, so the output is one continuous text. For each input,
// Run takes off a byte order mark, which also settles the byte order, then decodes and hands each
// character to Put. Put collects output until Flush writes it, and stops collecting at the first
// character the target lacks unless --lossy is set. ReportUnmappable must therefore be called
// after the last input, because such a character does not make Run fail.
enum class Form { kUtf8, kUtf16, kUtf16LE, kUtf16BE, kLatin1, kWindows1252, kIbm850, kAscii };

// Pairs a form with the one name that messages use for it; the spellings accepted on the command
// line are in kAliases.
struct Charset {
    Form form;
    const char* name;
};

// Each Form needs a row here, or NameOf returns an empty name and messages lose the charset.
constexpr Charset kCharsets[] = {
    {Form::kUtf8, "UTF-8"},        {Form::kUtf16, "UTF-16"},
    {Form::kUtf16LE, "UTF-16LE"},  {Form::kUtf16BE, "UTF-16BE"},
    {Form::kLatin1, "ISO-8859-1"}, {Form::kWindows1252, "Windows-1252"},
    {Form::kIbm850, "IBM850"},     {Form::kAscii, "US-ASCII"},
};

// Spellings in common use (iconv's and the IANA aliases), compared without case, "-", "_",
// "." or blanks.
constexpr struct {
    // Must be stored already folded, in lower case and without separators, because FindCharset
    // folds only the user's spelling before it compares.
    const char* alias;
    Form form;
} kAliases[] = {
    {"utf8", Form::kUtf8},          {"unicode11utf8", Form::kUtf8},
    {"utf16", Form::kUtf16},        {"ucs2", Form::kUtf16},
    {"utf16le", Form::kUtf16LE},    {"utf16be", Form::kUtf16BE},
    {"iso88591", Form::kLatin1},    {"iso885911987", Form::kLatin1},
    {"latin1", Form::kLatin1},      {"l1", Form::kLatin1},
    {"cp819", Form::kLatin1},       {"ibm819", Form::kLatin1},
    {"isoir100", Form::kLatin1},    {"windows1252", Form::kWindows1252},
    {"cp1252", Form::kWindows1252}, {"win1252", Form::kWindows1252},
    {"ansi", Form::kWindows1252},   {"iso88591windows31latin1", Form::kWindows1252},
    {"ibm850", Form::kIbm850},      {"cp850", Form::kIbm850},
    {"850", Form::kIbm850},         {"cspc850multilingual", Form::kIbm850},
    {"oem", Form::kIbm850},         {"usascii", Form::kAscii},
    {"ascii", Form::kAscii},        {"ansix341968", Form::kAscii},
    {"iso646us", Form::kAscii},     {"us", Form::kAscii},
    {"cp367", Form::kAscii},        {"ibm367", Form::kAscii},
};

// Folds the name and looks for an exact match: "Unicode-1-1-UTF-8" becomes "unicode11utf8" and
// gives kUtf8. An empty or unknown name returns false and leaves `form` as it was.
bool FindCharset(const std::string& name, Form& form)
{
    std::string key;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
        // Lowers A to Z by arithmetic, so the result does not depend on the locale; other bytes
        // are kept as they are.
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const auto& a : kAliases) {
        if (key == a.alias) {
            form = a.form;
            return true;
        }
    }
    return false;
}

const char* NameOf(Form form)
{
    for (const Charset& c : kCharsets)
        if (c.form == form) return c.name;
    return "";
}

std::string SupportedNames()
{
    std::string names;
    for (const Charset& c : kCharsets) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names + "; also utf8, utf16le, latin1, cp1252, cp850, ascii...";
}

// Tells whether the form can hold U+FFFD, which Run substitutes for invalid input under --lossy.
bool IsUnicode(Form form)
{
    return form == Form::kUtf8 || form == Form::kUtf16 || form == Form::kUtf16LE ||
           form == Form::kUtf16BE;
}

// The result of decoding one character.
enum class Step { kChar, kMore, kInvalid };

// Decodes the character at `p` (`n` bytes available): its code point and length, or kMore
// when the bytes end inside it, or kInvalid with the length of the bad sequence.
Step DecodeOne(Form form, const unsigned char* p, std::size_t n, char32_t& cp, std::size_t& len)
{
    // Default for the one-byte forms and for a bad first byte; the multi-byte paths set their own
    // length. A caller must not rely on it after kMore.
    len = 1;
    switch (form) {
        case Form::kLatin1:
            cp = p[0];
            return Step::kChar;
        case Form::kWindows1252:
            cp = platform::AnsiToUnicode(p[0]);
            return Step::kChar;
        case Form::kIbm850:
            cp = platform::OemToUnicode(p[0]);
            return Step::kChar;
        case Form::kAscii:
            cp = p[0];
            return p[0] < 0x80 ? Step::kChar : Step::kInvalid;
        case Form::kUtf8: {
            const unsigned char b = p[0];
            if (b < 0x80) {
                cp = b;
                return Step::kChar;
            }
            std::size_t need = 0;
            unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
            // C0 and C1 are left out because they could only start overlong forms of ASCII. Bytes
            // 80 to BF cannot start a character, so they end in the kInvalid branch as well.
            if (b >= 0xC2 && b <= 0xDF) {
                need = 2;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 3;
                cp = b & 0x0F;
                if (b == 0xE0) lo = 0xA0;  // overlong
                if (b == 0xED) hi = 0x9F;  // surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 4;
                cp = b & 0x07;
                if (b == 0xF0) lo = 0x90;  // overlong
                if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
            } else {
                return Step::kInvalid;
            }
            for (std::size_t i = 1; i < need; ++i) {
                // Tested byte by byte, so a wrong byte that is already present is reported as
                // invalid at once, and kMore means that the bytes so far are a valid beginning.
                if (i >= n) return Step::kMore;
                const unsigned char c = p[i];
                if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) {
                    // Covers only the bytes before the offending one, which is then decoded
                    // afresh: in E2 82 41 the bad sequence is 2 bytes long and 41 still comes out
                    // as "A".
                    len = i;
                    return Step::kInvalid;
                }
                // Each further byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 and then
                // to 0x20AC, the euro sign.
                cp = (cp << 6) | (c & 0x3F);
            }
            len = need;
            return Step::kChar;
        }
        // A plain kUtf16 would be read here as little-endian, but TakeMark has replaced it with
        // kUtf16LE or kUtf16BE before Run decodes anything.
        default: {  // UTF-16, the byte order resolved
            const bool big = form == Form::kUtf16BE;
            auto unit = [&](std::size_t i) {
                // Reads two bytes from index i, so the length checks below must come before each
                // call. The bytes 20 AC give 0x20AC when big-endian and 0xAC20 when little-endian.
                return big ? char32_t(p[i] << 8 | p[i + 1]) : char32_t(p[i + 1] << 8 | p[i]);
            };
            if (n < 2) return Step::kMore;
            cp = unit(0);
            len = 2;
            // A low surrogate without a high one before it; only its own 2 bytes are skipped.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return Step::kInvalid;
            if (cp < 0xD800 || cp > 0xDBFF) return Step::kChar;
            if (n < 4) return Step::kMore;
            const char32_t low = unit(2);
            // The length stays 2, so the unit after the lone high surrogate is not swallowed but
            // decoded as the next character.
            if (low < 0xDC00 || low > 0xDFFF) return Step::kInvalid;
            // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            len = 4;
            return Step::kChar;
        }
    }
}

// Writes one 16-bit unit, so `unit` must be below 0x10000; EncodeOne splits larger code points
// first.
void AppendUtf16(bool big, char32_t unit, std::string& out)
{
    const char a = static_cast<char>(unit >> 8), b = static_cast<char>(unit & 0xFF);
    out += big ? a : b;
    out += big ? b : a;
}

// Appends `cp` in `form`; false when the form has no byte for it.
bool EncodeOne(Form form, char32_t cp, std::string& out)
{
    switch (form) {
        case Form::kUtf8:
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                // The shift binds tighter than the bitwise operators, so no parentheses are needed
                // around it. U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
                out += static_cast<char>(0xC0 | cp >> 6);
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | cp >> 18);
                out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
            return true;
        case Form::kUtf16:
        case Form::kUtf16LE:
        case Form::kUtf16BE: {
            // Plain kUtf16 is written little-endian, which has to agree with the FF FE mark that
            // Put writes.
            const bool big = form == Form::kUtf16BE;
            if (cp < 0x10000) {
                AppendUtf16(big, cp, out);
            } else {
                // The reverse of the sum in DecodeOne: 0x1F600 less 0x10000 is 0xF600, whose upper
                // bits 0x3D give D83D and lower bits 0x200 give DE00.
                AppendUtf16(big, 0xD800 + ((cp - 0x10000) >> 10), out);
                AppendUtf16(big, 0xDC00 + ((cp - 0x10000) & 0x3FF), out);
            }
            return true;
        }
        case Form::kLatin1:
            // The first 256 code points are the ISO-8859-1 bytes themselves, so a range check
            // replaces a table.
            if (cp > 0xFF) return false;
            out += static_cast<char>(cp);
            return true;
        case Form::kAscii:
            if (cp > 0x7F) return false;
            out += static_cast<char>(cp);
            return true;
        case Form::kWindows1252:
        case Form::kIbm850: {
            const int b =
                form == Form::kIbm850 ? platform::UnicodeToOem(cp) : platform::UnicodeToAnsi(cp);
            // A negative result means that the page has no byte for the character; nothing has
            // been appended yet, so the caller can still choose a replacement.
            if (b < 0) return false;
            out += static_cast<char>(b);
            return true;
        }
    }
    return false;
}

// --lossy: what replaces a character the target lacks. A character of the native page takes the
// library's replacement (US-ASCII folds "É" onto "E"); anything else becomes "?".
void AppendReplacement(Form form, char32_t cp, std::string& out)
{
    // The library's buffer is fed bytes of the native page, so the character must first have one;
    // without it there is nothing to fold.
    const int native = platform::UnicodeToAnsi(cp);
    if (native >= 0 && (form == Form::kAscii || form == Form::kIbm850)) {
        EInetEncodedBuffer buffer(form == Form::kAscii ? EInetEncodedBuffer::eUSASCII
                                                       : EInetEncodedBuffer::eIBM850);
        const char c = static_cast<char>(native);
        buffer.Add(&c, 1);
        out.append(reinterpret_cast<const char*>(buffer.EncodedBytes()),
                   static_cast<std::size_t>(buffer.GetEncodedBufferLength()));
        return;
    }
    out += platform::kDefaultChar;
}

// Pads to at least four hex digits, so 0xE9 prints as U+00E9. Even eight digits fit in the 16
// bytes.
std::string CodePoint(char32_t cp)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// Filled in by the command line parser. An empty `from` means that --from was not given, and an
// empty `files` means standard input.
struct ConvertOptions {
    std::string from;
    std::string to;
    bool lossy = false;
    std::vector<std::string> files;
};

// One object serves the whole command: pending output, the written mark and the count of
// unmappable characters carry over from input to input, while undecoded bytes and the detected
// form belong to a single Run.
class Converter {
public:
    Converter(bool fromGiven, Form from, Form to, bool lossy)
        : m_fromGiven(fromGiven), m_from(from), m_to(to), m_lossy(lossy)
    {
    }

    // Converts one input (a descriptor named `name` in messages); false on invalid input
    // (reported) without --lossy.
    bool Run(int fd, const std::string& name)
    {
        m_name = name;
        std::vector<unsigned char> data;
        std::size_t offset = 0;  // of data[0] in the input
        bool started = false;
        Form form = m_from;
        unsigned char block[1 << 16];
        for (bool end = false; !end;) {
            const std::size_t n = ReadInput(fd, block, sizeof block);
            // The loop body runs once more after the last byte, with nothing new, so that a short
            // input still gets its mark checked and a cut-off character is noticed.
            end = n == 0;
            data.insert(data.end(), block, block + n);
            if (!started) {
                // The byte order mark is looked at once 3 bytes (or the whole input) are in.
                if (!end && data.size() < 3) continue;
                started = true;
                const std::size_t mark = TakeMark(data, form);
                // The mark counts towards the position, so the byte numbers in messages are those
                // of the file itself.
                offset += mark;
                data.erase(data.begin(), data.begin() + static_cast<long>(mark));
            }
            std::size_t used = 0;
            while (used < data.size()) {
                char32_t cp = 0;
                std::size_t len = 0;
                const Step step = DecodeOne(form, data.data() + used, data.size() - used, cp, len);
                // The character may continue in the next block, so its first bytes stay in `data`.
                // At the end of the input the same result is an error.
                if (step == Step::kMore && !end) break;
                if (step != Step::kChar) {
                    // All the bytes left belong to the unfinished character, so --lossy puts a
                    // single replacement for them and the loop ends.
                    if (step == Step::kMore) len = data.size() - used;
                    if (!m_lossy) {
                        // Text converted before the bad byte is still written, and unmappable
                        // characters met earlier are reported before this error, since RunConvert
                        // stops here and would not report them.
                        Flush();
                        ReportUnmappable();
                        const std::string at = std::to_string(offset + used);
                        const std::string what =
                            step == Step::kMore
                                ? Tr("incomplete character at the end of {1} (byte {2})",
                                     {m_name, at})
                                : Tr("invalid {1} input at byte {2} of {3}",
                                     {NameOf(form), at, m_name});
                        std::fprintf(stderr, "norvik-inet: %s\n", what.c_str());
                        return false;
                    }
                    // The value -1 lies beyond any code point and tells Put to write the default
                    // character, as an 8-bit target has no U+FFFD.
                    cp = IsUnicode(m_to) ? 0xFFFD : char32_t(-1);
                }
                Put(cp, offset + used);
                used += len;
            }
            // Drops what was decoded and keeps an unfinished tail of at most 3 bytes for the next
            // block to complete.
            data.erase(data.begin(), data.begin() + static_cast<long>(used));
            offset += used;
            // Output is collected into pieces of 64 KiB or more rather than written character by
            // character.
            if (m_out.size() >= sizeof block) Flush();
        }
        Flush();
        return true;
    }

    // Reports the characters the target lacked; false when there were some.
    bool ReportUnmappable()
    {
        if (m_unmappable == 0) return true;
        const std::string count = std::to_string(m_unmappable);
        const std::string at = std::to_string(m_firstAt);
        const std::string message =
            m_unmappable == 1
                ? Tr("1 character has no byte in {1}: {2}, at byte {3} of {4} (--lossy replaces "
                     "it)",
                     {NameOf(m_to), CodePoint(m_firstCp), at, m_firstIn})
                : Tr("{1} characters have no byte in {2}; the first, {3}, at byte {4} of {5} "
                     "(--lossy replaces them)",
                     {count, NameOf(m_to), CodePoint(m_firstCp), at, m_firstIn});
        std::fprintf(stderr, "norvik-inet: %s\n", message.c_str());
        // Starts the count afresh, so that a second call does not repeat the message.
        m_unmappable = 0;
        return false;
    }

    void Flush()
    {
        WriteOut(m_out);
        m_out.clear();
    }

private:
    // A byte order mark at the start of an input: without --from it gives the encoding (UTF-8
    // without one); with UTF-16 it gives the byte order (little-endian without one). The mark is
    // no text and is taken out. Returns its length.
    std::size_t TakeMark(const std::vector<unsigned char>& d, Form& form) const
    {
        // The size is tested first, since an input may have fewer than 2 bytes or none.
        const bool le = d.size() >= 2 && d[0] == 0xFF && d[1] == 0xFE;
        const bool be = d.size() >= 2 && d[0] == 0xFE && d[1] == 0xFF;
        const bool utf8 = d.size() >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF;
        form = m_from;
        if (!m_fromGiven) {
            // UTF-8 is both the result of its own mark and the fallback without one; only the
            // length returned differs, 3 or 0.
            form = le ? Form::kUtf16LE : be ? Form::kUtf16BE : Form::kUtf8;
            return le || be ? 2 : utf8 ? 3 : 0;
        }
        switch (m_from) {
            case Form::kUtf16:
                form = be ? Form::kUtf16BE : Form::kUtf16LE;
                return le || be ? 2 : 0;
            // Only the mark of the stated order is removed; the opposite one stays in the data and
            // is decoded like other text.
            case Form::kUtf16LE:
                return le ? 2 : 0;
            case Form::kUtf16BE:
                return be ? 2 : 0;
            case Form::kUtf8:
                return utf8 ? 3 : 0;
            default:
                // In the 8-bit charsets these byte values are ordinary characters, so nothing is
                // removed.
                return 0;
        }
    }

    // Takes one decoded character and the byte position where it began, and either adds it to
    // m_out or records it as unmappable.
    void Put(char32_t cp, std::size_t at)
    {
        // Output ends at the first failure, so that no text follows a silent gap. Later characters
        // are encoded into a scratch string just to complete the count.
        if (m_unmappable > 0) {  // after the first failure only counted
            std::string ignored;
            if (cp != char32_t(-1) && !EncodeOne(m_to, cp, ignored)) ++m_unmappable;
            return;
        }
        // Written with the first character rather than at the start, so empty input gives empty
        // output and several files share one mark.
        if (m_to == Form::kUtf16 && !m_markWritten) {
            m_out += "\xFF\xFE";
            m_markWritten = true;
        }
        if (cp == char32_t(-1)) {  // invalid input, --lossy, 8-bit target
            m_out += platform::kDefaultChar;
            return;
        }
        if (EncodeOne(m_to, cp, m_out)) return;
        if (m_lossy) {
            AppendReplacement(m_to, cp, m_out);
            return;
        }
        // Reached only without --lossy; the first failure is remembered with its input's name,
        // because the report may come after other files have been read.
        m_unmappable = 1;
        m_firstCp = cp;
        m_firstAt = at;
        m_firstIn = m_name;
    }

    bool m_fromGiven;
    Form m_from;
    Form m_to;
    bool m_lossy;
    std::string m_name;
    std::string m_out;
    bool m_markWritten = false;
    std::size_t m_unmappable = 0;
    char32_t m_firstCp = 0;
    std::size_t m_firstAt = 0;
    std::string m_firstIn;
};

// Returns 0 only when every input was opened and converted in full. A file that cannot be opened
// is skipped, while invalid input ends the command at once.
int RunConvert(const ConvertOptions& o)
{
    // This value does not matter when --from is missing, because TakeMark then decides from the
    // mark alone.
    Form from = Form::kUtf8;
    Form to = Form::kUtf8;
    if (!o.from.empty() && !FindCharset(o.from, from))
        return UsageError("convert",
                          Tr("unknown charset '{1}' (supported: {2})", {o.from, SupportedNames()}));
    if (!FindCharset(o.to, to))
        return UsageError("convert",
                          Tr("unknown charset '{1}' (supported: {2})", {o.to, SupportedNames()}));
    // Built once, outside the loop, so that the mark and the unmappable count span all the files.
    Converter converter(!o.from.empty(), from, to, o.lossy);
    const std::vector<std::string> files =
        o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    bool ok = true;
    for (const std::string& file : files) {
        if (file == "-") {
            if (!converter.Run(STDIN_FILENO, Tr("standard input"))) return 1;
            continue;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "norvik-inet: %s: %s\n", file.c_str(), std::strerror(errno));
            // The remaining files are still converted, but the exit status will be 1.
            ok = false;
            continue;
        }
        bool converted = false;
        // The descriptor is closed here before the exception goes on, since Run does not own it.
        try {
            converted = converter.Run(fd, file);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (!converted) return 1;
    }
    // Asked once after all the files, so the total covers them together; the text before the first
    // such character has already been passed on by Flush.
    if (!converter.ReportUnmappable()) ok = false;
    FlushOut();
    return ok ? 0 : 1;
}

void Define(CLI::App& tool)
{
    // The options are bound to fields of this object and filled in after Define has returned; the
    // copy of the pointer in the lambda keeps it alive until then.
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = AddCommand(
        tool, "convert", "--to CHARSET [--from CHARSET] [--lossy] [FILE]...",
        "re-encode text from the files (or standard input) to standard output, as iconv does; "
        "without --from, a byte order mark gives the input's charset, else UTF-8",
        [o] { return RunConvert(*o); });
    Needs(cmd->add_option("-t,--to", o->to,
                          "the output's charset: UTF-8, UTF-16 (little-endian, with a byte order "
                          "mark), UTF-16LE, UTF-16BE (no mark), ISO-8859-1, Windows-1252, IBM850, "
                          "US-ASCII, or a common spelling of one (utf8, latin1, cp1252, ascii...)")
              ->required(),
          "a charset name");
    Needs(cmd->add_option("-f,--from", o->from,
                          "the input's charset (UTF-16: its mark gives the byte order)"),
          "a charset name");
    cmd->add_flag("--lossy", o->lossy,
                  "replace a character the output's charset lacks (and invalid input) instead of "
                  "failing");
    cmd->add_option("FILE", o->files, "the input files, in order; - is standard input");
}

const Registration kConvert(&Define);

}  // namespace
}  // namespace norvik::tool
