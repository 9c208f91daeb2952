#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testkit {

// A file manager (org.freedesktop.FileManager1) on a test's bus; records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QDBusConnection connection, QObject *parent = nullptr);
    ~FakeFileManager() override;

    bool isRegistered() const { return m_registered; }
    // One entry per ShowItems call: the URIs it named.
    const QList<QStringList> &shownItems() const { return m_shownItems; }
    const QList<QStringList> &shownFolders() const { return m_shownFolders; }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);
    void ShowFolders(const QStringList &uris, const QString &startupId);
    void ShowItemProperties(const QStringList &uris, const QString &startupId);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    QList<QStringList> m_shownItems;
    QList<QStringList> m_shownFolders;
};

// Listens for launcher-entry updates (com.canonical.Unity.LauncherEntry "Update") on a test's bus.
class LauncherEntryRecorder : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString appUri;
        QVariantMap properties;
        QString sender;
    };

    explicit LauncherEntryRecorder(QDBusConnection connection, QObject *parent = nullptr);
    bool isListening() const { return m_listening; }
    const QList<Update> &updates() const { return m_updates; }

private Q_SLOTS:
    void onUpdate(const QDBusMessage &message);

private:
    QDBusConnection m_connection;
    bool m_listening = false;
    QList<Update> m_updates;
};

} // namespace testkit
