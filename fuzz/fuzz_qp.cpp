// Arbitrary bytes as quoted-printable text, read in pieces of every size (failing only with
// its two exceptions); and as data, encoded and decoded back to the same bytes.
#include "support/TestStreams.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetMemoryStreams.h>
#include <norvikinet/streams/EInetQuotedPrintableStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int step = 1 + data[0] % 97;
    try {
        test::DecodeTrickled<EInetQuotedPrintableFIStream>(data + 1, size - 1, step);
    } catch (const EInetStreamException& e) {
        if (e.Id() != msg::kQpInvalidCharacter && e.Id() != msg::kQpUnknownCharacter) std::abort();
    }
    const Chaine raw(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const bool gatewaySafe = (data[0] & 0x80) != 0;
    if (!test::RoundTrips<EInetQuotedPrintableFOStream, EInetQuotedPrintableFIStream>(raw, step,
                                                                                      gatewaySafe))
        std::abort();
    return 0;
}
