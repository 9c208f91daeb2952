#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

namespace testkit {

// A small D-Bus service on a test's bus: it owns a well-known name, answers the method calls
// the test gives it at one object path, and sends signals as that name's owner.
class FakeBusService : public QObject {
    Q_OBJECT
public:
    // Answers a call: the reply's arguments, or throws QString as the error's message.
    using Method = std::function<QVariantList(const QDBusMessage &call)>;

    FakeBusService(QDBusConnection connection, QString service, QString path, QString interface, QObject *parent = nullptr);
    ~FakeBusService() override;

    // Whether the name and the object could be registered.
    bool isRegistered() const { return m_registered; }
    const QString &service() const { return m_service; }
    QDBusConnection connection() const { return m_connection; }

    // Answers `name` of the service's interface at its path.
    void setMethod(const QString &name, Method method);
    // The names of the methods called so far, in order.
    const QStringList &calls() const { return m_calls; }

    // Sends a signal from this service's connection, so its sender is the name's owner.
    void sendSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments = {});

private:
    class Object;
    bool handle(const QDBusMessage &message, const QDBusConnection &connection);

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    QString m_interface;
    std::unique_ptr<Object> m_object;
    QHash<QString, Method> m_methods;
    QStringList m_calls;
    bool m_registered = false;
};

} // namespace testkit
