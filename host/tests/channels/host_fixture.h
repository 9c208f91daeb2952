#pragma once

#include "channel/method_channel.h"
#include "linux_host_services.h"
#include "main_window_plugins.h"
#include "testkit/fake_file_manager.h"
#include "testkit/fake_notification_server.h"
#include "testkit/private_session_bus.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace hosttest {

// The Linux services with the "is a window of ours active" answer under the test's control.
class TestHostServices : public host::LinuxHostServices {
public:
    using LinuxHostServices::LinuxHostServices;
    bool applicationInFront() const override { return inFront; }
    bool inFront = false;
};

// A private session bus with a fake notification server, the host's plugins on a main-window
// messenger, App's ends of both channels, and a clock that moves only when told.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        server = std::make_unique<testkit::FakeNotificationServer>(bus.connect());
        ASSERT_TRUE(server->isRegistered());
        clientBus = bus.connect();
        services = std::make_unique<TestHostServices>(clientBus);
        plugins = std::make_unique<host::MainWindowPlugins>(messenger, *services, [this] { return now; });
        notifications = std::make_unique<quorvi::MethodChannel>(messenger, QStringLiteral("IM/Macos/local_notifications"));
        appChannel = std::make_unique<quorvi::MethodChannel>(messenger, QStringLiteral("com.quorvi.channel"));
        // App's side of the notification channel, recording the host's calls.
        notifications->setMethodCallHandler([this](const QString &method, const QVariant &arguments, quorvi::MethodReply reply) {
            appCalls.append({method, arguments});
            reply(quorvi::MethodResult::notImplemented());
        });
    }

    void TearDown() override
    {
        plugins.reset();
        services.reset();
        server.reset();
    }

    // Calls a channel as App does and waits for the answer.
    quorvi::MethodResult call(quorvi::MethodChannel &channel, const QString &method, const QVariant &arguments = {})
    {
        std::optional<quorvi::MethodResult> answer;
        channel.invokeMethod(method, arguments, [&](quorvi::MethodResult r) { answer = std::move(r); });
        if (!testkit::waitUntil([&] { return answer.has_value(); }, 10000))
            return quorvi::MethodResult::error(QStringLiteral("test"), QStringLiteral("no answer"));
        return *answer;
    }
    quorvi::MethodResult notify(const QString &method, const QVariant &arguments = {})
    {
        return call(*notifications, method, arguments);
    }
    QVariantList list(const QString &method) { return notify(method).value.toList(); }

    // Waits until the server has handled everything the host sent so far, and the host what the
    // server sent before answering: messages between two peers keep their order.
    void flush()
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("/org/freedesktop/Notifications"),
                                                           QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("GetCapabilities"));
        QDBusPendingCallWatcher watcher(clientBus.asyncCall(ping));
        ASSERT_TRUE(testkit::waitUntil([&] { return watcher.isFinished(); }, 10000));
        QCoreApplication::processEvents();
    }

    testkit::PrivateSessionBus bus;
    std::unique_ptr<testkit::FakeNotificationServer> server;
    QDBusConnection clientBus{QString()};
    std::unique_ptr<TestHostServices> services;
    quorvi::ChannelMessenger messenger;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc());
    std::unique_ptr<host::MainWindowPlugins> plugins;
    std::unique_ptr<quorvi::MethodChannel> notifications;
    std::unique_ptr<quorvi::MethodChannel> appChannel;
    QList<QPair<QString, QVariant>> appCalls;
};

} // namespace hosttest
