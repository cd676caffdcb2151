// EInetLimitedLengthFIStream: reads at most a given number of bytes from its source (an HTTP
// body of known length); what lies beyond stays in the source. A length of 0 means no limit.
// Throws what the source throws. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFilterStreams.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EInetLimitedLengthFIStream : public EInetFilterIStream {
public:
    /// Takes the source's unread content within the limit into the filter at once.
    EInetLimitedLengthFIStream(EInetIStream& source, std::uint64_t length);
    EInetLimitedLengthFIStream(EInetIStream* source, std::uint64_t length);

    /// The limit (0: none).
    std::uint64_t MaxContentLength() const noexcept { return m_limit; }
    /// The bytes still to be read under the limit.
    std::uint64_t Remain() const noexcept { return m_remaining; }

protected:
    unsigned int GetBufferSize() override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    std::uint64_t m_limit;
    std::uint64_t m_remaining;
};

}  // namespace norvik
