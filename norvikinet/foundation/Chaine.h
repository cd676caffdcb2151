// Chaine: the library's 8-bit string, reference-counted and copied on write.
// Copies share one buffer until one of them is modified; the count is atomic, so copies of
// one Chaine may be used and modified on different threads (one object, one thread at a time).
// Texts are native text (Windows-1252) unless an interface says otherwise; a Chaine may hold
// any byte, NUL included. Throws std::length_error when a text would exceed INT_MAX bytes.
#pragma once

#include <norvikinet/Export.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvik {

/// Makes a string-table id usable where a character pointer is expected: a Chaine built from
/// such a pointer (upper bits zero, value below 65536) loads that string instead.
inline const char* StringId(unsigned int id) noexcept
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id & 0xFFFFu));
}

/// True for pointers that the Chaine constructor reads as a string-table id.
inline bool IsStringId(const char* p) noexcept
{
    return reinterpret_cast<std::uintptr_t>(p) < 0x10000u;
}

/// The no-case fold of one byte: a-z and the Latin-1 lower-case letters (0xE0 to 0xFE but
/// 0xF7) onto their capitals; every other byte is left as it is.
constexpr unsigned char FoldCase(unsigned char c) noexcept
{
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    return c;
}

/// The opposite fold, used by MakeLower.
constexpr unsigned char UnfoldCase(unsigned char c) noexcept
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    return c;
}

/// Compares two byte ranges under FoldCase; negative, 0 or positive like memcmp.
NORVIKINET_API int CompareNoCase(std::string_view a, std::string_view b) noexcept;

class NORVIKINET_API Chaine {
public:
    Chaine() noexcept = default;
    /// Copies a NUL-terminated text; a pointer below 65536 loads that string id from the
    /// library's string table instead (empty when the id is unknown; null is empty).
    Chaine(const char* text);  // NOLINT: implicit: a C string is a text
    Chaine(const char* data, int length);
    Chaine(std::string_view text);  // NOLINT
    explicit Chaine(const std::string& text) : Chaine(std::string_view(text)) {}
    Chaine(char c, int count);
    Chaine(const Chaine& other) noexcept;
    Chaine(Chaine&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    Chaine& operator=(const Chaine& other) noexcept;
    Chaine& operator=(Chaine&& other) noexcept;
    Chaine& operator=(const char* text) { return *this = Chaine(text); }
    Chaine& operator=(std::string_view text) { return *this = Chaine(text); }
    ~Chaine() { Release(); }

    // Size and access.
    int GetLength() const noexcept { return m_rep ? m_rep->length : 0; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    /// Always NUL-terminated; never null.
    const char* c_str() const noexcept { return m_rep ? m_rep->data : ""; }
    const unsigned char* bytes() const noexcept
    {
        return reinterpret_cast<const unsigned char*>(c_str());
    }
    std::string_view view() const noexcept
    {
        return {c_str(), static_cast<std::size_t>(GetLength())};
    }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    std::string ToStdString() const { return std::string(view()); }
    /// The byte at `index`; 0 when `index` is outside the text.
    char operator[](int index) const noexcept
    {
        return (index >= 0 && index < GetLength()) ? m_rep->data[index] : '\0';
    }
    char GetAt(int index) const noexcept { return (*this)[index]; }
    /// Replaces the byte at `index`; throws std::out_of_range outside the text.
    void SetAt(int index, char c);
    /// True while another Chaine shares this buffer.
    bool IsShared() const noexcept;

    // Raw buffer access for devices that fill a string in place.
    /// A writable buffer of at least `minLength` bytes holding the current text (unshared).
    char* GetBuffer(int minLength);
    /// Sets the length after GetBuffer; `newLength` must not exceed what was asked for
    /// (std::out_of_range otherwise).
    void ReleaseBuffer(int newLength);
    /// Empties the text; keeps the buffer when it is not shared.
    void Empty() noexcept;
    /// Cuts the text to `length` bytes (no effect when it is shorter).
    void Truncate(int length);
    /// Removes `count` bytes from `index` on.
    void Delete(int index, int count = 1);
    void Insert(int index, std::string_view text);
    void Reserve(int capacity);
    /// The room of the buffer: the longest text it holds without growing (0 without one).
    int GetAllocLength() const noexcept { return m_rep ? m_rep->capacity : 0; }
    /// Replaces the text with `length` bytes from `data` (which must not point into this
    /// string), in the same buffer when this string holds it alone and it is large enough.
    Chaine& Assign(const char* data, int length) { return Assign(data, length, length); }
    /// Assign for a reader that refills one string line after line: `readable` bytes from
    /// `data` on may be read (at least `length`). A text of at most kBlockCopy bytes is copied
    /// as one block when both sides have that room; with `readable` above `length`, a buffer
    /// made in place of none or of one too small gets that room.
    Chaine& Assign(const char* data, int length, int readable);
    /// Assign, then a copy sharing the new text: a reader that fills one string line after
    /// line gets its buffer back, without allocating, once the caller let go of the copy.
    Chaine AssignAndShare(const char* data, int length)
    {
        return AssignAndShare(data, length, length);
    }
    Chaine AssignAndShare(const char* data, int length, int readable);
    /// The size of Assign's block copy.
    static constexpr int kBlockCopy = 128;

    // Appending.
    Chaine& Append(const char* data, int length);
    Chaine& Append(std::string_view text) { return Append(text.data(), Size(text)); }
    Chaine& operator+=(const Chaine& text) { return Append(text.view()); }
    Chaine& operator+=(std::string_view text) { return Append(text); }
    /// A string id appends its text from the table; any other pointer its bytes, uncopied.
    Chaine& operator+=(const char* text)
    {
        return IsStringId(text) ? Append(Chaine(text).view()) : Append(std::string_view(text));
    }
    Chaine& operator+=(char c) { return Append(&c, 1); }

    // Comparison: exact (bytes as unsigned) and without regard to case (FoldCase).
    int Compare(std::string_view other) const noexcept;
    int CompareNoCase(std::string_view other) const noexcept;
    bool EqualsNoCase(std::string_view other) const noexcept
    {
        return other.size() == static_cast<std::size_t>(GetLength()) && CompareNoCase(other) == 0;
    }
    bool StartsWith(std::string_view prefix, bool noCase = false) const noexcept;
    bool EndsWith(std::string_view suffix, bool noCase = false) const noexcept;

    // Search. Results are indexes from the start of the text, -1 when not found or when
    // `start` is outside the text.
    int Find(char c, int start = 0) const noexcept;
    int Find(std::string_view sub, int start = 0, bool noCase = false) const noexcept;
    int FindNoCase(std::string_view sub, int start = 0) const noexcept
    {
        return Find(sub, start, true);
    }
    int FindNoCase(char c, int start = 0) const noexcept;
    int ReverseFind(char c) const noexcept;
    int FindOneOf(std::string_view set, int start = 0) const noexcept;
    /// The first `c` at or after `start` that is outside double-quoted runs; the quotes are
    /// counted from the start of the text, so `start` inside a run is still inside it.
    int FindOutsideQuotes(char c, int start = 0) const noexcept;

    // Parts of the text; counts are clamped to the text.
    Chaine Left(int count) const;
    Chaine Right(int count) const;
    Chaine Mid(int start) const;
    Chaine Mid(int start, int count) const;
    /// Splits at the first `c`: `left` gets the text before it, `right` the text after it.
    /// Without `c`, `left` gets the whole text, `right` is empty, and the result is false.
    bool Split(char c, Chaine& left, Chaine& right) const;

    // Changes in place; each returns the string for chaining.
    /// Removes spaces, tabs, CR and LF (or the bytes of `set`) at both ends.
    Chaine& Trim(std::string_view set = " \t\r\n");
    Chaine& TrimLeft(std::string_view set = " \t\r\n");
    Chaine& TrimRight(std::string_view set = " \t\r\n");
    Chaine& MakeUpper();
    Chaine& MakeLower();
    /// Replaces every `from` by `to`; returns the number of replacements.
    int Replace(char from, char to);
    int Replace(std::string_view from, std::string_view to);
    /// Removes every `c`; returns the number removed.
    int Remove(char c);

    // printf-style formatting; never overflows, whatever the arguments' lengths.
    // Static: they return the text (a call on an object does not change it).
    [[nodiscard]] static Chaine Format(const char* format, ...)
        __attribute__((format(printf, 1, 2)));
    [[nodiscard]] static Chaine FormatV(const char* format, va_list args)
        __attribute__((format(printf, 1, 0)));
    /// Formats with a format text loaded from a string id (or any Chaine constructor input).
    [[nodiscard]] static Chaine FormatId(unsigned int id, ...);
    Chaine& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    friend bool operator==(const Chaine& a, const Chaine& b) noexcept
    {
        return a.m_rep == b.m_rep || a.view() == b.view();
    }
    friend bool operator==(const Chaine& a, std::string_view b) noexcept { return a.view() == b; }
    /// A pointer below 65536 compares with that string of the library's table, as the
    /// constructor reads it.
    friend bool operator==(const Chaine& a, const char* b)
    {
        if (b != nullptr && IsStringId(b)) return a == Chaine(b);
        return a.view() == std::string_view(b ? b : "");
    }
    friend auto operator<=>(const Chaine& a, const Chaine& b) noexcept
    {
        return a.Compare(b.view()) <=> 0;
    }
    friend Chaine operator+(const Chaine& a, std::string_view b)
    {
        Chaine r(a);
        r.Append(b);
        return r;
    }
    friend Chaine operator+(const Chaine& a, const Chaine& b) { return a + b.view(); }
    friend Chaine operator+(const Chaine& a, const char* b)
    {
        return IsStringId(b) ? a + Chaine(b).view() : a + std::string_view(b);
    }
    friend Chaine operator+(const char* a, const Chaine& b)
    {
        Chaine r(a);
        r.Append(b.view());
        return r;
    }
    friend Chaine operator+(const Chaine& a, char b)
    {
        Chaine r(a);
        r.Append(&b, 1);
        return r;
    }

    /// The length of `text` as a Chaine length; throws std::length_error when it exceeds
    /// INT_MAX bytes.
    static int Size(std::string_view text);

private:
    // The shared buffer: a count, the length, the capacity and the bytes, allocated in one
    // block (capacity + 1 bytes of data, the last one a NUL).
    struct Rep {
        std::atomic<int> refs;
        int length;
        int capacity;
        alignas(16) char data[1];
        static Rep* Allocate(int capacity);
    };
    void Release() noexcept;
    // The unshared buffer that Assign fills with `length` bytes: this one when it is large
    // enough, else a fresh one of at least `least` bytes (of exactly `length` in place of a
    // shared one, which a caller keeps).
    Rep* RefillBuffer(int length, int least);
    // Makes the buffer unshared with room for `capacity` bytes, keeping the text.
    char* MakeUnique(int capacity);
    void SetLengthUnchecked(int length) noexcept;

    Rep* m_rep = nullptr;
};

/// Hash of the exact bytes, for unordered containers.
struct ChaineHash {
    std::size_t operator()(const Chaine& s) const noexcept
    {
        return std::hash<std::string_view>()(s.view());
    }
};

/// Orders Chaine keys without regard to case (FoldCase), for the no-case containers.
struct ChaineLessNoCase {
    bool operator()(const Chaine& a, const Chaine& b) const noexcept
    {
        return a.CompareNoCase(b.view()) < 0;
    }
};

}  // namespace norvik
