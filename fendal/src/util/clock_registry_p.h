#pragma once

#include <QtGlobal>

namespace fendal {
class ClockTimer;
namespace detail {
bool manualClockActive();
// Returns an increasing sequence number so equal deadlines fire in start order.
quint64 registerTimer(ClockTimer *timer);
void unregisterTimer(ClockTimer *timer);
} // namespace detail
} // namespace fendal
