// Reads arbitrary bytes through a decoding filter that must find the encoding itself, the
// source handing out pieces of a size taken from the first byte.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetDecodeFIStream.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class PieceSource : public norvik::EInetChaineIStream {
public:
    PieceSource(const norvik::Chaine& text, unsigned int piece)
        : EInetChaineIStream(text), m_piece(piece)
    {
    }

protected:
    unsigned int GetBufferSize() override { return m_piece; }
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        return EInetChaineIStream::Read(buffer, std::min(size, m_piece));
    }

private:
    unsigned int m_piece;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int piece = data[0] % 17 + 1;
    const Chaine text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    PieceSource source(text, piece);
    EInetDecodeFIStream filter(source, EInetEncodedBuffer::eUndefined);
    std::size_t delivered = 0;
    try {
        while (filter.Receive()) delivered += filter.Extract(EInetIStream::kAll).GetLength();
    } catch (const EInetException&) {
    }
    // Never more native bytes than encoded bytes came in (plus one "?" for a cut character).
    if (delivered > size) std::abort();
    return 0;
}
