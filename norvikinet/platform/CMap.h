// CMap: a map from keys to values with the framework map's operations (Lookup, SetAt,
// RemoveKey), over std::map; keys compared exactly with operator<. A value type; one thread
// at a time.
#pragma once

#include <map>

namespace norvik::platform {

template <class Key, class Value>
class CMap {
public:
    int GetCount() const noexcept { return static_cast<int>(m_map.size()); }
    bool IsEmpty() const noexcept { return m_map.empty(); }
    /// Copies the value of `key` into `value`; false (value untouched) when there is none.
    bool Lookup(const Key& key, Value& value) const
    {
        const auto it = m_map.find(key);
        if (it == m_map.end()) return false;
        value = it->second;
        return true;
    }
    /// The value of `key`, or null when there is none.
    const Value* Find(const Key& key) const
    {
        const auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    void SetAt(const Key& key, const Value& value) { m_map[key] = value; }
    /// Removes `key`; false when it was not there.
    bool RemoveKey(const Key& key) { return m_map.erase(key) != 0; }
    void RemoveAll() noexcept { m_map.clear(); }

    auto begin() const noexcept { return m_map.begin(); }
    auto end() const noexcept { return m_map.end(); }

private:
    std::map<Key, Value> m_map;
};

}  // namespace norvik::platform
