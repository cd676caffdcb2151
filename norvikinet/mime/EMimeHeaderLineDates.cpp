// The date lines' shared writing and reading.
#include <norvikinet/mime/EMimeHeaderLineDates.h>

#include <cstdint>

namespace norvik {

Chaine EMimeHeaderLineDateBase::Text(const ETimeStamp& stamp)
{
    // The text changes once a second; a server writes two dates per response (Date and
    // Expires), so each thread keeps the last two.
    struct Entry {
        std::int64_t second = -1;
        Chaine text;
    };
    thread_local Entry recent[2];
    thread_local unsigned int next = 0;
    const ETimeStamp::Ticks ticks = stamp.GetTicks();
    if (ticks <= 0) return stamp.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT());
    const std::int64_t second = ticks / ETimeSpan::kTicksPerSecond;
    for (const Entry& e : recent)
        if (e.second == second) return e.text;
    Entry& e = recent[next];
    next ^= 1u;
    e.text = stamp.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT());
    e.second = second;
    return e.text;
}

ETimeStamp EMimeHeaderLineDateBase::Read(const EMimeHeaderLine& line)
{
    return ETimeStamp::Parse(line.Value().view());
}

}  // namespace norvik
