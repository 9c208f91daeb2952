/*
 * Checks how the payment service turns wallet answers into typed results, and which request it
 * sends for them. The fake catalogue holds the answer for a path, and setting it again replaces
 * the earlier one, so a single test can go through several answers. The message list is lenient
 * about a missing list but strict about its entries, while the unread count accepts only a
 * well-formed object.
 */
#include "../api/api_fixture.h"
#include "payment/payment_service.h"

using namespace apitest;

namespace {
class PaymentTest : public ApiTest {
protected:
    PaymentService &payment() { return fendal->payment(); }
};
} // namespace

TEST_F(PaymentTest, WalletMessagesAreTheFirstPageOfTheSignedInUser)
{
    // The entries leave out different optional fields. Message code 10001 makes the first a
    // recharge; the second has is_read as the number 1 and is still expected to be unread.
    catalogue->setData(PaymentApi::messageListPath,
                       QJsonObject{{"list", QJsonArray{QJsonObject{{"id", 2}, {"message_code", 10001}, {"create_time", "2024-05-02 09:00:00"}},
                                                       QJsonObject{{"id", 1}, {"create_time", "2024-05-01 09:00:00"}, {"is_read", 1}}}}});
    const QList<WalletMessage> messages = run(payment().getWalletMessages());
    EXPECT_EQ(body(PaymentApi::messageListPath),
              (QJsonObject{{"user_id", kUserId}, {"message_type", 0}, {"pageNum", 1}, {"pageSize", 20}}));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].id, 2);
    EXPECT_TRUE(messages[0].isRecharge);
    EXPECT_FALSE(messages[1].isRead);

    // An object without a list, a list that is a text, and null: all three give an empty result
    // and no exception.
    for (const QJsonValue &data : {QJsonValue(QJsonObject{}), QJsonValue(QJsonObject{{"list", "none"}}), QJsonValue()}) {
        catalogue->setData(PaymentApi::messageListPath, data);
        EXPECT_TRUE(run(payment().getWalletMessages()).isEmpty());
    }
}

TEST_F(PaymentTest, OneBadWalletMessageFailsTheList)
{
    // The second entry has no create_time. The good entry before it is not returned on its own;
    // the whole call throws.
    catalogue->setData(PaymentApi::messageListPath,
                       QJsonObject{{"list", QJsonArray{QJsonObject{{"id", 1}, {"create_time", "2024-05-01 09:00:00"}},
                                                       QJsonObject{{"id", 2}}}}});
    EXPECT_THROW(run(payment().getWalletMessages()), JsonTypeError);
    // A status other than success surfaces as an IMError with the server's code, not as a
    // JsonTypeError.
    catalogue->setStatus(PaymentApi::messageListPath, 3001, QStringLiteral("no"));
    EXPECT_EQ(failureOf<IMError>(payment().getWalletMessages()).code, 3001);
}

TEST_F(PaymentTest, UnreadCountNeedsAnObject)
{
    catalogue->setData(PaymentApi::noReadCountPath, QJsonObject{{"no_read_count", 2}, {"list", QJsonArray{}}});
    EXPECT_NO_THROW(run(payment().getWalletOrderUnreadCount()));
    EXPECT_EQ(server.count(PaymentApi::noReadCountPath), 1);
    EXPECT_TRUE(server.requests(PaymentApi::noReadCountPath).first().body.isEmpty());

    // Null, a bare number and a count given as text all throw here, where the message list would
    // turn null into an empty result.
    for (const QJsonValue &data : {QJsonValue(), QJsonValue(3), QJsonValue(QJsonObject{{"no_read_count", "2"}})}) {
        catalogue->setData(PaymentApi::noReadCountPath, data);
        EXPECT_THROW(run(payment().getWalletOrderUnreadCount()), JsonTypeError);
    }
}
