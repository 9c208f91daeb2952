#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testkit {

// A D-Bus bus of the test's own: a dbus-daemon started for it and stopped with it. It activates
// no services and lets anyone own any name, so only the fakes a test registers answer on it.
class PrivateBus {
public:
    // `type` names the bus in the daemon's configuration ("session" or "system").
    explicit PrivateBus(const QString &type);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection to the bus (each has its own unique name, as separate processes would).
    QDBusConnection connect();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace testkit
