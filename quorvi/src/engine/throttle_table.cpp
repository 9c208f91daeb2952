/*
 * Throttles taps by keeping a key in a per-window table until its timer ends.
 */
#include "engine/throttle_table.h"

#include "engine/window_context.h"
#include "util/clock_timer.h"

#include <QWidget>
#include <atomic>

namespace quorvi {

void ThrottleTable::enter(quint64 key, int durationMs)
{
    // A key removed and entered again still has its first timer running. That timer holds marker
    // 1, finds marker 2 in the table and leaves the new period alone.
    const quint64 marker = ++m_nextMarker;
    m_entries.insert(key, marker);
    fendal::ClockTimer::singleShot(durationMs, this, [this, key, marker] {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it.value() == marker)
            m_entries.erase(it);
    });
}

quint64 ThrottleTable::nextKey()
{
    static std::atomic<quint64> next{0};
    return ++next;
}

ThrottleTable &ThrottleTable::forView(QWidget *view)
{
    if (WindowContext *window = WindowContext::of(view))
        return window->throttle();
    QWidget *window = view->window();
    // Reuses the table an earlier call left on this window.
    auto *table = window->findChild<ThrottleTable *>(QString(), Qt::FindDirectChildrenOnly);
    if (!table)
        table = new ThrottleTable(window);
    return *table;
}

} // namespace quorvi
