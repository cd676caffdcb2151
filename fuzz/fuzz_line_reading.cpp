// Reads arbitrary bytes line by line as the stream readers do (Find or FindOneOf, Receive,
// Extract), at a read size the first byte picks: every line, the position after the last and
// the searches at every start must be what a byte-by-byte cut of the same bytes gives.
#include <norvikinet/streams/EInetIStream.h>
#include <norvikinet/streams/detail/LineSearch.h>

#include "support/TestStreams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    if (size == 0) return 0;
    // Bits 0-5: the read size (1 to 64, times 64 with bit 7); bit 6: CR and LF end lines.
    const unsigned int step = (1u + (data[0] & 0x3Fu)) * ((data[0] & 0x80u) ? 64u : 1u);
    const bool crToo = (data[0] & 0x40u) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char* const ends = crToo ? "\r\n" : "\n";
    static const Chaine kEnds("\r\n");

    test::TrickleIStream in(text, step);
    Chaine reused;
    std::size_t taken = 0;
    for (bool into = false; taken < text.size(); into = !into) {
        int at = crToo ? in.FindOneOf(kEnds) : in.Find('\n');
        while (at < 0 && in.Receive()) at = crToo ? in.FindOneOf(kEnds) : in.Find('\n');
        const std::size_t end = text.find_first_of(ends, taken);
        const std::size_t want = end == std::string::npos ? text.size() - taken : end + 1 - taken;
        if ((at < 0) != (end == std::string::npos)) std::abort();
        const unsigned int count = at < 0 ? EInetIStream::kAll : static_cast<unsigned int>(at) + 1;
        Chaine line;
        if (into) {
            in.Extract(count, reused);
            line = reused;
        } else {
            line = in.Extract(count);
        }
        if (line.view() != std::string_view(text).substr(taken, want)) std::abort();
        taken += want;
    }
    if (in.Receive() || in.ContentLength() != 0) std::abort();
    const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t last = text.rfind('\n');
    const auto column = static_cast<std::uint32_t>(
        last == std::string::npos ? text.size() : text.size() - last - 1);
    if (in.Position().Line() != lines || in.Position().Col() != column) std::abort();

    // The searches themselves, from every start of the first bytes, with the first byte as the
    // one looked for too.
    const char* p = text.data();
    const char first = static_cast<char>(data[0]);
    for (std::size_t from = 0; from < std::min<std::size_t>(text.size(), 300); ++from) {
        const std::size_t n = text.size() - from;
        if (streams_detail::FindEither(p + from, n, '\r', '\n') !=
                streams_detail::FindEitherScalar(p + from, n, '\r', '\n') ||
            streams_detail::FindByte(p + from, n, first) !=
                streams_detail::FindEitherScalar(p + from, n, first, first))
            std::abort();
    }
    return 0;
}
