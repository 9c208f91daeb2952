// App's notifications through the real host plugin to a desktop notification server on a private
// session bus, and the user's click back to App's end of the channel.
#include "channel/method_call.h"
#include "channel/method_channel.h"
#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "desktop/app_desktop.h"
#include "main/main_window_app.h"
#include "linux_host_services.h"
#include "main_window_plugins.h"
#include "manager/fendal_manager.h"
#include "manager/message_manager.h"
#include "testkit/await.h"
#include "testkit/fake_notification_server.h"
#include "testkit/private_session_bus.h"
#include "testkit/signed_in.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace quorvi;

// No audio device in tests.
class SilentPlayer : public AudioPlayer {
public:
    void setVolume(double) override {}
    void setMode(Mode) override {}
    void setReleaseMode(ReleaseMode) override {}
    void playAsset(const QString &) override {}
    void playFile(const QString &) override {}
    void stop() override {}
};
class SilentAudio : public AudioOutput {
public:
    // Each call hands out a new player whose methods do nothing, so the application can go through
    // its sound code on a machine without a device.
    std::unique_ptr<AudioPlayer> createPlayer() override { return std::make_unique<SilentPlayer>(); }
};

// The desktop's services with no window of ours in front, so notifications are presented.
class BackgroundHostServices : public host::LinuxHostServices {
public:
    using LinuxHostServices::LinuxHostServices;
    bool applicationInFront() const override { return false; }
};

TEST(NotificationToDesktop, ANewMessageReachesTheServerAndItsClickReachesApp)
{
    testkit::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    // The server is registered before the host services exist and before any message arrives, so
    // the first notification already finds it. Server and services each use a connection of their
    // own and meet only on the bus.
    testkit::FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.isRegistered());
    BackgroundHostServices services(bus.connect());
    ChannelMessenger messenger;
    host::MainWindowPlugins plugins(messenger, services,
                                    [] { return QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc()); });

    // What reaches App's end of the notification channel (App itself installs no handler there).
    QList<QPair<QString, QVariantMap>> appCalls;
    MethodChannel appEnd(messenger, NotificationUtil::kChannel);
    // Only records the call. It still replies, with notImplemented, so the sender is not left
    // waiting for an answer. The handler writes to appCalls by reference, so the list is declared
    // before the channel.
    appEnd.setMethodCallHandler([&](const QString &method, const QVariant &arguments, MethodReply reply) {
        appCalls.append({method, arguments.toMap()});
        reply(MethodResult::notImplemented());
    });

    auto owner = std::make_unique<MainWindowApp>(
        MainWindowApp::Options{.messenger = &messenger, .audio = std::make_unique<SilentAudio>()});
    // This reference, like main and messages below, points into what owner holds and must not be
    // used after owner.reset().
    AppDesktop &desktop = *owner->appDesktop();
    owner->fendalManager().setMain(testkit::signedInInstance(
        {.userId = 1001, .uuid = QStringLiteral("main-uuid"), .token = QStringLiteral("main-token")}));
    fendal::Fendal &main = *owner->fendalManager().main();
    fendal::ConversationModel row(QStringLiteral("c1"));
    // The ampersand is deliberate test data: the summary is compared with the same plain text
    // below, so a title that arrived escaped, as "&amp;", would fail.
    row.name = QStringLiteral("Alice & Bob");
    // Earlier than the message's server time of 2000, so the message lies after the point up to
    // which the conversation was read.
    row.readTime = 1000;
    row.isMute = 0;
    testkit::await(main.stores().conversationDatabase().save(row));
    // Awaited before the message is handed over, so the permission request has finished by the
    // time a notification is due.
    testkit::await(desktop.notifications().macRequestPermissions());
    MessageManager &messages = owner->fendalManager().setupMainMessageManager();

    auto message = fendal::MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                                fendal::MessageFields{.channel = QStringLiteral("c1"),
                                                                      .text = QStringLiteral("See you at 5"),
                                                                      .type = 1,
                                                                      .pubTimeServer = 2000,
                                                                      .userID = 42,
                                                                      .status = 1,
                                                                      .userUUID = QStringLiteral("peer-uuid"),
                                                                      .userNickName = QStringLiteral("Alice")});
    // Its completion does not prove that the server has the notification, which travels over the
    // bus; that is why the test polls for it below.
    testkit::await(messages.handleNewMessage(message));

    // Finds the first notification with a title, passing over those with an empty summary. The
    // null result is what keeps the wait below going.
    const auto shownWithTitle = [&]() -> const testkit::FakeNotificationServer::Shown * {
        for (const auto &shown : server.shown())
            if (!shown.summary.isEmpty())
                return &shown;
        return nullptr;
    };
    ASSERT_TRUE(testkit::waitUntil([&] { return shownWithTitle() != nullptr; }, 10000));
    // Copied, so the values stay usable whatever happens to the server's own list afterwards.
    const testkit::FakeNotificationServer::Shown shown = *shownWithTitle();
    EXPECT_EQ(shown.summary, QStringLiteral("Alice & Bob"));
    EXPECT_EQ(shown.body, QStringLiteral("See you at 5"));

    // App's id for it, as the host lists it.
    MethodChannel app(messenger, NotificationUtil::kChannel);
    const QVariantList active = testkit::await(callMethod(app, QStringLiteral("getActiveNotifications"))).toList();
    // Exactly one entry, so taking the first below cannot pick the id of another notification.
    ASSERT_EQ(active.size(), 1);
    const qint64 appId = active.first().toMap().value(QStringLiteral("id")).toLongLong();

    // The click is sent with the server's id, while the response is checked against appId, so the
    // host has to translate one numbering into the other. In the desktop notification
    // specification "default" is the action key for a click on the notification itself.
    server.invokeAction(shown.id, QStringLiteral("default"));
    // The click comes back over the bus, so it has to be waited for. The search goes by method
    // name because other calls may be recorded in the same list.
    ASSERT_TRUE(testkit::waitUntil(
        [&] {
            for (const auto &[method, arguments] : appCalls)
                if (method == QStringLiteral("didReceiveNotificationResponse"))
                    return true;
            return false;
        },
        10000));
    // The wait above has made sure that there is a match, so this does not stay empty. With
    // several matches the last one would be kept.
    QVariantMap response;
    for (const auto &[method, arguments] : appCalls)
        if (method == QStringLiteral("didReceiveNotificationResponse"))
            response = arguments;
    EXPECT_EQ(response.value(QStringLiteral("notificationId")).toLongLong(), appId);
    EXPECT_EQ(response.value(QStringLiteral("notificationResponseType")).toLongLong(), 0);

    // The application goes first, while the messenger, plugins, services and bus it was working
    // with still exist.
    owner.reset();
}

} // namespace
