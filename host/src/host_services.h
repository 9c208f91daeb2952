#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace host {

// One notification as the desktop's notification server takes it.
struct DesktopNotification {
    quint32 replacesId = 0; // the server's id of a notification this one replaces, 0 for none
    QString summary;        // plain text
    QString body;           // the server may read markup in it: escaped by the caller
    QStringList actions;    // key, label, key, label, …; the key "default" is a click on the notification
    QVariantMap hints;
};

// What the host's channels need of the desktop. The program uses the Linux implementation;
// tests put fakes on a bus of their own or replace single answers.
class HostServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HostServices() override;

    // The process's resident footprint in bytes; 0 when it cannot be read.
    virtual qint64 memoryFootprint() const = 0;
    // App's documents folder.
    virtual QString documentsFolder() const = 0;
    // Whether one of the application's windows is active (notifications then present by their flags).
    virtual bool applicationInFront() const = 0;

    // Hands a notification to the server; `shown` gets the server's id, or 0 when it refused or
    // is missing. Never blocks.
    virtual void showNotification(const DesktopNotification &notification, std::function<void(quint32)> shown) = 0;
    virtual void closeNotification(quint32 serverId) = 0;
    // The count shown on the application's launcher icon; 0 hides it.
    virtual void setLauncherCount(qint64 count) = 0;
    // Shows an existing file selected in a file-manager window.
    virtual void showInFileManager(const QString &filePath) = 0;

Q_SIGNALS:
    // The user clicked a notification ("default") or one of its buttons.
    void notificationActionInvoked(quint32 serverId, const QString &actionKey);
    // The server no longer shows the notification (expired, dismissed, closed).
    void notificationClosed(quint32 serverId, quint32 reason);
};

} // namespace host
