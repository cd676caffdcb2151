// CStringArray: a growable array of CString values, standing for the framework's string
// array, over std::vector. A value type; one thread at a time. Index access out of range
// throws std::out_of_range instead of reading outside the array.
#pragma once

#include <norvikinet/platform/CString.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace norvik::platform {

class CStringArray {
public:
    CStringArray() = default;
    CStringArray(std::initializer_list<CString> items) : m_items(items) {}

    int GetSize() const noexcept { return static_cast<int>(m_items.size()); }
    int GetCount() const noexcept { return GetSize(); }
    bool IsEmpty() const noexcept { return m_items.empty(); }
    /// The element at `index`; throws std::out_of_range outside 0..GetSize()-1.
    const CString& GetAt(int index) const { return m_items.at(Checked(index)); }
    CString& ElementAt(int index) { return m_items.at(Checked(index)); }
    const CString& operator[](int index) const { return GetAt(index); }
    CString& operator[](int index) { return ElementAt(index); }
    void SetAt(int index, const CString& value) { ElementAt(index) = value; }
    /// Appends `value`; returns its index.
    int Add(const CString& value)
    {
        m_items.push_back(value);
        return GetSize() - 1;
    }
    /// Inserts `value` before `index` (0..GetSize()).
    void InsertAt(int index, const CString& value)
    {
        if (index < 0 || index > GetSize()) throw std::out_of_range("CStringArray::InsertAt");
        m_items.insert(m_items.begin() + index, value);
    }
    /// Removes `count` elements from `index`.
    void RemoveAt(int index, int count = 1)
    {
        if (index < 0 || count < 0 || index + count > GetSize())
            throw std::out_of_range("CStringArray::RemoveAt");
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void RemoveAll() noexcept { m_items.clear(); }

    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

private:
    static std::size_t Checked(int index)
    {
        if (index < 0) throw std::out_of_range("CStringArray index");
        return static_cast<std::size_t>(index);
    }

    std::vector<CString> m_items;
};

}  // namespace norvik::platform
