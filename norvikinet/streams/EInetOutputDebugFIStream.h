// EInetOutputDebugFIStream: passes its source through unchanged and copies every byte read
// to the library's debug sink (platform::DebugOutput), for tracing what a stream delivers.
// A zero byte ends a copy early. Throws what the source throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetFilterStreams.h>

namespace norvik {

class NORVIKINET_API EInetOutputDebugFIStream : public EInetFilterIStream {
public:
    explicit EInetOutputDebugFIStream(EInetIStream& source) : EInetFilterIStream(source) {}
    explicit EInetOutputDebugFIStream(EInetIStream* source) : EInetFilterIStream(source) {}

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
};

}  // namespace norvik
