// Key/value containers: EAssociative<EPair<K, V>> (an array of pairs, in insertion order,
// duplicates allowed), FSortedMap<K, V, Less> (unique keys kept sorted), FDictionnaryNoCase<V>
// (a sorted map from Chaine keys compared without regard to case) and FNamedArray<V> (unique
// keys in insertion order, exact comparison). Values built on PTableau (shared until
// modified); one object is used by one thread at a time.
#pragma once

#include <norvikinet/foundation/PTableau.h>

#include <algorithm>
#include <functional>

namespace norvik {

template <class K, class V>
struct EPair {
    K key{};
    V value{};

    friend bool operator==(const EPair& a, const EPair& b)
    {
        return a.key == b.key && a.value == b.value;
    }
};

/// An array of pairs; look-ups find the first pair whose key equals (operator==).
template <class Pair>
class EAssociative;

template <class K, class V>
class EAssociative<EPair<K, V>> {
public:
    using pair_type = EPair<K, V>;
    using const_iterator = typename PTableau<pair_type>::const_iterator;

    int GetSize() const noexcept { return m_pairs.GetSize(); }
    bool IsEmpty() const noexcept { return m_pairs.IsEmpty(); }
    const pair_type& operator[](int i) const { return m_pairs[i]; }
    pair_type& operator[](int i) { return m_pairs[i]; }

    int Add(const K& key, const V& value) { return m_pairs.Add(pair_type{key, value}); }
    /// Index of the first pair with `key`; -1 when none.
    int Find(const K& key) const
    {
        for (int i = 0; i < GetSize(); ++i)
            if (m_pairs[i].key == key) return i;
        return -1;
    }
    bool Lookup(const K& key, V& value) const
    {
        const int i = Find(key);
        if (i < 0) return false;
        value = m_pairs[i].value;
        return true;
    }
    /// Replaces the value of the first pair with `key`, or adds a pair.
    void SetAt(const K& key, const V& value)
    {
        const int i = Find(key);
        if (i < 0) {
            Add(key, value);
        } else {
            m_pairs[i].value = value;
        }
    }
    void RemoveAt(int i) { m_pairs.RemoveAt(i); }
    void RemoveAll() noexcept { m_pairs.RemoveAll(); }

    const_iterator begin() const noexcept { return m_pairs.begin(); }
    const_iterator end() const noexcept { return m_pairs.end(); }

    friend bool operator==(const EAssociative& a, const EAssociative& b)
    {
        return a.m_pairs == b.m_pairs;
    }

private:
    PTableau<pair_type> m_pairs;
};

/// Unique keys, kept sorted under `Less`; look-ups are binary searches.
template <class K, class V, class Less = std::less<K>>
class FSortedMap {
public:
    using pair_type = EPair<K, V>;
    using const_iterator = typename PTableau<pair_type>::const_iterator;

    int GetSize() const noexcept { return m_pairs.GetSize(); }
    int GetCount() const noexcept { return GetSize(); }
    bool IsEmpty() const noexcept { return m_pairs.IsEmpty(); }
    const pair_type& GetAt(int i) const { return m_pairs[i]; }
    const K& GetKeyAt(int i) const { return m_pairs[i].key; }
    const V& GetValueAt(int i) const { return m_pairs[i].value; }
    V& GetValueAt(int i) { return m_pairs[i].value; }

    /// Index of `key`; -1 when absent.
    int Find(const K& key) const
    {
        const int i = LowerBound(key);
        return (i < GetSize() && !Less()(key, m_pairs[i].key)) ? i : -1;
    }
    bool Contains(const K& key) const { return Find(key) >= 0; }
    bool Lookup(const K& key, V& value) const
    {
        const int i = Find(key);
        if (i < 0) return false;
        value = m_pairs[i].value;
        return true;
    }
    /// Null when absent; valid until the map changes.
    const V* Get(const K& key) const
    {
        const int i = Find(key);
        return i < 0 ? nullptr : &m_pairs[i].value;
    }
    /// The value of `key`, inserted default-constructed when absent.
    V& operator[](const K& key)
    {
        const int i = LowerBound(key);
        if (i < GetSize() && !Less()(key, m_pairs[i].key)) return m_pairs[i].value;
        m_pairs.InsertAt(i, pair_type{key, V{}});
        return m_pairs[i].value;
    }
    /// Sets the value of `key` (the stored key keeps its first spelling).
    void SetAt(const K& key, const V& value) { (*this)[key] = value; }
    bool RemoveKey(const K& key)
    {
        const int i = Find(key);
        if (i < 0) return false;
        m_pairs.RemoveAt(i);
        return true;
    }
    void RemoveAt(int i) { m_pairs.RemoveAt(i); }
    void RemoveAll() noexcept { m_pairs.RemoveAll(); }

    const_iterator begin() const noexcept { return m_pairs.begin(); }
    const_iterator end() const noexcept { return m_pairs.end(); }

    friend bool operator==(const FSortedMap& a, const FSortedMap& b)
    {
        if (a.GetSize() != b.GetSize()) return false;
        for (int i = 0; i < a.GetSize(); ++i) {
            if (Less()(a.GetKeyAt(i), b.GetKeyAt(i)) || Less()(b.GetKeyAt(i), a.GetKeyAt(i)) ||
                !(a.GetValueAt(i) == b.GetValueAt(i)))
                return false;
        }
        return true;
    }

private:
    int LowerBound(const K& key) const
    {
        const auto& items = m_pairs.Items();
        const auto it =
            std::lower_bound(items.begin(), items.end(), key,
                             [](const pair_type& p, const K& k) { return Less()(p.key, k); });
        return static_cast<int>(it - items.begin());
    }

    PTableau<pair_type> m_pairs;
};

/// A sorted map from texts compared without regard to case.
template <class V>
using FDictionnaryNoCase = FSortedMap<Chaine, V, ChaineLessNoCase>;

/// Unique keys in insertion order, exact comparison: the pair array of EAssociative, with its
/// look-ups, whose keys SetAt and operator[] keep unique.
template <class V = Chaine>
class FNamedArray {
public:
    using pair_type = EPair<Chaine, V>;
    using const_iterator = typename EAssociative<pair_type>::const_iterator;

    int GetSize() const noexcept { return m_pairs.GetSize(); }
    bool IsEmpty() const noexcept { return m_pairs.IsEmpty(); }
    const Chaine& GetKeyAt(int i) const { return m_pairs[i].key; }
    const V& GetValueAt(int i) const { return m_pairs[i].value; }
    V& GetValueAt(int i) { return m_pairs[i].value; }

    int Find(const Chaine& key) const { return m_pairs.Find(key); }
    bool Lookup(const Chaine& key, V& value) const { return m_pairs.Lookup(key, value); }
    /// Replaces the value of `key`, or appends the pair.
    void SetAt(const Chaine& key, const V& value) { m_pairs.SetAt(key, value); }
    V& operator[](const Chaine& key)
    {
        int i = Find(key);
        if (i < 0) i = m_pairs.Add(key, V{});
        return m_pairs[i].value;
    }
    bool RemoveKey(const Chaine& key)
    {
        const int i = Find(key);
        if (i < 0) return false;
        m_pairs.RemoveAt(i);
        return true;
    }
    void RemoveAll() noexcept { m_pairs.RemoveAll(); }

    const_iterator begin() const noexcept { return m_pairs.begin(); }
    const_iterator end() const noexcept { return m_pairs.end(); }

    friend bool operator==(const FNamedArray& a, const FNamedArray& b)
    {
        return a.m_pairs == b.m_pairs;
    }

private:
    EAssociative<pair_type> m_pairs;
};

}  // namespace norvik
