#pragma once

#include <QEasingCurve>
#include <algorithm>
#include <QObject>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

// A value running from 0 to 1 (forward) or back (reverse) over `duration`, stepped on the
// library's clock so tests move it with a manual clock instead of waiting.
class AnimationController : public QObject {
    Q_OBJECT
public:
    enum class Status { dismissed, forward, reverse, completed };

    static constexpr int kFrameMs = 16;

    explicit AnimationController(int durationMs, QObject *parent = nullptr);

    int duration() const { return m_durationMs; }
    // The duration of the full range for the runs that follow.
    void setDuration(int durationMs) { m_durationMs = durationMs; }
    double value() const { return m_value; }
    Status status() const { return m_status; }
    bool isAnimating() const { return m_status == Status::forward || m_status == Status::reverse; }

    void forward();
    void reverse();
    // Jumps to `value` and stops.
    void setValue(double value);
    void stop();

Q_SIGNALS:
    void valueChanged(double value);
    // Reached 1 (completed) or 0 (dismissed).
    void statusChanged(Status status);

private:
    void run(double target);
    void tick();

    int m_durationMs;
    double m_value = 0;
    double m_from = 0;
    double m_target = 0;
    qint64 m_startMs = 0;
    Status m_status = Status::dismissed;
    fendal::ClockTimer *m_timer;
};

// The cubic curve through (0,0), (x1,y1), (x2,y2), (1,1), evaluated at `t`.
double cubicCurve(double x1, double y1, double x2, double y2, double t);

} // namespace quorvi
