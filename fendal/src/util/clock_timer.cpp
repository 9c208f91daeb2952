/*
 * Runs timers either on a QTimer or, while a ManualClock is installed, on deadlines kept in its
 * registry. start chooses between the two. Both lead to fire, which emits timeout, so slots see no
 * difference.
 */
#include "util/clock_timer.h"
#include "util/clock.h"
#include "util/clock_registry_p.h"

#include <QCoroSignal>
#include <QPointer>

namespace fendal {

ClockTimer::ClockTimer(QObject *parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::fire);
}

ClockTimer::~ClockTimer()
{
    detail::unregisterTimer(this);
}

void ClockTimer::start(int ms)
{
    m_intervalMs = ms;
    if (detail::manualClockActive()) {
        m_timer.stop();
        m_manualActive = true;
        m_deadlineMicros = Clock::nowMicros() + qint64(ms) * 1000;
        m_sequence = detail::registerTimer(this);
        return;
    }
    m_timer.setSingleShot(m_singleShot);
    m_timer.start(ms);
}

void ClockTimer::stop()
{
    m_timer.stop();
    m_manualActive = false;
    detail::unregisterTimer(this);
}

bool ClockTimer::isActive() const
{
    return m_manualActive || m_timer.isActive();
}

void ClockTimer::fire()
{
    // The state is settled before timeout is emitted, so a slot may start the timer again.
    if (m_manualActive) {
        if (m_singleShot) {
            m_manualActive = false;
            detail::unregisterTimer(this);
        } else {
            // At least 1 ms is added: an interval of 0 would leave the deadline in place, and
            // advanceMs would never end.
            m_deadlineMicros += qint64(qMax(1, m_intervalMs)) * 1000;
            m_sequence = detail::registerTimer(this);
        }
    }
    Q_EMIT timeout();
}

void ClockTimer::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    auto *timer = new ClockTimer(context);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
        // Deletion is deferred because the timer is still emitting at this point.
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

QCoro::Task<> sleepMs(int ms)
{
    // The timer lives in the coroutine frame, so it survives the suspension below.
    ClockTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &ClockTimer::timeout);
}

} // namespace fendal
