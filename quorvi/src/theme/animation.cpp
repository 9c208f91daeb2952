/*
 * Moves a value between 0 and 1 by the time elapsed since a run began. run() notes the starting
 * value and time, tick() works out each frame from them, and the end goes through setValue()
 * before statusChanged is emitted. cubicCurve() is a separate easing function that keeps no state.
 */
#include "theme/animation.h"

#include "util/clock.h"
#include "util/clock_timer.h"

#include <algorithm>
#include <cmath>

namespace quorvi {

AnimationController::AnimationController(int durationMs, QObject *parent)
    : QObject(parent), m_durationMs(durationMs), m_timer(new fendal::ClockTimer(this))
{
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &fendal::ClockTimer::timeout, this, &AnimationController::tick);
}

void AnimationController::forward() { run(1); }
void AnimationController::reverse() { run(0); }

void AnimationController::setValue(double value)
{
    // A jump cancels a run in progress. It emits no statusChanged itself; run() and tick() do that
    // after calling it.
    m_timer->stop();
    const double v = std::clamp(value, 0.0, 1.0);
    const bool changed = v != m_value;
    m_value = v;
    m_status = v >= 1 ? Status::completed : Status::dismissed;
    if (changed)
        Q_EMIT valueChanged(m_value);
}

void AnimationController::stop()
{
    m_timer->stop();
}

void AnimationController::run(double target)
{
    m_target = target;
    m_from = m_value;
    m_startMs = fendal::Clock::nowMs();
    // With no way to go or no duration the run ends here, yet still emits statusChanged for those
    // waiting on its end.
    if (m_value == target || m_durationMs <= 0) {
        setValue(target);
        Q_EMIT statusChanged(m_status);
        return;
    }
    m_status = target > m_value ? Status::forward : Status::reverse;
    m_timer->start();
}

void AnimationController::tick()
{
    // The whole run takes `duration` for the full range; a partial run takes its share.
    const double span = std::abs(m_target - m_from) * m_durationMs;
    const qint64 elapsed = fendal::Clock::nowMs() - m_startMs;
    // At a duration of 200 ms, a reverse from 0.4 spans 80 ms; after 20 ms done is 0.25 and the
    // value 0.3.
    const double done = span <= 0 ? 1.0 : double(elapsed) / span;
    if (done >= 1) {
        setValue(m_target);
        Q_EMIT statusChanged(m_status);
        return;
    }
    m_value = m_from + (m_target - m_from) * std::max(0.0, done);
    // The last frame lands on the end itself.
    const qint64 remaining = qint64(std::ceil(span)) - elapsed;
    if (remaining < kFrameMs)
        m_timer->start(int(std::max<qint64>(1, remaining)));
    Q_EMIT valueChanged(m_value);
}

double cubicCurve(double x1, double y1, double x2, double y2, double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    // Find the curve parameter whose x is t by bisection, then read its y.
    double lo = 0, hi = 1, mid = t;
    // Thirty halvings narrow the parameter to under 1e-9. This relies on x rising with the
    // parameter, which holds for x1 and x2 within 0 to 1.
    for (int i = 0; i < 30; ++i) {
        mid = (lo + hi) / 2;
        if (at(x1, x2, mid) < t)
            lo = mid;
        else
            hi = mid;
    }
    return at(y1, y2, mid);
}

} // namespace quorvi
