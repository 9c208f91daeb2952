/*
 * Feeds three observable statuses: the device's network, the main instance's connection and its
 * message catch-up. start() needs the main instance to be set, then subscribes to all three
 * sources. Network reports pass through evaluate(), which applies them at once or after the
 * debounce timer, and apply() reduces the list of kinds to connected or disconnected.
 */
#include "manager/check_network.h"

#include "config/fendal.h"
#include "exception/im_error.h"
#include "manager/fendal_manager.h"
#include "util/clock_timer.h"
#include "util/detached.h"

namespace quorvi {

using fendal::IMMessageReceivedStatus;

CheckNetwork::CheckNetwork(FendalManager &instances, Connectivity &connectivity, QObject *parent)
    : NetworkStatusSource(parent), m_debounce(new fendal::ClockTimer(this)), m_instances(instances),
      m_connectivity(&connectivity)
{
    m_debounce->setSingleShot(true);
    connect(m_debounce, &fendal::ClockTimer::timeout, this, [this] { apply(m_pending); });
}

void CheckNetwork::start()
{
    if (m_started)
        return;
    if (!m_instances.main())
        throw fendal::Exception(QStringLiteral("CheckNetwork needs the main instance"));
    m_started = true;
    m_main = m_instances.main();
    startWatchingNetwork();
    startMirroring();
}

CheckNetwork::~CheckNetwork() = default;

void CheckNetwork::startWatchingNetwork()
{
    // Dropping the former connection first keeps a single subscription; resetting m_delivered lets
    // the first report after it through, even one equal to m_lastDelivered.
    disconnect(m_subscription);
    fendal::runDetached(firstAnswer(), this, QStringLiteral("CheckNetwork first answer"));
    m_delivered = false;
    m_subscription = connect(m_connectivity, &Connectivity::connectivityChanged, this,
                             [this](const QList<ConnectivityResult> &results) {
                                 // The stream never delivers the same result twice in a row.
                                 if (m_delivered && results == m_lastDelivered)
                                     return;
                                 m_delivered = true;
                                 m_lastDelivered = results;
                                 evaluate(results, kDebounceMs);
                             });
}

QCoro::Task<> CheckNetwork::firstAnswer()
{
    QPointer<CheckNetwork> self(this);
    QPointer<Connectivity> connectivity = m_connectivity;
    if (!connectivity)
        co_return;
    QList<ConnectivityResult> results = co_await connectivity->checkConnectivity();
    // This object may have been destroyed while the answer was awaited.
    if (self)
        self->evaluate(results, 0);
}

void CheckNetwork::evaluate(QList<ConnectivityResult> results, int delayMs)
{
    // A new report replaces the one still waiting: with reports at 0 ms and 60 ms, only the second
    // is applied, at about 160 ms.
    m_debounce->stop();
    if (delayMs <= 0) {
        apply(results);
        return;
    }
    m_pending = std::move(results);
    m_debounce->start(delayMs);
}

void CheckNetwork::apply(const QList<ConnectivityResult> &results)
{
    // One usable kind is enough: {bluetooth, wifi} is connected, while {bluetooth}, {other},
    // {none} and an empty list are disconnected.
    const bool online = std::any_of(results.cbegin(), results.cend(), [](ConnectivityResult kind) {
        return kind == ConnectivityResult::wifi || kind == ConnectivityResult::ethernet
               || kind == ConnectivityResult::mobile || kind == ConnectivityResult::vpn;
    });
    m_networkStatus.set(online ? NetworkStatus::connected : NetworkStatus::disconnected);
}

void CheckNetwork::startMirroring()
{
    m_imConnectionStatus.set(m_main->connectionStatus().value());
    m_main->connectionStatus().subscribe(this, [this](fendal::IMConnectionStatus status) { m_imConnectionStatus.set(status); });

    m_main->messageReceivedStatus().subscribe(this, [this](IMMessageReceivedStatus status) {
        // Only the step into syncing is delayed. Other statuses pass at once, and so does a
        // repeated syncing that already shows.
        if (m_messageReceivedStatus.value() == IMMessageReceivedStatus::syncing || status != IMMessageReceivedStatus::syncing) {
            m_messageReceivedStatus.set(status);
            return;
        }
        // A catch-up that ends within the delay never shows; each start schedules its own copy.
        fendal::ClockTimer::singleShot(kSyncingDelayMs, this, [this] {
            // Reads the status anew instead of showing the syncing that scheduled this: a catch-up
            // that began at 0 ms and ended at 900 ms gives its end status at 1500 ms.
            if (m_main)
                m_messageReceivedStatus.set(m_main->messageReceivedStatus().value());
        });
    });
}

} // namespace quorvi
