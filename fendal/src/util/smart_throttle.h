#pragma once

#include "util/clock.h"
#include "util/clock_timer.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fendal {

// Lets a value through at once when the last delivery is more than one period old; otherwise holds
// only the latest value and delivers it when a one-shot timer of one period, started by the first
// held value, ends. An immediate delivery leaves a held value and its timer alone.
template<typename T>
class SmartThrottle {
public:
    SmartThrottle(int periodMs, std::function<void(T)> deliver)
        : m_periodMs(periodMs), m_deliver(std::move(deliver))
    {
    }

    SmartThrottle(const SmartThrottle &) = delete;
    SmartThrottle &operator=(const SmartThrottle &) = delete;

    void add(T value)
    {
        const qint64 now = Clock::nowMs();
        if (now - m_lastDelivery > m_periodMs) {
            m_lastDelivery = now;
            m_deliver(std::move(value));
            return;
        }
        m_held = std::move(value);
        if (!m_timer) {
            m_timer = std::make_unique<ClockTimer>();
            m_timer->setSingleShot(true);
            QObject::connect(m_timer.get(), &ClockTimer::timeout, m_timer.get(), [this] { fire(); });
        }
        if (!m_timer->isActive())
            m_timer->start(m_periodMs);
    }

    int periodMs() const { return m_periodMs; }
    bool isHolding() const { return m_held.has_value(); }

private:
    void fire()
    {
        if (!m_held)
            return;
        T value = std::move(*m_held);
        m_held.reset();
        m_lastDelivery = Clock::nowMs();
        m_deliver(std::move(value));
    }

    const int m_periodMs;
    std::function<void(T)> m_deliver;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<T> m_held;
    qint64 m_lastDelivery = 0;
};

} // namespace fendal
