// Decodes arbitrary bytes as UTF-16 (the first byte chooses the byte order) in pieces of
// varying sizes, and checks the trip of native text through UTF-16.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/streams/EInetEncodedBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using norvik::EInetEncodedBuffer;
    if (size == 0) return 0;
    const auto type = (data[0] & 1) ? EInetEncodedBuffer::eUTF16BE : EInetEncodedBuffer::eUTF16LE;
    ++data;
    --size;

    EInetEncodedBuffer buffer(type);
    unsigned char* p = buffer.GetEncodedBuffer(static_cast<unsigned int>(size));
    for (std::size_t i = 0; i < size; ++i) p[i] = data[i];
    buffer.ReleaseEncodedBuffer(static_cast<int>(size));
    const norvik::Chaine whole = buffer.Decode();
    char out[32];
    unsigned int room = 1;
    std::size_t total = 0;
    for (;;) {
        const unsigned int n = buffer.ExtractTo(out, room);
        if (n > room) std::abort();
        if (n == 0) break;
        total += n;
        room = room % 31 + 1;
    }
    // Pieces or whole, UTF-16 makes the same number of characters; at most 1 unit waits.
    if (total != static_cast<std::size_t>(whole.GetLength())) std::abort();
    if (buffer.GetEncodedBufferLength() > 3) std::abort();

    EInetEncodedBuffer trip(type);
    trip.Add(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    if (trip.Extract().view() != std::string_view(reinterpret_cast<const char*>(data), size))
        std::abort();
    return 0;
}
