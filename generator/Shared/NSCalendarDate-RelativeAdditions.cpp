// Relative date descriptions.
#include "NSCalendarDate-RelativeAdditions.h"

#include "platform/core/Bundle.h"

#include <cstdio>

namespace {

// Calendar texts in English whatever the process's locale, as the page is built the same way everywhere.
char const* const monthAbbreviations[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

std::string localizedWord(std::string const& english)
{
    auto bundle = vs::Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(english, "", "") : english;
}

// "%I:%M %p": hour on the 12-hour clock (12 for midnight and noon) and minute in two digits.
std::string timeOfDay(std::tm const& date)
{
    int hour = date.tm_hour % 12 == 0 ? 12 : date.tm_hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d %s", hour, date.tm_min, date.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// "%b %d, %Y, %I:%M %p".
std::string fullDescription(std::tm const& date)
{
    int month = date.tm_mon >= 0 && date.tm_mon < 12 ? date.tm_mon : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%s %02d, %d, ", monthAbbreviations[month], date.tm_mday, date.tm_year + 1900);
    return text + timeOfDay(date);
}

std::time_t wholeSeconds(CalendarDate date)
{
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
}

}

std::optional<std::tm> CalendarTimeZone::localTime(std::time_t moment) const
{
    std::tm result {};
    if (!m_secondsFromGMT) {
        if (!::localtime_r(&moment, &result))
            return std::nullopt;
        return result;
    }
    std::time_t shifted = 0;
    if (__builtin_add_overflow(moment, static_cast<std::time_t>(*m_secondsFromGMT), &shifted)
        || !::gmtime_r(&shifted, &result))
        return std::nullopt;
    result.tm_isdst = 0;
    return result;
}

long dayOfCommonEra(std::tm const& date)
{
    // Days of the proleptic Gregorian calendar, counted in 400-year eras from 1 March of year 0.
    long year = long(date.tm_year) + 1900;
    long month = long(date.tm_mon) + 1;
    year -= month <= 2 ? 1 : 0;
    long era = (year >= 0 ? year : year - 399) / 400;
    long yearOfEra = year - era * 400;
    long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + long(date.tm_mday) - 1;
    long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    long daysSince1March0000 = era * 146097 + dayOfEra;
    // 1 January 0001 is 306 days after 1 March 0000.
    return daysSince1March0000 - 305;
}

std::optional<std::string> relativeFinderDescription(CalendarDate date, CalendarDate now, CalendarTimeZone const& zone)
{
    auto receiver = zone.localTime(wholeSeconds(date));
    auto current = zone.localTime(wholeSeconds(now));
    if (!receiver || !current)
        return std::nullopt;
    long day = dayOfCommonEra(*receiver);
    long today = dayOfCommonEra(*current);
    char const* word = day == today ? "Today"
        : day == today - 1          ? "Yesterday"
        : day == today + 1          ? "Tomorrow"
                                    : nullptr;
    if (!word)
        return fullDescription(*receiver);
    return localizedWord(word) + ", " + timeOfDay(*receiver);
}

std::optional<std::string> relativeFinderDescription(CalendarDate date)
{
    return relativeFinderDescription(date, std::chrono::system_clock::now(), CalendarTimeZone::defaultTimeZone());
}
