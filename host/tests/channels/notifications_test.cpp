/*
 * Plays App's side of the notification channel against a fake notification server on a private
 * bus. A show call travels from the channel through the host's plugin to the server, and a click
 * travels back as didReceiveNotificationResponse, which the fixture records in appCalls. App's ids
 * and the server's ids are separate numbers, so the tests keep both and check the mapping in each
 * direction. Most of them call initialize first, because clicks that come earlier are kept as
 * launch details and not sent to App. Checks that something did not happen follow a flush(), which
 * gives traffic under way time to arrive.
 */
#include "host_fixture.h"

using namespace hosttest;
using quorvi::MethodResult;

namespace {

// Everything is switched on, so a test that needs another setting changes a copy. The
// defaultPresent values apply where a notification's platformSpecifics leave the matching flag
// open.
const QVariantMap kInitialize{
    {QStringLiteral("defaultPresentAlert"), true},    {QStringLiteral("defaultPresentSound"), true},
    {QStringLiteral("defaultPresentBadge"), true},    {QStringLiteral("requestAlertPermission"), true},
    {QStringLiteral("requestSoundPermission"), true}, {QStringLiteral("requestBadgePermission"), true},
    {QStringLiteral("requestCriticalPermission"), true},
};

// The payload key is added only for a valid variant, so leaving the argument out gives a message
// with no such key. The badge number sits in platformSpecifics, and a test that inserts its own
// platformSpecifics replaces that whole map.
QVariantMap message(qint64 id, const QString &title, const QString &body, const QVariant &payload = {})
{
    QVariantMap arguments{{QStringLiteral("id"), id},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("body"), body},
                          {QStringLiteral("platformSpecifics"), QVariantMap{{QStringLiteral("badgeNumber"), 3}}}};
    if (payload.isValid())
        arguments.insert(QStringLiteral("payload"), payload);
    return arguments;
}

class NotificationsTest : public HostFixture {
protected:
    // Shows a notification and waits until the server has it; its server id.
    quint32 showAndWait(const QVariantMap &arguments)
    {
        // shown() gains an entry for a replacement too, so waiting for growth works even when the
        // server reuses an id.
        const qsizetype before = server->shown().size();
        const MethodResult result = notify(QStringLiteral("show"), arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::success);
        EXPECT_TRUE(testkit::waitUntil([&] { return server->shown().size() > before; }));
        // The server's answer to the show call precedes its answer to this ping, so the host knows
        // the server id before a test clicks or cancels.
        flush();
        return server->shown().isEmpty() ? 0 : server->shown().last().id;
    }
    // Filters the recorded calls afresh each time, oldest first, so it can be polled inside
    // waitUntil.
    QList<QVariantMap> responses() const
    {
        QList<QVariantMap> found;
        for (const auto &[method, arguments] : appCalls) {
            if (method == QLatin1String("didReceiveNotificationResponse"))
                found.append(arguments.toMap());
        }
        return found;
    }
};

} // namespace

TEST_F(NotificationsTest, AMessageReachesTheServerAndItsClickReachesApp)
{
    EXPECT_TRUE(notify(QStringLiteral("initialize"), kInitialize).value.toBool());

    // 12345678 is App's id. The returned serverId is what the server knows, and the click below
    // must be translated back to 12345678.
    const quint32 serverId = showAndWait(message(12345678, QStringLiteral("Alice"), QStringLiteral("See you at 5"),
                                                 QStringLiteral("chat:42")));
    ASSERT_NE(serverId, 0u);
    const auto &shown = server->shown().last();
    EXPECT_EQ(shown.appName, QStringLiteral("Tessbon"));
    EXPECT_EQ(shown.appIcon, QStringLiteral("tessbon"));
    EXPECT_EQ(shown.summary, QStringLiteral("Alice"));
    EXPECT_EQ(shown.body, QStringLiteral("See you at 5"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tessbon"));
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));

    const QVariantList active = list(QStringLiteral("getActiveNotifications"));
    ASSERT_EQ(active.size(), 1);
    // Whole maps are compared, so an additional key would fail the test as well as a wrong value.
    EXPECT_EQ(active.first().toMap(), (QVariantMap{{QStringLiteral("id"), qint64(12345678)},
                                                  {QStringLiteral("title"), QStringLiteral("Alice")},
                                                  {QStringLiteral("body"), QStringLiteral("See you at 5")},
                                                  {QStringLiteral("payload"), QStringLiteral("chat:42")}}));

    server->invokeAction(serverId, QStringLiteral("default"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !responses().isEmpty(); }));
    // Response type 0 stands for a click on the notification itself and carries no actionId; a
    // button click further down gives type 1 with one.
    EXPECT_EQ(responses().first(), (QVariantMap{{QStringLiteral("notificationId"), qint64(12345678)},
                                                {QStringLiteral("payload"), QStringLiteral("chat:42")},
                                                {QStringLiteral("notificationResponseType"), qint64(0)}}));
    // Clicks after start-up leave the launch details alone.
    EXPECT_EQ(notify(QStringLiteral("getNotificationAppLaunchDetails")).value.toMap(),
              (QVariantMap{{QStringLiteral("notificationLaunchedApp"), false},
                           {QStringLiteral("notificationResponse"), QVariant()}}));
}

TEST_F(NotificationsTest, CancelClosesTheNotificationAndTheServersCloseDropsIt)
{
    notify(QStringLiteral("initialize"), kInitialize);
    const quint32 first = showAndWait(message(7, QStringLiteral("A"), QStringLiteral("one")));
    const quint32 second = showAndWait(message(8, QStringLiteral("B"), QStringLiteral("two")));
    ASSERT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 2);

    EXPECT_EQ(notify(QStringLiteral("cancel"), qint64(7)).kind, MethodResult::Kind::success);
    // The close request must name the server's id, not the 7 that App passed to cancel.
    ASSERT_TRUE(testkit::waitUntil([&] { return server->closeRequests().contains(first); }));
    ASSERT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 1);

    // The user dismisses the other one on the desktop.
    server->close(second, 2);
    // Each poll asks the host again, since the entry goes away only once the server's close signal
    // has been handled.
    ASSERT_TRUE(testkit::waitUntil([&] { return list(QStringLiteral("getActiveNotifications")).isEmpty(); }));
    // An id that names nothing is no error.
    EXPECT_EQ(notify(QStringLiteral("cancel"), qint64(99)).kind, MethodResult::Kind::success);
    // If cancelling 99 had sent a close request, it would reach the server before this ping and
    // show up in the next check.
    flush();
    // The exact list also shows that the host sent no close request for the notification the
    // server had closed by itself.
    EXPECT_EQ(server->closeRequests(), QList<quint32>{first});
}

// Follows one session across initialize: clicks before it end up in the launch details, clicks
// after it go to App as calls.
TEST_F(NotificationsTest, AClickBeforeInitializeIsKeptAsTheLaunchDetailsAndAButtonSendsTheFullForm)
{
    EXPECT_EQ(notify(QStringLiteral("getNotificationAppLaunchDetails")).value.toMap(),
              (QVariantMap{{QStringLiteral("notificationLaunchedApp"), false},
                           {QStringLiteral("notificationResponse"), QVariant()}}));
    const quint32 first = showAndWait(message(1, QStringLiteral("A"), QStringLiteral("one"), QStringLiteral("p1")));
    // Shown without a payload on purpose: as the later click it replaces the first one, and "p1"
    // must not linger in the launch details.
    const quint32 second = showAndWait(message(2, QStringLiteral("B"), QStringLiteral("two")));
    server->invokeAction(first, QStringLiteral("default"));
    server->invokeAction(second, QStringLiteral("default")); // the latest wins
    flush();
    EXPECT_TRUE(responses().isEmpty());
    // The kept response has a payload key with a null value, although message 2 was shown without
    // one.
    EXPECT_EQ(notify(QStringLiteral("getNotificationAppLaunchDetails")).value.toMap(),
              (QVariantMap{{QStringLiteral("notificationLaunchedApp"), true},
                           {QStringLiteral("notificationResponse"),
                            QVariantMap{{QStringLiteral("notificationId"), qint64(2)},
                                        {QStringLiteral("notificationResponseType"), qint64(0)},
                                        {QStringLiteral("payload"), QVariant()}}}}));

    // With a category registered, its buttons come with the notification; a click on one sends the
    // full form. Unknown action kinds are left out.
    QVariantMap initialize = kInitialize;
    // Registers one category with two actions. The kind "video" is the unknown one, so only
    // "mark-read" may become a button.
    initialize.insert(QStringLiteral("notificationCategories"),
                      QVariantList{QVariantMap{
                          {QStringLiteral("identifier"), QStringLiteral("message")},
                          {QStringLiteral("options"), QVariantList{}},
                          {QStringLiteral("actions"),
                           QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("video")},
                                                    {QStringLiteral("identifier"), QStringLiteral("watch")},
                                                    {QStringLiteral("title"), QStringLiteral("Watch")},
                                                    {QStringLiteral("options"), QVariantList{}}},
                                        QVariantMap{{QStringLiteral("type"), QStringLiteral("plain")},
                                                    {QStringLiteral("identifier"), QStringLiteral("mark-read")},
                                                    {QStringLiteral("title"), QStringLiteral("Mark as read")},
                                                    {QStringLiteral("options"), QVariantList{1, 2}}}}}}});
    notify(QStringLiteral("initialize"), initialize);
    QVariantMap withButtons = message(3, QStringLiteral("C"), QStringLiteral("three"));
    // Replaces the map made by message(), so this notification names its category and has no badge
    // number.
    withButtons.insert(QStringLiteral("platformSpecifics"),
                       QVariantMap{{QStringLiteral("categoryIdentifier"), QStringLiteral("message")}});
    const quint32 third = showAndWait(withButtons);
    // The list alternates keys and labels: "default" with "Open", then "mark-read" with "Mark as
    // read". Neither "watch" nor its title appears.
    EXPECT_EQ(server->shown().last().actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("mark-read"),
                           QStringLiteral("Mark as read")}));
    // Both signals come from the same sender and keep their order, so this one has been handled by
    // the time the response to "mark-read" arrives.
    server->invokeAction(third, QStringLiteral("watch")); // never offered: ignored
    server->invokeAction(third, QStringLiteral("mark-read"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !responses().isEmpty(); }));
    flush();
    ASSERT_EQ(responses().size(), 1);
    // The full form adds actionId, uses type 1 and keeps the payload key with a null value, unlike
    // the plain click that follows.
    EXPECT_EQ(responses().first(), (QVariantMap{{QStringLiteral("notificationId"), qint64(3)},
                                                {QStringLiteral("actionId"), QStringLiteral("mark-read")},
                                                {QStringLiteral("notificationResponseType"), qint64(1)},
                                                {QStringLiteral("payload"), QVariant()}}));
    // A click without a string payload leaves the key out.
    server->invokeAction(third, QStringLiteral("default"));
    // The button click didn't end the notification's entry: a second click on the same server id
    // is still matched to it.
    ASSERT_TRUE(testkit::waitUntil([&] { return responses().size() == 2; }));
    EXPECT_FALSE(responses().last().contains(QStringLiteral("payload")));
    // The launch details stay as they were.
    EXPECT_TRUE(notify(QStringLiteral("getNotificationAppLaunchDetails"))
                    .value.toMap()
                    .value(QStringLiteral("notificationLaunchedApp"))
                    .toBool());
}

// A click counts only if it comes from the notification server and names a notification the host
// has shown. Each half of the test breaks one of these conditions and keeps the other.
TEST_F(NotificationsTest, SignalsOfOtherSendersAndOtherNotificationsAreIgnored)
{
    notify(QStringLiteral("initialize"), kInitialize);
    const quint32 serverId = showAndWait(message(5, QStringLiteral("A"), QStringLiteral("one")));
    // Someone else on the bus pretends to be the server.
    QDBusConnection intruder = bus.connect();
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    // The id and the action are real ones, so only the sender can give the signal away.
    forged << QVariant::fromValue(serverId) << QStringLiteral("default");
    intruder.send(forged);
    // The server reports a click on a notification that is not ours.
    server->invokeAction(serverId + 100, QStringLiteral("default"));
    flush();
    EXPECT_TRUE(responses().isEmpty());
    // The ignored signals must not have removed the notification that was really shown, either.
    EXPECT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 1);
}

TEST_F(NotificationsTest, ShowingTheSameIdAgainReplacesTheNotification)
{
    notify(QStringLiteral("initialize"), kInitialize);
    const quint32 first = showAndWait(message(5, QStringLiteral("A"), QStringLiteral("one")));
    const quint32 second = showAndWait(message(5, QStringLiteral("A"), QStringLiteral("two")));
    // App reuses its id 5, and the host has to turn that into the server id of the first
    // notification, passed as the id to replace.
    EXPECT_EQ(server->shown().last().replacesId, first);
    EXPECT_EQ(second, first);
    const QVariantList active = list(QStringLiteral("getActiveNotifications"));
    // The second show updates the entry for id 5 and adds none, so the list has one item with the
    // newer body.
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.first().toMap().value(QStringLiteral("body")).toString(), QStringLiteral("two"));
}

TEST_F(NotificationsTest, TheBadgeNumberUpdatesTheLauncherEntryEveryTime)
{
    // Created before the first show so that it is listening when the updates are sent.
    testkit::LauncherEntryRecorder launcher(bus.connect());
    ASSERT_TRUE(launcher.isListening());
    notify(QStringLiteral("initialize"), kInitialize);
    // Leaves out title and body, so the badge number is the only thing to present.
    const auto badge = [](qint64 id, const QVariant &number) {
        return QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("platformSpecifics"), QVariantMap{{QStringLiteral("badgeNumber"), number}}}};
    };
    notify(QStringLiteral("show"), badge(11, 4));
    notify(QStringLiteral("show"), badge(12, 4)); // unchanged, sent all the same
    notify(QStringLiteral("show"), badge(13, 0));
    ASSERT_TRUE(testkit::waitUntil([&] { return launcher.updates().size() == 3; }));
    for (const auto &update : launcher.updates())
        EXPECT_EQ(update.appUri, QStringLiteral("application://tessbon.desktop"));
    // The numbers 4, 4 and 0 must give three updates in that order. A count of 4 is visible; 0 is
    // sent as a count too, but with count-visible false.
    EXPECT_EQ(launcher.updates()[0].properties.value(QStringLiteral("count")).toLongLong(), 4);
    EXPECT_TRUE(launcher.updates()[0].properties.value(QStringLiteral("count-visible")).toBool());
    EXPECT_EQ(launcher.updates()[1].properties.value(QStringLiteral("count")).toLongLong(), 4);
    EXPECT_EQ(launcher.updates()[2].properties.value(QStringLiteral("count")).toLongLong(), 0);
    EXPECT_FALSE(launcher.updates()[2].properties.value(QStringLiteral("count-visible")).toBool());
    // A badge alone shows no empty bubble.
    flush();
    EXPECT_TRUE(server->shown().isEmpty());
    EXPECT_TRUE(list(QStringLiteral("getActiveNotifications")).isEmpty());
}

TEST_F(NotificationsTest, LongTextAndMarkupReachTheServerShortenedAndPlain)
{
    notify(QStringLiteral("initialize"), kInitialize);
    // The body is 100,010 characters long with its markup at the very end, so shortening must cut
    // the tag off completely.
    const QString longBody = QString(100000, u'x') + QStringLiteral("<b>end</b>");
    const QString title = QStringLiteral("<b>Bob</b> & <a href=\"x\">co</a>");
    showAndWait(message(9, title, longBody));
    const auto &shown = server->shown().last();
    EXPECT_EQ(shown.summary, title); // the summary is plain text already
    // The additional character is the ellipsis (U+2026) that marks shortened text.
    EXPECT_LE(shown.body.size(), host::MacNotificationsPlugin::kMaxBodyLength + 1);
    EXPECT_TRUE(shown.body.endsWith(QChar(0x2026)));
    EXPECT_FALSE(shown.body.contains(u'<'));

    showAndWait(message(10, QString(100000, u'T'), QStringLiteral("<i>hi</i> & \U0001F600") + QChar(0x01)));
    EXPECT_EQ(server->shown().last().summary.size(), host::MacNotificationsPlugin::kMaxTitleLength + 1);
    // The body is escaped, so the tags show as text. The control character U+0001 is dropped and
    // the emoji stays.
    EXPECT_EQ(server->shown().last().body, QStringLiteral("&lt;i&gt;hi&lt;/i&gt; &amp; \U0001F600"));
    // App gets its own text back from the lists.
    EXPECT_EQ(list(QStringLiteral("getActiveNotifications")).first().toMap().value(QStringLiteral("body")).toString(),
              longBody);
}

TEST(NotificationText, ShorteningNeverSplitsACharacter)
{
    // The emoji takes two UTF-16 units. With a limit of 3, the result holds a, b and the whole
    // emoji, four units, and then the ellipsis.
    EXPECT_EQ(host::plainNotificationText(QStringLiteral("ab\U0001F600cd"), 3), QStringLiteral("ab\U0001F600\u2026"));
    // Text that exactly meets the limit is left as it is, without an ellipsis.
    EXPECT_EQ(host::plainNotificationText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    // A lone half of a pair and control characters are dropped; line breaks stay.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\nc") + QChar(0x7f) + QChar(0x1b);
    EXPECT_EQ(host::plainNotificationText(broken, 10), QStringLiteral("ab\nc"));
    // The limit applies before escaping: these 6 characters grow to 16, past the limit of 10, and
    // nothing is cut. Quotation marks are not escaped.
    EXPECT_EQ(host::notificationBodyText(QStringLiteral("<a>&\"'"), 10), QStringLiteral("&lt;a&gt;&amp;\"'"));
}

// One row of the table below: whether a window of ours is active, what App asks for, and what the
// server must receive. When shown is false, soundName is not looked at.
struct PresentationCase {
    const char *name;
    bool inFront;
    QVariantMap specifics;
    QString body;
    bool shown;
    QString soundName; // empty: the sound is suppressed
};

// Takes the helpers from NotificationsTest and adds the parameter, so each row runs with its own
// bus, server and plugins.
class PresentationTest : public NotificationsTest, public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(PresentationTest, FlagsDecideWhatIsPresentedWhileAWindowIsActive)
{
    const PresentationCase &c = GetParam();
    notify(QStringLiteral("initialize"), kInitialize);
    // Set before the show call, since the answer decides which flags apply.
    services->inFront = c.inFront;
    QVariantMap arguments{{QStringLiteral("id"), 21}, {QStringLiteral("title"), QStringLiteral("T")},
                          {QStringLiteral("body"), c.body}, {QStringLiteral("platformSpecifics"), c.specifics}};
    EXPECT_EQ(notify(QStringLiteral("show"), arguments).kind, MethodResult::Kind::success);
    // For rows that expect nothing, a notification sent by mistake has to reach the server before
    // the list is checked.
    flush();
    if (!c.shown) {
        EXPECT_TRUE(server->shown().isEmpty());
        return;
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return !server->shown().isEmpty(); }));
    const QVariantMap hints = server->shown().last().hints;
    if (c.soundName.isEmpty()) {
        // Silence takes two things: no sound name, and suppress-sound set so that the server
        // doesn't play one of its own.
        EXPECT_FALSE(hints.contains(QStringLiteral("sound-name")));
        EXPECT_TRUE(hints.value(QStringLiteral("suppress-sound")).toBool());
    } else {
        EXPECT_EQ(hints.value(QStringLiteral("sound-name")).toString(), c.soundName);
    }
}

// The two "ping" rows differ only in inFront: presentSound false is ignored in the back and
// silences the sound in front. A null or absent presentSound falls back to the default from
// kInitialize, which is true. An empty body gives no sound, and presentAlert false in front keeps
// the notification from being shown at all.
INSTANTIATE_TEST_SUITE_P(
    Notifications, PresentationTest,
    ::testing::Values(
        PresentationCase{"DefaultsGiveTheDefaultSound", false, {{"presentSound", QVariant()}}, "hi", true,
                         "message-new-instant"},
        PresentationCase{"NoBodyNoSound", false, {}, "", true, ""},
        PresentationCase{"NamedSoundStaysInTheBack", false,
                         {{"sound", "ping"}, {"presentSound", false}}, "hi", true, "ping"},
        PresentationCase{"NamedSoundSilentInFront", true, {{"sound", "ping"}, {"presentSound", false}}, "hi", true, ""},
        PresentationCase{"NoAlertInFront", true, {{"presentAlert", false}, {"presentSound", true}}, "hi", false, ""},
        PresentationCase{"AlertWithoutSoundInFront", true, {{"presentAlert", true}, {"presentSound", false}}, "hi",
                         true, ""},
        PresentationCase{"AlertAndSoundInFront", true, {{"presentAlert", true}}, "hi", true,
                         "message-new-instant"}),
    [](const auto &info) { return std::string(info.param.name); });

// One missing file is enough to fail the whole call, even though the attachment before it exists.
TEST_F(NotificationsTest, AMissingAttachmentFailsTheShowAndPostsNothing)
{
    notify(QStringLiteral("initialize"), kInitialize);
    QTemporaryDir files;
    QFile good(files.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write("x");
    good.close();
    QVariantMap arguments = message(31, QStringLiteral("A"), QStringLiteral("one"));
    arguments.insert(
        QStringLiteral("platformSpecifics"),
        QVariantMap{{QStringLiteral("attachments"),
                     QVariantList{QVariantMap{{QStringLiteral("identifier"), QStringLiteral("a")},
                                              {QStringLiteral("filePath"), good.fileName()}},
                                  QVariantMap{{QStringLiteral("identifier"), QStringLiteral("b")},
                                              {QStringLiteral("filePath"), files.filePath(QStringLiteral("none.png"))}}}}});
    // Calls notify directly because showAndWait expects success and waits for a notification that
    // must not come here.
    const MethodResult result = notify(QStringLiteral("show"), arguments);
    EXPECT_EQ(result.kind, MethodResult::Kind::error);
    EXPECT_EQ(result.errorCode, QStringLiteral("show_error"));
    EXPECT_FALSE(result.errorMessage.isEmpty());
    flush();
    EXPECT_TRUE(server->shown().isEmpty());
    // A failed show must leave no entry behind, or App would be told of a notification nobody can
    // see.
    EXPECT_TRUE(list(QStringLiteral("getActiveNotifications")).isEmpty());
}

TEST_F(NotificationsTest, PermissionsAreGrantedWhenAnyIsAskedForAndNamesCompareExactly)
{
    // Only the four permission requests are turned off; the defaultPresent values stay true, which
    // the sound check below relies on.
    QVariantMap none = kInitialize;
    for (const char *key : {"requestAlertPermission", "requestSoundPermission", "requestBadgePermission",
                            "requestCriticalPermission"})
        none.insert(QString::fromLatin1(key), false);
    EXPECT_FALSE(notify(QStringLiteral("initialize"), none).value.toBool());
    // One true value among the four is enough for the answer to be true; with all four false it is
    // false.
    const QVariantMap all{{QStringLiteral("alert"), true}, {QStringLiteral("sound"), false},
                          {QStringLiteral("badge"), false}, {QStringLiteral("critical"), false}};
    EXPECT_TRUE(notify(QStringLiteral("requestPermissions"), all).value.toBool());
    EXPECT_FALSE(notify(QStringLiteral("requestPermissions"),
                        QVariantMap{{QStringLiteral("alert"), false}, {QStringLiteral("sound"), false},
                                    {QStringLiteral("badge"), false}, {QStringLiteral("critical"), false}})
                     .value.toBool());
    // initialize without any permission still took its defaults: a body sounds.
    showAndWait(message(41, QStringLiteral("A"), QStringLiteral("one")));
    EXPECT_EQ(server->shown().last().hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));

    // Near misses in case and spacing, an empty name, and a method that goes only from the host to
    // App. None of them may be taken for a known method.
    for (const char *name : {"Initialize", "SHOW", "show ", "cancelall", "didReceiveNotificationResponse", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(notify(QString::fromLatin1(name)).kind, MethodResult::Kind::notImplemented);
    }
    // The exact spelling is accepted, in contrast to "cancelall" above.
    EXPECT_EQ(notify(QStringLiteral("cancelAll")).kind, MethodResult::Kind::success);
}
