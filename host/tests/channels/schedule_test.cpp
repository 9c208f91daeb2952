/*
 * Checks the scheduling of desktop notifications at two levels. The first tests call
 * nextCalendarFire directly and compare the computed UTC instant for one-shot, weekly, monthly and
 * yearly triggers. The fixture tests then send the plugin's method calls through notify(), read
 * its state back through list(), and look at the notification server for what was really shown.
 * Time moves only where a test assigns `now`, and deliverDue() must follow, since it is the call
 * that posts what has become due. Arguments start from scheduled(), a complete valid call that
 * single tests extend or break.
 */
#include "host_fixture.h"
#include "notification_triggers.h"

using namespace hosttest;
using host::CalendarMatch;
using host::CalendarTrigger;
using quorvi::MethodResult;

namespace {

// The case texts end in "Z", so they parse as UTC and the comparisons do not depend on the zone of
// the machine running the tests.
QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }

// Builds a complete argument map for one notification id. Without `match` the key is left out
// entirely, which makes the schedule a one-shot; with it the schedule repeats.
QVariantMap scheduled(qint64 id, const QVariant &match = {})
{
    QVariantMap arguments{{QStringLiteral("id"), id},
                          {QStringLiteral("title"), QStringLiteral("A")},
                          {QStringLiteral("body"), QStringLiteral("B")},
                          {QStringLiteral("payload"), QStringLiteral("P")},
                          {QStringLiteral("scheduledDateTime"), QStringLiteral("2030-01-02T03:04:05")},
                          {QStringLiteral("timeZoneName"), QStringLiteral("Asia/Tokyo")}};
    if (match.isValid())
        arguments.insert(QStringLiteral("matchDateTimeComponents"), match);
    return arguments;
}

struct CalendarCase {
    // Becomes the last part of the generated test's name, so it must be unique and hold only
    // letters, digits or underscores.
    const char *name;
    CalendarMatch match;
    // The search starts strictly after this instant: a fire time equal to it does not count.
    const char *after;
    const char *expected; // empty: never again
};

class CalendarTriggerTest : public ::testing::TestWithParam<CalendarCase> {};

} // namespace

// 2030-01-02T03:04:05 in Tokyo (+09:00), a Wednesday, is 2030-01-01T18:04:05Z.
TEST_P(CalendarTriggerTest, FiresAtTheWallClockTimeOfTheNamedZone)
{
    const CalendarCase &c = GetParam();
    // The date, the time and the zone are the same in all cases, so only the match rule and the
    // starting instant decide the result.
    const CalendarTrigger trigger{QDate(2030, 1, 2), QTime(3, 4, 5), QTimeZone("Asia/Tokyo"), c.match};
    const auto next = host::nextCalendarFire(trigger, utc(c.after));
    // An empty expectation means the optional must be empty. The return keeps the lines below from
    // parsing the empty text.
    if (QByteArray(c.expected).isEmpty()) {
        EXPECT_FALSE(next.has_value());
        return;
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->toUTC(), utc(c.expected)) << next->toUTC().toString(Qt::ISODate).toStdString();
}

// The weekly cases show why the match is made in the named zone. 2026-12-16T12:00Z is already
// 21:00 on a Wednesday in Tokyo, past 03:04:05, so the next fire is Wednesday 23 December there,
// which is 22 December 18:04:05Z, a Tuesday in UTC. Starting from exactly that instant gives the
// week after. In MonthlySameDayEarlier it is 03:00:00 on the 2nd in Tokyo, so the fire is still
// ahead on the same day.
INSTANTIATE_TEST_SUITE_P(
    Notifications, CalendarTriggerTest,
    ::testing::Values(
        CalendarCase{"OnceAhead", CalendarMatch::once, "2026-12-16T12:00:00Z", "2030-01-01T18:04:05Z"},
        CalendarCase{"OncePast", CalendarMatch::once, "2030-01-01T18:04:05Z", ""},
        // Repeating triggers fire at the next match, possibly before the given date.
        CalendarCase{"WeeklyOnWednesdays", CalendarMatch::weekdayAndTime, "2026-12-16T12:00:00Z",
                     "2026-12-22T18:04:05Z"},
        CalendarCase{"WeeklyAfterOneFired", CalendarMatch::weekdayAndTime, "2026-12-22T18:04:05Z",
                     "2026-12-29T18:04:05Z"},
        CalendarCase{"MonthlyOnThe2nd", CalendarMatch::dayOfMonthAndTime, "2026-12-16T12:00:00Z",
                     "2027-01-01T18:04:05Z"},
        CalendarCase{"MonthlySameDayEarlier", CalendarMatch::dayOfMonthAndTime, "2027-01-01T18:00:00Z",
                     "2027-01-01T18:04:05Z"},
        CalendarCase{"YearlyOn2January", CalendarMatch::dateAndTime, "2027-01-01T18:04:05Z", "2028-01-01T18:04:05Z"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CalendarTrigger, AYearlyTriggerOnTheLeapDayWaitsForTheNextLeapYear)
{
    const CalendarTrigger trigger{QDate(2028, 2, 29), QTime(9, 0), QTimeZone("Europe/Berlin"), CalendarMatch::dateAndTime};
    // 2029 to 2031 have no 29 February and are skipped, not moved to the 28th or to 1 March.
    // Berlin is at +01:00 in February, so 09:00 there is 08:00Z.
    EXPECT_EQ(host::nextCalendarFire(trigger, utc("2028-03-01T00:00:00Z"))->toUTC(), utc("2032-02-29T08:00:00Z"));
    // The 31st only in months that have one.
    const CalendarTrigger monthly{QDate(2027, 1, 31), QTime(9, 0), QTimeZone::utc(), CalendarMatch::dayOfMonthAndTime};
    // February has no 31st, so the search passes over it to 31 March.
    EXPECT_EQ(host::nextCalendarFire(monthly, utc("2027-02-01T00:00:00Z"))->toUTC(), utc("2027-03-31T09:00:00Z"));
    // The values 0 and 2 stand for the same match; 4 is not a known value and gives an empty
    // optional instead of a default.
    EXPECT_EQ(host::calendarMatchFromValue(0), host::calendarMatchFromValue(2));
    EXPECT_FALSE(host::calendarMatchFromValue(4).has_value());
}

TEST_F(HostFixture, AZonedScheduleWaitsPendingAndIsShownWhenDue)
{
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
    EXPECT_EQ(notify(QStringLiteral("zonedSchedule"), scheduled(7)).kind, MethodResult::Kind::success);
    const QVariantList pending = list(QStringLiteral("pendingNotificationRequests"));
    ASSERT_EQ(pending.size(), 1);
    // The whole map is compared, so a pending request reports exactly these four keys and not its
    // date or zone.
    EXPECT_EQ(pending.first().toMap(), (QVariantMap{{QStringLiteral("id"), qint64(7)},
                                                   {QStringLiteral("title"), QStringLiteral("A")},
                                                   {QStringLiteral("body"), QStringLiteral("B")},
                                                   {QStringLiteral("payload"), QStringLiteral("P")}}));
    EXPECT_EQ(plugins->notifications().nextDue().toUTC(), utc("2030-01-01T18:04:05Z"));

    // One second early nothing may be posted. The flush comes before the check because an absence
    // cannot be waited for.
    now = utc("2030-01-01T18:04:04Z");
    plugins->notifications().deliverDue();
    flush();
    EXPECT_TRUE(server->shown().isEmpty());
    now = utc("2030-01-01T18:04:05Z");
    plugins->notifications().deliverDue();
    // Posting reaches the server asynchronously, hence the wait; it is an ASSERT because last()
    // below needs a non-empty list.
    ASSERT_TRUE(testkit::waitUntil([&] { return !server->shown().isEmpty(); }));
    EXPECT_EQ(server->shown().last().summary, QStringLiteral("A"));
    // A one-shot moves from the pending list to the active list when it fires, and no due time is
    // left.
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
    EXPECT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 1);
    EXPECT_FALSE(plugins->notifications().nextDue().isValid());
}

TEST_F(HostFixture, APeriodicNotificationRepeatsEveryIntervalUntilCancelled)
{
    QVariantMap arguments = scheduled(7);
    // Interval value 0 is one minute, as the 60 second steps below show.
    arguments.insert(QStringLiteral("repeatInterval"), 0);
    EXPECT_EQ(notify(QStringLiteral("periodicallyShow"), arguments).kind, MethodResult::Kind::success);
    const QDateTime posted = now;
    EXPECT_EQ(plugins->notifications().nextDue(), posted.addSecs(60));

    now = posted.addSecs(60);
    plugins->notifications().deliverDue();
    ASSERT_TRUE(testkit::waitUntil([&] { return server->shown().size() == 1; }));
    flush();
    EXPECT_EQ(plugins->notifications().nextDue(), posted.addSecs(120));
    // A long sleep shows it once, then the period goes on.
    now = posted.addSecs(60 * 10 + 5);
    plugins->notifications().deliverDue();
    ASSERT_TRUE(testkit::waitUntil([&] { return server->shown().size() == 2; }));
    // At 605 seconds the fires due at 120, 180 and so on up to 600 have all been missed. They
    // collapse into one notification, and the next due time is 660: still a multiple of 60 from
    // the first post, not 605 + 60.
    EXPECT_EQ(plugins->notifications().nextDue(), posted.addSecs(60 * 11));
    flush();
    EXPECT_EQ(list(QStringLiteral("pendingNotificationRequests")).size(), 1);
    // It has been shown twice under one id, yet it counts as one active notification.
    EXPECT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 1);

    // "cancel" removes both the waiting request and the shown notification.
    notify(QStringLiteral("cancel"), qint64(7));
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
    EXPECT_TRUE(list(QStringLiteral("getActiveNotifications")).isEmpty());
    ASSERT_TRUE(testkit::waitUntil([&] { return server->open().isEmpty(); }));
    EXPECT_FALSE(plugins->notifications().nextDue().isValid());
}

TEST_F(HostFixture, CancelAllEmptiesBothLists)
{
    // One repeating and one single schedule wait while a third notification is on screen, so
    // cancelAll has to clear both kinds and both lists.
    notify(QStringLiteral("zonedSchedule"), scheduled(1, 1));
    notify(QStringLiteral("zonedSchedule"), scheduled(2));
    notify(QStringLiteral("show"), scheduled(3));
    ASSERT_TRUE(testkit::waitUntil([&] { return server->shown().size() == 1; }));
    flush();
    EXPECT_EQ(list(QStringLiteral("pendingNotificationRequests")).size(), 2);
    EXPECT_EQ(notify(QStringLiteral("cancelAll")).kind, MethodResult::Kind::success);
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
    EXPECT_TRUE(list(QStringLiteral("getActiveNotifications")).isEmpty());
    ASSERT_TRUE(testkit::waitUntil([&] { return server->open().isEmpty(); }));
}

TEST_F(HostFixture, SchedulingWithBrokenArgumentsAnswersTheMethodsError)
{
    // Starts from valid arguments and spoils one key, so the error can only come from that key. An
    // invalid QVariant removes the key. periodicallyShow first gets a good interval, because
    // scheduled() has none and every such case would otherwise fail for that reason.
    const auto with = [](const char *method, const QString &key, const QVariant &value) {
        QVariantMap arguments = scheduled(5);
        if (QByteArray(method) == "periodicallyShow")
            arguments.insert(QStringLiteral("repeatInterval"), 1);
        if (value.isValid())
            arguments.insert(key, value);
        else
            arguments.remove(key);
        return arguments;
    };
    // Covers missing keys, an unknown zone, a date in another format, numbers outside the accepted
    // values, and an id given as text, which is refused rather than converted.
    const struct {
        const char *method;
        QVariantMap arguments;
    } cases[] = {
        {"zonedSchedule", with("zonedSchedule", QStringLiteral("timeZoneName"), QStringLiteral("Mars/Olympus"))},
        {"zonedSchedule", with("zonedSchedule", QStringLiteral("scheduledDateTime"), QStringLiteral("2030-01-02 03:04"))},
        {"zonedSchedule", with("zonedSchedule", QStringLiteral("scheduledDateTime"), QVariant())},
        {"zonedSchedule", with("zonedSchedule", QStringLiteral("matchDateTimeComponents"), 9)},
        {"zonedSchedule", with("zonedSchedule", QStringLiteral("id"), QVariant())},
        {"periodicallyShow", with("periodicallyShow", QStringLiteral("repeatInterval"), 4)},
        {"periodicallyShow", with("periodicallyShow", QStringLiteral("repeatInterval"), QVariant())},
        {"show", with("show", QStringLiteral("id"), QStringLiteral("7"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.value(QStringLiteral("scheduledDateTime")).toString().toStdString());
        const MethodResult result = notify(QString::fromLatin1(c.method), c.arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::error) << c.method;
        // The error code is built from the method's name, for example "zonedSchedule_error".
        EXPECT_EQ(result.errorCode, QString::fromLatin1(c.method) + QStringLiteral("_error"));
    }
    // A refused call must leave nothing behind in the pending list.
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
    // A date already past is taken but never fires.
    QVariantMap past = scheduled(6);
    past.insert(QStringLiteral("scheduledDateTime"), QStringLiteral("2020-01-02T03:04:05"));
    EXPECT_EQ(notify(QStringLiteral("zonedSchedule"), past).kind, MethodResult::Kind::success);
    EXPECT_TRUE(list(QStringLiteral("pendingNotificationRequests")).isEmpty());
}
