// A file of `size` pseudo-random bytes from `seed`, for transfers checked byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace norvik::test {

inline void WriteRandomFile(const std::string& path, std::size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace norvik::test
