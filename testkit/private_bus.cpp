/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and reads the
 * address the daemon prints. The address is set only at the very end of the constructor, so each
 * early return leaves it empty and isRunning() false. Connections handed out are remembered by
 * name, and the destructor closes them before it stops the daemon.
 */
#include "testkit/private_bus.h"

#include <QFile>
#include <QUuid>

namespace testkit {

namespace {
// Anyone on the bus may own any name and call anyone; no service files, so nothing is activated.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%2</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateBus::PrivateBus(const QString &type)
{
    if (!m_dir.isValid())
        return;
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return;
    // Both markers are filled in one pass, so a "%2" inside the folder's path would stay as it is.
    config.write(QString::fromLatin1(kConfig).arg(m_dir.path(), type).toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    config.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child that terminate() and kill() reach; the
    // address goes to descriptor 1, its standard output.
    m_daemon.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // Keeps warnings on standard error from being read as the address.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000))
        return;
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine()) {
        // A partial line goes round again, with a new ten seconds for each wait.
        if (!m_daemon.waitForReadyRead(10000))
            return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect()
{
    // Qt returns the existing connection when a name is reused, so a fresh UUID is what makes each
    // one separate.
    const QString name = QStringLiteral("testkit-bus-") + QUuid::createUuid().toString(QUuid::Id128);
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace testkit
