// The HTTP service's reading of a response head from arbitrary bytes: the lines as curl hands
// them over, then every header query (as text, number and date) and the challenge schemes. A
// query either answers or gives one of its error codes; nothing reads out of bounds.
#include <norvikinet/platform/HttpService.h>
#include <norvikinet/platform/detail/HttpResponseHead.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik::platform;
    using namespace norvik::platform::http_detail;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ResponseHead head;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        head.Take(text.substr(start, end - start));
        start = end;
    }
    if (head.Status() < 0 || head.Status() > 999) std::abort();
    const auto lines = SplitLines(head.Response());
    std::string value;
    for (std::uint32_t level = 0; level <= 80; ++level) {
        for (std::uint32_t index = 0; index < 3; ++index) {
            const unsigned long error = QueryValue(lines, level, "X-Any", index, value);
            if (error != 0 && error != kHttpErrorHeaderNotFound &&
                error != kHttpErrorInvalidParameter)
                std::abort();
            if (error != 0) continue;
            std::uint32_t number = 0;
            (void)ParseNumber(value, number);
            _SYSTEMTIME time;
            if (ParseHttpDate(value, time) && (time.wMonth < 1 || time.wMonth > 12)) std::abort();
        }
    }
    if (!lines.empty()) (void)QueryValue(lines, kHttpQueryCustom, lines.back(), 0, value);
    std::uint32_t first = 0;
    const std::uint32_t all = AuthSchemes(lines, "WWW-Authenticate", first);
    if ((first & ~all) != 0) std::abort();
    (void)AuthSchemes(lines, "Proxy-Authenticate", first);
    return 0;
}
