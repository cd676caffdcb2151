// Time stamps: the Internet formats, the pattern letters, the date parser, zones (GMT, UTC,
// fixed offsets, the local zone through TZ), conversions and arithmetic.
#include <norvikinet/foundation/ETimeStamp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

using namespace std::literals;

// 1994-11-06 08:49:37 UTC, the example date of the HTTP standards.
const ETimeStamp kSample = ETimeStamp::FromFields(1994, 11, 6, 8, 49, 37);

// Leaves out the zone argument, so the fields are read as UTC. Fields out of range give the null
// stamp rather than an error, so a mistyped expected value would quietly become null.
ETimeStamp Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return ETimeStamp::FromFields(y, mo, d, h, mi, s, ms);
}

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    // The object must outlive every use of the local zone in its test. The environment belongs to
    // the whole process, so it must not be changed while other threads may be reading it.
    explicit ScopedTz(const char* tz)
    {
        // The old value is copied before setenv, because the pointer from getenv can become
        // invalid once the variable changes. A null pointer leaves m_old empty, which records that
        // TZ was not set at all.
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", tz, 1);
        // Changing the environment alone does not update the C library's zone state; tzset makes
        // it read TZ again. localtime_r, unlike localtime, is not required to do so by itself.
        tzset();
    }
    ~ScopedTz()
    {
        // Unset and empty are different states: with TZ unset the C library uses the system's
        // zone, while an empty TZ means UTC. Restoring an unset variable as "" would therefore
        // change the zone for later tests.
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset before the test; an empty string inside means that it was set to "".
    std::optional<std::string> m_old;
};

// Central European time without tz data: CET (+1), CEST (+2) from the last Sunday of March
// to the last Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(ETimeStampTest, SampleIsTheKnownInstant)
{
    EXPECT_EQ(kSample.ToTimeT(), 784111777);
    EXPECT_EQ(kSample, ETimeStamp::FromTimeT(784111777));
    EXPECT_EQ(ETimeStamp::FromTimeT(0).GetTicks(), ETimeStamp::kUnixEpoch);
    // These two lines fix the unit: one tick is 100 ns, so a second has 10,000,000 ticks and a day
    // 86,400 times as many. Tick values written out elsewhere in these tests rest on this.
    EXPECT_EQ(ETimeSpan::Seconds(1).Ticks(), 10'000'000);
    EXPECT_EQ(ETimeSpan::Days(1).Ticks(), 864'000'000'000);
}

TEST(ETimeStampTest, BuiltInFormats)
{
    const ETimeStamp withMs = kSample + ETimeSpan::Milliseconds(123);
    // A two-digit day, to set against the 6th: asctime pads the day with a blank, "Nov  6", but
    // writes "Nov 16" without an extra one.
    const ETimeStamp day16 = Utc(1994, 11, 16, 8, 49, 37);
    struct Case {
        ETimeStamp at;
        const char* format;
        ETimeZone zone;
        const char* expected;
    };
    // GMT and UTC share an offset and differ in the name that RFC 1123 prints. For the fixed zones
    // the wall time moves with the offset: -12600 s is -3:30, so 08:49:37 becomes 05:19:37, and
    // 19800 s is +5:30, giving 14:19:37.
    const Case cases[] = {
        {kSample, ETimeStamp::kFormatRFC1123, ETimeZone::GMT(), "Sun, 06 Nov 1994 08:49:37 GMT"},
        {kSample, ETimeStamp::kFormatRFC1123, ETimeZone::UTC(), "Sun, 06 Nov 1994 08:49:37 UTC"},
        {kSample, ETimeStamp::kFormatRFC850, ETimeZone::GMT(), "Sunday, 06-Nov-94 08:49:37 GMT"},
        {kSample, ETimeStamp::kFormatAsctime, ETimeZone::GMT(), "Sun Nov  6 08:49:37 1994"},
        {day16, ETimeStamp::kFormatAsctime, ETimeZone::GMT(), "Wed Nov 16 08:49:37 1994"},
        {kSample, ETimeStamp::kFormatISO8601, ETimeZone::UTC(), "1994-11-06T08:49:37Z"},
        {kSample, ETimeStamp::kFormatISO8601, ETimeZone::Fixed(3600), "1994-11-06T09:49:37+01:00"},
        {kSample, ETimeStamp::kFormatISO8601Basic, ETimeZone::UTC(), "19941106T084937Z"},
        {kSample, ETimeStamp::kFormatISO8601Basic, ETimeZone::Fixed(-12600),
         "19941106T051937-0330"},
        {withMs, ETimeStamp::kFormatISO8601Milliseconds, ETimeZone::UTC(),
         "1994-11-06T08:49:37.123Z"},
        {kSample, ETimeStamp::kFormatISO8601Milliseconds, ETimeZone::Fixed(19800),
         "1994-11-06T14:19:37.000+05:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.at.Format(c.format, c.zone), c.expected);
    }
}

// The two forms with a writer of their own give the text the pattern letters give, written
// here in two pieces so that the general writer does the work.
void ExpectServerFormsAsTheGeneralWriter(const ETimeStamp& at, const ETimeZone& zone)
{
    // Names the failing pair by its UTC time and its zone name, since the callers run through many
    // combinations.
    SCOPED_TRACE(at.Format("yyyy-MM-dd hh:mm:ss.nnn", ETimeZone::UTC()).ToStdString() + " " +
                 zone.Name(at).ToStdString());
    // Neither piece equals the whole RFC 1123 pattern. The blank that ends the first piece is part
    // of the text and joins the date to the time.
    EXPECT_EQ(at.Format(ETimeStamp::kFormatRFC1123, zone).ToStdString(),
              at.Format("ddd, dd MMM yyyy ", zone).ToStdString() +
                  at.Format("hh:mm:ss Z", zone).ToStdString());
    EXPECT_EQ(
        at.Format(ETimeStamp::kFormatISO8601Basic, zone).ToStdString(),
        at.Format("yyyyMMdd'T'", zone).ToStdString() + at.Format("hhmmssz", zone).ToStdString());
}

TEST(ETimeStampTest, TheServerFormsMatchTheirPatternLetters)
{
    // RFC 1123 and the basic ISO form have a writer of their own (every response and log
    // record): its text must be the letters' text, written in two pieces here so that the
    // general writer does the work.
    ScopedTz tz(kCentralEurope);
    // The 1601 stamp carries one millisecond because midnight itself is tick 0, the null stamp,
    // which formats as empty text. At -3:30 its wall time falls into 1600, while 2026-12-31 23:30
    // moves into 2027 at +1:00.
    const ETimeStamp stamps[] = {
        kSample,
        Utc(1601, 1, 1, 0, 0, 0, 1),
        Utc(2000, 2, 29, 23, 59, 59, 999),
        Utc(2026, 12, 31, 23, 30, 0),
        Utc(9999, 12, 31, 23, 59, 59),
        ETimeStamp(std::numeric_limits<std::int64_t>::max()),  // a five-digit year
    };
    // Several zones share offset 0 but not the name: GMT, UTC and "+0000" must each appear as
    // themselves in RFC 1123. The long name checks that the text is not cut, and 86400 is the
    // largest offset that Fixed keeps.
    const ETimeZone zones[] = {
        ETimeZone::GMT(),
        ETimeZone::UTC(),
        ETimeZone::Fixed(0),
        ETimeZone::Fixed(0, "GMT"),
        ETimeZone::Fixed(3600, "A zone with a long name"),
        ETimeZone::Fixed(-12600),
        ETimeZone::Fixed(86400),
        ETimeZone::Local(),
    };
    for (const ETimeStamp& at : stamps) {
        for (const ETimeZone& zone : zones) {
            ExpectServerFormsAsTheGeneralWriter(at, zone);
        }
    }
}

TEST(ETimeStampTest, TheServerFormsWithinOneSecondFollowTheirZone)
{
    // The same second in zones that differ by name or offset only, the two forms in turn,
    // then the next second: each text is the general writer's, whatever came before it.
    const ETimeStamp base = Utc(2026, 12, 24, 13, 45, 59, 100);
    // From 59.100 s, adding 899 ms gives 59.999, still the same second, while 900 ms gives
    // 13:46:00.000, which also turns the minute. Going back to base afterwards checks a step
    // backwards in time.
    const ETimeStamp stamps[] = {base, base + ETimeSpan::Milliseconds(899), base,
                                 base + ETimeSpan::Milliseconds(900), base};
    // The list pairs equal offsets with different names (3600 as "+0100", "CET" and "X") and one
    // name with different offsets ("X" at 3600 and 7200). A result chosen by name alone or by
    // offset alone would be wrong for one of them.
    const ETimeZone zones[] = {ETimeZone::GMT(),           ETimeZone::UTC(),
                               ETimeZone::Fixed(0),        ETimeZone::Fixed(3600),
                               ETimeZone::Fixed(7200),     ETimeZone::Fixed(3600, "CET"),
                               ETimeZone::Fixed(0, "GMT"), ETimeZone::Fixed(3600, "X"),
                               ETimeZone::Fixed(7200, "X")};
    for (const ETimeStamp& at : stamps) {
        for (const ETimeZone& zone : zones) {
            // The second round repeats the same stamp and zone at once, so a repeated request is
            // checked as well as a changed one.
            for (int round = 0; round < 2; ++round) {
                ExpectServerFormsAsTheGeneralWriter(at, zone);
            }
        }
    }
}

TEST(ETimeStampTest, PatternLetters)
{
    // 2005-03-04 07:08:09.0123456 UTC, a Friday: every field has a leading zero to show.
    const ETimeStamp at = Utc(2005, 3, 4, 7, 8, 9) + ETimeSpan(123'456);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // The n letters take leading digits of the seven-digit fraction 0123456, so nnn gives 012
    // without rounding. An underscore before a letter pads with a blank instead of a zero. Two
    // quotes in a row give one quote, inside or outside quoted text, and an unclosed quote runs to
    // the end. Characters that are no pattern letters are copied.
    const Case cases[] = {
        {"y yy yyyy", "5 05 2005"},
        {"M MM MMM MMMM", "3 03 Mar March"},
        {"d dd ddd dddd", "4 04 Fri Friday"},
        {"h hh m mm s ss", "7 07 8 08 9 09"},
        {"n nn nnn nnnnnnn", "0 01 012 0123456"},
        {"_d|_h|_M", " 4| 7| 3"},
        {"'yyyy' 'it''s' ''", "yyyy it's '"},
        {"'unclosed h", "unclosed h"},
        {"T-W,: 12", "T-W,: 12"},
        {"z zz Z", "Z Z UTC"},
        {"_", "_"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(at.Format(c.pattern, ETimeZone::UTC()), c.expected);
    }
}

TEST(ETimeStampTest, OffsetsMoveTheWallTimeAcrossDaysAndYears)
{
    // Half an hour before the new year, so an offset of one hour changes the day, the month, the
    // year and the weekday together.
    const ETimeStamp at = Utc(2023, 12, 31, 23, 30);
    struct Case {
        int offset;
        const char* expected;
    };
    // -86400 + 60 s is -23:59, which takes 23:30 on the 31st back to 23:31 on the 30th. An offset
    // of zero is written as Z, not +0000.
    const Case cases[] = {
        {0, "2023-12-31 23:30 Sun Z"},
        {3600, "2024-01-01 00:30 Mon +0100"},
        {-86400 + 60, "2023-12-30 23:31 Sat -2359"},
        {14 * 3600, "2024-01-01 13:30 Mon +1400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(at.Format("yyyy-MM-dd hh:mm ddd z", ETimeZone::Fixed(c.offset)), c.expected);
    }
}

TEST(ETimeStampTest, NullStampFormatsAsEmptyText)
{
    // A default stamp holds tick 0, which is also midnight of 1601-01-01 UTC, so that one instant
    // cannot be told apart from null.
    const ETimeStamp null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null, ETimeStamp(0));
    EXPECT_FALSE(kSample.IsNull());
    for (const char* format :
         {ETimeStamp::kFormatRFC1123, ETimeStamp::kFormatRFC850, ETimeStamp::kFormatAsctime,
          ETimeStamp::kFormatISO8601, ETimeStamp::kFormatISO8601Basic,
          ETimeStamp::kFormatISO8601Milliseconds, "'literal'"}) {
        SCOPED_TRACE(format);
        // Even a pattern made of quoted text alone gives nothing: null is decided before any of
        // the pattern is written.
        EXPECT_EQ(null.Format(format, ETimeZone::GMT()), "");
    }
}

TEST(ETimeStampTest, EveryFormatReadsBackWhatItWrites)
{
    // RFC 850 writes two-digit years, so its instants stay within 1970-2069.
    const ETimeStamp instants[] = {
        Utc(1970, 1, 2, 0, 0, 1),     kSample,
        Utc(2000, 2, 29, 23, 59, 59), Utc(2038, 1, 19, 3, 14, 8),
        Utc(2069, 12, 31, 12),        Utc(1999, 12, 31, 23, 59, 59),
    };
    // The instants leave room for these offsets, because RFC 850 writes the year of the wall time.
    // 1970-01-02 00:00:01 at -8:00 is still 1970-01-01; a day earlier it would print 69 and read
    // back as 2069. Noon on 2069-12-31 likewise stays in 2069 at +5:30.
    const ETimeZone zones[] = {ETimeZone::GMT(), ETimeZone::UTC(), ETimeZone::Fixed(19800),
                               ETimeZone::Fixed(-8 * 3600)};
    for (const ETimeStamp& at : instants) {
        for (const ETimeZone& zone : zones) {
            for (const char* format :
                 {ETimeStamp::kFormatRFC1123, ETimeStamp::kFormatRFC850, ETimeStamp::kFormatISO8601,
                  ETimeStamp::kFormatISO8601Basic}) {
                const Chaine text = at.Format(format, zone);
                SCOPED_TRACE(text.c_str());
                EXPECT_EQ(ETimeStamp::Parse(text), at);
            }
            // Milliseconds are added for this format alone; the formats in the loop above write
            // whole seconds and could not give them back.
            const ETimeStamp withMs = at + ETimeSpan::Milliseconds(987);
            const Chaine text = withMs.Format(ETimeStamp::kFormatISO8601Milliseconds, zone);
            SCOPED_TRACE(text.c_str());
            EXPECT_EQ(ETimeStamp::Parse(text), withMs);
        }
        // asctime carries no zone: it is written and read in GMT.
        const Chaine text = at.Format(ETimeStamp::kFormatAsctime, ETimeZone::GMT());
        SCOPED_TRACE(text.c_str());
        EXPECT_EQ(ETimeStamp::Parse(text), at);
    }
}

TEST(ETimeStampTest, ParsesTheDateFormsInTheWild)
{
    struct Case {
        const char* text;
        ETimeStamp expected;
    };
    // The offset is subtracted to reach UTC: 23:30 at -0100 is 00:30 the next day. A missing zone
    // counts as GMT. Two-digit years 70 to 99 are 19xx and 00 to 69 are 20xx. The weekday is not
    // compared with the date: 2069-12-31 is a Tuesday, yet "Sunday" is accepted. Fraction digits
    // after the seventh are dropped, so .12345678901 gives 1,234,567 ticks.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kSample},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kSample},
        {"Sun Nov  6 08:49:37 1994", kSample},
        {"Sun Nov  6  08:49:37 1994", kSample},  // the older two-space pattern
        {"Sun Nov 6 08:49:37 1994 GMT", kSample},
        {"sun, 06 nov 1994 08:49:37 gmt", kSample},
        {"06 Nov 1994 08:49:37 GMT", kSample},
        {"Sun,6 Nov 1994 8:49:37 +0000", kSample},
        {"Sun, 06 Nov 1994 08:49:37", kSample},
        {"Sun, 06 Nov 1994 08:49:37 UT", kSample},
        {"Sun, 06 Nov 1994 08:49:37 UTC", kSample},
        {"Sun, 06 Nov 1994 09:49:37 +0100 (CET)", kSample},
        {"Sun, 06 Nov 1994 03:49:37 EST", kSample},
        {"Sun, 06 Nov 1994 00:49:37 PST", kSample},
        {"Sun, 06 November 1994 08:49:37 GMT", kSample},
        {"  \tSun, 06 Nov 1994 08:49:37 GMT  ", kSample},
        {"Sun, 06 Nov 1994 08:49 GMT", Utc(1994, 11, 6, 8, 49)},
        {"Sun, 06 Nov 1994 23:30:00 -0100", Utc(1994, 11, 7, 0, 30)},
        {"Thu, 29 Feb 1996 12:00:00 GMT", Utc(1996, 2, 29, 12)},
        {"Thursday, 01-Jan-70 00:00:01 GMT", Utc(1970, 1, 1, 0, 0, 1)},
        {"Saturday, 01-Jan-00 00:00:00 GMT", Utc(2000, 1, 1)},
        {"Sunday, 31-Dec-69 00:00:00 GMT", Utc(2069, 12, 31)},
        {"Sun, 06 Nov 1994 08:49:60 GMT", Utc(1994, 11, 6, 8, 50)},  // leap second carried
        {"1994-11-06T08:49:37Z", kSample},
        {"1994-11-06t08:49:37z", kSample},
        {"1994-11-06T09:49:37+01:00", kSample},
        {"1994-11-06T09:49:37+0100", kSample},
        {"1994-11-06T09:49:37+01", kSample},
        {"1994-11-06T05:19:37-03:30", kSample},
        {"1994-11-06 08:49:37", kSample},
        {"1994-11-06T08:49Z", Utc(1994, 11, 6, 8, 49)},
        {"1994-11-06", Utc(1994, 11, 6)},
        {"19941106T084937Z", kSample},
        {"19941106T094937+0100", kSample},
        {"1994-11-06T08:49:37.5Z", kSample + ETimeSpan(5'000'000)},
        {"1994-11-06T08:49:37,123Z", kSample + ETimeSpan::Milliseconds(123)},
        {"1994-11-06T08:49:37.12345678901Z", kSample + ETimeSpan(1'234'567)},
        {"1601-01-01T00:00:00.0000001Z", ETimeStamp(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parse reports failure as the null stamp, so a null expected value would let a failed
        // parse pass the comparison below.
        EXPECT_FALSE(c.expected.IsNull());
        EXPECT_EQ(ETimeStamp::Parse(c.text), c.expected);
    }
}

TEST(ETimeStampTest, UnrecognisedTextsGiveTheNullStamp)
{
    // string_view keeps the length of the entry with the embedded NUL; as a plain C string it
    // would end at "GMT" and be a valid date. Second 60 is accepted by the parser but 61 is not.
    // 1601-01-01T00:30 at +01:00 is refused because in UTC it lies in 1600, before the first tick.
    const std::string_view cases[] = {
        "",
        "   ",
        "garbage",
        "Sun,",
        "Sun, 32 Nov 1994 08:49:37 GMT",
        "Sun, 00 Nov 1994 08:49:37 GMT",
        "Sun, 29 Feb 1995 08:49:37 GMT",
        "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun, 06 Nov 994 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49:61 GMT",
        "Sun, 06 Nov 1994 08:49:37 XYZ",
        "Sun, 06 Nov 1994 08:49:37 GMT trailing",
        "Sun, 06 Nov 1994 08:49:37 +01:0",
        "Sun, 06 Nov 1994 08:49:37 +2400",
        "Sun, 06 Nov 1994 08:49:37 GMT (open comment",
        "Sun, 06 Nov 1994 08:49:37 GMT\0junk"sv,
        "Sun, 06 Nov 1994",
        "Sun Nov  6 08:49:37 94",
        "Sun Nov  6 08:49:37 19940",
        "Sunday, 06-Nov 94 08:49:37 GMT",
        "Sun, 123 Nov 1994 08:49:37 GMT",
        "1994-13-01T00:00:00Z",
        "1994-11-31T00:00:00Z",
        "1994-11-06T08:49:37+25:00",
        "1994-11-06T08:49:37Zjunk",
        "1994-11-06T08:49:37.Z",
        "1994-11-0608:49:37Z",
        "1994-11",
        "1600-12-31T23:59:59Z",
        "1601-01-01T00:30:00+01:00",
        "\xff\xfe\x80",
    };
    for (const std::string_view text : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_TRUE(ETimeStamp::Parse(text).IsNull());
    }
}

TEST(ETimeStampTest, ConversionsToAndFromTimeTAndTm)
{
    struct Case {
        std::time_t t;
        int year, month, day, hour, minute, second, wday, yday;
    };
    // tm_wday counts from Sunday as 0 and tm_yday from 1 January as 0: 6 November 1994 is 304 days
    // of full months plus 5, hence 309. The entry at -11644473599 is one second after the start of
    // 1601, since the start itself would be null.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {784111777, 1994, 11, 6, 8, 49, 37, 0, 309},
        {951868799, 2000, 2, 29, 23, 59, 59, 2, 59},
        {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
        {-11644473599, 1601, 1, 1, 0, 0, 1, 1, 0},
        {4102444800, 2100, 1, 1, 0, 0, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const ETimeStamp at = ETimeStamp::FromTimeT(c.t);
        EXPECT_EQ(at.ToTimeT(), c.t);
        EXPECT_EQ(at, Utc(c.year, c.month, c.day, c.hour, c.minute, c.second));
        const std::tm tm = at.ToTm(ETimeZone::GMT());
        EXPECT_EQ(tm.tm_year, c.year - 1900);
        EXPECT_EQ(tm.tm_mon, c.month - 1);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_sec, c.second);
        EXPECT_EQ(tm.tm_wday, c.wday);
        EXPECT_EQ(tm.tm_yday, c.yday);
        // tm_zone is a char pointer, so the text has to be compared rather than the address.
        EXPECT_STREQ(tm.tm_zone, "GMT");
        EXPECT_EQ(ETimeStamp::FromTm(tm), at);
        // glibc agrees on the broken-down time.
        std::tm sys{};
        ASSERT_NE(gmtime_r(&c.t, &sys), nullptr);
        EXPECT_EQ(sys.tm_yday, tm.tm_yday);
        EXPECT_EQ(timegm(&sys), c.t);
    }
    // Sub-second ticks round down to the second.
    EXPECT_EQ((ETimeStamp::FromTimeT(-1) + ETimeSpan::Milliseconds(999)).ToTimeT(), -1);
    // Before the epoch and beyond the range: null.
    EXPECT_TRUE(ETimeStamp::FromTimeT(-11644473601).IsNull());
    // That many seconds times 10,000,000 does not fit in 64 bits, so the range has to be checked
    // before multiplying; a wrapped product could look like an ordinary date.
    EXPECT_TRUE(ETimeStamp::FromTimeT(std::numeric_limits<std::time_t>::max()).IsNull());
}

TEST(ETimeStampTest, FromTmCarriesFieldsOverLikeTimegm)
{
    struct Case {
        int year, mon, mday, hour, min, sec;
        ETimeStamp expected;
    };
    // tm_year counts from 1900 and tm_mon from 0, so {94, 1, 29} is 29 February 1994, which does
    // not exist and becomes 1 March. Month 12 is January of the next year and month -1 December of
    // the year before. Year -300 is 1600, before the range, and the largest int would overflow an
    // int when 1900 is added; both give null.
    const Case cases[] = {
        {94, 0, 32, 0, 0, 0, Utc(1994, 2, 1)},
        {94, 12, 1, 0, 0, 0, Utc(1995, 1, 1)},
        {94, -1, 1, 0, 0, 0, Utc(1993, 12, 1)},
        {94, 1, 29, 0, 0, 0, Utc(1994, 3, 1)},
        {94, 10, 6, 0, 0, -1, Utc(1994, 11, 5, 23, 59, 59)},
        {94, 10, 6, 48, 0, 0, Utc(1994, 11, 8)},
        {-300, 0, 1, 0, 0, 0, ETimeStamp()},
        {std::numeric_limits<int>::max(), 0, 1, 0, 0, 0, ETimeStamp()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << '/' << c.mon << '/' << c.mday);
        std::tm tm{};
        tm.tm_year = c.year;
        tm.tm_mon = c.mon;
        tm.tm_mday = c.mday;
        tm.tm_hour = c.hour;
        tm.tm_min = c.min;
        tm.tm_sec = c.sec;
        EXPECT_EQ(ETimeStamp::FromTm(tm), c.expected);
    }
    std::tm tm = kSample.ToTm();
    // The same fields read as wall time at +1:00 mean an earlier instant: 08:49:37 there is
    // 07:49:37 UTC.
    EXPECT_EQ(ETimeStamp::FromTm(tm, ETimeZone::Fixed(3600)), kSample - ETimeSpan::Hours(1));
}

TEST(ETimeStampTest, FromFieldsRejectsFieldsOutOfRange)
{
    struct Case {
        int y, mo, d, h, mi, s, ms;
    };
    // Unlike FromTm, FromFields carries nothing over: 29 February 1994 is null here instead of 1
    // March. Second 60 is refused too, although Parse accepts it as a leap second. The extreme
    // years must be turned away without overflowing on the way.
    const Case bad[] = {
        {1994, 0, 1, 0, 0, 0, 0},
        {1994, 13, 1, 0, 0, 0, 0},
        {1994, 2, 29, 0, 0, 0, 0},
        {1994, 4, 31, 0, 0, 0, 0},
        {1994, 1, 1, 24, 0, 0, 0},
        {1994, 1, 1, 0, 60, 0, 0},
        {1994, 1, 1, 0, 0, 60, 0},
        {1994, 1, 1, 0, 0, 0, 1000},
        {1994, 1, 1, -1, 0, 0, 0},
        {1600, 12, 31, 0, 0, 0, 0},
        {std::numeric_limits<int>::min(), 1, 1, 0, 0, 0, 0},
        {std::numeric_limits<int>::max(), 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':'
                                        << c.mi << ':' << c.s << '.' << c.ms);
        EXPECT_TRUE(ETimeStamp::FromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms).IsNull());
    }
    // A valid call with every argument given: 12:00 at -1:00 is 13:00 UTC, and the 5 ms are kept.
    EXPECT_EQ(ETimeStamp::FromFields(2000, 2, 29, 12, 0, 0, 5, ETimeZone::Fixed(-3600)),
              Utc(2000, 2, 29, 13, 0, 0, 5));
}

TEST(ETimeStampTest, LocalZoneFollowsTzAndSummerTime)
{
    // Must come before the local zone is used, and stays in force until the test ends.
    const ScopedTz tz(kCentralEurope);
    const ETimeZone local = ETimeZone::Local();
    EXPECT_TRUE(local.IsLocal());
    const ETimeStamp summer = Utc(1994, 7, 1, 10);
    struct Case {
        ETimeStamp at;
        const char* expected;
        int offset;
    };
    // The two switch rows are one second apart in UTC, yet the wall clock goes from 01:59:59 to
    // 03:00:00, as the hour from 02:00 is skipped. The offset must therefore be looked up for each
    // instant, not once for the zone.
    const Case cases[] = {
        {kSample, "1994-11-06 09:49:37 CET +0100 +01:00", 3600},
        {summer, "1994-07-01 12:00:00 CEST +0200 +02:00", 7200},
        // The switch to summer time: 1994-03-27 01:00 UTC.
        {Utc(1994, 3, 27, 0, 59, 59), "1994-03-27 01:59:59 CET +0100 +01:00", 3600},
        {Utc(1994, 3, 27, 1), "1994-03-27 03:00:00 CEST +0200 +02:00", 7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.at.Format("yyyy-MM-dd hh:mm:ss Z z zz", local), c.expected);
        EXPECT_EQ(local.OffsetSeconds(c.at), c.offset);
    }
    EXPECT_EQ(summer.ToTm(local).tm_isdst, 1);
    EXPECT_EQ(kSample.ToTm(local).tm_isdst, 0);
    EXPECT_STREQ(summer.ToTm(local).tm_zone, "CEST");
    // The reverse direction: the offset has to be found from the wall time. 12:00 on 1 July is
    // read with +2:00 and gives 10:00 UTC, while the November time below takes +1:00. Both lie far
    // from a switch, so each names exactly one instant.
    EXPECT_EQ(ETimeStamp::FromFields(1994, 7, 1, 12, 0, 0, 0, local), summer);
    EXPECT_EQ(ETimeStamp::FromFields(1994, 11, 6, 9, 49, 37, 0, local), kSample);
}

TEST(ETimeStampTest, LocalZoneWestOfUtcAndUtcItself)
{
    struct Case {
        const char* tz;
        const char* expected;
    };
    // POSIX zone strings count the offset westwards, so "NST3:30" is 3:30 behind UTC: 08:49:37
    // becomes 05:19:37 and z prints -0330. With "UTC0" the local zone has offset 0 and z prints Z.
    const Case cases[] = {
        {"NST3:30", "05:19:37 NST -0330"},
        {"UTC0", "08:49:37 UTC Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Lives for one pass of the loop, so the old TZ is back before the next case saves it
        // again.
        const ScopedTz tz(c.tz);
        EXPECT_EQ(kSample.Format("hh:mm:ss Z z", ETimeZone::Local()), c.expected);
    }
}

TEST(ETimeStampTest, FixedZonesAndTheirNames)
{
    struct Case {
        ETimeZone zone;
        const char* name;
        int offset;
    };
    // A fixed zone without a name is named after its offset, so Fixed(0) is "+0000" and not "UTC".
    // Offsets are limited to one day: 1,000,000 s becomes 86400, named "+2400".
    const Case cases[] = {
        {ETimeZone(), "UTC", 0},
        {ETimeZone::GMT(), "GMT", 0},
        {ETimeZone::UTC(), "UTC", 0},
        {ETimeZone::Fixed(19800), "+0530", 19800},
        {ETimeZone::Fixed(-12600), "-0330", -12600},
        {ETimeZone::Fixed(0), "+0000", 0},
        {ETimeZone::Fixed(-5 * 3600, "EST"), "EST", -18000},
        {ETimeZone::Fixed(1'000'000), "+2400", 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.zone.IsLocal());
        // Name and OffsetSeconds take a stamp because in a local zone both depend on the instant;
        // for these zones they do not.
        EXPECT_EQ(c.zone.Name(kSample), c.name);
        EXPECT_EQ(c.zone.OffsetSeconds(kSample), c.offset);
    }
}

TEST(ETimeStampTest, ArithmeticAndComparison)
{
    const ETimeStamp later = kSample + ETimeSpan::Hours(25);
    EXPECT_EQ(later.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT()),
              "Mon, 07 Nov 1994 09:49:37 GMT");
    EXPECT_EQ(later - kSample, ETimeSpan::Hours(25));
    EXPECT_EQ(kSample - later, -ETimeSpan::Hours(25));
    EXPECT_EQ(later - ETimeSpan::Hours(25), kSample);
    EXPECT_LT(kSample, later);
    EXPECT_GT(later, kSample);
    EXPECT_NE(kSample, later);
    // The null stamp compares as tick 0, so it sorts before kSample.
    EXPECT_LT(ETimeStamp(), kSample);
    ETimeStamp t = kSample;
    t += ETimeSpan::Minutes(10);
    t -= ETimeSpan::Seconds(600);
    EXPECT_EQ(t, kSample);
    const ETimeSpan span = ETimeSpan::Seconds(90) + ETimeSpan::Milliseconds(1500);
    // 90 s plus 1500 ms is 91.5 s: the whole seconds drop the half, while the milliseconds keep
    // it.
    EXPECT_EQ(span.TotalSeconds(), 91);
    EXPECT_EQ(span.TotalMilliseconds(), 91'500);
    EXPECT_EQ((ETimeSpan::Days(1) - ETimeSpan::Hours(24)).Ticks(), 0);
    // At the ends of the range arithmetic wraps instead of being undefined.
    const ETimeStamp max(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ((max + ETimeSpan(1)).GetTicks(), std::numeric_limits<std::int64_t>::min());
}

TEST(ETimeStampTest, NowIsTheSystemClock)
{
    // Now is held between two readings of the clock. The comparisons allow equality since all
    // three often fall in the same second, and a range is needed since the second may turn between
    // the calls.
    const std::time_t before = std::time(nullptr);
    const ETimeStamp now = ETimeStamp::Now();
    const std::time_t after = std::time(nullptr);
    EXPECT_LE(before, now.ToTimeT());
    EXPECT_LE(now.ToTimeT(), after);
}

TEST(ETimeStampTest, ExtremeStampsFormatWithoutFault)
{
    // Adding a day's offset to the largest ticks, or taking it from the smallest, does not fit in
    // 64 bits. Negative ticks are not null, so they too must give some text; what the text says is
    // not checked here.
    for (const std::int64_t ticks :
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
          std::int64_t{-1}, std::int64_t{1}}) {
        SCOPED_TRACE(ticks);
        for (const ETimeZone& zone :
             {ETimeZone::Fixed(86400), ETimeZone::Fixed(-86400), ETimeZone::Local()}) {
            const Chaine text =
                ETimeStamp(ticks).Format(ETimeStamp::kFormatISO8601Milliseconds, zone);
            EXPECT_FALSE(text.IsEmpty());
        }
    }
    // One tick is 0.0001 ms, which shows as .000 because the fraction is cut, not rounded.
    EXPECT_EQ(ETimeStamp(1).Format(ETimeStamp::kFormatISO8601Milliseconds, ETimeZone::UTC()),
              "1601-01-01T00:00:00.000Z");
    // yyyy is a minimum width: the last year in the range has five digits and is written in full.
    EXPECT_EQ(ETimeStamp(std::numeric_limits<std::int64_t>::max())
                  .Format("yyyy-MM-dd hh:mm:ss.nnnnnnn", ETimeZone::UTC()),
              "30828-09-14 02:48:05.4775807");
}

TEST(ETimeStampTest, FormattingInTheLocalZoneFromManyThreads)
{
    // Set before the threads start and restored after they are joined, so TZ does not change while
    // they format.
    const ScopedTz tz(kCentralEurope);
    std::vector<ETimeStamp> stamps;
    std::vector<Chaine> expected;
    // Steps of three days reach 597 days past the sample, so the stamps cover both winter and
    // summer time. The expected texts are made here on one thread, before there is any
    // competition.
    for (int i = 0; i < 200; ++i) {
        stamps.push_back(kSample + ETimeSpan::Days(i * 3) + ETimeSpan::Seconds(i));
        expected.push_back(stamps.back().Format("yyyy-MM-dd hh:mm:ss Z", ETimeZone::Local()));
    }
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run. The vectors are
    // captured by reference; they are not resized any more and outlive the threads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (std::size_t i = 0; i < stamps.size(); ++i) {
                    if (stamps[i].Format("yyyy-MM-dd hh:mm:ss Z", ETimeZone::Local()) !=
                        expected[i])
                        ++mismatches[static_cast<std::size_t>(t)];
                    // The stamps have whole seconds, so RFC 1123 loses nothing and the text must
                    // read back exactly. This runs the parser and the RFC 1123 writer alongside
                    // the local zone lookups.
                    if (ETimeStamp::Parse(stamps[i].Format(ETimeStamp::kFormatRFC1123,
                                                           ETimeZone::GMT())) != stamps[i])
                        ++mismatches[static_cast<std::size_t>(t)];
                }
        });
    // The counters may be read only after every thread has ended, and a std::thread destroyed
    // while still joinable would terminate the program.
    for (std::thread& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace norvik
