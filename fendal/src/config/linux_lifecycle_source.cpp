/*
 * Turns desktop D-Bus signals and the main window's visibility into lifecycle states. The
 * constructor starts one chain of work per bus: it subscribes to signals, then asks a service a
 * question without blocking. Each chain ends in one checkDone(), and the second of these writes
 * the joined log line and emits ready(). Incoming signals pass accept() before they reach
 * setAway(), which keeps one flag per cause and emits only when that flag changes. The destructor
 * undoes the subscriptions with the same arguments.
 */
#include "config/linux_lifecycle_source.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <unistd.h>

namespace fendal {

namespace {
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

// The screen savers' names; each uses its name as its interface too.
struct ScreenSaver {
    QString service;
    QString path;
};
// Built on the first call and then shared by reference, so subscribing, unsubscribing and the name
// lookup all walk the same entries.
const std::array<ScreenSaver, 2> &screenSavers()
{
    static const std::array<ScreenSaver, 2> savers{
        ScreenSaver{QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
        ScreenSaver{QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")}};
    return savers;
}
const QString kActiveChanged = QStringLiteral("ActiveChanged");

// A lookup that hangs must not keep the start-up's check open for the bus's default 25 s.
constexpr int kLookupTimeoutMs = 5000;
} // namespace

LinuxAppLifecycleSource::LinuxAppLifecycleSource(std::optional<SessionBuses> buses, Log log, QObject *parent)
    : AppLifecycleSource(parent), m_buses(std::move(buses)), m_log(std::move(log))
{
    // Without buses the count of pending checks stays 0: isReady() is true at once and ready() is
    // never emitted.
    if (!m_buses)
        return;
    // Set for both chains before either starts, because a disconnected bus calls checkDone()
    // synchronously. If both are disconnected, ready() fires inside this constructor, before a
    // caller can connect to it, so callers need to look at isReady() too.
    m_pendingChecks = 2;
    followSystemBus();
    followSessionBus();
}

LinuxAppLifecycleSource::~LinuxAppLifecycleSource()
{
    if (!m_buses)
        return;
    QDBusConnection &system = m_buses->system;
    if (system.isConnected()) {
        system.disconnect(QString(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                          SLOT(onPrepareForSleep(QDBusMessage)));
        // The path is empty until logind has answered, and Lock and Unlock are subscribed only
        // after that.
        if (!m_sessionPath.isEmpty()) {
            system.disconnect(QString(), m_sessionPath, kSession, QStringLiteral("Lock"), this, SLOT(onSessionLock(QDBusMessage)));
            system.disconnect(QString(), m_sessionPath, kSession, QStringLiteral("Unlock"), this,
                              SLOT(onSessionUnlock(QDBusMessage)));
        }
    }
    QDBusConnection &session = m_buses->session;
    if (session.isConnected()) {
        for (const ScreenSaver &saver : screenSavers())
            session.disconnect(QString(), saver.path, saver.service, kActiveChanged, this,
                               SLOT(onScreenSaverActiveChanged(QDBusMessage)));
    }
}

void LinuxAppLifecycleSource::setMainWindowShown(bool shown)
{
    setAway(windowAway, !shown);
}

// Each cause has its own flag and the flags are not combined: a lock, then sleep, then wake-up
// emits paused, paused, resumed, although the session's flag is still set.
void LinuxAppLifecycleSource::setAway(Cause cause, bool away)
{
    // Drops repeats, such as a second Lock, and an end without a beginning, such as an Unlock when
    // no lock was seen.
    if (m_away[std::size_t(cause)] == away)
        return;
    // Stored before emitting, so a directly connected slot that calls back in here already finds
    // the new state.
    m_away[std::size_t(cause)] = away;
    if (!away)
        Q_EMIT stateChanged(AppLifecycleState::resumed);
    else
        Q_EMIT stateChanged(cause == windowAway ? AppLifecycleState::hidden : AppLifecycleState::paused);
}

void LinuxAppLifecycleSource::followSystemBus()
{
    QDBusConnection &bus = m_buses->system;
    if (!bus.isConnected()) {
        // Ends this bus's whole chain; findSession() is not reached, so the check is counted only
        // once.
        checkDone(QStringLiteral("system bus (%1)").arg(bus.lastError().message()));
        return;
    }
    // Any sender: one that is not logind is then seen, logged and ignored.
    bus.connect(QString(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(QDBusMessage)));
    // Sleep signals come from the manager's fixed path and are already subscribed; only Lock and
    // Unlock need the session's own path.
    findSession();
}

void LinuxAppLifecycleSource::findSession()
{
    // The session this process runs in: by its id when the session manager gave one, else by our pid.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager,
                                                       id.isEmpty() ? QStringLiteral("GetSessionByPID") : QStringLiteral("GetSession"));
    // The argument's type has to match the chosen method: an unsigned 32-bit number for the pid, a
    // string for the id.
    if (id.isEmpty())
        call << quint32(::getpid());
    else
        call << id;
    // The watcher is a child of this object, which is also the connection's context, so the lambda
    // cannot run after destruction. A timeout arrives as an error reply.
    auto *watcher = new QDBusPendingCallWatcher(m_buses->system.asyncCall(call, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            checkDone(QStringLiteral("logind session (%1)").arg(reply.error().message()));
            return;
        }
        // Kept as a member because the destructor needs the same path to unsubscribe.
        m_sessionPath = reply.value().path();
        QDBusConnection &bus = m_buses->system;
        bus.connect(QString(), m_sessionPath, kSession, QStringLiteral("Lock"), this, SLOT(onSessionLock(QDBusMessage)));
        bus.connect(QString(), m_sessionPath, kSession, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock(QDBusMessage)));
        checkDone();
    });
}

void LinuxAppLifecycleSource::followSessionBus()
{
    QDBusConnection &bus = m_buses->session;
    if (!bus.isConnected()) {
        checkDone(QStringLiteral("session bus (%1)").arg(bus.lastError().message()));
        return;
    }
    // Followed even when no screen saver runs yet: one that starts later is heard.
    for (const ScreenSaver &saver : screenSavers())
        bus.connect(QString(), saver.path, saver.service, kActiveChanged, this, SLOT(onScreenSaverActiveChanged(QDBusMessage)));
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // The signals are subscribed before this question is asked; the answer only decides whether a
    // screen saver is reported as missing.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            checkDone(QStringLiteral("screen saver (%1)").arg(reply.error().message()));
            return;
        }
        const QStringList names = reply.value();
        for (const ScreenSaver &saver : screenSavers()) {
            if (names.contains(saver.service)) {
                // One running screen saver is enough. Returning here keeps this chain to a single
                // checkDone(), even when both names are present.
                checkDone();
                return;
            }
        }
        checkDone(QStringLiteral("screen saver (no %1 or %2 on the session bus)")
                      .arg(screenSavers()[0].service, screenSavers()[1].service));
    });
}

// Runs once per chain with what was missing, or with nothing on success. With two chains the count
// goes 2, 1, 0, and only the call that reaches 0 goes on to log and announce.
void LinuxAppLifecycleSource::checkDone(const QString &missing)
{
    if (!missing.isEmpty())
        m_missing << missing;
    if (--m_pendingChecks > 0)
        return;
    if (!m_missing.isEmpty())
        log(QStringLiteral("LinuxAppLifecycleSource: not followed: ") + m_missing.join(QStringLiteral("; ")));
    Q_EMIT ready();
}

bool LinuxAppLifecycleSource::accept(const QDBusMessage &message, const QDBusConnection &bus, const QString &service,
                                     const QString &signature)
{
    const QString what = message.interface() + QLatin1Char('.') + message.member();
    // Any process on the bus can send a signal with this path and name: only the service's own count.
    const QDBusReply<QString> owner = bus.interface() ? bus.interface()->serviceOwner(service) : QDBusReply<QString>();
    // An incoming message carries its sender's unique bus name, such as ":1.7", so the well-known
    // service name has to be resolved to its present owner before comparing. The lookup is a
    // blocking call to the bus daemon, made for each signal.
    if (!owner.isValid() || owner.value() != message.service()) {
        log(QStringLiteral("LinuxAppLifecycleSource: ignored %1 from %2, not %3").arg(what, message.service(), service));
        return false;
    }
    // The slots read the first argument without looking at the list's length, so a signal with
    // none has to stop here.
    if (message.signature() != signature) {
        log(QStringLiteral("LinuxAppLifecycleSource: ignored %1 with arguments \"%2\", not \"%3\"")
                .arg(what, message.signature(), signature));
        return false;
    }
    return true;
}

void LinuxAppLifecycleSource::onPrepareForSleep(const QDBusMessage &message)
{
    // "b" is one boolean: true just before the machine sleeps, false after it wakes.
    if (accept(message, m_buses->system, kLogind, QStringLiteral("b")))
        setAway(sleeping, message.arguments().constFirst().toBool());
}

void LinuxAppLifecycleSource::onSessionLock(const QDBusMessage &message)
{
    // An empty signature means the signal must carry no arguments.
    if (accept(message, m_buses->system, kLogind, QString()))
        setAway(sessionLocked, true);
}

void LinuxAppLifecycleSource::onSessionUnlock(const QDBusMessage &message)
{
    if (accept(message, m_buses->system, kLogind, QString()))
        setAway(sessionLocked, false);
}

// Both screen savers share one flag, so if both report the same change, the second report emits
// nothing.
void LinuxAppLifecycleSource::onScreenSaverActiveChanged(const QDBusMessage &message)
{
    // Each screen saver speaks under its own name, which is also its interface's.
    if (accept(message, m_buses->session, message.interface(), QStringLiteral("b")))
        setAway(screenSaverOn, message.arguments().constFirst().toBool());
}

void LinuxAppLifecycleSource::log(const QString &text) const
{
    if (m_log)
        m_log(text);
}

} // namespace fendal
