/*
 * Records desktop integration traffic on D-Bus. FakeFileManager claims the file manager's
 * well-known name and notes the URIs it is asked to show, while LauncherEntryRecorder owns no name
 * and only listens for launcher signals, unpacking each into an Update.
 */
#include "testkit/fake_file_manager.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace testkit {

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

FakeFileManager::FakeFileManager(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // The path is exported before the name is claimed, so whoever waits for the name can call the
    // object at once.
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(kService);
}

FakeFileManager::~FakeFileManager()
{
    if (m_registered) {
        m_connection.unregisterService(kService);
        m_connection.unregisterObject(kPath);
    }
}

void FakeFileManager::ShowItems(const QStringList &uris, const QString &)
{
    m_shownItems.append(uris);
}

void FakeFileManager::ShowFolders(const QStringList &uris, const QString &)
{
    m_shownFolders.append(uris);
}

// Properties requests are accepted but leave no trace in the recorded lists.
void FakeFileManager::ShowItemProperties(const QStringList &, const QString &) {}

LauncherEntryRecorder::LauncherEntryRecorder(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // Any sender, any path: the launcher listens to every application's entry.
    m_listening = m_connection.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                       QStringLiteral("Update"), this, SLOT(onUpdate(QDBusMessage)));
}

// Takes the whole message because the sender's bus name is found there, not among the arguments.
// Missing arguments leave their fields empty, and the update is recorded all the same.
void LauncherEntryRecorder::onUpdate(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    Update update;
    update.sender = message.service();
    if (!args.isEmpty())
        update.appUri = args.at(0).toString();
    if (args.size() > 1) {
        const QVariant props = args.at(1);
        // QtDBus delivers a nested map as a still packed QDBusArgument, which must be streamed
        // out; anything else goes through toMap, which gives an empty map if it cannot convert.
        if (props.canConvert<QDBusArgument>())
            props.value<QDBusArgument>() >> update.properties;
        else
            update.properties = props.toMap();
    }
    // Values arrive wrapped as variants of the bus.
    for (auto it = update.properties.begin(); it != update.properties.end(); ++it) {
        // Removes one layer, so a wrapped 5 is stored as a plain 5 and compares directly.
        if (it->canConvert<QDBusVariant>())
            *it = it->value<QDBusVariant>().variant();
    }
    m_updates.append(update);
}

} // namespace testkit
