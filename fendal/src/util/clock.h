#pragma once

#include <QDateTime>
#include <functional>

namespace fendal {

// "Now" for the whole library. Tests install a manual source; production reads the system clock.
class Clock {
public:
    // Microseconds since the epoch.
    static qint64 nowMicros();
    static qint64 nowMs() { return nowMicros() / 1000; }
    static QDateTime now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // Replaces the time source; an empty function restores the system clock.
    static void setSource(std::function<qint64()> microsSource);
};

// A clock that only moves when told; installs itself for its lifetime.
class ManualClock {
public:
    explicit ManualClock(qint64 startMicros = 1'700'000'000'000'000);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    // Moves time forward, firing every ClockTimer whose deadline is passed, in deadline order,
    // with "now" set to each deadline as it fires.
    void advanceMs(qint64 ms);
    void setMicros(qint64 micros) { m_micros = micros; }
    qint64 micros() const { return m_micros; }

private:
    qint64 m_micros;
};

} // namespace fendal
