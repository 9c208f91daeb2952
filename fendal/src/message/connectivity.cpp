/*
 * Translates Qt's network information into the connection kinds the catch-up works with and
 * decides whether any of them is worth an attempt. The monitor computes the kinds afresh on every
 * question and after every change signal from Qt, so it keeps no state of its own.
 */
#include "message/connectivity.h"

#include <QNetworkInformation>

namespace fendal {

bool isUsableConnectivity(const QList<ConnectivityKind> &kinds)
{
    // One usable kind is enough: bluetooth with wifi gives true, bluetooth alone or an empty list
    // false.
    for (ConnectivityKind kind : kinds) {
        switch (kind) {
        case ConnectivityKind::wifi:
        case ConnectivityKind::ethernet:
        case ConnectivityKind::mobile:
        case ConnectivityKind::vpn:
            return true;
        default:
            break;
        }
    }
    return false;
}

namespace {
QNetworkInformation *information()
{
    // Loads the backend on first use; the result may still be null, so callers check it.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    return QNetworkInformation::instance();
}
} // namespace

SystemConnectivityMonitor::SystemConnectivityMonitor(QObject *parent) : ConnectivityMonitor(parent)
{
    if (QNetworkInformation *info = information()) {
        const auto changed = [this] { Q_EMIT connectivityChanged(checkConnectivity()); };
        connect(info, &QNetworkInformation::reachabilityChanged, this, changed);
        connect(info, &QNetworkInformation::transportMediumChanged, this, changed);
    }
}

QList<ConnectivityKind> SystemConnectivityMonitor::checkConnectivity()
{
    QNetworkInformation *info = information();
    if (!info)
        return {ConnectivityKind::ethernet};
    // Reachability is judged before the medium: a Wi-Fi link that is Disconnected gives none, and
    // one that is merely Local gives other, which isUsableConnectivity() rejects.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectivityKind::none};
    case QNetworkInformation::Reachability::Local:
        return {ConnectivityKind::other};
    default:
        break;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::bluetooth};
    default:
        return {ConnectivityKind::ethernet};
    }
}

} // namespace fendal
