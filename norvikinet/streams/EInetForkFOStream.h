// EInetForkFOStream: writes every byte to two destinations (a copy of the traffic into a
// file, for instance). Encoding, line ends, tabs and Close are the first destination's; the
// second is never closed by the fork. Neither is owned. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFilterStreams.h>

namespace norvik {

class NORVIKINET_API EInetForkFOStream : public EInetFilterOStream {
public:
    EInetForkFOStream(EInetOStream& first, EInetOStream& second);
    EInetForkFOStream(EInetOStream* first, EInetOStream* second);
    EInetForkFOStream(const EInetForkFOStream& other);
    EInetForkFOStream& operator=(const EInetForkFOStream& other);
    ~EInetForkFOStream() override;

    EInetOStream* SecondStream() const noexcept { return m_second; }

protected:
    /// The first destination's Write, then, only when it succeeded, the second's; true when
    /// both succeeded.
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    // Reaches the second destination's device the way a filter does.
    class Tap : public EInetFilterOStream {
    public:
        using EInetFilterOStream::EInetFilterOStream;
        bool Put(const unsigned char* data, unsigned int size)
        {
            return EInetFilterOStream::Write(data, size);
        }
    };

    EInetOStream* m_second;
    Tap m_tap;
};

}  // namespace norvik
