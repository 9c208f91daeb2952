#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace host {

// Which parts of a calendar date a repeating trigger matches ("matchDateTimeComponents").
enum class CalendarMatch {
    once,             // the whole date and time: fires once
    dayOfMonthAndTime, // every month on that day
    weekdayAndTime,   // every week on that weekday
    dateAndTime,      // every year on that month and day
};

// A wall-clock time of a named zone, once or repeating.
struct CalendarTrigger {
    QDate date;
    QTime time;
    QTimeZone zone;
    CalendarMatch match = CalendarMatch::once;
};

// The first time after `after` at which the trigger fires; none when it never fires again.
std::optional<QDateTime> nextCalendarFire(const CalendarTrigger &trigger, const QDateTime &after);

// The matching values of "matchDateTimeComponents" (0 and 2 are the same).
std::optional<CalendarMatch> calendarMatchFromValue(qint64 value);

// The seconds of a "repeatInterval" value (0 a minute, 1 an hour, 2 a day, 3 a week).
std::optional<qint64> repeatIntervalSeconds(qint64 value);

} // namespace host
