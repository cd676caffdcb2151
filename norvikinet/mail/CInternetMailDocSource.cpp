// The mail document's MIME source: header fields with encoded words and folding, the text as
// quoted-printable, each file as Base64, in a multipart/mixed body when there is more than a
// text.
#include <norvikinet/mail/CInternetMailDoc.h>

#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/platform/CArchive.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/platform/detail/ContentSniffer.h>

#include <cstdlib>
#include <string>

namespace norvik {

namespace {

constexpr std::string_view kPrefix = CInternetMailDoc::kEncodedWordPrefix;
constexpr const char* kCRLF = "\r\n";
constexpr int kHeaderLineLength = 76;  // folded header lines are at most this long
constexpr int kQuotedPrintableBreak = 73;
constexpr unsigned int kFileBlockSize = 2048;
// A multiple of 4, so each full line holds 15 whole Base64 groups, which is 45 file bytes, and no
// group is broken over two lines.
constexpr std::size_t kBase64LineLength = 60;

// English names whatever the locale, as mail dates require. Index 0 is Sunday, matching
// wDayOfWeek, while months are indexed from 0 and so need the month number less 1.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The part header lines: "Content-Type: a/b; p=\"v\"", "Content-Transfer-Encoding: e", "".
CInternetMailDoc::CString PartHeader(const char* type, const char* subtype, const char* parameter,
                                     const char* value, const char* encoding)
{
    // Ends with the empty line that closes a header, so nothing more may be added to that header
    // afterwards. The output is three lines, which the callers add to their counts as 3.
    return CInternetMailDoc::CString::Format("%s: %s/%s; %s=\"%s\"%s%s: %s%s%s", "Content-Type",
                                             type, subtype, parameter, value, kCRLF,
                                             "Content-Transfer-Encoding", encoding, kCRLF, kCRLF);
}

// These characters stay outside encoded words, so that the structure of an address or a comment
// remains readable to a parser. EncodeHeaderLine ends a segment at each of them.
bool IsSpecial(char c) noexcept
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '"';
}

}  // namespace

// Writes the line and its CRLF without looking inside it, so callers pass text that holds no line
// break and do the line counting themselves.
void CInternetMailDoc::WriteLine(CArchive& archive, std::string_view line)
{
    archive.WriteString(line);
    archive.Write(kCRLF, 2);
}

// Storing changes the document: fields are dropped or reset and a boundary is chosen before the
// first byte is written. The order is then header, own text, parts, files and closing delimiter.
// Parts are written by the same method, each with its own header and boundary. A cancelled run
// returns the count reached so far and leaves the output incomplete.
unsigned long CInternetMailDoc::GetSource(CArchive& archive)
{
    // A boundary already set is kept, so storing again uses the same one. It contains "/" and "=",
    // which are allowed in the parameter only because PartHeader puts the value in quotes.
    if (m_boundary.IsEmpty()) {
        const unsigned int first = static_cast<unsigned int>(std::rand());
        const unsigned int second = static_cast<unsigned int>(std::rand());
        m_boundary = CString::Format("NextPart/=%08x%08x=", second, first);
    }
    RemoveHeaderField("Received");
    RemoveHeaderField("Message-ID");
    // The content fields of a loaded message would contradict the ones PartHeader writes for the
    // new body, so they must go before GetHeader lists the fields.
    RemoveHeaderField("Content-Type");
    RemoveHeaderField("Content-Transfer-Encoding");
    SetDate(nullptr);
    SetHeaderFieldValue("MIME-Version", "1.0");
    NormalizeDoc();

    m_linesCount = 0;
    unsigned long count = GetHeader(archive);
    // Refreshed after each block, so GetLinesCount follows the progress of the store.
    m_linesCount = count;
    if (count == 0 || IsCancelled()) return count;

    const bool multipart = !m_parts.empty() || !m_files.empty();
    const CString delimiter = "--" + m_boundary;
    // The same empty-text test as in GetTextBlock, so a delimiter is never written for a text
    // block that then writes nothing.
    if (!m_text.IsEmpty() && multipart) {
        WriteLine(archive, delimiter);
        ++count;
    }
    // Without parts or files, GetHeader has not closed the header. The text block's Content-Type
    // and encoding lines then continue the message header, and its empty line ends it.
    count += GetTextBlock(archive);
    m_linesCount = count;
    for (CInternetMailDoc* part : m_parts) {
        if (IsCancelled()) return count;
        WriteLine(archive, delimiter);
        count += 1 + part->GetSource(archive);
        m_linesCount = count;
    }
    for (CFile* file : m_files) {
        if (IsCancelled()) return count;
        WriteLine(archive, delimiter);
        count += 1 + GetFileBlock(archive, file);
        m_linesCount = count;
    }
    // The closing delimiter marks the body as complete, so a cancelled store does not write it.
    if (multipart && !IsCancelled()) {
        WriteLine(archive, delimiter + "--");
        ++count;
    }
    m_linesCount = count;
    return count;
}

unsigned long CInternetMailDoc::GetHeader(CArchive& archive) const
{
    unsigned long count = 0;
    for (const CString& name : m_fieldNames) {
        CString line;
        if (!GetHeaderFieldLine(name, line)) continue;
        CStringArray lines;
        NormalizeHeaderLine(line, lines);
        for (int i = 0; i < lines.GetSize(); ++i) {
            if (IsCancelled()) return count;
            // The leading tab marks a continuation of the field above. Without it a reader would
            // take the folded piece for a new field.
            WriteLine(archive, i == 0 ? lines[i] : "\t" + lines[i]);
            ++count;
        }
    }
    if (!m_parts.empty() || !m_files.empty()) {
        archive.WriteString(
            PartHeader("multipart", "mixed", "boundary", m_boundary.c_str(), "7bit"));
        count += 3;
    }
    return count;
}

unsigned long CInternetMailDoc::GetTextBlock(CArchive& archive) const
{
    if (m_text.IsEmpty()) return 0;
    archive.WriteString(PartHeader("text", "plain", "charset", "iso-8859-1", "quoted-printable"));
    // The archive overload returns the body lines, and 3 accounts for the part header.
    return EncodeQuotedPrintable(m_text, archive) + 3;
}

unsigned long CInternetMailDoc::GetFileBlock(CArchive& archive, CFile* file) const
{
    const CString path = file->GetFilePath();
    CString name = path.Mid(path.ReverseFind('/') + 1);
    // The name goes into a quoted parameter: bytes that would end the quotes or the line are
    // replaced, so that a file name cannot add header lines.
    for (int i = 0; i < name.GetLength(); ++i) {
        // Compared as unsigned, so bytes from 128 up are not taken for negative control characters
        // and stay in the name.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == 127 || c == '"' || c == '\\') name.SetAt(i, '_');
    }
    // The last dot decides: "a.tar.gz" is looked up as "gz". A name without a dot, or with an
    // unknown extension, gets the generic binary type.
    const int dot = name.ReverseFind('.');
    CString type = dot >= 0 ? platform::ContentTypeFromExtension(name.Mid(dot + 1)) : CString();
    if (type.IsEmpty()) type = CString::Format("%s/%s", "application", "octet-stream");
    archive.WriteString(CString::Format("%s: %s; %s=\"%s\"%s%s: %s%s%s", "Content-Type",
                                        type.c_str(), "name", name.c_str(), kCRLF,
                                        "Content-Transfer-Encoding", "base64", kCRLF, kCRLF));

    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    line.reserve(kBase64LineLength);
    // Writes a line as soon as it is full, so afterwards the buffer holds only an unfinished line.
    auto put = [&](char c) {
        line += c;
        if (line.size() == kBase64LineLength) {
            WriteLine(archive, line);
            line.clear();
        }
    };
    // The 2 spare bytes make room for the carried ones. A first block of 2048 encodes 2046 and
    // carries 2, the next has 2050 and carries 1, and the third has 2049 and carries none.
    unsigned char block[kFileBlockSize + 2];
    std::size_t carried = 0;  // bytes of an incomplete group kept for the next block
    // The file may have been read before, by a caller or an earlier store, so encoding starts
    // again from its beginning.
    file->Seek(0, 0);
    for (;;) {
        if (IsCancelled()) return 3;
        const unsigned int got = file->ReadFull(block + carried, kFileBlockSize);
        const std::size_t have = carried + got;
        const std::size_t whole = have - have % 3;
        for (std::size_t i = 0; i < whole; i += 3) {
            // Three bytes form 24 bits, taken as four 6-bit indexes from the top: "Man" becomes
            // "TWFu".
            const unsigned int v = (block[i] << 16) | (block[i + 1] << 8) | block[i + 2];
            put(kAlphabet[(v >> 18) & 63]);
            put(kAlphabet[(v >> 12) & 63]);
            put(kAlphabet[(v >> 6) & 63]);
            put(kAlphabet[v & 63]);
        }
        carried = have - whole;
        for (std::size_t i = 0; i < carried; ++i) block[i] = block[whole + i];
        // A short read means the end of the file. A file of exactly 2048 bytes needs one more
        // pass, which reads nothing and keeps the carried bytes for the padding below.
        if (got < kFileBlockSize) break;
    }
    // Missing bytes count as zero bits and "=" fills the group: a lone "M" gives "TQ==", and "Ma"
    // gives "TWE=".
    if (carried > 0) {
        const unsigned int v = (block[0] << 16) | (carried > 1 ? block[1] << 8 : 0);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(carried > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    // The test avoids an empty line when the last group exactly filled a line, and for an empty
    // file.
    if (!line.empty()) WriteLine(archive, line);
    return 3;
}

// Splits the text at its line breaks and adds the encoded lines to the array. With header nonzero
// it follows the encoded-word rules, where a space becomes "_". Returns 1 when an escape or a soft
// break was needed. A 0 means that the text can stand as it is or that the run was cancelled, and
// lines may have been added in both cases.
int CInternetMailDoc::EncodeQuotedPrintable(const CString& text, CStringArray& lines,
                                            int header) const
{
    const std::string_view v = text.view();
    std::string current;
    bool encoded = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (IsCancelled()) return 0;
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '\r' || c == '\n') {
            lines.Add(CString(current));
            current.clear();
            // A CR and LF in either order are one break, but two equal characters are two, so
            // "\n\n" keeps its empty line.
            if (i + 1 < v.size() && (v[i + 1] == '\r' || v[i + 1] == '\n') && v[i + 1] != v[i]) ++i;
            continue;
        }
        const bool lineEnds = i + 1 == v.size() || v[i + 1] == '\r' || v[i + 1] == '\n';
        if (c == ' ' && header) {
            current += '_';
        } else if (c == ' ' && lineEnds) {
            current += "=20";  // readers drop white space at a line's end
            encoded = true;
        } else if (c == ' ') {
            current += ' ';
        } else if (header && (c == '_' || c == '?')) {
            // Inside an encoded word "_" reads as a space and "?=" ends the word.
            current += c == '_' ? "=5F" : "=3F";
            // The printable characters except "=", which starts escapes, and "~". Everything else
            // is escaped, so "=" becomes "=3D" and a tab "=09".
            encoded = true;
        } else if ((c >= 33 && c <= 60) || (c >= 62 && c <= 125)) {
            current += static_cast<char>(c);
        } else {
            current += CString::Format("=%02X", c).view();
            encoded = true;
        }
        // Tested only after a byte's whole output was added, so a soft break never falls inside an
        // escape such as "=FC".
        if (current.size() > static_cast<std::size_t>(kQuotedPrintableBreak)) {
            current += '=';
            lines.Add(CString(current));
            current.clear();
            encoded = true;
        }
    }
    // A final line break adds no empty line, so "a" and "a\r\n" both give one line.
    if (!current.empty()) lines.Add(CString(current));
    bool anyText = false;
    for (const CString& line : lines) anyText = anyText || !line.IsEmpty();
    return encoded && anyText ? 1 : 0;
}

// The whole text is encoded in memory first, so a cancel during encoding writes none of it. The
// flag returned by the other overload is not needed, because the part header declares
// quoted-printable in either case.
unsigned long CInternetMailDoc::EncodeQuotedPrintable(const CString& text, CArchive& archive) const
{
    CStringArray lines;
    EncodeQuotedPrintable(text, lines, 0);
    if (IsCancelled()) return 0;
    for (const CString& line : lines) {
        // SMTP takes a line holding a single dot as the end of the message, so a leading dot is
        // doubled. This also applies to a continuation after a soft break that happens to start
        // with one.
        if (line.StartsWith(".")) archive.Write(".", 1);
        WriteLine(archive, line);
    }
    return static_cast<unsigned long>(lines.GetSize());
}

// Returns 0 when the text needs no encoded word, and the caller then writes it unchanged. On 1 the
// pieces hold only the encoded text, without prefix or "?=".
int CInternetMailDoc::EncodeQuotedPrintableHeader(const CString& text, CStringArray& lines) const
{
    bool plain = true;
    for (const unsigned char c : text.view()) plain = plain && c >= 32 && c <= 126;
    if (plain) return 0;
    if (!EncodeQuotedPrintable(text, lines, 1)) return 0;
    // The pieces are joined into one word: no soft breaks in it. A trailing "=" is always a
    // soft break ("=" itself is escaped), the last piece's too, which would otherwise read back
    // as an "=".
    for (int i = 0; i < lines.GetSize(); ++i)
        if (lines[i].EndsWith("=")) lines[i].Truncate(lines[i].GetLength() - 1);
    return 1;
}

// The order matters: encoding turns spaces inside a word into "_", so folding at white space
// cannot cut a word. A word too long for one line is left whole by the folding and divided by the
// last step.
void CInternetMailDoc::NormalizeHeaderLine(CString line, CStringArray& lines) const
{
    EncodeHeaderLine(line);
    SplitHeaderLine(line, lines);
    SplitEncodedHeaderLines(lines);
}

void CInternetMailDoc::EncodeHeaderLine(CString& line) const
{
    const int colon = line.Find(':');
    if (colon < 0) return;
    const CString name = line.Left(colon);
    CString value = line.Mid(colon + 1);
    value.Trim();
    bool plain = true;
    // A quick way out for one-token values such as "1.0". A space already fails the test, and so
    // do bytes from 128 up, whether char is signed or not. Failing it only leads to the closer
    // look below.
    for (const char c : value.view())
        plain = plain && c >= '!' && c <= '~' && c != '/' && c != '?' && c != '=';
    if (plain) return;

    CString out = name + ": ";
    std::string collected;
    // Encodes the text between special characters as a word of its own: Jörg <a> becomes
    // =?iso-8859-1?q?J=F6rg?= <a>, with the brackets left literal. Plain text is copied with its
    // spaces.
    auto flush = [&](bool beforeSpecial) {
        CString segment(collected);
        // Before a special character a space follows the word; a space that ended the text
        // is that space rather than a second one inside the word.
        const bool spaceEnds = beforeSpecial && segment.EndsWith(" ");
        CString toEncode = spaceEnds ? segment.Left(segment.GetLength() - 1) : segment;
        CStringArray pieces;
        if (EncodeQuotedPrintableHeader(toEncode, pieces)) {
            out += kPrefix;
            for (const CString& piece : pieces) out += piece;
            out += "?=";
            if (beforeSpecial) out += ' ';
        } else {
            out += segment;
        }
        collected.clear();
    };
    for (const char c : value.view()) {
        if (IsSpecial(c)) {
            flush(true);
            out += c;
        } else {
            collected += c;
        }
    }
    flush(false);
    line = out;
}

// A line of up to 76 characters is kept as it is. In a longer one, runs of white space shrink to
// one space, and a single word over 76 characters gets an uncut line of its own.
void CInternetMailDoc::SplitHeaderLine(CString line, CStringArray& lines)
{
    line.Trim();
    if (line.GetLength() < kHeaderLineLength + 1) {
        if (!line.IsEmpty()) lines.Add(line);
        return;
    }
    CString current;
    const std::string_view v = line.view();
    std::size_t i = 0;
    while (i < v.size()) {
        const std::size_t start = v.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) break;
        std::size_t end = v.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = v.size();
        const std::string_view word = v.substr(start, end - start);
        // The current text includes its trailing space: after "Subject: ", which is 9 characters,
        // a word of 67 still fits, and one of 68 starts the next line.
        if (current.GetLength() + static_cast<int>(word.size()) <= kHeaderLineLength) {
            current += word;
            current += ' ';
        } else {
            current.Trim();
            if (!current.IsEmpty()) lines.Add(current);
            current = CString(word);
            current += ' ';
        }
        i = end;
    }
    current.Trim();
    if (!current.IsEmpty()) lines.Add(current);
}

void CInternetMailDoc::SplitEncodedHeaderLines(CStringArray& lines) const
{
    for (int i = 0; i < lines.GetSize(); ++i) {
        if (lines[i].GetLength() <= kHeaderLineLength || lines[i].FindNoCase(kPrefix) < 0) continue;
        CStringArray pieces;
        SplitEncodedHeaderLine(lines[i], pieces);
        lines.RemoveAt(i);
        for (int k = 0; k < pieces.GetSize(); ++k) lines.InsertAt(i + k, pieces[k]);
        // Steps past the inserted pieces, so they are not split again. There is always at least
        // one, since SplitEncodedHeaderLine adds the line whole when it finds no cut.
        i += pieces.GetSize() - 1;
    }
}

// Divides one long encoded word into several, each with its own prefix and "?=". Readers drop the
// white space between adjacent encoded words, so the text joins up again. A 100-character word is
// cut at 73, giving a piece of 75 and a rest of 15 + 27 = 42.
void CInternetMailDoc::SplitEncodedHeaderLine(CString line, CStringArray& lines) const
{
    constexpr int kLongest = 79;
    constexpr int kLastCut = 73;
    for (;;) {
        if (line.GetLength() <= kLongest) {
            lines.Add(line);
            return;
        }
        // Cut after the word's prefix and at least one byte of its text, never inside an
        // escape (an equals sign and its two digits stay together).
        const int prefixAt = line.FindNoCase(kPrefix);
        // At least one text byte leaves the line in each round while only the prefix is put back,
        // so the line gets shorter and the loop ends.
        const int firstCut = std::max(static_cast<int>(kPrefix.size()),
                                      prefixAt + static_cast<int>(kPrefix.size()) + 1);
        int cut = -1;
        // With "=FC" at indexes 71 to 73, positions 73 and 72 are refused and the cut falls at 71,
        // before the escape.
        for (int pos = kLastCut; pos >= firstCut && cut < 0; --pos)
            if (line[pos - 1] != '=' && line[pos - 2] != '=') cut = pos;
        if (prefixAt < 0 || cut < 0) {
            lines.Add(line);
            return;
        }
        lines.Add(line.Left(cut) + "?=");
        line = CString(kPrefix) + line.Mid(cut);
    }
}

void CInternetMailDoc::SetDate(platform::_SYSTEMTIME* time)
{
    const ETimeZone local = ETimeZone::Local();
    ETimeStamp::sFields f;
    if (time == nullptr) {
        f = ETimeStamp::Now().Fields(local);
    } else {
        // The offset is the zone's at that wall time (summer or winter as the date says).
        const ETimeStamp at =
            ETimeStamp::FromFields(time->wYear, time->wMonth, time->wDay, time->wHour,
                                   time->wMinute, time->wSecond, 0, local);
        // The caller's wall time is written as given, and only the weekday and offset are derived
        // from it. If no instant can be formed, the caller's weekday and a zero offset are used.
        f.year = time->wYear;
        f.month = time->wMonth;
        f.day = time->wDay;
        f.hour = time->wHour;
        f.minute = time->wMinute;
        f.second = time->wSecond;
        f.dayOfWeek = at.IsNull() ? time->wDayOfWeek % 7 : at.Fields(local).dayOfWeek;
        f.offsetSeconds = at.IsNull() ? 0 : local.OffsetSeconds(at);
    }
    const int offsetMinutes = f.offsetSeconds / 60;
    // The sign is written separately, since division would lose it for offsets under an hour: -210
    // minutes gives "-0330", and -30 gives "-0030".
    const int absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // A month out of range falls back to the first name, so the table is not read outside its
    // bounds. The double remainder below does the same for a negative weekday, turning -1 into 6.
    const int month = (f.month >= 1 && f.month <= 12) ? f.month - 1 : 0;
    SetHeaderFieldValue(
        "Date", CString::Format("%s, %.2d %s %.2d %.2d:%.2d:%.2d %c%02d%02d",
                                kDays[((f.dayOfWeek % 7) + 7) % 7], f.day, kMonths[month], f.year,
                                f.hour, f.minute, f.second, offsetMinutes < 0 ? '-' : '+',
                                absolute / 60, absolute % 60));
}

}  // namespace norvik
