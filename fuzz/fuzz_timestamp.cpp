// Fuzzes the date parser: any text parses without fault, and a recognised date written back
// in the RFC 1123 and ISO forms reads back as the same instant.
#include <norvikinet/foundation/ETimeStamp.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using norvik::ETimeStamp;
    using norvik::ETimeZone;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ETimeStamp at = ETimeStamp::Parse(text);
    if (at.IsNull()) return 0;
    const int year = at.Fields().year;
    if (year < 1601 || year > 9999) return 0;
    const ETimeStamp whole(at.GetTicks() - at.GetTicks() % ETimeStamp::Ticks{10'000'000});
    if (ETimeStamp::Parse(at.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT())) != whole)
        __builtin_trap();
    const ETimeStamp ms(at.GetTicks() - at.GetTicks() % ETimeStamp::Ticks{10'000});
    if (ETimeStamp::Parse(at.Format(ETimeStamp::kFormatISO8601Milliseconds, ETimeZone::UTC())) !=
        ms)
        __builtin_trap();
    return 0;
}
