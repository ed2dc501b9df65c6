// Relative date descriptions against an injected clock and time zone.
#include "NSCalendarDate-RelativeAdditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;

// The moment at a wall-clock time in a zone secondsEast of Greenwich.
CalendarDate at(int year, unsigned month, unsigned day, int hour, int minute, long secondsEast = 0)
{
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) - seconds(secondsEast);
}

std::tm civil(int year, int month, int day)
{
    std::tm date {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return date;
}

// Restores TZ (and the C library's idea of it) when the test ends.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone)
    {
        if (char const* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

}

TEST(RelativeDate, DayNumbersCountFromTheStartOfTheCommonEra)
{
    struct {
        int year, month, day;
        long expected;
    } const cases[] = {
        { 1, 1, 1, 1 },
        { 1970, 1, 1, 719163 },
        { 2008, 3, 3, 733104 },
        { 2000, 2, 29, 730179 },
        { 2000, 3, 1, 730180 },
        { 1900, 2, 28, 693654 },
        { 1900, 3, 1, 693655 },
        { 9999, 12, 31, 3652059 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(dayOfCommonEra(civil(c.year, c.month, c.day)), c.expected);
    }
}

TEST(RelativeDate, WordsForNeighbouringDaysAndTheFullFormForOthers)
{
    long const zone = 3600; // an hour east of Greenwich
    auto const timeZone = CalendarTimeZone::withSecondsFromGMT(zone);
    CalendarDate const now = at(2008, 3, 5, 14, 30, zone);
    struct {
        char const* what;
        CalendarDate date;
        char const* expected;
    } const cases[] = {
        { "today 14:07", at(2008, 3, 5, 14, 7, zone), "Today, 02:07 PM" },
        { "today at midnight", at(2008, 3, 5, 0, 0, zone), "Today, 12:00 AM" },
        { "today at noon", at(2008, 3, 5, 12, 0, zone), "Today, 12:00 PM" },
        { "later today", at(2008, 3, 5, 23, 59, zone), "Today, 11:59 PM" },
        { "yesterday 00:30", at(2008, 3, 4, 0, 30, zone), "Yesterday, 12:30 AM" },
        { "yesterday 23:59", at(2008, 3, 4, 23, 59, zone), "Yesterday, 11:59 PM" },
        { "two days back", at(2008, 3, 3, 16, 5, zone), "Mar 03, 2008, 04:05 PM" },
        { "same day, another year", at(2007, 3, 5, 14, 7, zone), "Mar 05, 2007, 02:07 PM" },
        { "another year, early", at(1999, 12, 9, 9, 5, zone), "Dec 09, 1999, 09:05 AM" },
        { "tomorrow (stamped in the future)", at(2008, 3, 6, 9, 5, zone), "Tomorrow, 09:05 AM" },
        { "the day after tomorrow", at(2008, 3, 7, 9, 5, zone), "Mar 07, 2008, 09:05 AM" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(relativeFinderDescription(c.date, now, timeZone), c.expected);
    }
}

TEST(RelativeDate, NeighbouringDaysAcrossMonthAndYearEnds)
{
    auto const utc = CalendarTimeZone::withSecondsFromGMT(0);
    EXPECT_EQ(relativeFinderDescription(at(2008, 12, 31, 23, 0), at(2009, 1, 1, 10, 0), utc), "Yesterday, 11:00 PM");
    EXPECT_EQ(relativeFinderDescription(at(2009, 1, 1, 0, 15), at(2008, 12, 31, 22, 0), utc), "Tomorrow, 12:15 AM");
    EXPECT_EQ(relativeFinderDescription(at(2008, 2, 29, 8, 0), at(2008, 3, 1, 8, 0), utc), "Yesterday, 08:00 AM");
    // The same day of the year one year on is not "today".
    EXPECT_EQ(relativeFinderDescription(at(2008, 1, 1, 8, 0), at(2009, 1, 1, 8, 0), utc), "Jan 01, 2008, 08:00 AM");
}

TEST(RelativeDate, DaysAreTakenInTheGivenZone)
{
    CalendarDate const date = at(2008, 3, 4, 23, 30); // 23:30 at Greenwich
    CalendarDate const now = at(2008, 3, 5, 10, 0);
    EXPECT_EQ(relativeFinderDescription(date, now, CalendarTimeZone::withSecondsFromGMT(0)), "Yesterday, 11:30 PM");
    EXPECT_EQ(relativeFinderDescription(date, now, CalendarTimeZone::withSecondsFromGMT(3600)), "Today, 12:30 AM");
    EXPECT_EQ(
        relativeFinderDescription(date, now, CalendarTimeZone::withSecondsFromGMT(-11 * 3600)), "Today, 12:30 PM");
}

TEST(RelativeDate, DefaultZoneFollowsTZAcrossADaylightSavingChange)
{
    // US rules of 2008: clocks went forward on 9 March at 2:00.
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    CalendarDate const now = at(2008, 3, 10, 0, 30, -4 * 3600); // 00:30 EDT
    CalendarDate const date = at(2008, 3, 9, 0, 30, -5 * 3600); // 00:30 EST, only 23 hours earlier
    EXPECT_EQ(relativeFinderDescription(date, now, CalendarTimeZone::defaultTimeZone()), "Yesterday, 12:30 AM");
    EXPECT_EQ(relativeFinderDescription(at(2008, 3, 9, 12, 0, -4 * 3600), now, CalendarTimeZone::defaultTimeZone()),
        "Yesterday, 12:00 PM");
}

TEST(RelativeDate, FractionsOfASecondAreCutNotRounded)
{
    auto const utc = CalendarTimeZone::withSecondsFromGMT(0);
    CalendarDate const now = at(2008, 3, 5, 16, 0);
    EXPECT_EQ(relativeFinderDescription(at(2008, 3, 5, 14, 7) + 59s + 999ms, now, utc), "Today, 02:07 PM");
    // Before 1970 the cut goes towards the past, not towards zero.
    EXPECT_EQ(relativeFinderDescription(at(1970, 1, 1, 0, 0) - 500ms, now, utc), "Dec 31, 1969, 11:59 PM");
}
