// Dates as file managers show them: "Today, 02:07 PM", or "Mar 03, 2008, 04:05 PM" for other days.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

using CalendarDate = std::chrono::system_clock::time_point;

// The zone in which a moment becomes a day and a time of day.
class CalendarTimeZone {
public:
    // The process's zone: TZ, else /etc/localtime.
    static CalendarTimeZone defaultTimeZone() { return CalendarTimeZone(std::nullopt); }
    // A zone a fixed number of seconds east of Greenwich, without daylight saving.
    static CalendarTimeZone withSecondsFromGMT(long seconds) { return CalendarTimeZone(seconds); }

    // The broken-down time of a moment in this zone; nothing when the moment is out of the C library's range.
    std::optional<std::tm> localTime(std::time_t moment) const;

private:
    explicit CalendarTimeZone(std::optional<long> secondsFromGMT)
        : m_secondsFromGMT(secondsFromGMT)
    {
    }
    std::optional<long> m_secondsFromGMT;
};

// Days from the start of the common era (1 January of year 1 is day 1) of a broken-down date.
long dayOfCommonEra(std::tm const& date);

// The date as "Today, 02:07 PM", "Yesterday, …", "Tomorrow, …" (words from the main bundle's string
// table) or, for any other day, "Mar 03, 2008, 04:05 PM" (English month names, locale-independent).
// Both dates are taken in zone and cut to whole seconds. Nothing when a date is outside the
// calendar's range.
std::optional<std::string> relativeFinderDescription(CalendarDate date, CalendarDate now, CalendarTimeZone const& zone);
// The same against the current moment in the default time zone.
std::optional<std::string> relativeFinderDescription(CalendarDate date);
