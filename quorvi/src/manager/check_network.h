#pragma once

#include "im_widgets/network_status_source.h"
#include "manager/connectivity.h"

#include <QObject>
#include <QPointer>

namespace fendal {
class Fendal;
class ClockTimer;
}

namespace quorvi {

class FendalManager;

// Whether the window can talk to the world: the device's network (a change applies 100 ms after
// it is reported, the first answer at once), the main instance's realtime connection (mirrored
// at once) and its catch-up (shown as syncing only when it still runs 1500 ms after it began).
class CheckNetwork : public NetworkStatusSource {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 100;
    static constexpr int kSyncingDelayMs = 1500;

    // Watches nothing until started.
    CheckNetwork(FendalManager &instances, Connectivity &connectivity, QObject *parent = nullptr);
    ~CheckNetwork() override;

    // Starts watching the device's network and mirroring the main instance (once; the start-up
    // calls it when the main instance is set). Throws fendal::Exception without a main instance.
    void start();
    bool isStarted() const { return m_started; }

private:
    void startWatchingNetwork();
    QCoro::Task<> firstAnswer();
    void evaluate(QList<ConnectivityResult> results, int delayMs);
    void apply(const QList<ConnectivityResult> &results);
    void startMirroring();

    QMetaObject::Connection m_subscription;
    fendal::ClockTimer *m_debounce = nullptr;
    QList<ConnectivityResult> m_pending;
    QList<ConnectivityResult> m_lastDelivered;
    bool m_delivered = false;
    FendalManager &m_instances;
    QPointer<fendal::Fendal> m_main;
    bool m_started = false;
    QPointer<Connectivity> m_connectivity;
};

} // namespace quorvi
