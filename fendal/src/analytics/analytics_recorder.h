#pragma once

#include <QVariantMap>

namespace fendal {

// The library's analytics object. Nothing is collected: events are accepted and dropped.
class AnalyticsRecorder {
public:
    static AnalyticsRecorder &instance();

    void event(const QVariantMap &parameters);

private:
    AnalyticsRecorder() = default;
};

} // namespace fendal
