// Feeds arbitrary request bytes to EHTTPReadRequest, cut into reads of a size the first byte
// chooses, and reads what a connection worker reads: the request line, the header and the body,
// with or without a body limit (the first byte again), then a second request from what is
// left. Refusals are the reader's own exceptions; nothing read ever holds more than was sent,
// a line more than the line limit, or a body more than its limit.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/streams/EInetLimitedLengthFIStream.h>

#include "support/TestStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    const unsigned int step = 1 + (data[0] & 0x3F);
    const bool limited = (data[0] & 0x40) != 0;
    const bool asStream = (data[0] & 0x80) != 0;
    const std::size_t sent = size - 1;
    test::TrickleIStream input(data + 1, sent, step);
    EHTTPReadRequest request(input);
    constexpr std::uint64_t kLimit = 64;
    if (limited) request.SetMaxBodyLength(kLimit);
    for (int round = 0; round < 2; ++round) {
        try {
            request.ExtractRequestLine();
            if (request.Method().GetLength() > static_cast<int>(EHTTPReadRequest::kMaxLineLength) ||
                request.URI().GetLength() > static_cast<int>(EHTTPReadRequest::kMaxLineLength)) {
                std::abort();
            }
            request.ExtractHeader();
            std::uint64_t body = 0;
            if (asStream) {
                EInetLimitedLengthFIStream* stream = request.AllocBodyStream();
                if (stream != nullptr) {
                    body = test::DrainStream(*stream).size();
                    request.ReleaseBodyStream(stream);
                }
            } else {
                request.ExtractAll();
                body = static_cast<std::uint64_t>(request.Body().GetLength());
            }
            if (body > sent) std::abort();
            // The stream form may give one byte more, so that its reader sees the excess.
            if (limited && body > kLimit + (asStream ? 1 : 0)) std::abort();
            const std::uint64_t length = request.Header().ContentLength();
            if (request.Header().Exist("Content-Length") && body > length) std::abort();
        } catch (const EHTTPReadRequest::ExceptionBadRequest&) {
            return 0;
        } catch (const EHTTPReadRequest::ExceptionRequestTooLarge&) {
            if (!limited || asStream) std::abort();
            if (!request.Body().IsEmpty()) std::abort();  // nothing kept
            return 0;
        } catch (const EInetException&) {
            return 0;  // the input ended while a line was awaited
        }
        if (request.Stage() != EHTTPReadRequest::kFinished) std::abort();
        request.Reset();
    }
    return 0;
}
