// The shared, copy-on-write buffer behind Chaine.
#include <norvikinet/foundation/Chaine.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/detail/Memory.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace norvik {

namespace {
// Buffers from this size on ask for large pages.
constexpr std::size_t kHugeText = std::size_t{8} << 20;
}  // namespace

// Takes the bytes up to `data` from offsetof, not sizeof, which would also count `data[1]` and the
// padding after it. With `data` at offset 16, a capacity of 15 takes 16 + 15 + 1 = 32 bytes, the
// last one for the NUL. The caller owns the one reference.
Chaine::Rep* Chaine::Rep::Allocate(int capacity)
{
    const std::size_t size = offsetof(Rep, data) + static_cast<std::size_t>(capacity) + 1;
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    // Texts of megabytes (encoded bodies, files read whole) are mostly written once from
    // start to end: large pages make touching them several times cheaper than 4 KiB pages.
    if (size >= kHugeText) platform::AdviseLargePages(p, size);
    Rep* r = static_cast<Rep*>(p);
    // malloc gives raw memory, so the counter has to be constructed in place; Release destroys it
    // by hand in the same way.
    new (&r->refs) std::atomic<int>(1);
    r->length = 0;
    r->capacity = capacity;
    r->data[0] = '\0';
    return r;
}

namespace {

int CheckedLength(std::size_t n)
{
    // Tested before the cast, which could turn a larger size into a negative or much too small
    // length.
    if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("Chaine: text too long");
    return static_cast<int>(n);
}

// Grows by half, so that a run of short appends reallocates rarely: 100 with 101 needed gives 150,
// 100 with 400 needed gives 400, 0 with 1 needed gives 15. The sum is done in long long because
// 1.5 times a large int would overflow.
int GrowCapacity(int current, int needed)
{
    if (needed <= current) return current;
    long long grown = static_cast<long long>(current) + current / 2;
    if (grown < needed) grown = needed;
    if (grown < 15) grown = 15;
    if (grown > INT_MAX) grown = INT_MAX;
    return static_cast<int>(grown);
}

bool InSet(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

}  // namespace

// Bytes are folded to capitals and compared as unsigned, so '_' (0x5F) sorts after 'a' (folded to
// 0x41). Folding to lower case instead would change the order of containers keyed by
// ChaineLessNoCase. When one text begins with the other, the shorter comes first.
int CompareNoCase(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int Chaine::Size(std::string_view text)
{
    return CheckedLength(text.size());
}

Chaine::Chaine(const char* text)
{
    // Must come before strlen, which would read from an address that is only a number. Null passes
    // this test too, as id 0, and leaves the string without a buffer.
    if (IsStringId(text)) {
        const unsigned id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(text));
        if (id != 0) *this = LoadString(id);
        return;
    }
    Append(text, CheckedLength(std::strlen(text)));
}

Chaine::Chaine(const char* data, int length)
{
    // A fresh buffer of the exact size: the stream readers build every line this way.
    if (length <= 0) return;
    // A length of 0 or less has already returned without a buffer; c_str() then yields the literal
    // "".
    m_rep = Rep::Allocate(length);
    std::memcpy(m_rep->data, data, static_cast<std::size_t>(length));
    SetLengthUnchecked(length);
}

Chaine::Chaine(std::string_view text)
{
    Append(text);
}

Chaine::Chaine(char c, int count)
{
    if (count <= 0) return;
    char* p = MakeUnique(count);
    std::memset(p, c, static_cast<std::size_t>(count));
    SetLengthUnchecked(count);
}

Chaine::Chaine(const Chaine& other) noexcept : m_rep(other.m_rep)
{
    // Relaxed is enough: `other` holds a reference during the copy, so the count cannot reach zero
    // meanwhile, and the increment publishes no data.
    if (m_rep) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
}

Chaine& Chaine::operator=(const Chaine& other) noexcept
{
    // Comparing buffers rather than objects covers self-assignment and also two strings that
    // already share, whose count is right as it stands.
    if (m_rep != other.m_rep) {
        if (other.m_rep) other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
        Release();
        m_rep = other.m_rep;
    }
    return *this;
}

Chaine& Chaine::operator=(Chaine&& other) noexcept
{
    // Here the objects are compared: two strings sharing one buffer must still go through, so that
    // the count drops from 2 to 1. Moving a string onto itself would otherwise release the text it
    // is meant to keep.
    if (this != &other) {
        Release();
        m_rep = other.m_rep;
        other.m_rep = nullptr;
    }
    return *this;
}

// Gives up this string's reference and frees the buffer if it was the last. The acquire and
// release orders make the other owners' last accesses happen before the free. The pointer ends up
// null, so a second call does nothing.
void Chaine::Release() noexcept
{
    // The only owner frees without the atomic decrement: no other thread can hold a
    // reference to copy from.
    if (m_rep && (m_rep->refs.load(std::memory_order_acquire) == 1 ||
                  m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
        m_rep->refs.~atomic();
        std::free(m_rep);
    }
    m_rep = nullptr;
}

// A true result can be outdated at once, when another thread drops its copy. A false one holds
// until this string itself is copied.
bool Chaine::IsShared() const noexcept
{
    return m_rep && m_rep->refs.load(std::memory_order_acquire) > 1;
}

// The gate for changes in place: afterwards this string alone holds the buffer, the text and
// length are as before, and there is room for `capacity` bytes. A request below the current length
// is raised to it, so nothing is cut here. The pointer is good only until the buffer is next
// replaced; callers write through it and then set the new length.
char* Chaine::MakeUnique(int capacity)
{
    if (capacity < 0) throw std::length_error("Chaine: negative size");
    const int length = GetLength();
    if (capacity < length) capacity = length;
    // Acquire pairs with the decrement in another owner's Release, so that its reads of the buffer
    // are over before this string writes to it.
    if (m_rep && m_rep->refs.load(std::memory_order_acquire) == 1) {
        if (capacity <= m_rep->capacity) return m_rep->data;
        const int grown = GrowCapacity(m_rep->capacity, capacity);
        // The result goes to `p` first: when realloc fails the old block is still valid, and
        // `m_rep` must go on pointing to it while the exception leaves.
        void* p = std::realloc(m_rep, offsetof(Rep, data) + static_cast<std::size_t>(grown) + 1);
        if (!p) throw std::bad_alloc();
        m_rep = static_cast<Rep*>(p);
        m_rep->capacity = grown;
        return m_rep->data;
    }
    // Growth counts from the length, not from the shared buffer's capacity. Unsharing a 10-byte
    // text for SetAt takes 10 bytes, for appending one byte 15. A string without a buffer gets
    // exactly what was asked.
    Rep* fresh = Rep::Allocate(m_rep ? GrowCapacity(length, capacity) : capacity);
    if (length > 0) std::memcpy(fresh->data, m_rep->data, static_cast<std::size_t>(length));
    fresh->length = length;
    fresh->data[length] = '\0';
    // Only after the copy: the other owners may have gone since the test above, and then this call
    // frees the old bytes.
    Release();
    m_rep = fresh;
    return m_rep->data;
}

// The caller must hold the buffer alone and keep `length` within its capacity. A length equal to
// the capacity is fine, as Allocate adds a byte for the NUL.
void Chaine::SetLengthUnchecked(int length) noexcept
{
    if (!m_rep) return;
    m_rep->length = length;
    m_rep->data[length] = '\0';
}

void Chaine::SetAt(int index, char c)
{
    // Checked before MakeUnique, so a bad index neither copies nor unshares the text.
    if (index < 0 || index >= GetLength()) throw std::out_of_range("Chaine::SetAt");
    MakeUnique(GetLength())[index] = c;
}

// Never returns null: even GetBuffer(0) on an empty string allocates. The length stays as it was
// until ReleaseBuffer. Copying the string between the two calls would share the buffer, and later
// writes through the pointer would show in the copy.
char* Chaine::GetBuffer(int minLength)
{
    return MakeUnique(minLength);
}

void Chaine::ReleaseBuffer(int newLength)
{
    if (!m_rep) {
        if (newLength > 0) throw std::out_of_range("Chaine::ReleaseBuffer");
        return;
    }
    // The limit is the real capacity, which may be above the size requested: after GetBuffer(20)
    // on an unshared buffer of 100, lengths up to 100 pass.
    if (newLength < 0 || newLength > m_rep->capacity)
        throw std::out_of_range("Chaine::ReleaseBuffer");
    SetLengthUnchecked(newLength);
}

void Chaine::Empty() noexcept
{
    // A buffer held alone is kept for the next fill; a shared one is let go untouched, since the
    // other owners still read its text.
    if (m_rep && m_rep->refs.load(std::memory_order_acquire) == 1)
        SetLengthUnchecked(0);
    else
        Release();
}

void Chaine::Truncate(int length)
{
    if (length < 0) length = 0;
    // Returning here leaves a shared buffer shared when there is nothing to cut.
    if (length >= GetLength()) return;
    MakeUnique(length);
    SetLengthUnchecked(length);
}

void Chaine::Delete(int index, int count)
{
    const int length = GetLength();
    if (index < 0 || index >= length || count <= 0) return;
    // Written as a subtraction because `index + count` could overflow for a large count. For
    // "abcdef" with index 1 and count 2, the three bytes "def" move to index 1, giving "adef".
    if (count > length - index) count = length - index;
    char* p = MakeUnique(length);
    std::memmove(p + index, p + index + count, static_cast<std::size_t>(length - index - count));
    SetLengthUnchecked(length - count);
}

void Chaine::Insert(int index, std::string_view text)
{
    const int length = GetLength();
    // An index outside the text is moved to the nearer end, whereas Delete ignores one.
    if (index < 0) index = 0;
    if (index > length) index = length;
    const int n = Size(text);
    if (n == 0) return;
    if (n > INT_MAX - length) throw std::length_error("Chaine: text too long");
    // Copy first: `text` may point into this string.
    const Chaine copy(text);
    char* p = MakeUnique(length + n);
    // The tail moves first, or the new text would overwrite it. Inserting "XY" at 1 in "abcd"
    // moves "bcd" from 1 to 3, then writes "XY" at 1. The ranges may overlap, hence memmove.
    std::memmove(p + index + n, p + index, static_cast<std::size_t>(length - index));
    std::memcpy(p + index, copy.c_str(), static_cast<std::size_t>(n));
    SetLengthUnchecked(length + n);
}

// Leaves the text and its length alone, but unshares the buffer even when it already has the room.
// A negative capacity throws.
void Chaine::Reserve(int capacity)
{
    MakeUnique(capacity);
}

namespace {

// Copies a short text in 16-, 8-, 4- or 1-byte moves, the last one overlapping: an inlined
// memcpy of unknown size may become "rep movs", which costs more than a whole line to start
// on some processors.
inline void CopyShort(char* to, const char* from, std::size_t n) noexcept
{
    if (n >= 16) {
        // Stops before the last 16 bytes, which the line after copies whatever the remainder. For
        // n = 40 the blocks start at 0 and 16, and the last one at 24 rewrites 8 bytes.
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        // Three moves serve 1 to 3 bytes without a branch: the indexes are 0, 0, 0 for one byte,
        // 0, 1, 1 for two and 0, 1, 2 for three.
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Copies a line of `n` bytes into `to`: one block of kBlockCopy bytes when `from` has that
// many readable bytes and `to` that much room (no branch on the length, which varies from line
// to line), else in short moves.
inline void CopyLine(char* to, int room, const char* from, int n, int readable) noexcept
{
    constexpr int kBlock = Chaine::kBlockCopy;
    // The block also carries bytes beyond the line. They do no harm, because the callers then
    // write the length and the NUL at its end, so `n` must never exceed `room`.
    if (n <= kBlock && readable >= kBlock && room >= kBlock) {
        for (int i = 0; i < kBlock; i += 16) std::memcpy(to + i, from + i, 16);
    } else if (n <= 256) {
        CopyShort(to, from, static_cast<std::size_t>(n));
    } else {
        std::memcpy(to, from, static_cast<std::size_t>(n));
    }
}

}  // namespace

Chaine::Rep* Chaine::RefillBuffer(int length, int least)
{
    Rep* r = m_rep;
    if (r != nullptr && r->refs.load(std::memory_order_acquire) == 1) {
        if (r->capacity >= length) return r;
        // A fresh block instead of realloc, as the old text is about to be replaced and need not
        // be copied. A capacity of 128 with a 130-byte line grows to 192.
        r = Rep::Allocate(GrowCapacity(r->capacity, std::max(length, least)));
    } else {
        r = Rep::Allocate(r == nullptr ? std::max(length, least) : length);
    }
    // Comes after the allocation, so if that throws, the string still has its old text.
    Release();
    m_rep = r;
    return r;
}

Chaine& Chaine::Assign(const char* data, int length, int readable)
{
    Rep* r = m_rep;
    // One condition gathers the rare cases, so that a refill of a large enough, unshared buffer
    // goes straight to the copy.
    if (length <= 0 || r == nullptr || r->refs.load(std::memory_order_acquire) != 1 ||
        r->capacity < length) [[unlikely]] {
        if (length <= 0) {
            Empty();
            return *this;
        }
        // Bytes readable beyond the line mean that block copies are possible, so a first 40-byte
        // line gets a buffer of 128.
        r = RefillBuffer(length, readable > length ? kBlockCopy : length);
    }
    CopyLine(r->data, r->capacity, data, length, readable);
    r->length = length;
    r->data[length] = '\0';
    return *this;
}

Chaine Chaine::AssignAndShare(const char* data, int length, int readable)
{
    // The line readers' path: one line after another into the same buffer, the caller
    // having let go of the last one.
    Rep* r = m_rep;
    // If the caller still keeps the last line, the count is 2 and Assign moves this string to
    // another buffer, leaving the caller's copy as it is.
    if (length <= 0 || r == nullptr || r->refs.load(std::memory_order_acquire) != 1 ||
        r->capacity < length) [[unlikely]] {
        Assign(data, length, readable);
        // An empty line returns a string without a buffer. Sharing the emptied buffer would make
        // the next call find two owners and allocate.
        return m_rep && length > 0 ? *this : Chaine();
    }
    CopyLine(r->data, r->capacity, data, length, readable);
    r->length = length;
    r->data[length] = '\0';
    // This string holds the buffer alone: no other thread can touch the count, so it is set
    // without an atomic increment.
    r->refs.store(2, std::memory_order_relaxed);
    // Takes the pointer directly, since the count of 2 set above already includes this copy; the
    // copy constructor would count it twice.
    Chaine copy;
    copy.m_rep = r;
    return copy;
}

Chaine& Chaine::Append(const char* data, int length)
{
    if (length <= 0) return *this;
    const int old = GetLength();
    // Subtracting keeps the test itself from overflowing.
    if (length > INT_MAX - old) throw std::length_error("Chaine: text too long");
    // `data` may point into our own buffer, which MakeUnique may move.
    if (m_rep && data >= m_rep->data && data < m_rep->data + old) {
        const Chaine copy(data, length);
        return Append(copy.c_str(), length);
    }
    char* p = MakeUnique(old + length);
    std::memcpy(p + old, data, static_cast<std::size_t>(length));
    SetLengthUnchecked(old + length);
    return *this;
}

int Chaine::Compare(std::string_view other) const noexcept
{
    // string_view only promises a sign, so the result is reduced to -1, 0 or 1. "ab" against "abc"
    // gives -1.
    const int r = view().compare(other);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int Chaine::CompareNoCase(std::string_view other) const noexcept
{
    return norvik::CompareNoCase(view(), other);
}

bool Chaine::StartsWith(std::string_view prefix, bool noCase) const noexcept
{
    const std::string_view v = view();
    // Keeps the substr below to exactly the prefix's size. An empty prefix matches every text.
    if (prefix.size() > v.size()) return false;
    const std::string_view head = v.substr(0, prefix.size());
    return noCase ? norvik::CompareNoCase(head, prefix) == 0 : head == prefix;
}

bool Chaine::EndsWith(std::string_view suffix, bool noCase) const noexcept
{
    const std::string_view v = view();
    if (suffix.size() > v.size()) return false;
    const std::string_view tail = v.substr(v.size() - suffix.size());
    return noCase ? norvik::CompareNoCase(tail, suffix) == 0 : tail == suffix;
}

int Chaine::Find(char c, int start) const noexcept
{
    const int length = GetLength();
    // Also covers a string without a buffer: its length is 0, so `m_rep` is not touched below.
    if (start < 0 || start >= length) return -1;
    const void* p = std::memchr(m_rep->data + start, c, static_cast<std::size_t>(length - start));
    return p ? static_cast<int>(static_cast<const char*>(p) - m_rep->data) : -1;
}

int Chaine::FindNoCase(char c, int start) const noexcept
{
    const int length = GetLength();
    if (start < 0) return -1;
    const unsigned char f = FoldCase(static_cast<unsigned char>(c));
    for (int i = start; i < length; ++i)
        if (FoldCase(static_cast<unsigned char>(m_rep->data[i])) == f) return i;
    return -1;
}

int Chaine::Find(std::string_view sub, int start, bool noCase) const noexcept
{
    const int length = GetLength();
    if (start < 0 || start > length) return -1;
    // An empty `sub` is found at `start` itself, but not at the end of the text, so searching an
    // empty string for it gives -1.
    if (sub.empty()) return start < length ? start : -1;
    const std::string_view v = view();
    if (!noCase) {
        const std::size_t pos = v.find(sub, static_cast<std::size_t>(start));
        return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
    }
    // Without this test the unsigned subtraction below would wrap to a huge value. With 10 bytes
    // and a `sub` of 3, the last position tried is 7.
    if (sub.size() > v.size()) return -1;
    const std::size_t last = v.size() - sub.size();
    for (std::size_t i = static_cast<std::size_t>(start); i <= last; ++i)
        if (norvik::CompareNoCase(v.substr(i, sub.size()), sub) == 0) return static_cast<int>(i);
    return -1;
}

int Chaine::ReverseFind(char c) const noexcept
{
    const std::size_t pos = view().rfind(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int Chaine::FindOneOf(std::string_view set, int start) const noexcept
{
    const int length = GetLength();
    if (start < 0 || start >= length) return -1;
    const std::size_t pos = view().find_first_of(set, static_cast<std::size_t>(start));
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int Chaine::FindOutsideQuotes(char c, int start) const noexcept
{
    const int length = GetLength();
    if (start < 0 || start >= length) return -1;
    bool quoted = false;
    // Scans from 0 whatever `start` is, to know whether `start` lies inside quotes. In a;"b;c";d a
    // search for ';' from 2 skips the one at 4 and returns 7. A quote left open hides everything
    // after it.
    for (int i = 0; i < length; ++i) {
        const char x = m_rep->data[i];
        if (x == '"') {
            quoted = !quoted;
            // When the quote is itself what is sought, it falls through and can match, opening or
            // closing.
            if (c != '"') continue;
        }
        if (i >= start && x == c && (!quoted || c == '"')) return i;
    }
    return -1;
}

Chaine Chaine::Left(int count) const
{
    if (count <= 0) return {};
    // Asking for the whole text or more shares this buffer instead of copying; a real part gets
    // its own buffer of exact size.
    if (count >= GetLength()) return *this;
    return {c_str(), count};
}

Chaine Chaine::Right(int count) const
{
    const int length = GetLength();
    if (count <= 0) return {};
    if (count >= length) return *this;
    return {c_str() + length - count, count};
}

Chaine Chaine::Mid(int start) const
{
    return Mid(start, INT_MAX);
}

Chaine Chaine::Mid(int start, int count) const
{
    const int length = GetLength();
    // A negative start becomes 0 without shortening the count: Mid(-2, 3) of "abcdef" is "abc".
    if (start < 0) start = 0;
    if (start >= length || count <= 0) return {};
    if (count > length - start) count = length - start;
    if (start == 0 && count == length) return *this;
    return {c_str() + start, count};
}

bool Chaine::Split(char c, Chaine& left, Chaine& right) const
{
    const int pos = Find(c);
    if (pos < 0) {
        // `left` takes the text before `right` is emptied, so `right` may be this very string.
        left = *this;
        right.Empty();
        return false;
    }
    const Chaine self(*this);  // `left` or `right` may be this string
    left = self.Left(pos);
    // Only the first separator counts: "a=b=c" split at '=' gives "a" and "b=c".
    right = self.Mid(pos + 1);
    return true;
}

Chaine& Chaine::Trim(std::string_view set)
{
    // The right end goes first, so the move in TrimLeft carries only bytes that stay.
    return TrimRight(set).TrimLeft(set);
}

Chaine& Chaine::TrimLeft(std::string_view set)
{
    const int length = GetLength();
    int i = 0;
    while (i < length && InSet(set, m_rep->data[i])) ++i;
    if (i > 0) Delete(0, i);
    return *this;
}

Chaine& Chaine::TrimRight(std::string_view set)
{
    int length = GetLength();
    while (length > 0 && InSet(set, m_rep->data[length - 1])) --length;
    Truncate(length);
    return *this;
}

namespace {

// Replaces each of the `length` bytes at `p` with its image by `map`.
void MapBytes(char* p, int length, unsigned char (*map)(unsigned char) noexcept)
{
    for (int i = 0; i < length; ++i)
        p[i] = static_cast<char>(map(static_cast<unsigned char>(p[i])));
}

}  // namespace

Chaine& Chaine::MakeUpper()
{
    const int length = GetLength();
    // The maps turn one byte into one byte, so the length stands. A shared buffer is copied even
    // if no byte changes. 0xDF and 0xFF have no partner in either fold and stay as they are.
    if (length > 0) MapBytes(MakeUnique(length), length, FoldCase);
    return *this;
}

Chaine& Chaine::MakeLower()
{
    const int length = GetLength();
    if (length > 0) MapBytes(MakeUnique(length), length, UnfoldCase);
    return *this;
}

int Chaine::Replace(char from, char to)
{
    // Looks first, so a text without `from` is neither copied nor unshared.
    if (Find(from) < 0) return 0;
    const int length = GetLength();
    char* p = MakeUnique(length);
    int n = 0;
    for (int i = 0; i < length; ++i)
        if (p[i] == from) {
            p[i] = to;
            ++n;
        }
    return n;
}

int Chaine::Replace(std::string_view from, std::string_view to)
{
    if (from.empty()) return 0;
    const std::string_view v = view();
    std::size_t pos = v.find(from);
    if (pos == std::string_view::npos) return 0;
    // The result is built apart and this string stays unchanged until the end, so `v` remains
    // valid and `from` or `to` may point into this text.
    Chaine out;
    out.Reserve(GetLength());
    std::size_t done = 0;
    int n = 0;
    while (pos != std::string_view::npos) {
        out.Append(v.substr(done, pos - done));
        out.Append(to);
        // The search resumes after the match in the old text, so inserted text is not searched
        // again: "aa" replaced by "a" turns "aaaa" into "aa" and returns 2.
        done = pos + from.size();
        ++n;
        pos = v.find(from, done);
    }
    out.Append(v.substr(done));
    *this = std::move(out);
    return n;
}

int Chaine::Remove(char c)
{
    if (Find(c) < 0) return 0;
    const int length = GetLength();
    char* p = MakeUnique(length);
    // The write index never passes the read index, so packing in place is sound. Removing '-' from
    // "a-b-c" leaves `w` at 3 and returns 2.
    int w = 0;
    for (int i = 0; i < length; ++i)
        if (p[i] != c) p[w++] = p[i];
    SetLengthUnchecked(w);
    return length - w;
}

Chaine Chaine::FormatV(const char* format, va_list args)
{
    if (!format) return {};
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list, and a long text needs a second pass over the
    // same arguments.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // Covers a formatting error (negative) as well as an empty result.
    if (n <= 0) return {};
    // The returned count leaves out the NUL: 255 bytes still fit, while 256 means the text was cut
    // and must be formatted again.
    if (static_cast<std::size_t>(n) < sizeof small) return {small, n};
    Chaine out;
    char* p = out.MakeUnique(n);
    // The size includes the NUL, for which the buffer has its extra byte beyond the capacity.
    std::vsnprintf(p, static_cast<std::size_t>(n) + 1, format, args);
    out.SetLengthUnchecked(n);
    return out;
}

Chaine Chaine::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Chaine out = FormatV(format, args);
    va_end(args);
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
Chaine Chaine::FormatId(unsigned int id, ...)
{
    // Holds the loaded format alive while FormatV reads it; a format that loads empty gives an
    // empty result.
    const Chaine format(StringId(id));
    va_list args;
    va_start(args, id);
    Chaine out = FormatV(format.c_str(), args);
    va_end(args);
    return out;
}
#pragma GCC diagnostic pop

Chaine& Chaine::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted in full before the append, so the arguments may include this string's own c_str().
    const Chaine text = FormatV(format, args);
    va_end(args);
    return Append(text.view());
}

}  // namespace norvik
