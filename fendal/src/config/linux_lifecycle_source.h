#pragma once

#include "config/lifecycle_util.h"

#include <QDBusConnection>
#include <array>
#include <functional>
#include <optional>

class QDBusMessage;

namespace fendal {

// The buses of a Linux desktop that the lifecycle follows.
struct SessionBuses {
    QDBusConnection system;  // logind: the machine's sleep, the session's lock
    QDBusConnection session; // the screen saver
};

// The lifecycle as a Linux desktop gives it. The application goes away when the machine is about
// to sleep (logind's PrepareForSleep), when the session is locked (logind's Lock, or a screen
// saver turning on) and when the main window is hidden or minimised; it comes back when that
// ends (wake-up, Unlock, the screen saver off, the window shown again). Each cause is followed on
// its own, and only a cause that went away can come back: the window's first showing is no
// resume. Signals reach it only from the owner of the service's name and with the arguments the
// service documents; anything else is logged and ignored.
class LinuxAppLifecycleSource : public AppLifecycleSource {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    // Without `buses` only the main window is followed. A bus that is not connected, or a
    // service that is not on it, is logged once (one line for all of them) and skipped.
    LinuxAppLifecycleSource(std::optional<SessionBuses> buses, Log log, QObject *parent = nullptr);
    ~LinuxAppLifecycleSource() override;

    // The main window's owner tells whether the window is on screen (shown and not minimised).
    void setMainWindowShown(bool shown);

    // The logind session whose Lock and Unlock are followed; empty until logind named it.
    QString sessionPath() const { return m_sessionPath; }
    // True once every bus and service has been looked for (and anything missing logged).
    bool isReady() const { return m_pendingChecks == 0; }

Q_SIGNALS:
    void ready();

private Q_SLOTS:
    void onPrepareForSleep(const QDBusMessage &message);
    void onSessionLock(const QDBusMessage &message);
    void onSessionUnlock(const QDBusMessage &message);
    void onScreenSaverActiveChanged(const QDBusMessage &message);

private:
    enum Cause { sleeping, sessionLocked, screenSaverOn, windowAway, causeCount };

    void setAway(Cause cause, bool away);
    void followSystemBus();
    void followSessionBus();
    void findSession();
    // Whether `message` comes from the owner of `service` with the argument types `signature`.
    bool accept(const QDBusMessage &message, const QDBusConnection &bus, const QString &service, const QString &signature);
    void checkDone(const QString &missing = {});
    void log(const QString &text) const;

    std::optional<SessionBuses> m_buses;
    Log m_log;
    QString m_sessionPath;
    std::array<bool, causeCount> m_away{};
    int m_pendingChecks = 0;
    QStringList m_missing;
};

} // namespace fendal
