/*
 * Derives the connection kinds from the network interfaces and signals when they differ from the
 * last scan. The constructor hooks rescan() to Qt's network information signals or, without a
 * backend, to a repeating timer. checkConnectivity() scans afresh without touching m_last, so
 * asking never swallows a later signal.
 */
#include "manager/connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>

namespace quorvi {

namespace {
constexpr int kPollMs = 5000;
}

SystemConnectivity::SystemConnectivity(QObject *parent) : Connectivity(parent)
{
    // The baseline for rescan(): with m_last left empty, the first rescan would report a change
    // even if nothing had changed.
    m_last = scan();
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        auto *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::rescan);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivity::rescan);
    } else {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &SystemConnectivity::rescan);
        poll->start(kPollMs);
    }
}

QCoro::Task<QList<ConnectivityResult>> SystemConnectivity::checkConnectivity() { co_return scan(); }

void SystemConnectivity::rescan()
{
    QList<ConnectivityResult> now = scan();
    // The comparison minds the order: {wifi, ethernet} after {ethernet, wifi} counts as a change.
    if (now == m_last)
        return;
    m_last = now;
    Q_EMIT connectivityChanged(now);
}

QList<ConnectivityResult> SystemConnectivity::scan()
{
    // A Disconnected verdict overrides interfaces that are still up. While no backend is loaded,
    // instance() is null and the interfaces alone decide.
    if (auto *info = QNetworkInformation::instance()) {
        if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return {ConnectivityResult::none};
    }
    QList<ConnectivityResult> kinds;
    // Keeps each kind once, in the order found: two ethernet adapters and one wifi give {ethernet,
    // wifi}.
    const auto add = [&](ConnectivityResult kind) {
        if (!kinds.contains(kind))
            kinds.append(kind);
    };
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack) || interface.addressEntries().isEmpty())
            continue;
        switch (interface.type()) {
        case QNetworkInterface::Ethernet: add(ConnectivityResult::ethernet); break;
        case QNetworkInterface::Wifi: add(ConnectivityResult::wifi); break;
        case QNetworkInterface::Ppp: add(ConnectivityResult::mobile); break;
        case QNetworkInterface::Virtual: add(ConnectivityResult::vpn); break;
        default: add(ConnectivityResult::other); break;
        }
    }
    // The result is never empty: no usable interface is reported as {none}.
    if (kinds.isEmpty())
        add(ConnectivityResult::none);
    return kinds;
}

} // namespace quorvi
