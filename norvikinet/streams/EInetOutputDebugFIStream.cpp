// Tracing what a source delivers.
#include <norvikinet/streams/EInetOutputDebugFIStream.h>

#include <norvikinet/platform/UserNotice.h>

#include <cstring>

namespace norvik {

// Tracing happens after the base read and only inspects its result, so the caller's bytes and
// count don't depend on it.
unsigned int EInetOutputDebugFIStream::Read(unsigned char* buffer, unsigned int size)
{
    const unsigned int got = EInetFilterIStream::Read(buffer, size);
    if (got > 0 && platform::DebugEnabled()) {
        // The search stops at got because later bytes aren't part of this read. For a, b, 0, c, n
        // is 2; a leading zero gives 0 and no output.
        const void* zero = std::memchr(buffer, 0, got);
        const unsigned int n =
            zero ? static_cast<unsigned int>(static_cast<const unsigned char*>(zero) - buffer)
                 : got;
        if (n > 0) platform::DebugOutput(Chaine(reinterpret_cast<const char*>(buffer), int(n)));
    }
    return got;
}

}  // namespace norvik
