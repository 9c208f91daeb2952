#pragma once

#include "testkit/fake_bus_service.h"

namespace testkit {

// logind (org.freedesktop.login1) on a test's system bus: a manager that finds the caller's one
// session, and the sleep and lock signals that the test sends when it likes.
class FakeLogind : public FakeBusService {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.login1");
    static inline const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
    static inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

    explicit FakeLogind(QDBusConnection connection, QObject *parent = nullptr);

    // PrepareForSleep(true) before the machine sleeps, (false) once it woke.
    void prepareForSleep(bool start) { sendSignal(kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), {start}); }
    // The session's Lock and Unlock.
    void lock() { sendSignal(kSessionPath, kSessionInterface, QStringLiteral("Lock")); }
    void unlock() { sendSignal(kSessionPath, kSessionInterface, QStringLiteral("Unlock")); }
};

} // namespace testkit
