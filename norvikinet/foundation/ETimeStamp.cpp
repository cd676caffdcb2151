// Time stamps: calendar arithmetic, zones, pattern formatting and the date parser.
#include <norvikinet/foundation/ETimeStamp.h>

#include <norvikinet/platform/detail/LocalTime.h>

#include <cstring>
#include <ctime>
#include <string>

namespace norvik {

namespace {

// Turns calendar fields, time_t values and date texts into 64-bit tick counts and back. The
// inbound routes FromTimeT, FromTm for fixed zones and Parse reduce their input to days since 1970
// plus seconds, subtract the zone offset where there is one, and let Combine build the ticks; any
// failure ends as the null stamp. The outbound route is Fields, which adds the offset, splits the
// ticks into a wall time and feeds both ToTm and Format. Format keeps a small per-thread memory of
// its last results, the only state shared between calls.
constexpr std::int64_t kTicksPerSecond = ETimeSpan::kTicksPerSecond;
constexpr std::int64_t kTicksPerDay = ETimeSpan::kTicksPerDay;
// Days and seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDays = 134'774;
constexpr std::int64_t kEpochSeconds = kEpochDays * 86'400;
// The bound on every zone offset. Fields relies on it: a shift of at most one day needs at most
// one day of correction.
constexpr int kMaxOffset = 24 * 3600;

constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// Rounds towards minus infinity, where C++ division truncates towards zero. With a = -1 and b = 12
// the plain quotient is 0 and the result is -1, so month index -1 falls in the previous year. The
// divisor must not be zero.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1 even when a is negative: FloorMod(-1, 12) is 11,
// December.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

// Proleptic Gregorian calendar; days counted from 1970-01-01 (H. Hinnant's algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is made to start in March, so January and February belong to the year before and
    // the leap day comes last, where it cannot shift the other months.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March to July has 153 days, and that pattern repeats, so (153 * month + 2) / 5 gives the
    // days before a month counted from March. January is month 10 there: 1532 / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day 0 to 1970-01-01. That date gives era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 is exactly 719468.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. It reports
// through its reference parameters and takes days before 1970 as negative numbers.
constexpr void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days so that dividing by 365 gives a year from 0 to 399.
    // For 1970-01-01, doe is 135080 and (135080 - 92 + 3 - 0) / 365 is 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Month index 0 is March, so 0 to 9 become 3 to 12, and 10 and 11 become January and February;
    // those two then get back the year that the March start took away.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr bool IsLeap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be known to be 1 to 12, since it indexes the table directly. Callers test
// the month before the day for this reason.
constexpr int DaysInMonth(std::int64_t y, int m)
{
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

// Ties the constants to the calendar code at compile time, so a change to either that breaks the
// agreement stops the build.
static_assert(DaysFromCivil(1601, 1, 1) == -kEpochDays);
static_assert(kEpochSeconds * kTicksPerSecond == ETimeStamp::kUnixEpoch);

// Ticks from days since 1970, a second count and ticks within the second; false on overflow.
bool Combine(std::int64_t unixDays, std::int64_t seconds, std::int64_t fraction, std::int64_t& out)
{
    // Each step is checked separately because a far-off day count can overflow at any of them. The
    // output is written only on success. A negative total is not a failure here; callers that
    // refuse times before 1601 test for it themselves.
    std::int64_t d = 0, s = 0, t = 0;
    if (__builtin_add_overflow(unixDays, kEpochDays, &d)) return false;
    if (__builtin_mul_overflow(d, std::int64_t{86'400}, &s)) return false;
    if (__builtin_add_overflow(s, seconds, &s)) return false;
    if (__builtin_mul_overflow(s, kTicksPerSecond, &t)) return false;
    if (__builtin_add_overflow(t, fraction, &t)) return false;
    out = t;
    return true;
}

// Takes a long because the system's tm_gmtoff is one, and narrows it only after limiting it to one
// day either way.
int ClampOffset(long offset)
{
    if (offset > kMaxOffset) return kMaxOffset;
    if (offset < -kMaxOffset) return -kMaxOffset;
    return static_cast<int>(offset);
}

// A text built in place: every built-in format fits the object, so formatting one makes a
// single string, the result.
class TextOut {
public:
    TextOut() = default;
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& operator+=(char c) { return *this += std::string_view(&c, 1); }
    TextOut& operator+=(std::string_view s)
    {
        if (m_big.empty() && s.size() <= sizeof m_small - m_n) {
            std::memcpy(m_small + m_n, s.data(), s.size());
            m_n += s.size();
            return *this;
        }
        if (m_big.empty()) m_big.assign(m_small, m_n);
        m_big.append(s);
        return *this;
    }
    Chaine Take() const
    {
        return m_big.empty() ? Chaine(m_small, static_cast<int>(m_n)) : Chaine(m_big);
    }

private:
    // Left uninitialised on purpose of cost: only the first m_n bytes ever hold text.
    char m_small[64];
    std::size_t m_n = 0;
    std::string m_big;
};

// Appends `value` in decimal, at least `width` digits, padded with `pad`.
void AppendNumber(TextOut& out, std::int64_t value, int width, char pad)
{
    char buf[48];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
    // value, whose positive counterpart does not fit in the signed type.
    std::uint64_t v =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits come out lowest first and are reversed below. Testing at the end makes zero produce
    // one digit instead of none.
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char text[48];
    int k = 0;
    if (negative) text[k++] = '-';
    // The sign is not counted in the width, and the limit on k leaves room in the buffer for every
    // digit of a 64-bit number. Value 6 at width 2 becomes "06" or, padded with a space, " 6".
    for (int i = n; i < width && k < 24; ++i) text[k++] = pad;
    while (n > 0) text[k++] = buf[--n];
    out += std::string_view(text, static_cast<std::size_t>(k));
}

void AppendOffset(TextOut& out, int offset, bool colon)
{
    if (offset == 0) {
        out += 'Z';
        return;
    }
    out += offset < 0 ? '-' : '+';
    // The hours and minutes are taken from the magnitude so that neither comes out negative. An
    // offset of -19800 is written as 5 hours and 330 % 60 = 30 minutes, "-0530" or "-05:30"; odd
    // seconds are dropped.
    const int a = offset < 0 ? -offset : offset;
    AppendNumber(out, a / 3600, 2, '0');
    if (colon) out += ':';
    AppendNumber(out, a / 60 % 60, 2, '0');
}

// The offset as "+hhmm" (also for 0), the name of a fixed zone given none.
Chaine OffsetName(int offset)
{
    TextOut out;
    out += offset < 0 ? '-' : '+';
    const int a = offset < 0 ? -offset : offset;
    AppendNumber(out, a / 3600, 2, '0');
    AppendNumber(out, a / 60 % 60, 2, '0');
    return out.Take();
}

// Writes exactly two digits and advances the caller's pointer. The value must be 0 to 99, and the
// caller must have room, as nothing is checked here.
void Put2(char*& p, int v)
{
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
}

void Put4(char*& p, int v)
{
    Put2(p, v / 100);
    Put2(p, v % 100);
}

// The two forms that every server response and log record write, without reading the
// pattern: the same text as the general writer, or false for it to do the work.
bool FormatQuick(std::string_view pattern, const ETimeStamp::sFields& f, const ETimeZone& zone,
                 Chaine& out)
{
    // Put4 can write only four digits, so other years go to the general writer.
    if (f.year < 0 || f.year > 9999) return false;
    char text[64];
    char* p = text;
    if (pattern == ETimeStamp::kFormatRFC1123) {
        // The local zone has no fixed name to copy. The basic ISO form below has no such test
        // because it writes only the offset.
        if (zone.IsLocal()) return false;
        const std::string_view name = zone.FixedName();
        // The text before the name takes 26 characters, so this limit keeps the whole within the
        // 64-byte buffer. Format uses the same limit for the names it remembers.
        if (name.size() > 16) return false;
        std::memcpy(p, kDayNames[f.dayOfWeek], 3);
        p += 3;
        *p++ = ',';
        *p++ = ' ';
        Put2(p, f.day);
        *p++ = ' ';
        std::memcpy(p, kMonthNames[f.month - 1], 3);
        p += 3;
        *p++ = ' ';
        Put4(p, f.year);
        *p++ = ' ';
        Put2(p, f.hour);
        *p++ = ':';
        Put2(p, f.minute);
        *p++ = ':';
        Put2(p, f.second);
        *p++ = ' ';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
    } else if (pattern == ETimeStamp::kFormatISO8601Basic) {
        Put4(p, f.year);
        Put2(p, f.month);
        Put2(p, f.day);
        *p++ = 'T';
        Put2(p, f.hour);
        Put2(p, f.minute);
        Put2(p, f.second);
        if (f.offsetSeconds == 0) {
            *p++ = 'Z';
        } else {
            const int a = f.offsetSeconds < 0 ? -f.offsetSeconds : f.offsetSeconds;
            *p++ = f.offsetSeconds < 0 ? '-' : '+';
            Put2(p, a / 3600);
            Put2(p, a / 60 % 60);
        }
    } else {
        return false;
    }
    out = Chaine(text, static_cast<int>(p - text));
    return true;
}

// The letters that a leading "_" can modify in Format. Before anything else, the zone letters
// included, the underscore is ordinary text.
bool IsNumberLetter(char c)
{
    return c == 'y' || c == 'M' || c == 'd' || c == 'h' || c == 'm' || c == 's' || c == 'n';
}

// ---- Parsing ----------------------------------------------------------------------------

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A reading position over text it does not own, so the text must outlive it. Copying a Cursor
// saves the position, which ParseTextForm uses to step back. Fixed, Number and Fraction leave the
// position and the output untouched when they fail.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}
    bool AtEnd() const { return m_p == m_end; }
    // The end also reads as a zero character, so callers can test the next character without
    // checking for the end first.
    char Peek() const { return AtEnd() ? '\0' : *m_p; }
    bool Eat(char c)
    {
        if (AtEnd() || *m_p != c) return false;
        ++m_p;
        return true;
    }
    /// Skips spaces and tabs; true when there was at least one.
    bool Spaces()
    {
        const char* start = m_p;
        while (!AtEnd() && (*m_p == ' ' || *m_p == '\t')) ++m_p;
        return m_p != start;
    }
    /// The length of the run of digits ahead.
    int DigitRun() const
    {
        int n = 0;
        while (m_p + n != m_end && IsDigit(m_p[n])) ++n;
        return n;
    }
    /// Reads exactly `count` digits.
    bool Fixed(int count, int& value)
    {
        // The length is tested before any digit is read. The value is built in an int with no
        // overflow check, so the count has to stay small; callers ask for at most four digits.
        if (m_end - m_p < count) return false;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            if (!IsDigit(m_p[i])) return false;
            v = v * 10 + (m_p[i] - '0');
        }
        m_p += count;
        value = v;
        return true;
    }
    /// Reads `min` to `max` digits.
    bool Number(int min, int max, int& value)
    {
        const int run = DigitRun();
        // A run that is too long is refused rather than cut, so "123" is not read as day 12 with a
        // 3 left over.
        if (run < min || run > max) return false;
        return Fixed(run, value);
    }
    /// Reads a run of ASCII letters (empty when none).
    std::string_view Word()
    {
        const char* start = m_p;
        while (!AtEnd() && IsAsciiLetter(*m_p)) ++m_p;
        return {start, static_cast<std::size_t>(m_p - start)};
    }
    /// Reads a second's fraction of at least one digit into ticks (digits beyond the 7th are
    /// read and dropped).
    bool Fraction(int& ticks)
    {
        const int run = DigitRun();
        if (run == 0) return false;
        int v = 0;
        // Missing digits count as zeros on the right: "123" becomes 1230000 ticks and "5" becomes
        // 5000000. Longer fractions are cut, not rounded.
        for (int i = 0; i < 7; ++i) v = v * 10 + (i < run ? m_p[i] - '0' : 0);
        m_p += run;
        ticks = v;
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

// Accepts the full name or its first three letters and nothing in between, so "Tues" is refused.
// The name is not compared with the date it stands before.
bool IsDayName(std::string_view w)
{
    for (const char* name : kDayNames) {
        const std::string_view full(name);
        if (EqualsNoCase(w, full) || EqualsNoCase(w, full.substr(0, 3))) return true;
    }
    return false;
}

// 1 to 12, or 0 when `w` names no month (three letters or the full English name).
int MonthFromName(std::string_view w)
{
    for (int i = 0; i < 12; ++i) {
        const std::string_view full(kMonthNames[i]);
        if (EqualsNoCase(w, full) || EqualsNoCase(w, full.substr(0, 3))) return i + 1;
    }
    return 0;
}

// A numeric offset after its sign: hh, hhmm or hh:mm.
bool NumericOffset(Cursor& c, int& offset)
{
    const int sign = c.Eat('+') ? 1 : (c.Eat('-') ? -1 : 0);
    if (sign == 0) return false;
    int h = 0, m = 0;
    if (!c.Fixed(2, h)) return false;
    if (c.Eat(':')) {
        if (!c.Fixed(2, m)) return false;
    } else if (c.DigitRun() >= 2) {
        if (!c.Fixed(2, m)) return false;
    }
    if (h > 23 || m > 59) return false;
    // The sign covers hours and minutes together: "-0130" gives -(3600 + 1800) = -5400.
    offset = sign * (h * 3600 + m * 60);
    return true;
}

// Names stand for fixed offsets whatever the date, so "EDT" means -4 hours even in winter. An
// empty word matches nothing and fails.
bool ZoneName(std::string_view w, int& offset)
{
    struct Named {
        const char* name;
        int hours;
    };
    static constexpr Named kZones[] = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},
                                       {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                       {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const Named& z : kZones)
        if (EqualsNoCase(w, z.name)) {
            offset = z.hours * 3600;
            return true;
        }
    return false;
}

bool Zone(Cursor& c, int& offset)
{
    if (c.Peek() == '+' || c.Peek() == '-') return NumericOffset(c, offset);
    return ZoneName(c.Word(), offset);
}

// What the readers found, not yet checked against the calendar; Parse does that. The zeros serve
// as defaults, so a text without seconds, fraction or zone needs no extra handling.
struct Parsed {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    int offset = 0;
};

// hh:mm[:ss] with a one- or two-digit hour, as the text forms write it.
bool TextTime(Cursor& c, Parsed& r)
{
    if (!c.Number(1, 2, r.hour) || !c.Eat(':') || !c.Fixed(2, r.minute)) return false;
    // The seconds may be missing, but a second colon commits the text to two digits after it.
    if (c.Eat(':') && !c.Fixed(2, r.second)) return false;
    return true;
}

int TwoDigitYear(int yy)
{
    return yy < 70 ? 2000 + yy : 1900 + yy;
}

bool TextYear(Cursor& c, int& year)
{
    const int run = c.DigitRun();
    // Only two or four digits are a year; a run of one, three or five fails the whole text.
    if (run != 2 && run != 4) return false;
    if (!c.Fixed(run, year)) return false;
    if (run == 2) year = TwoDigitYear(year);
    return true;
}

// After the time of a text form: an optional zone, then an optional "(comment)".
bool TextEnd(Cursor& c, Parsed& r)
{
    c.Spaces();
    if (c.AtEnd()) return true;  // no zone: GMT, as HTTP dates are
    // Whatever follows the time must begin with a zone, so a bracketed comment is accepted only
    // after one.
    if (!Zone(c, r.offset)) return false;
    c.Spaces();
    // Peek gives the current character and Eat steps over it, one at a time up to the first
    // closing bracket. Brackets do not nest, and an unclosed one fails.
    if (c.Eat('(')) {
        while (!c.AtEnd() && c.Peek() != ')') c.Eat(c.Peek());
        if (!c.Eat(')')) return false;
        c.Spaces();
    }
    return c.AtEnd();
}

// RFC 1123/822, RFC 850 and asctime, after an optional day name.
bool ParseTextForm(Cursor& c, Parsed& r)
{
    c.Spaces();
    if (IsAsciiLetter(c.Peek())) {
        // The first word may be a day or, in asctime without a day name, a month. If it is not a
        // day, the cursor goes back so that the month is read from its start.
        Cursor save = c;
        const std::string_view w = c.Word();
        if (IsDayName(w)) {
            c.Spaces();
            c.Eat(',');
            c.Spaces();
        } else {
            c = save;
        }
    }
    if (IsAsciiLetter(c.Peek())) {
        // asctime: "Nov  6 08:49:37 1994"
        r.month = MonthFromName(c.Word());
        if (r.month == 0 || !c.Spaces()) return false;
        if (!c.Number(1, 2, r.day) || !c.Spaces()) return false;
        if (!TextTime(c, r) || !c.Spaces()) return false;
        // The digit test after the year refuses a five-digit number, whose first four digits would
        // otherwise pass.
        if (!c.Fixed(4, r.year) || IsDigit(c.Peek())) return false;
        return TextEnd(c, r);
    }
    if (!c.Number(1, 2, r.day)) return false;
    if (c.Eat('-')) {
        // RFC 850: "06-Nov-94"
        r.month = MonthFromName(c.Word());
        if (r.month == 0 || !c.Eat('-')) return false;
    } else {
        // RFC 1123: "06 Nov 1994"
        if (!c.Spaces()) return false;
        r.month = MonthFromName(c.Word());
        if (r.month == 0 || !c.Spaces()) return false;
    }
    if (!TextYear(c, r.year) || !c.Spaces()) return false;
    if (!TextTime(c, r)) return false;
    return TextEnd(c, r);
}

// ISO 8601: yyyy-MM-dd[Thh:mm[:ss[.f]]][zone] or yyyyMMdd[Thhmm[ss[.f]]][zone].
bool ParseIsoForm(Cursor& c, Parsed& r)
{
    if (!c.Fixed(4, r.year)) return false;
    // The first separator decides the form for the rest: with a dash here, the second dash and the
    // colon are required; without it, both are refused.
    const bool extended = c.Eat('-');
    if (!c.Fixed(2, r.month)) return false;
    if (extended && !c.Eat('-')) return false;
    if (!c.Fixed(2, r.day)) return false;
    // A date alone means midnight UTC.
    if (c.AtEnd()) return true;
    if (!c.Eat('T') && !c.Eat('t') && !c.Eat(' ')) return false;
    if (!c.Fixed(2, r.hour)) return false;
    if (extended && !c.Eat(':')) return false;
    if (!c.Fixed(2, r.minute)) return false;
    // In the extended form a colon announces seconds, in the basic form a further digit does. A
    // fraction is looked for only after seconds.
    if (extended ? c.Eat(':') : IsDigit(c.Peek())) {
        if (!c.Fixed(2, r.second)) return false;
        if ((c.Eat('.') || c.Eat(',')) && !c.Fraction(r.fraction)) return false;
    }
    // Tested before the zone because NumericOffset fails when no sign is there. Unlike the text
    // forms, this one allows no blanks or zone names at the end.
    if (c.AtEnd()) return true;  // no zone: UTC
    if (c.Eat('Z') || c.Eat('z')) return c.AtEnd();
    return NumericOffset(c, r.offset) && c.AtEnd();
}

}  // namespace

// ---- ETimeZone ----------------------------------------------------------------------------

ETimeZone ETimeZone::Local()
{
    ETimeZone z;
    z.m_local = true;
    z.m_literal = nullptr;
    return z;
}

ETimeZone ETimeZone::Fixed(int offsetSeconds, std::string_view name)
{
    ETimeZone z;
    z.m_offset = ClampOffset(offsetSeconds);
    // A default zone carries the literal "UTC", and Name and FixedName prefer the literal to
    // m_name, so it has to be cleared for the given name to show.
    z.m_literal = nullptr;
    // The name is made from the limited offset, so 100000 seconds becomes 86400 and is named
    // "+2400".
    z.m_name = name.empty() ? OffsetName(z.m_offset) : Chaine(name);
    return z;
}

int ETimeZone::OffsetSeconds(const ETimeStamp& at) const noexcept
{
    if (!m_local) return m_offset;
    std::tm tm{};
    // A failed lookup counts as offset 0, and Name answers "UTC" in the same case, so the two
    // agree.
    return platform::LocalTimeAt(at.ToTimeT(), tm) ? ClampOffset(tm.tm_gmtoff) : 0;
}

Chaine ETimeZone::Name(const ETimeStamp& at) const
{
    if (!m_local) return m_literal ? Chaine(m_literal) : m_name;
    std::tm tm{};
    if (!platform::LocalTimeAt(at.ToTimeT(), tm)) return "UTC";
    return tm.tm_zone ? Chaine(tm.tm_zone) : OffsetName(ClampOffset(tm.tm_gmtoff));
}

// ---- ETimeStamp ---------------------------------------------------------------------------

ETimeStamp ETimeStamp::Now() noexcept
{
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::WallClock(seconds, nanoseconds);
    // Moves the 1970-based clock to the 1601 epoch; one tick is 100 nanoseconds.
    return ETimeStamp((seconds + kEpochSeconds) * kTicksPerSecond + nanoseconds / 100);
}

ETimeStamp ETimeStamp::FromTimeT(std::time_t t) noexcept
{
    std::int64_t ticks = 0;
    if (!Combine(0, static_cast<std::int64_t>(t), 0, ticks) || ticks < 0) return {};
    return ETimeStamp(ticks);
}

std::time_t ETimeStamp::ToTimeT() const noexcept
{
    // Rounding down matters for stamps before 1601, whose ticks are negative: tick -1 belongs to
    // the second before the epoch, not to the epoch's own.
    return static_cast<std::time_t>(FloorDiv(m_ticks, kTicksPerSecond) - kEpochSeconds);
}

ETimeStamp ETimeStamp::FromFields(int year, int month, int day, int hour, int minute, int second,
                                  int millisecond, const ETimeZone& zone) noexcept
{
    // The month is tested before DaysInMonth uses it. Second 60 is refused here, though Parse
    // accepts it.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return {};
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const ETimeStamp whole = FromTm(tm, zone);
    // Without this test a failed conversion would gain the milliseconds and come out as a
    // valid-looking stamp just after the start of 1601.
    if (whole.IsNull()) return {};
    return whole + ETimeSpan::Milliseconds(millisecond);
}

ETimeStamp ETimeStamp::FromTm(const std::tm& tm, const ETimeZone& zone) noexcept
{
    if (zone.IsLocal()) {
        std::time_t t = 0;
        if (!platform::InstantOfLocalTime(tm, t)) return {};
        return FromTimeT(t);
    }
    // Months outside 0 to 11 carry into the year: tm_mon 13 adds one year and leaves index 1,
    // February. Widening first keeps the sums from overflowing an int.
    const std::int64_t year = std::int64_t{tm.tm_year} + 1900 + FloorDiv(tm.tm_mon, 12);
    const unsigned month = static_cast<unsigned>(FloorMod(tm.tm_mon, 12)) + 1;
    // Counting from the first of the month lets the day run over: day 32 of January is 31 days
    // after 1 January, which is 1 February.
    const std::int64_t days = DaysFromCivil(year, month, 1) + tm.tm_mday - 1;
    // A zone east of UTC is ahead of it, so its offset is subtracted: 09:49:37 at +01:00 is
    // 08:49:37 UTC. A fixed zone ignores the instant it is asked about, so the null stamp will do.
    const std::int64_t seconds = std::int64_t{tm.tm_hour} * 3600 + std::int64_t{tm.tm_min} * 60 +
                                 tm.tm_sec - zone.OffsetSeconds(ETimeStamp());
    std::int64_t ticks = 0;
    if (!Combine(days, seconds, 0, ticks) || ticks < 0) return {};
    return ETimeStamp(ticks);
}

ETimeStamp ETimeStamp::Parse(std::string_view text) noexcept
{
    Cursor c(text);
    c.Spaces();
    Parsed r;
    // ISO texts open with a run of at least four digits, the year alone or the whole basic date.
    // The text forms open with a name or a day of one or two digits.
    const bool ok = c.DigitRun() >= 4 ? ParseIsoForm(c, r) : ParseTextForm(c, r);
    if (!ok) return {};
    // The readers yield no negative numbers, so only upper limits are needed for the time. A leap
    // second, 23:59:60, passes and becomes 00:00:00 of the next day when the seconds are added.
    if (r.year < 1601 || r.month < 1 || r.month > 12 || r.day < 1 ||
        r.day > DaysInMonth(r.year, r.month) || r.hour > 23 || r.minute > 59 || r.second > 60)
        return {};
    const std::int64_t days =
        DaysFromCivil(r.year, static_cast<unsigned>(r.month), static_cast<unsigned>(r.day));
    const std::int64_t seconds = std::int64_t{r.hour} * 3600 + r.minute * 60 + r.second - r.offset;
    std::int64_t ticks = 0;
    // The offset can push a time early on 1601-01-01 below zero, which also gives the null stamp.
    if (!Combine(days, seconds, r.fraction, ticks) || ticks < 0) return {};
    return ETimeStamp(ticks);
}

ETimeStamp::sFields ETimeStamp::Fields(const ETimeZone& zone) const noexcept
{
    sFields f;
    f.offsetSeconds = zone.OffsetSeconds(*this);
    // Day and remainder without forming days * kTicksPerDay, which may not fit.
    std::int64_t days = m_ticks / kTicksPerDay;
    std::int64_t rem = m_ticks % kTicksPerDay;
    // Division truncates towards zero, so a negative stamp needs its remainder moved into the day:
    // tick -1 becomes day -1 with the remainder one tick short of a full day.
    if (rem < 0) {
        rem += kTicksPerDay;
        --days;
    }
    rem += f.offsetSeconds * kTicksPerSecond;
    // One correction is enough, because the remainder is below a day and the offset is at most a
    // day either way.
    if (rem < 0) {
        rem += kTicksPerDay;
        --days;
    } else if (rem >= kTicksPerDay) {
        rem -= kTicksPerDay;
        ++days;
    }
    const std::int64_t unixDays = days - kEpochDays;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(unixDays, y, m, d);
    f.year = static_cast<int>(y);
    f.month = static_cast<int>(m);
    f.day = static_cast<int>(d);
    const std::int64_t secs = rem / kTicksPerSecond;
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    f.fraction = static_cast<int>(rem % kTicksPerSecond);
    // Sunday is 0, so day 0 gives 4. The floored remainder keeps earlier days in range: day -1
    // gives 3, Wednesday.
    f.dayOfWeek = static_cast<int>(FloorMod(unixDays + 4, 7));  // 1970-01-01 was a Thursday
    f.dayOfYear = static_cast<int>(unixDays - DaysFromCivil(y, 1, 1));
    return f;
}

std::tm ETimeStamp::ToTm(const ETimeZone& zone) const noexcept
{
    const sFields f = Fields(zone);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_wday = f.dayOfWeek;
    tm.tm_yday = f.dayOfYear;
    tm.tm_gmtoff = f.offsetSeconds;
    if (zone.IsLocal()) {
        // Fields supplies only the offset, so the daylight flag and zone name need a lookup of
        // their own. If it fails, they stay 0 and null.
        std::tm local{};
        if (platform::LocalTimeAt(ToTimeT(), local)) {
            tm.tm_isdst = local.tm_isdst;
            tm.tm_zone = local.tm_zone;
        }
    } else if (f.offsetSeconds == 0) {
        const std::string_view name = zone.FixedName();
        // The returned tm may outlive the zone, so it points to literals and not into the zone's
        // own name.
        tm.tm_zone = name == "GMT" ? "GMT" : (name == "UTC" ? "UTC" : nullptr);
    }
    return tm;
}

Chaine ETimeStamp::Format(std::string_view pattern, const ETimeZone& zone) const
{
    if (IsNull()) return Chaine();
    // The two quick forms show whole seconds: in a fixed zone, one second gives one text.
    // Each thread keeps the last of each (every server response and log record writes them).
    const int quickForm = pattern == kFormatRFC1123 ? 0 : pattern == kFormatISO8601Basic ? 1 : -1;
    // One remembered text with everything that decides it: second, offset and zone name. The name
    // counts because GMT and UTC share offset 0 but are written differently.
    struct Last {
        bool made = false;
        std::int64_t second = 0;
        int offset = 0;
        char name[16] = {};
        std::size_t nameLength = 0;
        Chaine text;
    };
    // Being per thread, the entries need no lock. Index 0 holds the RFC 1123 text and index 1 the
    // basic ISO one.
    thread_local Last last[2];
    const std::string_view name = zone.FixedName();
    const bool keep = quickForm >= 0 && !zone.IsLocal() && name.size() <= sizeof last[0].name;
    const std::int64_t second = FloorDiv(m_ticks, kTicksPerSecond);
    if (keep) {
        const Last& l = last[quickForm];
        // Two stamps at 08:49:37.2 and 08:49:37.9 in the same zone match here, and the second call
        // skips both Fields and the formatting.
        if (l.made && l.second == second && l.offset == zone.OffsetSeconds(*this) &&
            std::string_view(l.name, l.nameLength) == name)
            return l.text;
    }
    const sFields f = Fields(zone);
    Chaine quick;
    if (FormatQuick(pattern, f, zone, quick)) {
        if (keep) {
            Last& l = last[quickForm];
            // Cleared first and set last, so an entry whose update is cut short by an exception is
            // never matched.
            l.made = false;
            l.text = quick;
            l.second = second;
            l.offset = f.offsetSeconds;
            std::memcpy(l.name, name.data(), name.size());
            l.nameLength = name.size();
            l.made = true;
        }
        return quick;
    }
    TextOut out;
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    while (i < n) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < n && pattern[i + 1] == '\'') {  // '' outside quotes: one quote
                out += '\'';
                i += 2;
                continue;
            }
            // Copies up to the closing quote, with a doubled quote giving one. If the closing
            // quote is missing, the rest of the pattern is literal.
            for (++i; i < n; ++i) {
                if (pattern[i] == '\'') {
                    if (i + 1 < n && pattern[i + 1] == '\'') {
                        out += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i];
            }
            continue;
        }
        char pad = '0';
        if (c == '_' && i + 1 < n && IsNumberLetter(pattern[i + 1])) {
            pad = ' ';
            c = pattern[++i];
        }
        // A letter's meaning depends on how often it repeats, so the whole run is taken as one
        // unit and skipped together at the end of the loop.
        std::size_t run = 1;
        while (i + run < n && pattern[i + run] == c) ++run;
        const int width = (run >= 2 || pad == ' ') ? 2 : 1;
        switch (c) {
            case 'y':
                if (run <= 2)
                    AppendNumber(out, FloorMod(f.year, 100), width, pad);
                else
                    AppendNumber(out, f.year, 4, pad);
                break;
            case 'M':
                // Three letters give the short name, more give the full one. Nine is the length of
                // the longest month and day names, so nothing is cut.
                if (run <= 2)
                    AppendNumber(out, f.month, width, pad);
                else
                    out += std::string_view(kMonthNames[f.month - 1]).substr(0, run == 3 ? 3 : 9);
                break;
            case 'd':
                if (run <= 2)
                    AppendNumber(out, f.day, width, pad);
                else
                    out += std::string_view(kDayNames[f.dayOfWeek]).substr(0, run == 3 ? 3 : 9);
                break;
            case 'h':
                AppendNumber(out, f.hour, width, pad);
                break;
            case 'm':
                AppendNumber(out, f.minute, width, pad);
                break;
            case 's':
                AppendNumber(out, f.second, width, pad);
                break;
            case 'n': {
                const int digits = run > 7 ? 7 : static_cast<int>(run);
                int value = f.fraction;
                // Drops the digits not asked for without rounding: 1230000 ticks with "nnn" is
                // divided by ten four times to give 123. The width restores leading zeros, so 5
                // milliseconds is "005".
                for (int k = digits; k < 7; ++k) value /= 10;
                AppendNumber(out, value, digits, '0');
                // A tick is the seventh decimal place, so further letters can only add zeros.
                for (std::size_t k = 7; k < run; ++k) out += '0';
                break;
            }
            case 'Z':
                if (zone.IsLocal())
                    out += zone.Name(*this).view();
                else
                    out += zone.FixedName();
                break;
            case 'z':
                AppendOffset(out, f.offsetSeconds, run >= 2);
                break;
            default:
                // Copies the run of any other character unchanged, which is how spaces, commas and
                // colons reach the result without quotes.
                out += pattern.substr(i, run);
                break;
        }
        i += run;
    }
    return out.Take();
}

}  // namespace norvik
