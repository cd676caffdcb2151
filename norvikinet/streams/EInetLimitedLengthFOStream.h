// EInetLimitedLengthFOStream: lets exactly the announced number of bytes through to its
// destination (an HTTP body with a Content-Length). Writing more passes what fits and throws
// EInetException msg::kTooMuchDataSent; a limit of 0 refuses every byte. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFilterStreams.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EInetLimitedLengthFOStream : public EInetFilterOStream {
public:
    EInetLimitedLengthFOStream(EInetOStream& destination, std::uint64_t length);
    EInetLimitedLengthFOStream(EInetOStream* destination, std::uint64_t length);
    /// Closes the destination again; a failure goes to the debug sink.
    ~EInetLimitedLengthFOStream() override;

    /// The announced length.
    std::uint64_t MaxContentLength() const noexcept { return m_limit; }
    /// The bytes passed on so far.
    std::uint64_t Sent() const noexcept { return m_sent; }

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    /// The destination's Close.
    void Close() override;

private:
    std::uint64_t m_limit;
    std::uint64_t m_sent = 0;
};

}  // namespace norvik
