#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace testkit {

// A desktop notification server (org.freedesktop.Notifications) on a test's bus. It records every
// Notify and CloseNotification call and reports clicks, dismissals and expiry when the test asks.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        quint32 id = 0;
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label, …
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // Registers the service on `connection`; isRegistered() tells whether the name was free.
    explicit FakeNotificationServer(QDBusConnection connection, QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    bool isRegistered() const { return m_registered; }
    const QList<Shown> &shown() const { return m_shown; }
    // The ids the server still shows (not yet closed by anyone).
    const QSet<quint32> &open() const { return m_open; }
    // Ids the client asked to close, in order.
    const QList<quint32> &closeRequests() const { return m_closeRequests; }
    // The last notification shown under `id`, or nullptr.
    const Shown *lastShown(quint32 id) const;

    // The user clicks the notification ("default") or one of its buttons.
    void invokeAction(quint32 id, const QString &actionKey);
    // The notification goes away: 1 expired, 2 dismissed by the user, 3 closed by a call.
    void close(quint32 id, quint32 reason);

public Q_SLOTS:
    // The service's own methods, called over the bus.
    quint32 Notify(const QString &appName, quint32 replacesId, const QString &appIcon, const QString &summary,
                   const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(quint32 id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void notified(quint32 id);

private:
    void emitSignal(const QString &name, const QVariantList &arguments);

    QDBusConnection m_connection;
    bool m_registered = false;
    quint32 m_nextId = 1;
    QList<Shown> m_shown;
    QSet<quint32> m_open;
    QList<quint32> m_closeRequests;
};

} // namespace testkit
