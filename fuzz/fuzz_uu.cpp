// Arbitrary bytes as UU text, read in pieces of every size; and as data, encoded and decoded
// back to the same bytes.
#include "support/TestStreams.h"

#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetUUStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int step = 1 + data[0] % 97;
    test::DecodeTrickled<EInetUUDecodeFIStream>(data + 1, size - 1, step);
    const Chaine raw(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (!test::RoundTrips<EInetUUEncodeFOStream, EInetUUDecodeFIStream>(raw, step, "f"))
        std::abort();
    return 0;
}
