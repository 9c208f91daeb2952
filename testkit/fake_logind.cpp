#include "testkit/fake_logind.h"

#include <QDBusObjectPath>

namespace testkit {

FakeLogind::FakeLogind(QDBusConnection connection, QObject *parent)
    : FakeBusService(std::move(connection), kService, kManagerPath, kManagerInterface, parent)
{
    // Whatever the id or process asked about, it is the one session.
    const Method session = [](const QDBusMessage &) { return QVariantList{QVariant::fromValue(QDBusObjectPath(kSessionPath))}; };
    setMethod(QStringLiteral("GetSession"), session);
    setMethod(QStringLiteral("GetSessionByPID"), session);
}

} // namespace testkit
