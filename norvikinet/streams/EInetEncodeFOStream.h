// EInetEncodeFOStream: native text sent to it reaches its destination in the destination's
// encoding (taken at construction), after a byte order mark for UTF-16. Throws EInetException
// msg::kEncodingNotImplemented when that encoding is eUnsupported. One thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>
#include <norvikinet/streams/EInetFilterStreams.h>

namespace norvik {

class NORVIKINET_API EInetEncodeFOStream : public EInetFilterOStream {
public:
    explicit EInetEncodeFOStream(EInetOStream& destination);
    explicit EInetEncodeFOStream(EInetOStream* destination);

    /// The encoding the bytes are converted to.
    EInetEncodedBuffer::eType TargetEncoding() const noexcept { return m_buffer.Type(); }

protected:
    /// Converts and writes; bytes the destination refused are kept and false is returned.
    bool Write(const unsigned char* data, unsigned int size) override;

private:
    EInetEncodedBuffer m_buffer;
    bool m_markWritten = false;
};

}  // namespace norvik
