#include "util/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace fendal {

namespace {
std::mutex g_mutex;
std::function<qint64()> g_source;
}

qint64 Clock::nowMicros()
{
    {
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
}

ManualClock::~ManualClock()
{
    Clock::setSource({});
}

} // namespace fendal
