/*
 * Checks how the wallet's messages, unread counts, top-up orders, club member messages and payment
 * orders are read from JSON and, for the orders, written back. Two parameterised suites go through
 * the codes behind a message's recharge flag and its three-state processed flag; the remaining
 * tests cover defaults, required keys and keys that are read but not written. Wrong kinds mostly
 * throw JsonTypeError, but a few keys tolerate them, and the tests mark where that line runs.
 */
#include "model/wallet_models.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
// The base holds just the two required keys. An extra entry with the same key replaces the base
// value, which is how a test puts in an unreadable create_time.
QJsonObject walletMessage(const QJsonObject &extra = {})
{
    QJsonObject m{{"id", 1}, {"create_time", "2024-05-01 10:00:00"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}
} // namespace

// An Undefined code stands for a key that is absent, whereas a default QJsonValue is an explicit
// null; both appear among the cases.
struct RechargeCase {
    QJsonValue code;
    bool recharge;
};
class WalletRechargeTest : public ::testing::TestWithParam<RechargeCase> {};

TEST_P(WalletRechargeTest, OnlyTheNumber10001IsARecharge)
{
    QJsonObject json = walletMessage();
    if (!GetParam().code.isUndefined())
        json.insert("message_code", GetParam().code);
    // The text "10001" gives false instead of throwing, so this key is compared by kind and value,
    // without conversion.
    EXPECT_EQ(WalletMessage::fromJson(json).isRecharge, GetParam().recharge);
}

INSTANTIATE_TEST_SUITE_P(Codes, WalletRechargeTest,
                         ::testing::Values(RechargeCase{10001, true}, RechargeCase{"10001", false},
                                           RechargeCase{10002, false}, RechargeCase{QJsonValue(), false},
                                           RechargeCase{QJsonValue(QJsonValue::Undefined), false}));

// An expected value of nullopt is the third state, neither processed nor unprocessed, and has to
// stay distinct from false.
struct ProcessedCase {
    QJsonValue channelType;
    QJsonValue processed;
    std::optional<bool> expected;
};
class WalletProcessedTest : public ::testing::TestWithParam<ProcessedCase> {};

TEST_P(WalletProcessedTest, ThreeStates)
{
    QJsonObject json = walletMessage();
    if (!GetParam().channelType.isUndefined())
        json.insert("channel_type", GetParam().channelType);
    if (!GetParam().processed.isUndefined())
        json.insert("processed", GetParam().processed);
    EXPECT_EQ(WalletMessage::fromJson(json).isProcessed, GetParam().expected);
}

const QJsonValue kMissing(QJsonValue::Undefined);
// The meaning of processed depends on channel_type. For type 3, a 1 or an absent key gives no
// value and a 2 gives true; for type 2, a 1 gives false. With both keys absent the result is
// false, not unknown.
INSTANTIATE_TEST_SUITE_P(Cases, WalletProcessedTest,
                         ::testing::Values(ProcessedCase{2, 1, false}, ProcessedCase{1, 3, true},
                                           ProcessedCase{kMissing, kMissing, false}, ProcessedCase{3, 1, std::nullopt},
                                           ProcessedCase{3, 2, true}, ProcessedCase{3, kMissing, std::nullopt}));

TEST(WalletMessageTest, DefaultsReadMarkAndRequiredKeys)
{
    const WalletMessage m = WalletMessage::fromJson(walletMessage());
    EXPECT_EQ(m.id, 1);
    EXPECT_TRUE(m.isRead) << "a missing is_read counts as read";
    EXPECT_EQ(m.extraId, -1);
    EXPECT_EQ(m.messageTitle, QString());
    // The text has no zone and is read as local time, which is also what this constructor
    // produces.
    EXPECT_EQ(m.createTime, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    // Only an absent is_read counts as read among these cases: the number 1 means unread, and so
    // does the text "2", which is tolerated rather than refused.
    EXPECT_FALSE(WalletMessage::fromJson(walletMessage({{"is_read", 1}})).isRead);
    EXPECT_FALSE(WalletMessage::fromJson(walletMessage({{"is_read", "2"}})).isRead);
    EXPECT_EQ(WalletMessage::fromJson(walletMessage({{"extra_id", 55}, {"message_title", "T"}})).extraId, 55);

    // Each required key is removed on its own, so one failure cannot hide behind the other.
    QJsonObject noId = walletMessage();
    noId.remove("id");
    QJsonObject noTime = walletMessage();
    noTime.remove("create_time");
    EXPECT_THROW(WalletMessage::fromJson(noId), JsonTypeError);
    EXPECT_THROW(WalletMessage::fromJson(noTime), JsonTypeError);
    EXPECT_THROW(WalletMessage::fromJson(walletMessage({{"create_time", "soon"}})), JsonTypeError);
    EXPECT_THROW(WalletMessage::fromJson(walletMessage({{"channel_type", "1"}})), JsonTypeError);
}

TEST(WalletUnreadModelTest, ChecksTheKindsOfItsKeys)
{
    // This call only shows that well-formed input is accepted. The kinds are checked down into the
    // list entries, where a single total given as text fails the whole object.
    EXPECT_NO_THROW(WalletUnreadModel::fromJson({{"no_read_count", 3}, {"list", QJsonArray{QJsonObject{{"gold_type", 4}, {"total", 2}}}}}));
    EXPECT_THROW(WalletUnreadModel::fromJson({{"no_read_count", "3"}}), JsonTypeError);
    EXPECT_THROW(WalletUnreadModel::fromJson({{"list", QJsonObject{}}}), JsonTypeError);
    EXPECT_THROW(WalletUnreadModel::fromJson({{"list", QJsonArray{QJsonObject{{"total", "2"}}}}}), JsonTypeError);
}

TEST(TopUpOrderItemTest, TransactionIdStandsInForTheIdAndIsNeverWritten)
{
    const TopUpOrderItem t = TopUpOrderItem::fromJson(
        {{"transaction_id", 55}, {"trade_type", 1}, {"trade_amount", 1250}, {"transfer_time", "2024-05-01T10:00:00"}});
    // With no id in the input, transaction_id 55 fills it and is written back under id. When both
    // are sent, as with 7 and 55 below, id wins.
    EXPECT_EQ(t.id, 55);
    EXPECT_TRUE(t.isTopUp());
    const QJsonObject written = t.toJson();
    EXPECT_EQ(written.value("id"), 55);
    EXPECT_FALSE(written.contains("transaction_id"));
    EXPECT_EQ(written.value("transfer_time"), QStringLiteral("2024-05-01T10:00:00.000"));
    EXPECT_EQ(written.value("remark"), QJsonValue::Null);
    // Absent values are written as null rather than left out, so the key count stays at 43 however
    // little was read.
    EXPECT_EQ(written.size(), 43);
    EXPECT_TRUE(t.toJsonText().startsWith(R"({"id":55,"chat_channel_name":null,)"));
    EXPECT_EQ(TopUpOrderItem::fromJson({{"id", 7}, {"transaction_id", 55}}).id, 7);
    EXPECT_FALSE(TopUpOrderItem::fromJson({{"trade_type", 2}}).isTopUp());
    EXPECT_THROW(TopUpOrderItem::fromJson({{"trade_amount", "12.50"}}), JsonTypeError);
}

TEST(ClubMemberMessageModelTest, ChecksTheUserIdWithoutKeepingIt)
{
    const ClubMemberMessageModel m = ClubMemberMessageModel::fromJson({{"th_user_name", "Ann"}, {"th_user_id", 3}, {"th_user_rid", 8848}});
    EXPECT_EQ(m.thUserName, QStringLiteral("Ann"));
    EXPECT_EQ(m.thUserRid, 8848);
    // th_user_id has to be a number if it is sent, even though the assertions above look only at
    // the name and the rid.
    EXPECT_THROW(ClubMemberMessageModel::fromJson({{"th_user_id", "3"}}), JsonTypeError);
}

TEST(PaymentOrderModelTest, ExchangeRateIsARealNumberDefaultingToZero)
{
    // A whole number such as 7 is accepted and widened to 7.0. An absent rate gives 0.0, so
    // callers cannot tell it from a rate sent as 0.
    EXPECT_EQ(PaymentOrderModel::fromJson({{"exchange_rate", 7}}).exchangeRate, 7.0);
    EXPECT_EQ(PaymentOrderModel::fromJson({}).exchangeRate, 0.0);
    EXPECT_EQ(PaymentOrderModel::fromJson({{"exchange_rate", 6.85}}).exchangeRate, 6.85);
    EXPECT_THROW(PaymentOrderModel::fromJson({{"exchange_rate", "7"}}), JsonTypeError);
}

// The cipher text and signature are carried opaque: decoded as URI components on reading and
// encoded the same way on writing, so a round trip gives the text the server sent.
TEST(PaymentOrderModelTest, CipherTextAndSignRoundTripAsUriComponents)
{
    // Mixes reserved characters, marks that an encoder leaves alone, a space and characters of two
    // and three UTF-8 bytes: ü becomes %C3%BC and € becomes %E2%82%AC. A literal % must become
    // %25, or decoding would take it for the start of an escape.
    const QString raw = QStringLiteral("a+b/c=d e!*'()~_.-ü€&?#%");
    // What a URI-component encoder gives for it (encodeURIComponent).
    const QString encoded = QStringLiteral("a%2Bb%2Fc%3Dd%20e!*'()~_.-%C3%BC%E2%82%AC%26%3F%23%25");
    EXPECT_EQ(encodeUriComponent(raw), encoded);

    const PaymentOrderModel o = PaymentOrderModel::fromJson(
        {{"order_no", "N1"}, {"ciphertext", encoded}, {"sign", "c2ln%3D%3D"}, {"amount", 12.5}, {"order_type", 2},
         {"user_nicname", "Neo"}, {"user_random_id", 8}});
    EXPECT_EQ(o.ciphertext, raw);
    EXPECT_EQ(o.sign, QStringLiteral("c2ln=="));
    const QJsonObject written = o.toJson();
    EXPECT_EQ(written.value("ciphertext"), encoded);
    EXPECT_EQ(written.value("sign"), QStringLiteral("c2ln%3D%3D"));
    EXPECT_EQ(written.value("amount"), 12.5);
    // The two user keys are accepted on reading but are not among the 17 keys written.
    EXPECT_FALSE(written.contains("user_nicname"));
    EXPECT_FALSE(written.contains("user_random_id"));
    EXPECT_EQ(written.size(), 17);
    EXPECT_TRUE(o.toJsonText().startsWith(R"({"order_no":"N1","store_id":null,"ciphertext":)"));
    // "+" is no space in a URI component.
    EXPECT_EQ(PaymentOrderModel::fromJson({{"sign", "a+b"}}).sign, QStringLiteral("a+b"));

    // Unlike store_id, which is written as null when absent, these two are written as empty text.
    const QJsonObject none = PaymentOrderModel::fromJson({}).toJson();
    EXPECT_EQ(none.value("ciphertext"), QString());
    EXPECT_EQ(none.value("sign"), QString());
}

TEST(PaymentOrderModelTest, MalformedEncodingFailsTheParse)
{
    // The first four are cut short or contain a character that is no hex digit. "%C3" is a valid
    // escape, but its byte opens a two-byte UTF-8 sequence that never gets its second byte.
    for (const char *bad : {"%", "%4", "%zz", "ab%G1", "%C3"})
        EXPECT_THROW(PaymentOrderModel::fromJson({{"ciphertext", bad}}), JsonTypeError) << bad;
    EXPECT_THROW(PaymentOrderModel::fromJson({{"sign", 5}}), JsonTypeError);
}
