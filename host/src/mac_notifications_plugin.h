#pragma once

#include "channel/method_channel.h"
#include "notification_triggers.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace host {

class HostServices;

// The local-notification channel "IM/Macos/local_notifications" (named after the channel App
// speaks): shows App's notifications on the desktop's notification server, schedules the timed
// ones itself, keeps the pending and shown ones, and tells App when the user clicks one.
// Exactly one exists, on the main window's messenger; everything runs on the main thread.
class MacNotificationsPlugin : public QObject {
    Q_OBJECT
public:
    static const QString kChannelName;
    using Clock = std::function<QDateTime()>;

    // `clock` is "now" for scheduled notifications (the system clock when empty).
    MacNotificationsPlugin(quorvi::ChannelMessenger &messenger, HostServices &services, Clock clock = {},
                           QObject *parent = nullptr);
    ~MacNotificationsPlugin() override;

    void handle(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply);

    // Shows every scheduled notification that is due by the clock and plans the next; the
    // plugin's timer calls it, tests call it after moving their clock.
    void deliverDue();
    // When the next scheduled notification is due; invalid when none is.
    QDateTime nextDue() const;

    // The longest single wait of the timer: due times are checked again at least this often,
    // so a suspended computer or a changed clock delays a notification by at most this much.
    static constexpr int kMaxWaitMs = 60 * 1000;
    // Longer texts are shortened for the notification server.
    static constexpr int kMaxTitleLength = 200;
    static constexpr int kMaxBodyLength = 1000;

private:
    struct Action {
        QString identifier;
        QString title;
        bool textInput = false;
    };
    struct Content {
        QString title;
        QString subtitle;
        QString body;
        QVariant payload;
        bool presentAlert = false;
        bool presentSound = false;
        bool presentBadge = false;
        QString sound;            // a named sound
        bool defaultSound = false; // the sound flag asked for the default sound
        std::optional<qint64> badge;
        QString categoryIdentifier;
        std::optional<qint64> interruptionLevel;
        QStringList attachmentPaths;
    };
    struct Pending {
        QString identifier;
        Content content;
        std::optional<CalendarTrigger> calendar;
        qint64 intervalSeconds = 0; // a repeating interval trigger when > 0
        QDateTime due;
    };
    struct Shown {
        QString identifier;
        Content content;
        quint32 serverId = 0; // 0 while the server has not answered
        quint64 serial = 0;
    };

    void initialize(const QVariantMap &arguments, const quorvi::MethodReply &reply);
    void post(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply);
    // The content from a call's arguments; the error's text when it cannot be built.
    std::optional<Content> buildContent(const QVariantMap &arguments, QString *error) const;
    void deliver(const QString &identifier, const Content &content);
    void cancel(const QString &identifier);
    void cancelAll();
    void showInFinder(const QVariant &arguments);
    QVariantList describe(const QList<QPair<QString, Content>> &entries) const;
    void onActionInvoked(quint32 serverId, const QString &actionKey);
    void onClosed(quint32 serverId);
    void replanTimer();
    QDateTime now() const;

    quorvi::MethodChannel m_channel;
    HostServices &m_services;
    Clock m_clock;
    QTimer m_timer;

    bool m_initialized = false;
    bool m_defaultPresentAlert = false;
    bool m_defaultPresentSound = false;
    bool m_defaultPresentBadge = false;
    std::optional<QVariantMap> m_launchNotificationResponse;
    bool m_launchingAppFromNotification = false;
    // The registered categories, by identifier: their actions become the notification's buttons.
    QHash<QString, QList<Action>> m_categories;

    QList<Pending> m_pending; // in the order they were posted
    QList<Shown> m_shown;     // in the order they were shown
    quint64 m_nextSerial = 1;
};

// The integer a request identifier stands for: optional sign, decimal digits, within 64 bits.
std::optional<qint64> notificationIdFromIdentifier(const QString &identifier);

// Text for the notification server: control characters dropped, at most `maxLength` characters
// (an ellipsis marks a cut), never splitting a character.
QString plainNotificationText(const QString &text, int maxLength);
// The same for a body, with "&", "<" and ">" escaped: servers may read markup in bodies.
QString notificationBodyText(const QString &text, int maxLength);

} // namespace host
