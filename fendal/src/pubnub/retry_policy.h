#pragma once

#include <optional>

namespace fendal {

// Exponential back-off of the subscribe loop: retry n waits base * 2^(n-1) plus a random jitter
// below `jitter`, never more than the maximum; nothing after `maxRetries` retries.
// Periods come from Timings when the policy is made, so tests can shorten them.
class ExponentialRetryPolicy {
public:
    explicit ExponentialRetryPolicy(int maxRetries = 6);
    ExponentialRetryPolicy(int maxRetries, int baseDelayMs, int jitterMs, int maximumDelayMs);

    int maxRetries() const { return m_maxRetries; }
    int maximumDelayMs() const { return m_maximumDelayMs; }

    // Delay before retry `retry` (1 for the first), or nullopt once the retries are used up.
    std::optional<int> delayBeforeRetry(int retry) const;

private:
    int m_maxRetries;
    int m_baseDelayMs;
    int m_jitterMs;
    int m_maximumDelayMs;
};

} // namespace fendal
