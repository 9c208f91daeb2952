/*
 * One recorder is built on the first instance() call and shared from then on.
 */
#include "analytics/analytics_recorder.h"

namespace fendal {

AnalyticsRecorder &AnalyticsRecorder::instance()
{
    static AnalyticsRecorder recorder;
    return recorder;
}

void AnalyticsRecorder::event(const QVariantMap &)
{
}

} // namespace fendal
