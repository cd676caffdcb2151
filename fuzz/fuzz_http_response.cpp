// Feeds arbitrary reply bytes to EHTTPReadResponse, cut into reads of a size the first byte
// chooses, and reads every response they hold: status, header, body. Refused replies throw
// EInetHTTPException (message msg::kHttpBadStatusLine) only; the body never holds more than its
// length.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_client/EHTTPReadResponse.h>
#include <norvikinet/resources/MessageIds.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include "support/TestStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int step = 1 + (data[0] & 0x3F);
    const bool statusFirst = (data[0] & 0x40) != 0;
    test::TrickleIStream input(data + 1, size - 1, step);
    EHTTPReadResponse response(input);
    // Several responses may follow one another on one connection.
    for (int round = 0; round < 4; ++round) {
        try {
            if (statusFirst && !response.ReadStatus(true)) std::abort();
            if (!response.ReadHeader(true) || !response.HasHeader()) std::abort();
            std::unique_ptr<EInetLimitedLengthFIStream> body(response.GetFullBody());
            const std::uint64_t limit = response.ContentLength();
            std::uint64_t got = body->ContentLength();
            body->Extract(EInetIStream::kAll);
            while (body->Receive()) got += body->Extract(EInetIStream::kAll).GetLength();
            if (limit != 0 && got > limit) std::abort();
        } catch (const EInetHTTPException& e) {
            if (e.Id() != msg::kHttpBadStatusLine) std::abort();
            return 0;
        }
        if (response.GetState() == EHTTPReadResponse::kInputEnded) break;
        response.Reset();
    }
    return 0;
}
