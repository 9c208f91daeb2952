/*
 * Plays the desktop's notification service on the given bus connection. Calls from the client
 * arrive at the exported slots and are recorded, while the test calls invokeAction and close to
 * play the user, which send signals back through emitSignal. The list of shown notifications keeps
 * growing as a log; the set of open ids holds just those not yet closed and decides whether an id
 * can be replaced or closed.
 */
#include "testkit/fake_notification_server.h"

#include <QDBusMessage>

namespace testkit {

namespace {
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // The object is registered before the name, so a client that sees the service appear finds its
    // methods in place. The destructor undoes both only if all three steps succeeded.
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(kNotificationsPath, this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(kNotificationsService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (m_registered) {
        m_connection.unregisterService(kNotificationsService);
        m_connection.unregisterObject(kNotificationsPath);
    }
}

// Searches from the end because a replaced notification has several entries under one id. The
// pointer refers into the list, so use it before the next Notify appends to it.
const FakeNotificationServer::Shown *FakeNotificationServer::lastShown(quint32 id) const
{
    for (auto it = m_shown.crbegin(); it != m_shown.crend(); ++it) {
        if (it->id == id)
            return &*it;
    }
    return nullptr;
}

// The first call returns 1. A second with `replacesId` 1 returns 1 again while that is open, but 2
// once it has been closed.
quint32 FakeNotificationServer::Notify(const QString &appName, quint32 replacesId, const QString &appIcon,
                                       const QString &summary, const QString &body, const QStringList &actions,
                                       const QVariantMap &hints, int expireTimeout)
{
    // Replacing keeps the id of a notification still shown; otherwise it is a new one.
    const quint32 id = (replacesId != 0 && m_open.contains(replacesId)) ? replacesId : m_nextId++;
    m_open.insert(id);
    m_shown.append(Shown{id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // Emitted after recording, so a listener can already look the id up with lastShown, though the
    // caller has not received its reply yet.
    Q_EMIT notified(id);
    return id;
}

void FakeNotificationServer::CloseNotification(quint32 id)
{
    m_closeRequests.append(id);
    close(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("testkit");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotificationServer::invokeAction(quint32 id, const QString &actionKey)
{
    // fromValue keeps the id an unsigned 32-bit integer on the bus, the type clients expect in
    // this signal. The notification stays open.
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), actionKey});
}

void FakeNotificationServer::close(quint32 id, quint32 reason)
{
    // An id that is not open sends nothing, so closing twice reports only one NotificationClosed.
    if (!m_open.remove(id))
        return;
    emitSignal(QStringLiteral("NotificationClosed"), {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

void FakeNotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotificationsService, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

} // namespace testkit
