/*
 * Carries out the host services on a Linux desktop, mostly by messages on the session bus, with
 * /proc and Qt's own calls for the rest. Calls go out asynchronously: where the outcome matters, a
 * watcher owned by this object handles it from the event loop, otherwise the answer is dropped.
 * The notification server's signals arrive in two slots, which pass them on as the signals of
 * HostServices.
 */
#include "linux_host_services.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcHostDesktop, "tessbon.host.desktop")

namespace host {

namespace {
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kLauncherEntry = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kLauncherPath = QStringLiteral("/com/quorvi/tessbon/LauncherEntry");
} // namespace

HostServices::~HostServices() = default;

LinuxHostServices::LinuxHostServices(QDBusConnection bus, QObject *parent)
    : LinuxHostServices(std::move(bus), Options(), parent)
{
}

LinuxHostServices::LinuxHostServices(QDBusConnection bus, Options options, QObject *parent)
    : HostServices(parent)
    , m_bus(std::move(bus))
    , m_options(std::move(options))
{
    // Naming the service makes the bus deliver only what the notification server itself sends.
    m_bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(quint32, QString)));
    // The slots are found by these strings at run time, so renaming one or changing its parameter
    // types breaks the connection without a compile error.
    m_bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(quint32, quint32)));
}

LinuxHostServices::~LinuxHostServices()
{
    // The arguments repeat those of the connect calls, as the bus connection needs them to find
    // what to remove.
    m_bus.disconnect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(quint32, QString)));
    m_bus.disconnect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(quint32, quint32)));
}

// Uses the first VmRSS line: "VmRSS:   2048 kB" gives the fields "2048" and "kB", and so 2097152
// bytes.
qint64 LinuxHostServices::residentBytesFromStatus(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("VmRSS:"))
            continue;
        // Skips the six characters of "VmRSS:" and squeezes tabs and runs of spaces, so that the
        // number and its unit are the first two fields.
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 kib = fields.value(0).toLongLong(&ok);
        // A missing field reads as an empty one and fails here. The upper bound keeps the
        // multiplication below from overflowing.
        if (!ok || kib < 0 || fields.value(1) != "kB" || kib > std::numeric_limits<qint64>::max() / 1024)
            return 0;
        return kib * 1024;
    }
    return 0;
}

qint64 LinuxHostServices::memoryFootprint() const
{
    QFile status(m_options.procStatusPath);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report no size: read until the end.
    return residentBytesFromStatus(status.readAll());
}

QString LinuxHostServices::documentsFolder() const
{
    // The same folder as the library's: $TESSBON_HOME, else the platform's application-data folder.
    const QString home = qEnvironmentVariable("TESSBON_HOME");
    // A variable set to nothing counts as unset. The platform's folder depends on the application
    // name, which main sets before it asks for this folder.
    return home.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : home;
}

bool LinuxHostServices::applicationInFront() const
{
    // Without a GUI application object the answer is false and the state is not asked for.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void LinuxHostServices::showNotification(const DesktopNotification &notification, std::function<void(quint32)> shown)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                       QStringLiteral("Notify"));
    // A copy, as the caller's notification is const; a "desktop-entry" hint given by the caller is
    // overwritten.
    QVariantMap hints = notification.hints;
    // The installed desktop entry gives the server the application's name and icon.
    hints.insert(QStringLiteral("desktop-entry"), m_options.desktopEntry);
    // Order and integer types follow the Notify signature: the id must go out as an unsigned and
    // the timeout as a signed 32-bit number. A timeout of -1 leaves the expiry to the server.
    call << m_options.applicationName << QVariant::fromValue(notification.replacesId) << m_options.desktopEntry
         << notification.summary << notification.body << notification.actions << hints << qint32(-1);
    // Owned by this object: if the services go before the server answers, shown is not called.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = std::move(shown)](QDBusPendingCallWatcher *w) {
                // Deleted later because this runs inside the watcher's own signal.
                w->deleteLater();
                const QDBusPendingReply<quint32> reply = *w;
                noteNotificationServer(reply.isError() ? reply.error() : QDBusError());
                if (shown)
                    shown(reply.isError() ? 0 : reply.value());
            });
}

void LinuxHostServices::noteNotificationServer(const QDBusError &error)
{
    // A desktop without a notification server fails every notification alike: the console says
    // so once, and again only after the server has come back in between.
    const QString failure = error.isValid() ? error.name() : QString();
    // Only error names are compared, so a failure of another kind is logged as well. Successes
    // with no failure before them also end here, both names being empty.
    if (failure == m_notificationFailure)
        return;
    if (failure.isEmpty())
        qCInfo(lcHostDesktop) << "notifications are shown again";
    else
        qCWarning(lcHostDesktop).noquote() << "notification not shown:" << error.name() << error.message()
                                 << "(not said again until notifications are shown)";
    m_notificationFailure = failure;
}

void LinuxHostServices::closeNotification(quint32 serverId)
{
    // Zero stands for a notification the server has not numbered, so there is nothing to close.
    if (serverId == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                       QStringLiteral("CloseNotification"));
    call << QVariant::fromValue(serverId);
    m_bus.asyncCall(call);
}

void LinuxHostServices::setLauncherCount(qint64 count)
{
    QDBusMessage signal = QDBusMessage::createSignal(kLauncherPath, kLauncherEntry, QStringLiteral("Update"));
    // A count of 5 is sent as 5 and visible; 0 and -1 are both sent as 0 and hidden. The explicit
    // qint64 fixes the type that goes over the bus.
    const QVariantMap properties{
        {QStringLiteral("count"), QVariant::fromValue<qint64>(qMax<qint64>(count, 0))},
        {QStringLiteral("count-visible"), count > 0},
    };
    signal << QStringLiteral("application://%1.desktop").arg(m_options.desktopEntry) << properties;
    m_bus.send(signal);
}

void LinuxHostServices::showInFileManager(const QString &filePath)
{
    const QFileInfo file(filePath);
    // Worked out now and captured by value, since file is gone when the answer comes.
    const QString folder = file.absolutePath();
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError())
            return;
        // No file manager on the bus: open the folder that holds the file. Only ever a folder, so
        // the file itself is never opened or run.
        if (QFileInfo(folder).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
}

// Ids are passed on unfiltered; a receiver has to match them against its own notifications, as the
// notifications plugin does.
void LinuxHostServices::onActionInvoked(quint32 serverId, const QString &actionKey)
{
    Q_EMIT notificationActionInvoked(serverId, actionKey);
}

void LinuxHostServices::onNotificationClosed(quint32 serverId, quint32 reason)
{
    Q_EMIT notificationClosed(serverId, reason);
}

} // namespace host
