/*
 * Puts a scripted object on D-Bus. QtDBus hands calls for the registered path to the nested
 * Object, which passes them to FakeBusService::handle, where the method table decides the answer.
 * Methods can be set after construction, since the table is searched anew on each call.
 */
#include "testkit/fake_bus_service.h"

#include <QDBusVirtualObject>

namespace testkit {

class FakeBusService::Object : public QDBusVirtualObject {
public:
    explicit Object(FakeBusService &owner) : m_owner(owner) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        return m_owner.handle(message, connection);
    }

private:
    // The owner holds this object through m_object, so the reference stays valid for the object's
    // whole life.
    FakeBusService &m_owner;
};

FakeBusService::FakeBusService(QDBusConnection connection, QString service, QString path, QString interface, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_interface(std::move(interface))
    , m_object(std::make_unique<Object>(*this))
{
    // The object goes up before the name, so a client that sees the name appear finds the path
    // served. A failed step skips the later ones.
    m_registered = m_connection.isConnected() && m_connection.registerVirtualObject(m_path, m_object.get())
        && m_connection.registerService(m_service);
}

FakeBusService::~FakeBusService()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterService(m_service);
        m_connection.unregisterObject(m_path);
    }
}

void FakeBusService::setMethod(const QString &name, Method method)
{
    m_methods.insert(name, std::move(method));
}

bool FakeBusService::handle(const QDBusMessage &message, const QDBusConnection &connection)
{
    // Returning false tells QtDBus the call was not handled, and it then answers with an error
    // itself.
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != m_interface)
        return false;
    const auto method = m_methods.constFind(message.member());
    if (method == m_methods.constEnd())
        return false;
    // Recorded before the method runs, so calls ending in an error are listed too, but unknown
    // names are not.
    m_calls << message.member();
    try {
        connection.send(message.createReply((*method)(message)));
    } catch (const QString &error) {
        connection.send(message.createErrorReply(QDBusError::Failed, error));
    }
    return true;
}

void FakeBusService::sendSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

} // namespace testkit
