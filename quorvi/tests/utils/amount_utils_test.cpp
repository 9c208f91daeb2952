/*
 * Checks how amounts held in whole cents become text, first in one step over a table of cases and
 * then through the helpers that pad the cents and join them to the whole part.
 */
#include "utils/amount_utils.h"

#include <gtest/gtest.h>

#include <limits>

using quorvi::AmountUtils;

namespace {

struct AmountCase {
    qint64 cents;
    const char *text;
};

class AmountTextTest : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountTextTest, GroupsTheWholePartAndLeavesOutZeroCents)
{
    EXPECT_EQ(AmountUtils::getFormatStepCount(GetParam().cents), QString::fromLatin1(GetParam().text));
}

// For 123456 the whole part is 1234 and the rest 56, giving "1,234.56"; 99900 leaves no rest and
// loses its decimals. The smallest qint64 has no positive counterpart, so its sign cannot simply
// be flipped first.
INSTANTIATE_TEST_SUITE_P(
    Amounts, AmountTextTest,
    testing::Values(AmountCase{0, "0"}, AmountCase{1, "0.01"}, AmountCase{5, "0.05"}, AmountCase{10, "0.10"},
                    AmountCase{99900, "999"}, AmountCase{100001, "1,000.01"}, AmountCase{100, "1"}, AmountCase{150, "1.50"},
                    AmountCase{99999, "999.99"}, AmountCase{100000, "1,000"}, AmountCase{123456, "1,234.56"},
                    AmountCase{123456789, "1,234,567.89"}, AmountCase{-150, "-1.50"},
                    AmountCase{-123456, "-1,234.56"},
                    AmountCase{std::numeric_limits<qint64>::max(), "92,233,720,368,547,758.07"},
                    AmountCase{std::numeric_limits<qint64>::min(), "-92,233,720,368,547,758.08"}));

TEST(AmountParts, CentsBelowOneLeaveTheWholeTextAlone)
{
    EXPECT_EQ(AmountUtils::assemblyAmount(QStringLiteral("12"), QStringLiteral("00")), QStringLiteral("12"));
    EXPECT_EQ(AmountUtils::assemblyAmount(QStringLiteral("12"), QStringLiteral("07")), QStringLiteral("12.07"));
    EXPECT_EQ(AmountUtils::toMultidigitString(7), QStringLiteral("07"));
    // Two digits are a minimum width: longer numbers are not cut.
    EXPECT_EQ(AmountUtils::toMultidigitString(123), QStringLiteral("123"));
}

} // namespace
