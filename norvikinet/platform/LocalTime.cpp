// The system clock and the local time zone on POSIX.
#include <norvikinet/platform/detail/LocalTime.h>

#include <cerrno>

#include <time.h>

namespace norvik::platform {

void WallClock(std::int64_t& seconds, long& nanoseconds) noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = static_cast<std::int64_t>(ts.tv_sec);
    nanoseconds = ts.tv_nsec;
}

bool LocalTimeAt(std::time_t t, std::tm& tm) noexcept
{
    tzset();  // take up a changed TZ; localtime_r alone need not
    return localtime_r(&t, &tm) != nullptr;
}

bool InstantOfLocalTime(const std::tm& tm, std::time_t& t) noexcept
{
    std::tm copy = tm;
    tzset();
    errno = 0;
    t = mktime(&copy);
    return !(t == static_cast<std::time_t>(-1) && errno != 0);
}

}  // namespace norvik::platform
