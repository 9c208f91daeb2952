#pragma once

#include "host_services.h"

#include <QDBusConnection>

class QDBusError;
class QDBusMessage;

namespace host {

// The desktop of a Linux session: /proc for the footprint, the freedesktop notification server,
// the Unity launcher entry and the freedesktop file manager, all over the given session bus.
class LinuxHostServices : public HostServices {
    Q_OBJECT
public:
    struct Options {
        // Where the footprint is read ("VmRSS").
        QString procStatusPath = QStringLiteral("/proc/self/status");
        // The installed desktop entry's name, without ".desktop".
        QString desktopEntry = QStringLiteral("tessbon");
        QString applicationName = QStringLiteral("Tessbon");
    };

    explicit LinuxHostServices(QDBusConnection bus, Options options, QObject *parent = nullptr);
    explicit LinuxHostServices(QDBusConnection bus, QObject *parent = nullptr);
    ~LinuxHostServices() override;

    // The resident size from the text of /proc/<pid>/status, in bytes; 0 when it holds none.
    static qint64 residentBytesFromStatus(const QByteArray &status);

    qint64 memoryFootprint() const override;
    QString documentsFolder() const override;
    bool applicationInFront() const override;
    void showNotification(const DesktopNotification &notification, std::function<void(quint32)> shown) override;
    void closeNotification(quint32 serverId) override;
    void setLauncherCount(qint64 count) override;
    void showInFileManager(const QString &filePath) override;

private Q_SLOTS:
    void onActionInvoked(quint32 serverId, const QString &actionKey);
    void onNotificationClosed(quint32 serverId, quint32 reason);

private:
    // Logs a change of the notification server's answer: failing (with why) or working again.
    void noteNotificationServer(const QDBusError &error);

    QDBusConnection m_bus;
    Options m_options;
    // The error name of the last failed notification; empty while they are shown.
    QString m_notificationFailure;
};

} // namespace host
