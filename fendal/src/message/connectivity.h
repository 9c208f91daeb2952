#pragma once

#include <QList>
#include <QObject>

namespace fendal {

// The kinds of connection the device has, as the catch-up tells them apart.
enum class ConnectivityKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// Whether any of the kinds can reach the server (wifi, ethernet, mobile or vpn).
bool isUsableConnectivity(const QList<ConnectivityKind> &kinds);

// The device's connectivity: the current kinds, and a signal at every change. The system's comes
// from Qt's network information; tests drive their own.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<ConnectivityKind> checkConnectivity() = 0;

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityKind> &kinds);
};

// QNetworkInformation's reachability and transport medium. Where the platform offers no backend,
// or the medium is unknown while the network is reachable, the connection counts as ethernet:
// a desktop that cannot tell still tries to catch up (a failed attempt is retried anyway).
class SystemConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit SystemConnectivityMonitor(QObject *parent = nullptr);
    QList<ConnectivityKind> checkConnectivity() override;
};

} // namespace fendal
