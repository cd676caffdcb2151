// EInetOutputDebugOStream: writes text to the library's debug sink (platform::DebugOutput) in
// debug lines of at most 255 characters, each piece ended by CR LF. Never fails. When the sink
// is active, writing pauses briefly after every burst of more than 1024 bytes so that a reader
// of the traces can keep up; a quiet sink costs no pause. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetOStream.h>

#include <cstdint>

namespace norvik {

class NORVIKINET_API EInetOutputDebugOStream : public EInetOStream {
public:
    /// The longest debug line.
    static constexpr unsigned int kMaxLine = 255;
    /// The bytes written between two pauses.
    static constexpr unsigned int kBurst = 1024;
    /// The pause, in milliseconds.
    static constexpr unsigned int kPauseMs = 200;

    explicit EInetOutputDebugOStream(
        EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eISO8859_1)
        : EInetOStream(encoding)
    {
    }
    /// Ends an open debug line.
    ~EInetOutputDebugOStream() override;

protected:
    bool Write(const unsigned char* data, unsigned int size) override;
    /// Sends one piece to the debug sink, pausing first after a burst.
    void Output(const Chaine& text);

private:
    std::uint32_t m_column = 0;
    std::uint32_t m_burst = 0;
};

}  // namespace norvik
