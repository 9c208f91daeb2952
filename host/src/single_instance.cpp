/*
 * Lets one process own a documents folder and lets later starts reach it. claim() decides
 * ownership by a file lock alone; the session bus is added afterwards as a way to be called, so
 * its failures still leave this process first. A start that finds the lock taken sends its request
 * through callRunningCopy(), which derives from the folder the same bus name and object path that
 * the owner registered. In the owner the calls arrive at Activate() and ActivateAction(), which
 * turn them into signals; the static functions pass such wishes on to the windows over their
 * channels.
 */
#include "single_instance.h"

#include "app_channel.h"
#include "channel/method_channel.h"
#include "channel/multi_window_host.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHostInstance, "tessbon.host.instance")

namespace host {

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Application");
// A running copy that does not answer in this time is taken as unreachable.
constexpr int kActivateTimeoutMs = 10000;

// The folder as the kernel sees it, so that two spellings of one folder are one copy.
QString canonical(const QString &folder)
{
    // canonicalFilePath() resolves symbolic links but is empty for a folder that does not exist;
    // the fallback then only tidies the spelling. claim() therefore makes the folder before it
    // derives the lock path and the bus name.
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : path;
}
} // namespace

SingleInstance::SingleInstance(QString documentsFolder, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_folder(std::move(documentsFolder)), m_bus(std::move(bus))
{
}

SingleInstance::~SingleInstance()
{
    // The name is kept only when both registrations succeeded, so an empty one means there is
    // nothing on the bus to take back.
    if (!m_busName.isEmpty()) {
        m_bus.unregisterService(m_busName);
        m_bus.unregisterObject(m_objectPath);
    }
    // Closing the descriptor gives up the lock. The file stays, since its presence alone does not
    // mark a running copy.
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::busName(const QString &documentsFolder)
{
    const QByteArray digest = QCryptographicHash::hash(canonical(documentsFolder).toUtf8(), QCryptographicHash::Sha256);
    // Takes half of the digest's 64 digits. A part of a bus name may not start with a digit, which
    // the letters in front prevent.
    return QStringLiteral("com.quorvi.Tessbon.Home_") + QString::fromLatin1(digest.toHex().left(32));
}

QString SingleInstance::objectPath(const QString &documentsFolder)
{
    return QLatin1Char('/') + busName(documentsFolder).replace(QLatin1Char('.'), QLatin1Char('/'));
}

SingleInstance::Outcome SingleInstance::claim()
{
    // The first start of a folder makes it, readable by its user alone (it holds the tokens).
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString lockPath = QDir(canonical(m_folder)).filePath(kLockFileName);
    // Opening an existing file changes nothing in it; close-on-exec keeps programs we start from
    // holding the lock after we end.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_message = QStringLiteral("Tessbon: cannot open %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::refused;
    }
    // LOCK_NB makes a taken lock fail at once; without it this start would hang until the running
    // copy ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            m_message = QStringLiteral("Tessbon: cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(error)));
            return Outcome::refused;
        }
        return askRunningCopy();
    }
    m_lock = fd;

    if (!m_bus.isConnected()) {
        qCInfo(lcHostInstance) << "no session bus: a second start of this folder will be refused, not shown this window:"
                               << m_bus.lastError().message();
        return Outcome::first;
    }
    const QString name = busName(m_folder);
    const QString path = objectPath(m_folder);
    // The object goes before the name, so a caller that finds the name can already reach the
    // slots.
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcHostInstance) << "cannot register" << path << m_bus.lastError().message();
        return Outcome::first;
    }
    // Queued: a copy that was just killed may still hold the name for a moment; it passes to us.
    const auto registered = m_bus.interface()->registerService(name, QDBusConnectionInterface::QueueService,
                                                               QDBusConnectionInterface::DontAllowReplacement);
    // ServiceQueued counts as success here: the name arrives once its earlier owner lets go.
    if (!registered.isValid() || registered.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        qCWarning(lcHostInstance) << "cannot own" << name << registered.error().message();
        m_bus.unregisterObject(path);
        return Outcome::first;
    }
    m_busName = name;
    m_objectPath = path;
    return Outcome::first;
}

SingleInstance::Outcome SingleInstance::askRunningCopy()
{
    return callRunningCopy(QStringLiteral("Activate"), {QVariantMap()}) ? Outcome::activated : Outcome::refused;
}

bool SingleInstance::callRunningCopy(const QString &method, const QVariantList &arguments)
{
    const QString folder = canonical(m_folder);
    if (!m_bus.isConnected()) {
        m_message = QStringLiteral("Tessbon is already running with the documents folder %1 (no session bus to reach it)").arg(folder);
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(busName(m_folder), objectPath(m_folder), kInterface, method);
    call.setArguments(arguments);
    // Blocks the caller for up to 10 seconds. A timeout or an absent owner comes back as an error
    // message, not as a reply.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kActivateTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_message = QStringLiteral("Tessbon is already running with the documents folder %1 and did not answer (%2)")
                    .arg(folder, reply.errorMessage());
    return false;
}

SingleInstance::QuitOutcome SingleInstance::quitRunningCopy()
{
    // Only an existing lock can be held: nothing is made in the folder.
    const QString lockPath = QDir(canonical(m_folder)).filePath(kLockFileName);
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QuitOutcome::notRunning;
    // A shared lock collides with the owner's exclusive one but not with another start probing in
    // the same way. errno is read only after flock() has failed.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (!held)
        return QuitOutcome::notRunning;
    // Success means that the request was answered; the running copy may still be on its way out.
    return callRunningCopy(QStringLiteral("ActivateAction"), {kQuitAction, QVariant::fromValue(QVariantList()), QVariantMap()})
               ? QuitOutcome::quit
               : QuitOutcome::refused;
}

void SingleInstance::Activate(const QVariantMap &)
{
    Q_EMIT activateRequested();
}

void SingleInstance::ActivateAction(const QString &actionName, const QVariantList &, const QVariantMap &)
{
    // An unknown action still gets a normal reply, so its sender sees no error.
    if (actionName == kQuitAction)
        Q_EMIT quitRequested();
    else
        qCInfo(lcHostInstance) << "unknown desktop action ignored:" << actionName;
}

void SingleInstance::showMainWindow(quorvi::ChannelMessenger &messenger)
{
    messenger.invokeApp(AppChannel::kName, kShowMainWindow, {}, {});
}

void SingleInstance::showEveryWindow(quorvi::ChannelMessenger &mainWindow, const quorvi::MultiWindowHost &windows)
{
    using C = quorvi::MultiWindowChannel;
    showMainWindow(mainWindow);
    // The main window was already asked through App, so its id is skipped; an id without a
    // messenger is passed over.
    for (const int id : windows.windowIds()) {
        if (id == C::kMainWindowId)
            continue;
        if (quorvi::ChannelMessenger *window = windows.messenger(id))
            window->invokeApp(C::kWindowName, C::kShow, QVariantMap{{C::kWindowId, id}}, {});
    }
}

void SingleInstance::quitApplication(quorvi::ChannelMessenger &messenger)
{
    messenger.invokeApp(AppChannel::kName, kQuitApplication, {}, {});
}

} // namespace host
