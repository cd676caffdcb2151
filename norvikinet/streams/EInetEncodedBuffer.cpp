// Conversions between native text and the encodings the library knows, table-driven so
// that long texts cost a few operations per byte.
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <array>
#include <bit>
#include <cstring>

namespace norvik {
namespace {

// The UTF-8 form of each native byte.
struct Utf8Form {
    // Says how many of the three bytes count; the others are 0. Byte 0xE9, U+00E9, is held as
    // length 2 with C3 A9.
    unsigned char length;
    unsigned char bytes[3];
};

// All conversions by lookup, built once by T() and only read afterwards. Each table is indexed by
// the input byte, except fromBmp, which takes a 16-bit code point and so has 65536 entries.
struct Tables {
    std::array<Utf8Form, 256> utf8{};
    std::array<char16_t, 256> utf16{};
    std::array<unsigned char, 256> toOem{};
    std::array<unsigned char, 256> fromOem{};
    std::array<unsigned char, 256> toIso{};  // 0x7F is dropped before the table is used
    std::array<unsigned char, 256> toAscii{};
    std::array<unsigned char, 0x10000> fromBmp{};  // native byte of each BMP code point

    Tables()
    {
        for (unsigned int b = 0; b < 256; ++b) {
            const char32_t cp = platform::AnsiToUnicode(static_cast<unsigned char>(b));
            utf16[b] = static_cast<char16_t>(cp);
            Utf8Form& f = utf8[b];
            if (cp < 0x80) {
                f = {1, {static_cast<unsigned char>(cp), 0, 0}};
            } else if (cp < 0x800) {
                f = {2,
                     {static_cast<unsigned char>(0xC0 | (cp >> 6)),
                      static_cast<unsigned char>(0x80 | (cp & 0x3F)), 0}};
            } else {
                f = {3,
                     {static_cast<unsigned char>(0xE0 | (cp >> 12)),
                      static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                      static_cast<unsigned char>(0x80 | (cp & 0x3F))}};
            }
            // A negative result means that the character has no place in the target code page; the
            // default character stands in for it, here and in the two other lookups.
            const int oem = platform::UnicodeToOem(cp);
            toOem[b] = static_cast<unsigned char>(oem < 0 ? platform::kDefaultChar : oem);
            // There is no direct step from OEM to native, so each OEM byte goes through its
            // Unicode code point.
            const int ansi =
                platform::UnicodeToAnsi(platform::OemToUnicode(static_cast<unsigned char>(b)));
            fromOem[b] = static_cast<unsigned char>(ansi < 0 ? platform::kDefaultChar : ansi);
            // ISO-8859-1 has only control codes from 0x80 to 0x9F, where Windows-1252 has
            // printable characters, so these become blanks.
            toIso[b] = (b >= 0x80 && b <= 0x9F) ? ' ' : static_cast<unsigned char>(b);
            toAscii[b] = static_cast<unsigned char>(b);
        }
        // US-ASCII: accented letters fold onto their base letter, then the upper half is
        // blanked.
        const struct {
            // Both ends of a range are included.
            unsigned char first, last;
            char letter;
        } folds[] = {
            {0xC0, 0xC6, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'},
            {0xD0, 0xD0, 'D'}, {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'},
            {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'}, {0xE0, 0xE6, 'a'}, {0xE7, 0xE7, 'c'},
            {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'd'}, {0xF1, 0xF1, 'n'},
            {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'y'},
        };
        // The blanks must come before the folds, which overwrite some of them; the other way round
        // every folded letter would be lost. 0xE9 lies in 0xE8 to 0xEB and becomes 'e', while 0xD7
        // and 0xDF are in no range and stay blank.
        for (unsigned int b = 0x80; b < 256; ++b) toAscii[b] = ' ';
        for (const auto& f : folds)
            for (unsigned int b = f.first; b <= f.last; ++b)
                toAscii[b] = static_cast<unsigned char>(f.letter);
        // Filled for all 16-bit values, surrogates included, so the decoders can index it with any
        // such value without a range check.
        for (unsigned int cp = 0; cp < 0x10000; ++cp) {
            const int ansi = platform::UnicodeToAnsi(cp);
            fromBmp[cp] = static_cast<unsigned char>(ansi < 0 ? platform::kDefaultChar : ansi);
        }
    }
};

const Tables& T()
{
    // Built on the first call; the language runs the constructor once even when several threads
    // arrive together.
    static const Tables tables;
    return tables;
}

[[noreturn]] void Throw(unsigned int id)
{
    throw EInetException(id, LibraryModule());
}

// The top bit of each of eight bytes. When a loaded word has none of them set, all eight bytes are
// ASCII, which is the same in native text and UTF-8. The byte order of the machine does not
// matter, as every byte gets the same test.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const unsigned char* p) noexcept
{
    std::uint64_t w;
    // Copied because p may have any alignment. Eight bytes must be readable at p, which the
    // callers check first.
    std::memcpy(&w, p, 8);
    return w;
}

// Appends `n` bytes made by `fill`, which writes at most `maxOut` bytes and returns how many.
template <class Fill>
void AppendConverted(Chaine& target, std::size_t maxOut, Fill fill)
{
    // The text already in target is kept, and the new bytes go behind it.
    const int length = target.GetLength();
    // Checked before the sum below, which is made in int and must not overflow.
    if (maxOut > static_cast<std::size_t>(0x7FFFFFFF - length))
        throw std::length_error("EInetEncodedBuffer: text too long");
    // This may move the storage, so fill gets its pointer only afterwards, and its input must not
    // lie inside target.
    char* base = target.GetBuffer(length + static_cast<int>(maxOut));
    const std::size_t written = fill(reinterpret_cast<unsigned char*>(base + length));
    // Cuts the reserved worst case down to what was written: 100 ASCII bytes reserve 300 for UTF-8
    // and keep 100.
    target.ReleaseBuffer(length + static_cast<int>(written));
}

std::size_t EncodeUtf8(const unsigned char* in, std::size_t n, unsigned char* out) noexcept
{
    const auto& forms = T().utf8;
    unsigned char* o = out;
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs go eight bytes at a time; a shorter rest, or a group with one high byte, goes
        // byte by byte through the table.
        if (i + 8 <= n && (Load8(in + i) & kHighBits) == 0) {
            std::memcpy(o, in + i, 8);
            o += 8;
            i += 8;
            continue;
        }
        const Utf8Form& f = forms[in[i++]];
        // Writing all three bytes is safe: the output has room for three per input byte.
        o[0] = f.bytes[0];
        o[1] = f.bytes[1];
        o[2] = f.bytes[2];
        // Only the bytes that count are stepped over, so the next character overwrites the surplus
        // ones.
        o += f.length;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t EncodeUtf16(const unsigned char* in, std::size_t n, unsigned char* out,
                        bool bigEndian) noexcept
{
    // One unit per native byte is enough, as the table holds no surrogate pairs.
    const auto& units = T().utf16;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = units[in[i]];
        // The high byte goes first for big-endian and second for little-endian: 'A' is 00 41 or 41
        // 00.
        out[2 * i + (bigEndian ? 0 : 1)] = static_cast<unsigned char>(u >> 8);
        out[2 * i + (bigEndian ? 1 : 0)] = static_cast<unsigned char>(u & 0xFF);
    }
    return 2 * n;
}

template <class Map>
std::size_t MapBytes(const unsigned char* in, std::size_t n, unsigned char* out, Map map) noexcept
{
    for (std::size_t i = 0; i < n; ++i) out[i] = map(in[i]);
    return n;
}

// UTF-8 to native text. Returns the input used; `written` receives the output size.
// A leading mark is skipped only when `atStart` says the input begins the document.
std::size_t DecodeUtf8(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
                       std::size_t& written, bool atStart)
{
    // The loop stops when either the input or the room runs out, and whatever was not used stays
    // for a later call. Malformed input throws.
    const auto& fromBmp = T().fromBmp;
    std::size_t i = 0;
    std::size_t w = 0;
    // The mark counts as used input although it gives no output. If only EF BB has arrived, it is
    // treated below as an incomplete character and left in place, so the whole mark is still
    // recognised on the next call.
    if (atStart && n >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) i = 3;
    while (i < n && w < room) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            // The fast copy needs eight bytes of input and eight of room; near either limit single
            // bytes are copied instead.
            if (i + 8 <= n && w + 8 <= room && (Load8(in + i) & kHighBits) == 0) {
                std::memcpy(out + w, in + i, 8);
                i += 8;
                w += 8;
            } else {
                out[w++] = b;
                ++i;
            }
            continue;
        }
        // The common two-byte form first; anything unusual takes the general path below.
        if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (in[i + 1] & 0xC0) == 0x80) {
            // C3 A9 gives 3 << 6 | 0x29, which is 0xE9. Leads C0 and C1 are kept out of this
            // branch because they can only start overlong forms, which the general path rejects.
            out[w++] = fromBmp[((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)];
            i += 2;
            continue;
        }
        // The count of 1 bits after the top bit; 0xFE and 0xFF both lead 7-byte forms.
        unsigned int k = static_cast<unsigned int>(
            std::countl_one(static_cast<unsigned char>(static_cast<unsigned char>(b << 1))));
        // k is now the number of continuation bytes: E2 shifted left is C4, which starts with two
        // 1 bits, so two bytes follow. 0xFF would count 7 and is brought down to 6.
        if (k > 6) k = 6;
        // A byte from 0x80 to 0xBF, a continuation without a lead before it.
        if (k == 0) Throw(msg::kUtf8EmptySequence);
        if (n - i - 1 < k) break;  // incomplete: stays for a later call
        // Keeps the payload bits of the lead: for k = 2 the mask is 0x0F, for k = 6 it is 0. Six
        // continuation bytes carry 36 bits, hence the 64-bit type.
        std::uint64_t cp = b & (0x7Fu >> (k + 1));
        for (unsigned int j = 1; j <= k; ++j) {
            const unsigned char c = in[i + j];
            if ((c & 0xC0) != 0x80) Throw(msg::kUtf8BadContinuation);
            // E2 82 AC runs through 2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (b < 0xFE) {
            // The lowest code point that needs this length: 0x800 for k = 2, 0x10000 for k = 3.
            // The formula would give 0x40 for k = 1, so that case is set apart. C0 80 yields 0,
            // below 0x80, and throws.
            const std::uint64_t smallest = k == 1 ? 0x80 : std::uint64_t{1} << (5 * k + 1);
            if (cp < smallest) Throw(msg::kUtf8Overlong);
        }
        // Beyond 16 bits there is no table entry, so a whole four-byte character becomes a single
        // default character.
        out[w++] = cp <= 0xFFFF ? fromBmp[static_cast<std::size_t>(cp)]
                                : static_cast<unsigned char>(platform::kDefaultChar);
        i += k + 1;
    }
    written = w;
    return i;
}

std::size_t DecodeUtf16(const unsigned char* in, std::size_t n, unsigned char* out,
                        std::size_t room, std::size_t& written, bool bigEndian) noexcept
{
    const auto& fromBmp = T().fromBmp;
    // An odd last byte is half a unit and is not used: 5 bytes make 2 units, and 4 is returned.
    const std::size_t units = n / 2;
    const auto unitAt = [&](std::size_t u) -> unsigned int {
        const unsigned int a = in[2 * u];
        const unsigned int b = in[2 * u + 1];
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::size_t u = 0;
    std::size_t w = 0;
    while (u < units && w < room) {
        const unsigned int unit = unitAt(u);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (u + 1 >= units) break;  // its partner may still come
            const unsigned int next = unitAt(u + 1);
            out[w++] = static_cast<unsigned char>(platform::kDefaultChar);
            // A full pair is one character and gives one default character for its four bytes.
            // After a high surrogate without its partner only that unit is passed, so the unit
            // behind it is still decoded by itself.
            u += (next >= 0xDC00 && next <= 0xDFFF) ? 2 : 1;
            continue;
        }
        out[w++] = fromBmp[unit];  // a lone low surrogate maps to "?" too
        ++u;
    }
    written = w;
    // Back from units to bytes, which is what the callers delete.
    return 2 * u;
}

}  // namespace

EInetEncodedBuffer::~EInetEncodedBuffer() = default;

bool EInetEncodedBuffer::IsNativeInputType(eType encoding) noexcept
{
    // The encodings that decoding copies byte for byte. eUndefined is copied too but is left out,
    // since its real encoding is still to be found.
    return encoding == eISO8859_1 || encoding == eWindows1252 || encoding == eUSASCII;
}

void EInetEncodedBuffer::Compact()
{
    // m_consumed counts the bytes at the front that were already taken. They are removed here,
    // before bytes are added or the storage is handed out, rather than after each small
    // extraction, which would shift the rest every time.
    if (m_consumed == 0) return;
    m_bytes.Delete(0, static_cast<int>(m_consumed));
    m_consumed = 0;
}

void EInetEncodedBuffer::iEncode(eType encoding, const char* text, unsigned int size)
{
    // Tested before the size, so an unsupported encoding throws even for an empty text.
    if (encoding == eUnsupported) Throw(msg::kEncodingNotImplemented);
    if (size == 0) return;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const Tables& t = T();
    switch (encoding) {
        case eUTF8:
            // Three bytes is the longest form in the table, so this room always suffices.
            AppendConverted(m_bytes, std::size_t{3} * size,
                            [&](unsigned char* o) { return EncodeUtf8(in, size, o); });
            break;
        case eUTF16BE:
        case eUTF16LE:
            AppendConverted(m_bytes, std::size_t{2} * size, [&](unsigned char* o) {
                return EncodeUtf16(in, size, o, encoding == eUTF16BE);
            });
            break;
        case eISO8859_1:
            AppendConverted(m_bytes, size, [&](unsigned char* o) {
                // The output can be shorter than the input, because 0x7F is left out; w counts
                // what was kept.
                std::size_t w = 0;
                for (unsigned int i = 0; i < size; ++i)
                    if (in[i] != 0x7F) o[w++] = t.toIso[in[i]];
                return w;
            });
            break;
        case eIBM850:
            AppendConverted(m_bytes, size, [&](unsigned char* o) {
                return MapBytes(in, size, o, [&](unsigned char c) { return t.toOem[c]; });
            });
            break;
        case eUSASCII:
            AppendConverted(m_bytes, size, [&](unsigned char* o) {
                return MapBytes(in, size, o, [&](unsigned char c) { return t.toAscii[c]; });
            });
            break;
        default:  // Windows-1252, and eUndefined, copied as they are
            m_bytes.Append(text, static_cast<int>(size));
            break;
    }
}

void EInetEncodedBuffer::iEncode(eType encoding, Chaine text)
{
    iEncode(encoding, text.c_str(), static_cast<unsigned int>(text.GetLength()));
}

EInetEncodedBuffer& EInetEncodedBuffer::Add(const Chaine& text)
{
    return Add(text.c_str(), static_cast<unsigned int>(text.GetLength()));
}

EInetEncodedBuffer& EInetEncodedBuffer::Add(const char* text, unsigned int size)
{
    // Unlike Encode, this keeps the bytes still waiting and puts the new ones behind them.
    Compact();
    iEncode(m_type, text, size);
    return *this;
}

void EInetEncodedBuffer::Encode(const Chaine& text)
{
    Encode(text.c_str(), static_cast<unsigned int>(text.GetLength()));
}

void EInetEncodedBuffer::Encode(const char* text, unsigned int size)
{
    if (m_type == eUnsupported) Throw(msg::kEncodingNotImplemented);
    // Convert aside first: `text` may be our own bytes.
    EInetEncodedBuffer fresh(m_type);
    // A throw in here leaves the old content untouched, as it is replaced only afterwards.
    fresh.iEncode(m_type, text, size);
    m_bytes = fresh.m_bytes;
    m_consumed = 0;
    // The content is a new document, so a UTF-8 mark at its front may be skipped again.
    m_atStart = true;
}

EInetEncodedBuffer& EInetEncodedBuffer::AddEncodingMark()
{
    Compact();
    // The mark is appended, not inserted, so this has to be called before the first text is added.
    // UTF-8 and the single-byte encodings get none.
    if (m_type == eUTF16BE) m_bytes.Append("\xFE\xFF", 2);
    if (m_type == eUTF16LE) m_bytes.Append("\xFF\xFE", 2);
    return *this;
}

// On entry size is the room in out, on return the bytes written; the result is the count of
// encoded bytes used. Nothing is removed here: the extracting callers pass that count to
// DeleteEncodedBuffer, the decoding ones ignore it.
unsigned int EInetEncodedBuffer::iDecodeTo(eType encoding, char* out, unsigned int& size) const
{
    const unsigned char* in = EncodedBytes();
    const std::size_t n = static_cast<std::size_t>(GetEncodedBufferLength());
    const std::size_t room = size;
    size = 0;
    // An empty buffer gives nothing in any encoding, so eUnsupported throws only when there are
    // bytes to convert.
    if (n == 0) return 0;
    if (encoding == eUnsupported) Throw(msg::kEncodingNotImplemented);
    auto* o = reinterpret_cast<unsigned char*>(out);
    std::size_t written = 0;
    std::size_t used = 0;
    switch (encoding) {
        case eUTF8:
            used = DecodeUtf8(in, n, o, room, written, m_atStart);
            break;
        case eUTF16BE:
        case eUTF16LE:
            used = DecodeUtf16(in, n, o, room, written, encoding == eUTF16BE);
            break;
        case eIBM850: {
            const auto& fromOem = T().fromOem;
            // One byte in, one byte out, so both counts are the smaller of input and room.
            written = used = std::min(n, room);
            for (std::size_t i = 0; i < used; ++i) o[i] = fromOem[in[i]];
            break;
        }
        default:  // the native encodings, and eUndefined, copied
            written = used = std::min(n, room);
            std::memcpy(o, in, used);
            break;
    }
    size = static_cast<unsigned int>(written);
    return static_cast<unsigned int>(used);
}

Chaine EInetEncodedBuffer::iDecode(eType encoding, unsigned int maxSize) const
{
    Chaine out;
    if (maxSize == 0 || GetEncodedBufferLength() == 0) return out;
    char* p = out.GetBuffer(static_cast<int>(maxSize));
    unsigned int size = maxSize;
    try {
        iDecodeTo(encoding, p, size);
    } catch (...) {
        // GetBuffer must be paired with ReleaseBuffer even on failure; the text is closed as empty
        // before the error goes on.
        out.ReleaseBuffer(0);
        throw;
    }
    out.ReleaseBuffer(static_cast<int>(size));
    return out;
}

Chaine EInetEncodedBuffer::Decode() const
{
    // Every encoding makes at most one native byte of each input byte.
    return iDecode(m_type, static_cast<unsigned int>(GetEncodedBufferLength()));
}

unsigned int EInetEncodedBuffer::DecodeTo(char* out, unsigned int size) const
{
    // iDecodeTo changes size to the count written. The buffer keeps its bytes, so a second call
    // gives the same text.
    iDecodeTo(m_type, out, size);
    return size;
}

Chaine EInetEncodedBuffer::Extract()
{
    Chaine out;
    const unsigned int maxSize = static_cast<unsigned int>(GetEncodedBufferLength());
    if (maxSize == 0) return out;
    char* p = out.GetBuffer(static_cast<int>(maxSize));
    unsigned int size = maxSize;
    unsigned int used = 0;
    try {
        used = iDecodeTo(m_type, p, size);
    } catch (...) {
        out.ReleaseBuffer(0);
        throw;
    }
    out.ReleaseBuffer(static_cast<int>(size));
    // Removes only what was converted, so a cut character stays for later: 41 E2 82 in UTF-8 gives
    // "A" and leaves two bytes. When the conversion throws, this is not reached and all the bytes
    // remain.
    DeleteEncodedBuffer(used);
    return out;
}

unsigned int EInetEncodedBuffer::ExtractTo(char* out, unsigned int size)
{
    const unsigned int used = iDecodeTo(m_type, out, size);
    // Input that found no room in out stays: ten ASCII bytes with a size of 4 give 4 and leave 6.
    DeleteEncodedBuffer(used);
    return size;
}

unsigned char* EInetEncodedBuffer::GetEncodedBuffer(unsigned int size)
{
    // Makes the returned pointer the first unread byte, so callers can write at an offset equal to
    // the unread length.
    Compact();
    const int length = m_bytes.GetLength();
    // Never less than the present content, so a small request cuts nothing. The value is kept for
    // ReleaseEncodedBuffer, which needs to know how far the caller could write.
    m_room = static_cast<int>(size) > length ? static_cast<int>(size) : length;
    return reinterpret_cast<unsigned char*>(m_bytes.GetBuffer(m_room));
}

void EInetEncodedBuffer::ReleaseEncodedBuffer(int size)
{
    const int room = m_room > m_bytes.GetLength() ? m_room : m_bytes.GetLength();
    char* p = m_bytes.GetBuffer(room);
    // A negative size means text ended by a zero byte; without such a byte the whole room counts.
    if (size < 0) {
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(room));
        size = zero ? static_cast<int>(static_cast<const char*>(zero) - p) : room;
    }
    m_bytes.ReleaseBuffer(size < room ? size : room);
    m_room = 0;
    // The new length may end within the part already taken; nothing is unread then, and resetting
    // keeps the unread length from going negative.
    if (m_consumed >= static_cast<std::uint32_t>(m_bytes.GetLength())) {
        m_bytes.Empty();
        m_consumed = 0;
    }
}

int EInetEncodedBuffer::GetEncodedBufferLength() const noexcept
{
    // Unread bytes only; those already taken may still be in storage.
    return m_bytes.GetLength() - static_cast<int>(m_consumed);
}

void EInetEncodedBuffer::DeleteEncodedBuffer(unsigned int count) noexcept
{
    const unsigned int left = static_cast<unsigned int>(GetEncodedBufferLength());
    // Once any byte has gone, the rest no longer begins the document. After a mark was removed, a
    // further EF BB BF is therefore decoded as text.
    if (count > 0 && left > 0) m_atStart = false;
    if (count >= left) {
        m_bytes.Empty();
        m_consumed = 0;
        return;
    }
    // Only the count moves, so taking small pieces from a long text stays cheap until the next
    // Compact.
    m_consumed += count;
}

EInetEncodedBuffer::eType EInetEncodedBuffer::DetectEncoding()
{
    // Four bytes are needed to tell FF FE from FF FE 00 00.
    if (GetEncodedBufferLength() < 4) return eUndefined;
    Compact();
    const unsigned char* p = EncodedBytes();
    // The length is passed along because some marks contain zero bytes, which would end a C
    // string.
    const auto starts = [p](const char* mark, unsigned int n) {
        return std::memcmp(p, mark, n) == 0;
    };
    // The four-byte marks come first: FF FE 00 00 also begins with FF FE and would otherwise be
    // taken for UTF-16LE.
    if (starts("\x00\x00\xFE\xFF", 4) || starts("\xFF\xFE\x00\x00", 4) ||
        starts("\x00\x00\xFF\xFE", 4) || starts("\xFE\xFF\x00\x00", 4)) {
        DeleteEncodedBuffer(4);
        return eUnsupported;
    }
    if (starts("\xFE\xFF", 2)) {
        DeleteEncodedBuffer(2);
        return eUTF16BE;
    }
    if (starts("\xFF\xFE", 2)) {
        DeleteEncodedBuffer(2);
        return eUTF16LE;
    }
    if (starts("\xEF\xBB\xBF", 3)) {
        DeleteEncodedBuffer(3);
        return eUTF8;
    }
    // Without a mark no byte is removed. The type of the buffer is not set in any case; the caller
    // passes the result to SetType.
    return iDetectEncoding(p, static_cast<unsigned int>(GetEncodedBufferLength()));
}

EInetEncodedBuffer::eType EInetEncodedBuffer::iDetectEncoding(const unsigned char*,
                                                              unsigned int) const
{
    // No guess is made from the bytes alone; the decoding stream then collects more of them.
    return eUndefined;
}

Chaine EInetEncodedBuffer::GetEncodingName(eType encoding)
{
    switch (encoding) {
        case eUTF8:
            return "UTF-8";
        case eUTF16BE:
        case eUTF16LE:
            // Both byte orders share this name, and GetEncodingType turns it into eUTF16LE, so the
            // order does not survive a trip through the name.
            return "UTF-16";
        case eISO8859_1:
            return "ISO-8859-1";
        case eWindows1252:
            return "Windows-1252";
        case eIBM850:
            return "IBM850";
        case eUSASCII:
            return "US-ASCII";
        default:
            return Chaine();
    }
}

EInetEncodedBuffer::eType EInetEncodedBuffer::GetEncodingType(const Chaine& name)
{
    // No name means not stated, which leaves room for detection; an unknown name gives
    // eUnsupported instead, and converting with that throws.
    if (name.IsEmpty()) return eUndefined;
    static const struct {
        const char* name;
        eType type;
    } kNames[] = {
        {"ISO-8859-1", eISO8859_1},
        {"Windows-1252", eWindows1252},
        {"US-ASCII", eUSASCII},
        {"IBM850", eIBM850},
        {"UTF-8", eUTF8},
        {"UTF-16", eUTF16LE},
        {"CP819", eISO8859_1},
        {"IBM819", eISO8859_1},
        {"ISO_8859-1", eISO8859_1},
        {"iso-ir-100", eISO8859_1},
        {"l1", eISO8859_1},
        {"latin1", eISO8859_1},
        {"iso-8859-1-Windows-3.1-Latin-1", eWindows1252},
        {"850", eIBM850},
        {"cp850", eIBM850},
        {"UNICODE-1-1-UTF-8", eUTF8},
        {"UTF-16LE", eUTF16LE},
        {"UTF-16BE", eUTF16BE},
    };
    // The first match wins and letter case does not count, so "utf-8" finds eUTF8.
    for (const auto& n : kNames)
        if (name.EqualsNoCase(n.name)) return n.type;
    return eUnsupported;
}

}  // namespace norvik
