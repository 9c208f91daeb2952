#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace quorvi {

// Kinds of connection the device has right now.
enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, none, vpn, other };

// The platform's connectivity service: the current connection kinds, and a signal whenever
// they change. Tests put a fake in its place.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QList<ConnectivityResult>> checkConnectivity() = 0;

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityResult> &results);
};

// Reads the network interfaces that are up; the system's network information service (when
// one is available) tells when to read them again, else they are read every few seconds.
class SystemConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit SystemConnectivity(QObject *parent = nullptr);
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override;

    static QList<ConnectivityResult> scan();

private:
    void rescan();
    QList<ConnectivityResult> m_last;
};

} // namespace quorvi
