// Shared by the decoder fuzz targets: a source that hands out its bytes in reads of a
// chosen size, so that groups, escapes and lines are cut at every place.
#pragma once

#include <norvikinet/streams/EInetIStream.h>

#include <algorithm>
#include <cstring>

namespace norvik::fuzz {

class TrickleIStream : public EInetIStream {
public:
    TrickleIStream(const unsigned char* data, std::size_t size, unsigned int step)
        : m_data(data), m_size(size), m_step(step ? step : 1)
    {
    }

protected:
    unsigned int GetBufferSize() override { return m_step; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        const auto k =
            static_cast<unsigned int>(std::min<std::size_t>({size, m_step, m_size - m_pos}));
        if (k > 0) std::memcpy(buffer, m_data + m_pos, k);
        m_pos += k;
        return k;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    unsigned int m_step;
    std::size_t m_pos = 0;
};

/// Everything a stream delivers.
inline Chaine Drain(EInetIStream& in)
{
    Chaine all;
    while (in.Receive()) all += in.Extract(EInetIStream::kAll);
    return all;
}

}  // namespace norvik::fuzz
