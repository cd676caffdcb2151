// ETimeStamp: an instant as a signed 64-bit count of 100-nanosecond ticks since 1601-01-01
// 00:00:00 UTC (the epoch of the file times that applications exchange with the library); 0 is
// the null stamp. ETimeSpan is a
// duration in the same unit, ETimeZone the zone an instant is written in. All three are plain
// values, safe to use on any thread (no static buffers; the local zone goes through
// tzset/localtime_r). Nothing here throws: an unrecognised text parses as the null stamp.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <compare>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace norvik {

/// A duration in 100-nanosecond ticks; negative spans go backwards in time.
class ETimeSpan {
public:
    static constexpr std::int64_t kTicksPerMillisecond = 10'000;
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
    static constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;
    static constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;

    /// The empty span.
    constexpr ETimeSpan() noexcept = default;
    /// A span of `ticks` 100-ns ticks.
    constexpr explicit ETimeSpan(std::int64_t ticks) noexcept : m_ticks(ticks) {}

    /// Spans from a count of units (the product is not checked for overflow).
    static constexpr ETimeSpan Milliseconds(std::int64_t n) noexcept
    {
        return ETimeSpan(n * kTicksPerMillisecond);
    }
    static constexpr ETimeSpan Seconds(std::int64_t n) noexcept
    {
        return ETimeSpan(n * kTicksPerSecond);
    }
    static constexpr ETimeSpan Minutes(std::int64_t n) noexcept
    {
        return ETimeSpan(n * kTicksPerMinute);
    }
    static constexpr ETimeSpan Hours(std::int64_t n) noexcept
    {
        return ETimeSpan(n * kTicksPerHour);
    }
    static constexpr ETimeSpan Days(std::int64_t n) noexcept { return ETimeSpan(n * kTicksPerDay); }

    constexpr std::int64_t Ticks() const noexcept { return m_ticks; }
    /// Whole seconds, rounded towards zero.
    constexpr std::int64_t TotalSeconds() const noexcept { return m_ticks / kTicksPerSecond; }
    /// Whole milliseconds, rounded towards zero.
    constexpr std::int64_t TotalMilliseconds() const noexcept
    {
        return m_ticks / kTicksPerMillisecond;
    }

    constexpr ETimeSpan operator-() const noexcept { return ETimeSpan(Wrap(0, m_ticks, -1)); }
    constexpr ETimeSpan& operator+=(ETimeSpan o) noexcept
    {
        m_ticks = Wrap(m_ticks, o.m_ticks, 1);
        return *this;
    }
    constexpr ETimeSpan& operator-=(ETimeSpan o) noexcept
    {
        m_ticks = Wrap(m_ticks, o.m_ticks, -1);
        return *this;
    }
    friend constexpr ETimeSpan operator+(ETimeSpan a, ETimeSpan b) noexcept { return a += b; }
    friend constexpr ETimeSpan operator-(ETimeSpan a, ETimeSpan b) noexcept { return a -= b; }
    friend constexpr bool operator==(ETimeSpan, ETimeSpan) noexcept = default;
    friend constexpr auto operator<=>(ETimeSpan, ETimeSpan) noexcept = default;

    /// a + sign * b in two's complement: defined (wrapping) even at the ends of the range.
    static constexpr std::int64_t Wrap(std::int64_t a, std::int64_t b, int sign) noexcept
    {
        const std::uint64_t ua = static_cast<std::uint64_t>(a);
        const std::uint64_t ub = static_cast<std::uint64_t>(b);
        return static_cast<std::int64_t>(sign >= 0 ? ua + ub : ua - ub);
    }

private:
    std::int64_t m_ticks = 0;
};

class ETimeStamp;

/// The zone an instant is written in or a wall time is read in: "GMT" and "UTC" (offset 0),
/// a fixed offset east of UTC with an optional name, or the system's local zone, whose offset
/// and name ("CET", "CEST"...) depend on the instant (TZ, /etc/localtime).
class NORVIKINET_API ETimeZone {
public:
    /// UTC, named "UTC".
    ETimeZone() = default;
    static ETimeZone UTC() noexcept { return ETimeZone("UTC"); }
    static ETimeZone GMT() noexcept { return ETimeZone("GMT"); }
    static ETimeZone Local();
    /// A fixed offset in seconds east of UTC (clamped to +-24 hours); an empty name writes
    /// the offset as "+hhmm".
    static ETimeZone Fixed(int offsetSeconds, std::string_view name = {});

    bool IsLocal() const noexcept { return m_local; }
    /// Seconds east of UTC in force at `at`.
    int OffsetSeconds(const ETimeStamp& at) const noexcept;
    /// The zone's name at `at` ("GMT", "UTC", the local "CEST"...).
    Chaine Name(const ETimeStamp& at) const;
    /// The name of a fixed zone without a copy; empty for the local zone.
    std::string_view FixedName() const noexcept
    {
        return m_local ? std::string_view() : (m_literal ? m_literal : m_name.view());
    }

private:
    // UTC and GMT name themselves with a literal: making one copies no text.
    explicit ETimeZone(const char* literal) noexcept : m_literal(literal) {}

    bool m_local = false;
    int m_offset = 0;
    const char* m_literal = "UTC";  // the name, or null when m_name holds it
    Chaine m_name;
};

class NORVIKINET_API ETimeStamp {
public:
    using Ticks = std::int64_t;

    /// 1970-01-01 00:00:00 UTC, the epoch of time_t, in ticks.
    static constexpr Ticks kUnixEpoch = 116'444'736'000'000'000;

    // The Internet formats, written with English day and month names whatever the
    // interface language.
    /// RFC 1123, the HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT" in the zone GMT.
    static constexpr const char* kFormatRFC1123 = "ddd, dd MMM yyyy hh:mm:ss Z";
    /// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
    static constexpr const char* kFormatRFC850 = "dddd, dd-MMM-yy hh:mm:ss Z";
    /// The C asctime form, "Sun Nov  6 08:49:37 1994": the day padded to width 2 with a
    /// space ("_d") and one space before the time, as asctime writes it. The older pattern
    /// "ddd MMM  d  hh:mm:ss yyyy" (two spaces before the day and before the time) is read
    /// back by Parse as well, but not written.
    static constexpr const char* kFormatAsctime = "ddd MMM _d hh:mm:ss yyyy";
    /// ISO 8601 extended: "1994-11-06T08:49:37Z", "1994-11-06T09:49:37+01:00".
    static constexpr const char* kFormatISO8601 = "yyyy-MM-dd'T'hh:mm:sszz";
    /// ISO 8601 basic: "19941106T084937Z", "19941106T094937+0100" (the server log's form).
    static constexpr const char* kFormatISO8601Basic = "yyyyMMdd'T'hhmmssz";
    /// ISO 8601 extended with milliseconds: "1994-11-06T08:49:37.000Z".
    static constexpr const char* kFormatISO8601Milliseconds = "yyyy-MM-dd'T'hh:mm:ss.nnnzz";

    /// A wall time broken down in some zone.
    struct sFields {
        int year = 1601;
        int month = 1;  ///< 1 to 12
        int day = 1;    ///< 1 to 31
        int hour = 0;   ///< 0 to 23
        int minute = 0;
        int second = 0;
        int fraction = 0;       ///< ticks within the second, 0 to 9,999,999
        int dayOfWeek = 1;      ///< 0 is Sunday
        int dayOfYear = 0;      ///< 0 to 365
        int offsetSeconds = 0;  ///< the zone's offset east of UTC at that instant
    };

    /// The null stamp.
    constexpr ETimeStamp() noexcept = default;
    /// The instant `ticks` 100-ns ticks after 1601-01-01 00:00:00 UTC (a file time).
    constexpr explicit ETimeStamp(Ticks ticks) noexcept : m_ticks(ticks) {}

    /// The current time (UTC, 100-ns resolution where the clock gives it).
    static ETimeStamp Now() noexcept;
    /// From seconds since 1970-01-01 UTC; null when out of range.
    static ETimeStamp FromTimeT(std::time_t t) noexcept;
    /// From a wall time in `zone` (month 1-12, day 1-31, hour 0-23...); null when a field is
    /// out of its range or the result falls before the epoch. For the local zone this is
    /// mktime's reading of the wall time (tm_isdst -1).
    static ETimeStamp FromFields(int year, int month, int day, int hour = 0, int minute = 0,
                                 int second = 0, int millisecond = 0,
                                 const ETimeZone& zone = ETimeZone::UTC()) noexcept;
    /// From a broken-down time read in `zone`; fields out of range are carried over as by
    /// timegm (day 32 of January is 1 February). For the local zone this is mktime, and
    /// tm_isdst (-1: let the zone decide) is honoured. Null when out of range.
    static ETimeStamp FromTm(const std::tm& tm, const ETimeZone& zone = ETimeZone::UTC()) noexcept;
    /// Reads a date text; the null stamp when the text is not recognised (never throws).
    /// Recognised: RFC 1123 / RFC 822 ("Sun, 06 Nov 1994 08:49:37 GMT", day name optional,
    /// two-digit years, zones GMT, UT, UTC, Z, +hhmm, the US zone names, a trailing
    /// "(comment)"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT"), asctime ("Sun Nov  6
    /// 08:49:37 1994", any run of spaces, GMT) and ISO 8601 extended or basic
    /// ("1994-11-06T08:49:37.123+01:00", "19941106T084937Z"; no zone means UTC). Two-digit
    /// years 70-99 are 1970-1999, 00-69 are 2000-2069. Names are read without regard to
    /// case. Years before 1601 give null.
    static ETimeStamp Parse(std::string_view text) noexcept;

    bool IsNull() const noexcept { return m_ticks == 0; }
    /// The tick count (the file time).
    constexpr Ticks GetTicks() const noexcept { return m_ticks; }
    /// Seconds since 1970-01-01 UTC, rounded down.
    std::time_t ToTimeT() const noexcept;
    /// The wall time in `zone`.
    sFields Fields(const ETimeZone& zone = ETimeZone::UTC()) const noexcept;
    /// The wall time in `zone` as a struct tm (tm_gmtoff and tm_isdst set; tm_zone points to
    /// static text for GMT, UTC and the local zone, null for other fixed zones).
    std::tm ToTm(const ETimeZone& zone = ETimeZone::UTC()) const noexcept;

    /// Writes the stamp in `zone`; the null stamp gives the empty text. Pattern letters:
    /// y (yy: two-digit year, yyyy: the year), M (MM two digits, MMM "Nov", MMMM
    /// "November"), d (dd two digits, ddd "Sun", dddd "Sunday"), h (hour 0-23, hh two
    /// digits), m, mm, s, ss, n (one digit of the second's fraction per letter: nnn is the
    /// milliseconds), Z (the zone's name), z (offset "+hhmm"), zz (offset "+hh:mm"); offset
    /// 0 is written "Z". A "_" before a number letter pads it with a space instead of a
    /// zero. Text in single quotes is literal ('' is one quote); every other character is
    /// copied.
    Chaine Format(std::string_view pattern, const ETimeZone& zone) const;

    /// Arithmetic with spans on the raw ticks (the null stamp is not special here); it wraps
    /// at the ends of the 64-bit range instead of being undefined.
    ETimeStamp& operator+=(ETimeSpan span) noexcept
    {
        m_ticks = ETimeSpan::Wrap(m_ticks, span.Ticks(), 1);
        return *this;
    }
    ETimeStamp& operator-=(ETimeSpan span) noexcept
    {
        m_ticks = ETimeSpan::Wrap(m_ticks, span.Ticks(), -1);
        return *this;
    }
    friend ETimeStamp operator+(ETimeStamp t, ETimeSpan s) noexcept { return t += s; }
    friend ETimeStamp operator-(ETimeStamp t, ETimeSpan s) noexcept { return t -= s; }
    friend ETimeSpan operator-(ETimeStamp a, ETimeStamp b) noexcept
    {
        return ETimeSpan(ETimeSpan::Wrap(a.m_ticks, b.m_ticks, -1));
    }
    friend constexpr bool operator==(ETimeStamp, ETimeStamp) noexcept = default;
    friend constexpr auto operator<=>(ETimeStamp, ETimeStamp) noexcept = default;

private:
    Ticks m_ticks = 0;
};

}  // namespace norvik
