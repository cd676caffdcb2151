// Arbitrary bytes as Base64 text, read in pieces of every size; and as data, encoded and
// decoded back, which must give the same bytes.
#include "support/TestStreams.h"

#include <norvikinet/streams/EBase64.h>
#include <norvikinet/streams/EInetBase64Streams.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int step = 1 + data[0] % 97;
    const Chaine decoded(test::DecodeTrickled<EInetBase64FIStream>(data + 1, size - 1, step));
    // However it is read, the text decodes the same.
    const Chaine text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (!(EBase64::DecodeAsChaine(text) == decoded)) std::abort();
    // Into a buffer too small (its end guarded by ASan): the decoded bytes' beginning.
    const unsigned int room = data[0] % 61;
    std::vector<unsigned char> out(room);
    const unsigned int copied = EBase64::Decode(text, out.data(), room);
    // With no room the vector has no storage at all: nothing to compare (memcmp wants real
    // pointers even for 0 bytes).
    if (copied > room || copied != std::min<unsigned int>(room, decoded.GetLength()) ||
        (copied > 0 && std::memcmp(out.data(), decoded.bytes(), copied) != 0))
        std::abort();
    unsigned char* all = EBase64::Decode(text);
    if ((all == nullptr) != decoded.IsEmpty()) std::abort();
    if (all != nullptr && std::memcmp(all, decoded.bytes(), decoded.GetLength()) != 0) std::abort();
    delete[] all;
    for (bool singleLine : {false, true}) {
        const Chaine encoded = EBase64::Encode(text, singleLine);
        if (!(EBase64::DecodeAsChaine(encoded) == text)) std::abort();
    }
    return 0;
}
