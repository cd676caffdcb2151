// The system clock and the local time zone (TZ, /etc/localtime), asked in one place.
// Internal.
#pragma once

#include <cstdint>
#include <ctime>

namespace norvik::platform {

/// The wall-clock time: seconds since 1970-01-01 UTC and the nanoseconds within the second.
void WallClock(std::int64_t& seconds, long& nanoseconds) noexcept;

/// The local zone's reading of `t` (a changed TZ is taken up); false when it cannot tell.
bool LocalTimeAt(std::time_t t, std::tm& tm) noexcept;

/// The instant of a local wall time, as mktime reads `tm` (its tm_isdst as given; fields out of
/// range carried over); false when the time cannot be represented.
bool InstantOfLocalTime(const std::tm& tm, std::time_t& t) noexcept;

}  // namespace norvik::platform
