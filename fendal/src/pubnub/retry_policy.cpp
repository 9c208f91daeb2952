/*
 * Computes the waits between retries. The policy keeps no count of its own: the caller passes the
 * retry number, so starting again from 1 needs no reset here.
 */
#include "pubnub/retry_policy.h"
#include "util/settings.h"

#include <QRandomGenerator>
#include <QtGlobal>

namespace fendal {

ExponentialRetryPolicy::ExponentialRetryPolicy(int maxRetries)
    : ExponentialRetryPolicy(maxRetries, Timings::current().pubnubRetryBaseDelayMs,
                             Timings::current().pubnubRetryJitterMs, Timings::current().pubnubRetryMaxDelayMs)
{
}

// Negative settings become 0, so the shift never sees a negative base and the result is never
// below 0.
ExponentialRetryPolicy::ExponentialRetryPolicy(int maxRetries, int baseDelayMs, int jitterMs, int maximumDelayMs)
    : m_maxRetries(qMax(0, maxRetries))
    , m_baseDelayMs(qMax(0, baseDelayMs))
    , m_jitterMs(qMax(0, jitterMs))
    , m_maximumDelayMs(qMax(0, maximumDelayMs))
{
}

std::optional<int> ExponentialRetryPolicy::delayBeforeRetry(int retry) const
{
    if (retry < 1 || retry > m_maxRetries)
        return std::nullopt;
    // Capped shift: the cap is reached long before 2^30 anyway.
    const qint64 exponential = qint64(m_baseDelayMs) << qMin(retry - 1, 30);
    const qint64 jitter = m_jitterMs > 0 ? QRandomGenerator::global()->bounded(m_jitterMs) : 0;
    // With base 1000, jitter 500 and maximum 10000, retry 3 waits 4000 to 4499 and retry 5 is cut
    // from at least 16000 to 10000.
    return int(qMin<qint64>(exponential + jitter, m_maximumDelayMs));
}

} // namespace fendal
