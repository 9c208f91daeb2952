/*
 * Forwards settings, periods and the time from process-wide accessors, asking again on each call
 * and keeping no copy.
 */
#include "context/instance_context.h"

#include "util/clock.h"
#include "util/settings.h"

namespace fendal {

InstanceContext::~InstanceContext() = default;

const Settings &InstanceContext::settings() const { return Settings::current(); }

Timings &InstanceContext::timings() const { return Timings::current(); }

qint64 InstanceContext::nowMs() const { return Clock::nowMs(); }

} // namespace fendal
