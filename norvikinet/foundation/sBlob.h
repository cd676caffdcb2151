// sBlob: an owned block of bytes with a size and a "modified" mark, laid out as
// one 32-bit word (size in the upper 24 bits, bit 7 = modified) followed by the storage.
// A plain value; copies copy the bytes. Not thread-safe.
#pragma once

#include <norvikinet/Export.h>

#include <cstdint>
#include <vector>

namespace norvik {

struct NORVIKINET_API sBlob {
    /// The largest size the 24-bit field holds.
    static constexpr std::uint32_t kMaxSize = 0xFFFFFFu;
    static constexpr std::uint32_t kModified = 0x80u;

    sBlob() = default;
    explicit sBlob(std::uint32_t size) { Resize(size); }
    sBlob(const void* data, std::uint32_t size);

    std::uint32_t Size() const noexcept { return m_word >> 8; }
    bool IsModified() const noexcept { return (m_word & kModified) != 0; }
    void SetModified(bool modified) noexcept
    {
        m_word = modified ? (m_word | kModified) : (m_word & ~kModified);
    }
    /// The header word: the size in the upper 24 bits, bit 7 the modified mark.
    std::uint32_t Word() const noexcept { return m_word; }

    /// Changes the size (new bytes are zero) and marks the blob modified.
    /// Throws std::length_error beyond kMaxSize.
    void Resize(std::uint32_t size);
    /// Appends bytes (Resize, then copy).
    void Append(const void* data, std::uint32_t size);

    unsigned char* Data() noexcept { return m_bytes.data(); }
    const unsigned char* Data() const noexcept { return m_bytes.data(); }

    friend bool operator==(const sBlob& a, const sBlob& b) noexcept
    {
        return a.m_bytes == b.m_bytes;
    }

private:
    std::uint32_t m_word = 0;
    std::vector<unsigned char> m_bytes;
};

}  // namespace norvik
