/*
 * Answers what time it is, from an installed source or else the system clock. While a ManualClock
 * lives, each ClockTimer that is started registers here. advanceMs then steps time from deadline
 * to deadline and fires the timers it reaches.
 */
#include "util/clock.h"
#include "util/clock_registry_p.h"
#include "util/clock_timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <map>
#include <set>

#include <atomic>
#include <chrono>
#include <mutex>

namespace fendal {

namespace {
std::mutex g_mutex;
std::function<qint64()> g_source;
ManualClock *g_manual = nullptr;
quint64 g_sequence = 0;
std::set<ClockTimer *> g_timers;
}

namespace detail {
bool manualClockActive() { return g_manual != nullptr; }
quint64 registerTimer(ClockTimer *timer)
{
    g_timers.insert(timer);
    return ++g_sequence;
}
void unregisterTimer(ClockTimer *timer) { g_timers.erase(timer); }
} // namespace detail

qint64 Clock::nowMicros()
{
    {
        // The source runs under this non-recursive lock, so it must not call back into Clock.
        std::lock_guard lock(g_mutex);
        if (g_source)
            return g_source();
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::setSource(std::function<qint64()> microsSource)
{
    std::lock_guard lock(g_mutex);
    g_source = std::move(microsSource);
}

ManualClock::ManualClock(qint64 startMicros) : m_micros(startMicros)
{
    Clock::setSource([this] { return m_micros; });
    g_manual = this;
}

ManualClock::~ManualClock()
{
    Clock::setSource({});
    g_manual = nullptr;
    g_timers.clear();
}

void ManualClock::advanceMs(qint64 ms)
{
    const qint64 target = m_micros + ms * 1000;
    // The earliest timer is looked up afresh each round, because a fired slot may start, stop or
    // delete timers. Advancing 25 ms with a repeating 10 ms timer fires at 10 and 20, then ends at
    // 25.
    for (;;) {
        // Let work queued by earlier timers (resumed coroutines, queued slots) run first.
        QCoreApplication::processEvents();
        ClockTimer *next = nullptr;
        for (auto *t : g_timers) {
            if (t->m_deadlineMicros > target)
                continue;
            if (!next || t->m_deadlineMicros < next->m_deadlineMicros
                || (t->m_deadlineMicros == next->m_deadlineMicros && t->m_sequence < next->m_sequence))
                next = t;
        }
        if (!next)
            break;
        // qMax keeps time from going back when setMicros has already jumped past the deadline.
        m_micros = qMax(m_micros, next->m_deadlineMicros);
        next->fire();
    }
    m_micros = target;
    QCoreApplication::processEvents();
}

} // namespace fendal
