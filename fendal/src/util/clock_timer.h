#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

namespace fendal {

// A timer on the library's clock. Normally a QTimer; while a ManualClock is installed it fires
// only when that clock is advanced past its deadline, so tests step through minutes without sleeping.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(int ms) { m_intervalMs = ms; }
    int interval() const { return m_intervalMs; }

    void start(int ms);
    void start() { start(m_intervalMs); }
    void stop();
    bool isActive() const;

    // Starts a single-shot timer owned by `context`; nothing runs once `context` is gone.
    static void singleShot(int ms, QObject *context, std::function<void()> fn);

Q_SIGNALS:
    void timeout();

private:
    friend class ManualClock;
    void fire();

    QTimer m_timer;
    bool m_singleShot = false;
    int m_intervalMs = 0;
    bool m_manualActive = false;
    qint64 m_deadlineMicros = 0;
    quint64 m_sequence = 0;
};

// Waits `ms` on the library's clock.
QCoro::Task<> sleepMs(int ms);

} // namespace fendal
