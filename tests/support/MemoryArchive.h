// An archive device over a string, for tests of what archives load and store.
#pragma once

#include <norvikinet/platform/CArchive.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace norvik::test {

class StringDevice : public platform::CArchive::Device {
public:
    explicit StringDevice(std::string input = {}, std::size_t chunk = 4096)
        : m_input(std::move(input)), m_chunk(chunk)
    {
    }
    unsigned int Read(void* buffer, unsigned int count) override
    {
        const std::size_t n =
            std::min({static_cast<std::size_t>(count), m_chunk, m_input.size() - m_position});
        std::memcpy(buffer, m_input.data() + m_position, n);
        m_position += n;
        return static_cast<unsigned int>(n);
    }
    void Write(const void* data, unsigned int count) override
    {
        m_output.append(static_cast<const char*>(data), count);
        if (onWrite) onWrite(m_output);
    }
    const std::string& Output() const { return m_output; }
    /// Called after each write with everything written so far.
    std::function<void(const std::string&)> onWrite;

private:
    std::string m_input;
    std::size_t m_chunk;
    std::size_t m_position = 0;
    std::string m_output;
};

}  // namespace norvik::test
