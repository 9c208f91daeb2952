#include "host_fixture.h"

using namespace hosttest;
using quorvi::MethodResult;

namespace {

const QVariantMap kInitialize{
    {QStringLiteral("defaultPresentAlert"), true},    {QStringLiteral("defaultPresentSound"), true},
    {QStringLiteral("defaultPresentBadge"), true},    {QStringLiteral("requestAlertPermission"), true},
    {QStringLiteral("requestSoundPermission"), true}, {QStringLiteral("requestBadgePermission"), true},
    {QStringLiteral("requestCriticalPermission"), true},
};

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
        const qsizetype before = server->shown().size();
        const MethodResult result = notify(QStringLiteral("show"), arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::success);
        EXPECT_TRUE(testkit::waitUntil([&] { return server->shown().size() > before; }));
        flush();
        return server->shown().isEmpty() ? 0 : server->shown().last().id;
    }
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
    EXPECT_EQ(active.first().toMap(), (QVariantMap{{QStringLiteral("id"), qint64(12345678)},
                                                  {QStringLiteral("title"), QStringLiteral("Alice")},
                                                  {QStringLiteral("body"), QStringLiteral("See you at 5")},
                                                  {QStringLiteral("payload"), QStringLiteral("chat:42")}}));

    server->invokeAction(serverId, QStringLiteral("default"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !responses().isEmpty(); }));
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
    ASSERT_TRUE(testkit::waitUntil([&] { return server->closeRequests().contains(first); }));
    ASSERT_EQ(list(QStringLiteral("getActiveNotifications")).size(), 1);

    // The user dismisses the other one on the desktop.
    server->close(second, 2);
    ASSERT_TRUE(testkit::waitUntil([&] { return list(QStringLiteral("getActiveNotifications")).isEmpty(); }));
    // An id that names nothing is no error.
    EXPECT_EQ(notify(QStringLiteral("cancel"), qint64(99)).kind, MethodResult::Kind::success);
    flush();
    EXPECT_EQ(server->closeRequests(), QList<quint32>{first});
}
