/*
 * Finds a calendar trigger's next firing by testing days one at a time in the trigger's own zone,
 * and maps integer codes to match kinds or seconds; no state is kept between calls.
 */
#include "notification_triggers.h"

namespace host {

namespace {
// A yearly match on 29 February waits at most eight years (1896 to 1904 skipped a leap day).
constexpr int kSearchDays = 366 * 9;

bool matches(const CalendarTrigger &trigger, const QDate &day)
{
    switch (trigger.match) {
    case CalendarMatch::once:
        return day == trigger.date;
    case CalendarMatch::dayOfMonthAndTime:
        return day.day() == trigger.date.day();
    case CalendarMatch::weekdayAndTime:
        return day.dayOfWeek() == trigger.date.dayOfWeek();
    case CalendarMatch::dateAndTime:
        return day.month() == trigger.date.month() && day.day() == trigger.date.day();
    }
    return false;
}
} // namespace

std::optional<QDateTime> nextCalendarFire(const CalendarTrigger &trigger, const QDateTime &after)
{
    if (!trigger.date.isValid() || !trigger.time.isValid() || !trigger.zone.isValid() || !after.isValid())
        return std::nullopt;
    if (trigger.match == CalendarMatch::once) {
        const QDateTime at(trigger.date, trigger.time, trigger.zone);
        if (at.isValid() && at > after)
            return at;
        return std::nullopt;
    }
    // Walk the zone's days from the day `after` falls on; the first matching day whose time lies
    // ahead wins.
    const QDate start = after.toTimeZone(trigger.zone).date().addDays(-1);
    for (int i = 0; i <= kSearchDays; ++i) {
        const QDate day = start.addDays(i);
        // Months lacking the day are passed over: for the 31st at 09:00, asked on 31 January at
        // 10:00, the result is 31 March.
        if (!matches(trigger, day))
            continue;
        const QDateTime at(day, trigger.time, trigger.zone);
        // Strictly later, so passing the time that just fired gives the following occurrence: a
        // weekly Monday 09:00 yields the next Monday, not the same one.
        if (at.isValid() && at > after)
            return at;
    }
    return std::nullopt;
}

std::optional<CalendarMatch> calendarMatchFromValue(qint64 value)
{
    // No code yields `once`; an unknown value gives nullopt, so it can't pass for a one-time
    // trigger.
    switch (value) {
    case 0:
    case 2:
        return CalendarMatch::dayOfMonthAndTime;
    case 1:
        return CalendarMatch::weekdayAndTime;
    case 3:
        return CalendarMatch::dateAndTime;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> repeatIntervalSeconds(qint64 value)
{
    // Known codes give positive counts, which keeps 0 free to mean "no interval" in
    // Pending::intervalSeconds.
    switch (value) {
    case 0:
        return 60;
    case 1:
        return 3600;
    case 2:
        return 86400;
    case 3:
        return 604800;
    default:
        return std::nullopt;
    }
}

} // namespace host
