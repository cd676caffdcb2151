// PTableau<T>: a growable array whose copies share their storage until one of them is
// modified; PTableauClefs<T, Less>: a sorted set without duplicates built on it.
// Values: a copy may be modified on another thread; one object is used by one thread at a
// time. Indexes are int; an index outside the array throws std::out_of_range.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace norvik {

namespace detail {

// PTableau's shared storage: a vector with an atomic count. Unlike shared_ptr::use_count, the
// count is read with acquire order, so a copy that finds itself alone before writing also
// sees the other threads' last reads of the storage finished. Small storages given back are
// kept a while by the thread that let go of them, for its next tables: the tables of header
// lines come and go with every message, two allocations each.
template <class T>
class SharedVector {
public:
    SharedVector() noexcept = default;
    template <class... Args>
    static SharedVector Make(Args&&... args)
    {
        SharedVector s;
        s.m_rep = new Rep{std::vector<T>(std::forward<Args>(args)...)};
        return s;
    }
    /// An empty storage, kept or new.
    static SharedVector MakeEmpty()
    {
        SharedVector s;
        s.m_rep = Take();
        if (s.m_rep == nullptr) s.m_rep = new Rep{};
        return s;
    }
    /// A storage holding a copy of `items`, kept or new.
    static SharedVector MakeCopy(const std::vector<T>& items)
    {
        SharedVector s;
        s.m_rep = Take();
        if (s.m_rep == nullptr) {
            s.m_rep = new Rep{std::vector<T>(items)};
        } else {
            s.m_rep->items = items;  // on failure the storage goes with `s`
        }
        return s;
    }
    SharedVector(const SharedVector& o) noexcept : m_rep(o.m_rep)
    {
        if (m_rep) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedVector(SharedVector&& o) noexcept : m_rep(std::exchange(o.m_rep, nullptr)) {}
    SharedVector& operator=(SharedVector o) noexcept
    {
        std::swap(m_rep, o.m_rep);
        return *this;
    }
    ~SharedVector() { reset(); }

    explicit operator bool() const noexcept { return m_rep != nullptr; }
    std::vector<T>& operator*() const noexcept { return m_rep->items; }
    std::vector<T>* operator->() const noexcept { return &m_rep->items; }
    long use_count() const noexcept
    {
        return m_rep ? m_rep->refs.load(std::memory_order_acquire) : 0;
    }
    void reset() noexcept
    {
        if (m_rep && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Recycle(m_rep);
        m_rep = nullptr;
    }
    friend bool operator==(const SharedVector& a, const SharedVector& b) noexcept
    {
        return a.m_rep == b.m_rep;
    }

private:
    struct Rep {
        std::vector<T> items;
        std::atomic<long> refs{1};
    };

    // The storages a thread keeps: at most kKept, of at most kLargestKept elements' room.
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kLargestKept = 16;
    struct Spare;
    // Where a thread finds its spares: trivially destroyed, so that it can still be read
    // while the thread's other objects are destroyed (one look-up per use).
    struct SpareSlot {
        Spare* spare = nullptr;
        bool gone = false;
    };
    static SpareSlot& Slot() noexcept
    {
        static thread_local SpareSlot slot;
        return slot;
    }
    struct Spare {
        Rep* reps[kKept];
        std::size_t count = 0;
        Spare() noexcept = default;
        ~Spare()
        {
            SpareSlot& slot = Slot();
            slot.spare = nullptr;
            slot.gone = true;  // a table let go of later is deleted at once
            while (count > 0) delete reps[--count];
        }
        Spare(const Spare&) = delete;
        Spare& operator=(const Spare&) = delete;
    };
    // This thread's spares; null once the thread's objects are being destroyed.
    static Spare* Spares() noexcept
    {
        SpareSlot& slot = Slot();
        if (slot.spare != nullptr || slot.gone) return slot.spare;
        static thread_local Spare spare;
        slot.spare = &spare;
        return slot.spare;
    }
    static Rep* Take() noexcept
    {
        Spare* s = Spares();
        if (s == nullptr || s->count == 0) return nullptr;
        Rep* r = s->reps[--s->count];
        r->refs.store(1, std::memory_order_relaxed);
        return r;
    }
    static void Recycle(Rep* r) noexcept
    {
        if (r->items.capacity() > kLargestKept) {
            delete r;
            return;
        }
        r->items.clear();  // may give back tables held by the elements first
        Spare* s = Spares();
        if (s == nullptr || s->count == kKept) {
            delete r;
            return;
        }
        s->reps[s->count++] = r;
    }

    Rep* m_rep = nullptr;
};

}  // namespace detail

template <class T>
class PTableau {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = typename std::vector<T>::iterator;

    PTableau() = default;
    PTableau(std::initializer_list<T> items) : m_data(detail::SharedVector<T>::Make(items)) {}
    explicit PTableau(std::vector<T> items)
        : m_data(detail::SharedVector<T>::Make(std::move(items)))
    {
    }

    int GetSize() const noexcept { return m_data ? static_cast<int>(m_data->size()) : 0; }
    int GetCount() const noexcept { return GetSize(); }
    bool IsEmpty() const noexcept { return GetSize() == 0; }
    /// True while another copy shares the storage.
    bool IsShared() const noexcept { return m_data && m_data.use_count() > 1; }

    const T& operator[](int i) const { return Items().at(Checked(i)); }
    /// Writable access: unshares the storage first.
    T& operator[](int i) { return Mutable().at(Checked(i)); }
    const T& GetAt(int i) const { return (*this)[i]; }
    void SetAt(int i, const T& value) { (*this)[i] = value; }
    const T& Last() const { return (*this)[GetSize() - 1]; }

    /// Appends and returns the new element's index.
    int Add(const T& value)
    {
        Mutable().push_back(value);
        return GetSize() - 1;
    }
    int Add(T&& value)
    {
        Mutable().push_back(std::move(value));
        return GetSize() - 1;
    }
    void Append(const PTableau& other)
    {
        if (other.IsEmpty()) return;
        const std::vector<T> items = other.Items();  // other may be *this
        Mutable().insert(Mutable().end(), items.begin(), items.end());
    }
    /// Inserts before index `i` (0..GetSize()).
    void InsertAt(int i, const T& value)
    {
        if (i < 0 || i > GetSize()) throw std::out_of_range("PTableau: index out of range");
        Mutable().insert(Mutable().begin() + i, value);
    }
    void RemoveAt(int i, int count = 1)
    {
        if (count <= 0) return;
        if (i < 0 || count > GetSize() - i) throw std::out_of_range("PTableau: index out of range");
        Mutable().erase(Mutable().begin() + i, Mutable().begin() + i + count);
    }
    void RemoveAll() noexcept { m_data.reset(); }
    void SetSize(int size)
    {
        if (size < 0) throw std::out_of_range("PTableau: negative size");
        Mutable().resize(static_cast<std::size_t>(size));
    }
    /// Index of the first element equal to `value` at or after `from`; -1 when none.
    int Find(const T& value, int from = 0) const
    {
        for (int i = std::max(from, 0); i < GetSize(); ++i)
            if (Items()[static_cast<std::size_t>(i)] == value) return i;
        return -1;
    }

    const_iterator begin() const noexcept { return Items().begin(); }
    const_iterator end() const noexcept { return Items().end(); }
    /// Writable iteration unshares the storage.
    iterator begin() { return Mutable().begin(); }
    iterator end() { return Mutable().end(); }

    /// The elements, read-only.
    const std::vector<T>& Items() const noexcept
    {
        static const std::vector<T> empty;
        return m_data ? *m_data : empty;
    }
    /// The elements, writable (unshared).
    std::vector<T>& Mutable()
    {
        if (!m_data) {
            m_data = detail::SharedVector<T>::MakeEmpty();
        } else if (m_data.use_count() > 1) {
            m_data = detail::SharedVector<T>::MakeCopy(*m_data);
        }
        return *m_data;
    }

    friend bool operator==(const PTableau& a, const PTableau& b)
    {
        return a.m_data == b.m_data || a.Items() == b.Items();
    }

private:
    std::size_t Checked(int i) const
    {
        if (i < 0 || i >= GetSize()) throw std::out_of_range("PTableau: index out of range");
        return static_cast<std::size_t>(i);
    }

    detail::SharedVector<T> m_data;
};

/// A sorted set without duplicates under `Less`.
template <class T, class Less = std::less<T>>
class PTableauClefs {
public:
    using const_iterator = typename PTableau<T>::const_iterator;

    PTableauClefs() = default;
    PTableauClefs(std::initializer_list<T> items)
    {
        for (const T& item : items) Add(item);
    }

    int GetSize() const noexcept { return m_items.GetSize(); }
    bool IsEmpty() const noexcept { return m_items.IsEmpty(); }
    const T& operator[](int i) const { return m_items[i]; }

    /// Inserts in order; false (and nothing changes) when an equivalent element is there.
    bool Add(const T& value)
    {
        const auto& items = m_items.Items();
        const auto it = std::lower_bound(items.begin(), items.end(), value, Less());
        if (it != items.end() && !Less()(value, *it)) return false;
        m_items.InsertAt(static_cast<int>(it - items.begin()), value);
        return true;
    }
    void Add(const PTableauClefs& other)
    {
        for (const T& item : other) Add(item);
    }
    /// Index of the element equivalent to `value`; -1 when none.
    int Find(const T& value) const
    {
        const auto& items = m_items.Items();
        const auto it = std::lower_bound(items.begin(), items.end(), value, Less());
        return (it != items.end() && !Less()(value, *it)) ? static_cast<int>(it - items.begin())
                                                          : -1;
    }
    bool Contains(const T& value) const { return Find(value) >= 0; }
    bool Remove(const T& value)
    {
        const int i = Find(value);
        if (i < 0) return false;
        m_items.RemoveAt(i);
        return true;
    }
    void RemoveAt(int i) { m_items.RemoveAt(i); }
    void RemoveAll() noexcept { m_items.RemoveAll(); }

    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    const PTableau<T>& Items() const noexcept { return m_items; }

    friend bool operator==(const PTableauClefs& a, const PTableauClefs& b)
    {
        if (a.GetSize() != b.GetSize()) return false;
        for (int i = 0; i < a.GetSize(); ++i)
            if (Less()(a[i], b[i]) || Less()(b[i], a[i])) return false;
        return true;
    }

private:
    PTableau<T> m_items;
};

/// The case-insensitive set of texts (HTTP methods, the Allow line).
using PTableauClefsNoCase = PTableauClefs<Chaine, ChaineLessNoCase>;

}  // namespace norvik
