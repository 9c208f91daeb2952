/*
 * Checks the delay that ExponentialRetryPolicy gives before each retry: it doubles from a base,
 * gains jitter, stops at a maximum and is absent outside the allowed retry numbers. The periods
 * come from constructor arguments or from the timings in force at construction.
 */
#include "util/settings.h"
#include "pubnub/retry_policy.h"
#include "testkit/scoped_timings.h"

#include <gtest/gtest.h>

using namespace fendal;

TEST(ExponentialRetryPolicyTest, ProductPolicyDoublesFromOneSecondWithJitterForSixRetries)
{
    const ExponentialRetryPolicy policy; // product timings
    EXPECT_EQ(policy.maxRetries(), 6);
    EXPECT_EQ(policy.maximumDelayMs(), 150000);
    // Jitter varies between calls, so repeated rounds give an out-of-range delay many chances to
    // show; retry 3, for example, must land in 4000 to 4999 ms.
    for (int round = 0; round < 50; ++round) {
        for (int retry = 1; retry <= 6; ++retry) {
            const int base = 1000 << (retry - 1);
            const auto delay = policy.delayBeforeRetry(retry);
            ASSERT_TRUE(delay);
            EXPECT_GE(*delay, base);
            EXPECT_LT(*delay, base + 1000);
        }
    }
    EXPECT_EQ(policy.delayBeforeRetry(7), std::nullopt);
    EXPECT_EQ(policy.delayBeforeRetry(0), std::nullopt);
}

TEST(ExponentialRetryPolicyTest, NoDelayExceedsTheMaximum)
{
    const ExponentialRetryPolicy policy(40, 1000, 1000, 150000);
    EXPECT_EQ(policy.delayBeforeRetry(9), 150000) << "2^8 s is past the cap";
    EXPECT_EQ(policy.delayBeforeRetry(40), 150000) << "large exponents do not overflow";
    for (int retry = 1; retry <= 40; ++retry)
        EXPECT_LE(*policy.delayBeforeRetry(retry), 150000);
}

TEST(ExponentialRetryPolicyTest, PeriodsComeFromTimings)
{
    // The policy reads the periods when it is made; they are back to normal afterwards.
    const ExponentialRetryPolicy policy = [] {
        testkit::ScopedTimings timings;
        timings->pubnubRetryBaseDelayMs = 2;
        timings->pubnubRetryJitterMs = 0;
        timings->pubnubRetryMaxDelayMs = 10;
        return ExponentialRetryPolicy(6);
    }();
    // Zero jitter makes exact comparison possible: 2, 4, 8, then 16 cut to the maximum of 10.
    EXPECT_EQ(policy.delayBeforeRetry(1), 2);
    EXPECT_EQ(policy.delayBeforeRetry(3), 8);
    EXPECT_EQ(policy.delayBeforeRetry(4), 10);
}
