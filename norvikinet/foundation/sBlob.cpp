// sBlob: the owned block of bytes.
#include <norvikinet/foundation/sBlob.h>

#include <cstring>
#include <stdexcept>

namespace norvik {

// Builds and grows the block through Resize, which keeps the storage and the size in the header
// word in step; the constructor then clears the modified mark that Append leaves set.
sBlob::sBlob(const void* data, std::uint32_t size)
{
    Append(data, size);
    SetModified(false);
}

void sBlob::Resize(std::uint32_t size)
{
    if (size > kMaxSize) {
        throw std::length_error("sBlob: size above 16 MiB - 1");
    }
    m_bytes.resize(size);
    m_word = (size << 8) | kModified | (m_word & 0x7Fu);
}

void sBlob::Append(const void* data, std::uint32_t size)
{
    if (size == 0) {
        return;
    }
    const std::uint32_t old = Size();
    // Compared by subtraction, because old + size could wrap around 32 bits.
    if (size > kMaxSize - old) {
        throw std::length_error("sBlob: size above 16 MiB - 1");
    }
    Resize(old + size);
    std::memcpy(m_bytes.data() + old, data, size);
}

}  // namespace norvik
