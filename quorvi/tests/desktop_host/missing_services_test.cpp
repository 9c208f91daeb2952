// A desktop without a notification server and without an audio device: received messages say
// each missing service once on the console, and again only after it came back and went away.
#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "desktop/app_desktop.h"
#include "desktop/audio_output.h"
#include "linux_host_services.h"
#include "main/main_window_app.h"
#include "main_window_plugins.h"
#include "manager/fendal_manager.h"
#include "manager/message_manager.h"
#include "testkit/await.h"
#include "testkit/fake_notification_server.h"
#include "testkit/private_session_bus.h"
#include "testkit/signed_in.h"

#include <QDBusConnection>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace quorvi;

// The desktop's services with no window of ours in front (so messages are notified), counting
// the notification server's answers.
class CountingHostServices : public host::LinuxHostServices {
public:
    using LinuxHostServices::LinuxHostServices;
    bool applicationInFront() const override { return false; }
    // The request is counted before it goes out and the answer only when the base class calls
    // back, so asked equal to answered means that nothing is outstanding. The wrapper captures
    // this, so the object must still exist when a late answer arrives. The caller's callback may
    // be empty, hence the check before it is called.
    void showNotification(const host::DesktopNotification &notification, std::function<void(quint32)> shown) override
    {
        ++asked;
        LinuxHostServices::showNotification(notification, [this, shown = std::move(shown)](quint32 id) {
            ++answered;
            if (shown)
                shown(id);
        });
    }
    int asked = 0;
    int answered = 0;
};

// The console lines of the run, by category.
QStringList g_lines;
// Null until qInstallMessageHandler has returned, and record can already be called by then, so it
// checks this before forwarding.
QtMessageHandler g_previous = nullptr;
void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The + binds tighter than <<, so category and message become one entry, such as "default:
    // text". Each message is kept whatever its type; the type decides only what is passed on to
    // the previous handler.
    g_lines << QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") + message;
    if (g_previous && type >= QtWarningMsg)
        g_previous(type, context, message);
}

// Counts entries, not occurrences: a line holding the text twice adds one. The match is
// case-sensitive and covers the category prefix too.
int linesWith(const QString &text)
{
    return int(std::count_if(g_lines.cbegin(), g_lines.cend(), [&](const QString &line) { return line.contains(text); }));
}

TEST(MissingDesktopServices, EachIsSaidOnceAndAgainOnlyAfterItCameBack)
{
    testkit::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    CountingHostServices services(bus.connect());
    ChannelMessenger messenger;
    host::MainWindowPlugins plugins(messenger, services,
                                    [] { return QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc()); });
    // The audio output asks for this through a lambda that holds a reference, so flipping the flag
    // later plugs or unplugs the device without rebuilding anything. It is declared before owner
    // so that it outlives it.
    bool audioDevice = false;
    auto owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{
        .messenger = &messenger, .audio = std::make_unique<QtAudioOutput>([&] { return audioDevice; })});
    owner->fendalManager().setMain(testkit::signedInInstance(
        {.userId = 1001, .uuid = QStringLiteral("main-uuid"), .token = QStringLiteral("main-token")}));
    fendal::Fendal &main = *owner->fendalManager().main();
    fendal::ConversationModel row(QStringLiteral("c1"));
    row.name = QStringLiteral("Alice");
    // The conversation is not muted, and it is saved before the first message for c1 arrives,
    // because the wait in receive expects at least one notification request per message.
    row.isMute = 0;
    testkit::await(main.stores().conversationDatabase().save(row));
    MessageManager &messages = owner->fendalManager().setupMainMessageManager();

    // Runs on across the calls of receive, so no id or time is used twice: the three calls take 1
    // to 50, then 51, then 52 to 61. Number 51 gets an id ending in 33 (hexadecimal, padded to 24
    // digits) and the server time 2051.
    qint64 serial = 0;
    const auto receive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++serial;
            auto message = fendal::MessageModel::create(
                QStringLiteral("%1").arg(serial, 24, 16, QLatin1Char('0')),
                fendal::MessageFields{.channel = QStringLiteral("c1"),
                                      .text = QStringLiteral("message %1").arg(serial),
                                      .type = 1,
                                      .pubTimeServer = 2000 + serial,
                                      .userID = 42,
                                      .status = 1,
                                      .userUUID = QStringLiteral("peer-uuid"),
                                      .userNickName = QStringLiteral("Alice")});
            testkit::await(messages.handleNewMessage(message));
        }
        // Every notification has had the bus's answer.
        ASSERT_TRUE(testkit::waitUntil([&] { return services.asked >= int(serial) && services.answered == services.asked; }, 30000))
            << services.answered << " of " << services.asked << " notifications answered";
    };

    // Cleared just before recording starts and not again afterwards, so the later counts are
    // totals for the whole run.
    g_lines.clear();
    g_previous = qInstallMessageHandler(record);
    receive(50);
    const int missingNotifications = linesWith(QStringLiteral("notification not shown: org.freedesktop.DBus.Error.ServiceUnknown"));
    const int missingAudio = linesWith(QStringLiteral("no audio output device"));
    // This text has a capital N and other wording than the one counted above, so the two counts do
    // not overlap.
    const int qtAudio = linesWith(QStringLiteral("No audio device detected"));

    // Both come back: said once each; a message is notified and sounds.
    audioDevice = true;
    auto server = std::make_unique<testkit::FakeNotificationServer>(bus.connect());
    receive(1);
    // Read now, because the server object is destroyed before the expectations run.
    const bool notifiedAgain = !server->shown().isEmpty();
    const int back = linesWith(QStringLiteral("notifications are shown again"));
    const int audioBack = linesWith(QStringLiteral("an audio output device is back"));

    // Both go away again: said once more.
    audioDevice = false;
    server.reset();
    receive(10);
    // A total that includes the first outage: one line from then plus one from now gives 2. The
    // shorter text leaves out the error name, so any reason for the failure counts.
    const int missingNotificationsAgain = linesWith(QStringLiteral("notification not shown"));
    const int missingAudioAgain = linesWith(QStringLiteral("no audio output device"));
    // The handler is put back before the application is torn down, so nothing logged during
    // shutdown is recorded, and the expectations below work on counts already taken.
    qInstallMessageHandler(g_previous);
    owner.reset();

    EXPECT_EQ(missingNotifications, 1) << g_lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(missingAudio, 1);
    EXPECT_EQ(qtAudio, 0);
    EXPECT_TRUE(notifiedAgain);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(audioBack, 1);
    EXPECT_EQ(missingNotificationsAgain, 2);
    EXPECT_EQ(missingAudioAgain, 2);
}

} // namespace
