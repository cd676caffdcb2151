// Decodes arbitrary bytes as UTF-8 in pieces of varying sizes, and checks that native text
// made of the same bytes survives a trip through UTF-8.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using norvik::EInetEncodedBuffer;

void DecodeInPieces(EInetEncodedBuffer::eType type, const std::uint8_t* data, std::size_t size)
{
    EInetEncodedBuffer buffer(type);
    unsigned char* p = buffer.GetEncodedBuffer(static_cast<unsigned int>(size));
    for (std::size_t i = 0; i < size; ++i) p[i] = data[i];
    buffer.ReleaseEncodedBuffer(static_cast<int>(size));
    try {
        (void)buffer.Decode();
        char out[64];
        unsigned int room = size > 0 ? (data[0] % 63) + 1 : 1;
        for (;;) {
            const int before = buffer.GetEncodedBufferLength();
            const unsigned int n = buffer.ExtractTo(out, room);
            if (n > room) std::abort();
            if (n == 0) break;
            if (buffer.GetEncodedBufferLength() >= before) std::abort();  // no progress
            room = room % 63 + 1;
        }
    } catch (const norvik::EInetException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DecodeInPieces(EInetEncodedBuffer::eUTF8, data, size);

    // Every native text goes to UTF-8 and back unchanged (a leading mark aside).
    EInetEncodedBuffer trip(EInetEncodedBuffer::eUTF8);
    trip.Add(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    const norvik::Chaine back = trip.Extract();
    if (size > 0 && data[0] != 0xEF &&
        back.view() != std::string_view(reinterpret_cast<const char*>(data), size))
        std::abort();
    return 0;
}
