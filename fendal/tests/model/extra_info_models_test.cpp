/*
 * Checks the typed views of a message's extra information, each filled by its fromJson() from a
 * JSON object. A missing or null key leaves the field unset, and a value of the wrong kind throws
 * JsonTypeError. Amounts remember whether they came as whole numbers or fractions. The last test
 * goes the whole way, from the text held by a message through extraInfoMap() to the typed view.
 */
#include "model/extra_info_models.h"
#include "model/message_model.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

using namespace fendal;

namespace {
QJsonObject object(const char *json) { return JsonReader::parseObject(QByteArray(json)); }
}

TEST(ExtraInfoModelsTest, SearchCountResultGrantedOrRefused)
{
    const auto granted = EISearchAccountApplyResult::fromJson(object(R"({"add_count":5,"status":2})"));
    EXPECT_EQ(granted.addCount, 5);
    EXPECT_TRUE(granted.isGranted());
    // The count is the same as above, so the status alone decides: 2 is granted, 1 is not.
    EXPECT_FALSE(EISearchAccountApplyResult::fromJson(object(R"({"add_count":5,"status":1})")).isGranted());
}

TEST(ExtraInfoModelsTest, NumbersAreHeldAsTheyCame)
{
    const auto whole = EIOrderStatusChange::fromJson(object(R"({"amount":12,"status":2,"order_no":"A1"})"));
    const auto fraction = EIOrderStatusChange::fromJson(object(R"({"amount":12.5})"));
    // Both amounts are optional and are dereferenced below, so the test has to stop here if one is
    // unset.
    ASSERT_TRUE(whole.amount && fraction.amount);
    EXPECT_TRUE(whole.amount->isInteger());
    EXPECT_EQ(whole.amount->toString(), QStringLiteral("12"));
    EXPECT_FALSE(fraction.amount->isInteger());
    EXPECT_EQ(fraction.amount->toDouble(), 12.5);
    EXPECT_EQ(fraction.amount->toString(), QStringLiteral("12.5"));
    EXPECT_EQ(whole.orderNo, QStringLiteral("A1"));
}

TEST(ExtraInfoModelsTest, WrongKindsFail)
{
    EXPECT_THROW(EIOrderStatusChange::fromJson(object(R"({"status":"2"})")), JsonTypeError);
    // A field for whole numbers refuses a fraction and does not round it. An amount may be a
    // fraction, but the text "12" is refused there too.
    EXPECT_THROW(EIOrderStatusChange::fromJson(object(R"({"create_time":1.5})")), JsonTypeError);
    EXPECT_THROW(EIOrderStatusChange::fromJson(object(R"({"amount":"12"})")), JsonTypeError);
    EXPECT_THROW(EITribeInvalidOrder::fromJson(object(R"({"to_name":3})")), JsonTypeError);
    EXPECT_THROW(EIPokerBotCriticalWarning::fromJson(object(R"({"error_percent":50.5})")), JsonTypeError);
    EXPECT_THROW(EIMatchRechargeOrder::fromJson(object(R"({"timestamp":"1700000000"})")), JsonTypeError);
}

TEST(ExtraInfoModelsTest, WithdrawalWithoutAddressAndUnlistedKeys)
{
    const auto order = EIMatchWithdrawOrder::fromJson(object(
        R"({"user_info":"Ann","amount":100,"pay_price":99.5,"type_name":"USDT","order_no":"W1","timestamp":1700000000,
            "unlisted":{"any":"thing"}})"));
    // A missing address stays unset and does not become an empty string. The unlisted key, which
    // holds an object, does not disturb the reading.
    EXPECT_EQ(order.address, std::nullopt);
    EXPECT_EQ(order.userInfo, QStringLiteral("Ann"));
    // The cast makes this a whole number to match the JSON 100, while 99.5 below is compared as a
    // fraction.
    EXPECT_EQ(order.amount, JsonNumber(qint64(100)));
    EXPECT_EQ(order.payPrice, JsonNumber(99.5));
    EXPECT_EQ(order.typeName, QStringLiteral("USDT"));
    EXPECT_EQ(order.orderNo, QStringLiteral("W1"));
    EXPECT_EQ(order.timestamp, 1700000000);
}

TEST(ExtraInfoModelsTest, EmptyMapGivesAllNull)
{
    const auto warning = EIPokerBotNormalWarning::fromJson({});
    EXPECT_FALSE(warning.roomName || warning.roomId || warning.userName || warning.userRid || warning.errorTime);
    // An explicit null is read like a missing key and not as a value of the wrong kind.
    const auto tribe = EITribeInvalidOrder::fromJson(object(R"({"value":null,"from":null})"));
    EXPECT_FALSE(tribe.value || tribe.from);
}

TEST(ExtraInfoModelsTest, ReadFromAMessagesExtraInformation)
{
    const MessageModel m(QStringLiteral("a"),
                         {.extraInfo = QStringLiteral(R"({"room_name":"T1","room_id":8,"user_name":"bot","user_rid":9,"error_time":1700000000})"),
                          .type = 18,
                          .subType = 4});
    // The sub type tells which view fits the extra information, so it is checked before the text
    // is read as a bot warning.
    ASSERT_EQ(enumAt<PlatformNotifySubType>(m.subType), PlatformNotifySubType::pokerBotWarningNormal);
    const auto warning = EIPokerBotNormalWarning::fromJson(m.extraInfoMap());
    EXPECT_EQ(warning.roomName, QStringLiteral("T1"));
    EXPECT_EQ(warning.roomId, 8);
    EXPECT_EQ(warning.userRid, 9);
    EXPECT_EQ(warning.errorTime, 1700000000);
}
