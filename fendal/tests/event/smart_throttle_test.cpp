#include "util/clock.h"
#include "util/smart_throttle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fendal;

namespace {

struct Offer {
    qint64 atMs;
    char value;
};
struct Delivery {
    qint64 atMs;
    char value;
    bool operator==(const Delivery &) const = default;
};

void PrintTo(const Delivery &d, std::ostream *os) { *os << d.value << "@" << d.atMs; }

struct ThrottleCase {
    const char *name;
    std::vector<Offer> offers;
    std::vector<Delivery> expected;
};

// Times are milliseconds after the start; every case runs with a period of 300 ms on the manual
// clock and then lets two more periods pass.
std::vector<Delivery> run(const std::vector<Offer> &offers)
{
    ManualClock clock;
    const qint64 t0 = Clock::nowMs();
    std::vector<Delivery> out;
    SmartThrottle<char> throttle(300, [&](char v) { out.push_back({Clock::nowMs() - t0, v}); });
    for (const Offer &o : offers) {
        clock.advanceMs(o.atMs - (Clock::nowMs() - t0));
        throttle.add(o.value);
    }
    clock.advanceMs(600);
    return out;
}

class SmartThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

} // namespace

TEST_P(SmartThrottleTest, DeliversAsTheRuleSays)
{
    EXPECT_EQ(run(GetParam().offers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SmartThrottleTest,
    ::testing::Values(
        // The last delivery starts at 0 (the epoch): the first value goes through at once.
        ThrottleCase{"FirstValueAtOnce", {{0, 'a'}}, {{0, 'a'}}},
        // Held values wait for the timer their first arrival started, not for the last delivery.
        ThrottleCase{"HeldUntilOnePeriodAfterTheTimerStarted", {{0, 'a'}, {100, 'b'}}, {{0, 'a'}, {400, 'b'}}},
        ThrottleCase{"OnlyTheLastHeldValue", {{0, 'a'}, {100, 'b'}, {150, 'c'}, {200, 'd'}}, {{0, 'a'}, {400, 'd'}}},
        ThrottleCase{"ExactlyOnePeriodLaterIsHeld", {{0, 'a'}, {300, 'b'}}, {{0, 'a'}, {600, 'b'}}},
        ThrottleCase{"JustOverOnePeriodGoesAtOnce", {{0, 'a'}, {301, 'b'}}, {{0, 'a'}, {301, 'b'}}},
        // An immediate delivery does not cancel the held value: A still follows at 550.
        ThrottleCase{"ImmediateDeliveryLeavesTheHeldValue", {{0, 'x'}, {250, 'A'}, {320, 'B'}},
                     {{0, 'x'}, {320, 'B'}, {550, 'A'}}},
        // The timer's delivery counts as the last one: 560 is held until the next timer (860).
        ThrottleCase{"TimerDeliveryRestartsThePeriod", {{0, 'a'}, {100, 'b'}, {560, 'c'}},
                     {{0, 'a'}, {400, 'b'}, {860, 'c'}}},
        ThrottleCase{"QuietAfterwardsMeansImmediateAgain", {{0, 'a'}, {100, 'b'}, {701, 'c'}},
                     {{0, 'a'}, {400, 'b'}, {701, 'c'}}}),
    [](const auto &info) { return std::string(info.param.name); });
