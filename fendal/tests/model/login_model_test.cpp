/*
 * Pins the JSON form of two account records, LoginModel and the ChildAccountModel entries it may
 * hold. Literals go through parse into a QJsonObject and then fromJson; results are compared by
 * field, by operator== or as exact bytes from toJsonText. Ordinary fields are strict: a missing
 * key leaves them without a value, and the wrong JSON kind throws JsonTypeError. The open flags
 * are kept as text instead, so a missing one reads as the word "null". The tests share no state
 * and may run in any order.
 */
#include "model/child_account_model.h"
#include "model/login_model.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
// Malformed text or a top-level array gives an empty object here, not an error. A typo in a
// literal therefore looks like a record with no keys, and a test that expects an absent field
// would still pass.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
}

TEST(LoginModelTest, ParsesEveryMemberOfAServerRecord)
{
    // The first id is 2^53 + 1, which a double would round to 9007199254740992. The key "unknown"
    // shows that extra keys do not fail the parse.
    const auto m = LoginModel::fromJson(parse(R"({
        "userId": 9007199254740993, "random_uid": 42, "userUUid": "u-1", "nickName": "小明",
        "avatar": "https://a/b.png", "channelName": "chsf1", "sex": 1, "token": "tok",
        "randomNo": "R1", "retpwd": 0, "area": "86", "phone": "138", "open_wallet": 1,
        "email": "e@x", "screen_time": 30, "user_type": 2, "modify_name_times": 3,
        "support_type": 1, "support_club_id": 5, "voice_call_on": 1, "unknown": "ignored"})"));
    EXPECT_EQ(m.userId, 9007199254740993LL); // above 2^53: must stay exact
    EXPECT_EQ(m.randomUid, 42);
    EXPECT_EQ(m.userUUid, QStringLiteral("u-1"));
    EXPECT_EQ(m.nickName, QStringLiteral("小明"));
    EXPECT_EQ(m.channelName, QStringLiteral("chsf1"));
    EXPECT_EQ(m.token, QStringLiteral("tok"));
    EXPECT_EQ(m.openWallet, QStringLiteral("1"));
    EXPECT_EQ(m.screenTime, 30);
    EXPECT_EQ(m.supportClubId, 5);
    EXPECT_EQ(m.voiceCallOn, 1);
    EXPECT_FALSE(m.childUsers.has_value());
}

TEST(LoginModelTest, MissingKeysAreNullExceptOpenWallet)
{
    const auto m = LoginModel::fromJson(parse(R"({"userId": null})"));
    // A default-constructed record has no openWallet value, while a parsed one holds the text
    // "null", so that field must be set before the two can compare equal.
    LoginModel expected;
    expected.openWallet = QStringLiteral("null");
    EXPECT_EQ(m, expected);
}

TEST(LoginModelTest, ToJsonWritesTwentyKeysInOrderWithNullsAndNeverChildren)
{
    LoginModel m;
    m.userId = 7;
    m.token = QStringLiteral("t");
    m.voiceCallOn = 1;
    // One child is present so that its absence from the output below proves something.
    m.childUsers = QList<ChildAccountModel>{ChildAccountModel{}};
    // QJsonObject keeps its keys sorted, so this order cannot come from serialising toJson()
    // directly. The byte comparison is what guards the order.
    EXPECT_EQ(m.toJsonText(),
              QByteArray(R"({"userId":7,"random_uid":null,"userUUid":null,"nickName":null,"avatar":null,)"
                         R"("channelName":null,"sex":null,"token":"t","randomNo":null,"retpwd":null,"area":null,)"
                         R"("phone":null,"open_wallet":null,"email":null,"screen_time":null,"user_type":null,)"
                         R"("modify_name_times":null,"support_type":null,"support_club_id":null,"voice_call_on":1})"));
    const QJsonObject o = m.toJson();
    EXPECT_EQ(o.size(), 20);
    EXPECT_FALSE(o.contains(QStringLiteral("child_users")));
    // Parsing the text back ties the two writers together: a key added to only one of them fails
    // here.
    EXPECT_EQ(QJsonDocument::fromJson(m.toJsonText()).object(), o);
}

TEST(LoginModelTest, ChildUsersOnlyFromAList)
{
    // An object, or a string that merely spells a list, leaves childUsers absent without throwing,
    // unlike a wrong kind in the scalar fields.
    EXPECT_FALSE(LoginModel::fromJson(parse(R"({"child_users": {"userId": 1}})")).childUsers.has_value());
    EXPECT_FALSE(LoginModel::fromJson(parse(R"({"child_users": "[]"})")).childUsers.has_value());

    const auto m = LoginModel::fromJson(parse(R"({"child_users": [{"userId": 1, "token": "a"}, {"userId": 2}]})"));
    // ASSERT rather than EXPECT, because the lines below dereference the optional and index into
    // the list.
    ASSERT_TRUE(m.childUsers.has_value());
    ASSERT_EQ(m.childUsers->size(), 2);
    EXPECT_EQ(m.childUsers->at(0).token, QStringLiteral("a"));
    EXPECT_EQ(m.childUsers->at(1).userId, 2);
    EXPECT_FALSE(m.childUsers->at(1).token.has_value());
}

// A present value of the wrong JSON type fails the whole parse.
class LoginModelTypeErrorTest : public ::testing::TestWithParam<const char *> {};

TEST_P(LoginModelTypeErrorTest, Throws)
{
    EXPECT_THROW(LoginModel::fromJson(parse(GetParam())), JsonTypeError);
}

// Numeric text and fractions are refused for integer fields, with no conversion. The last two
// cases show that a bad list element, or a bad field inside a child, fails the parent record too.
INSTANTIATE_TEST_SUITE_P(Cases, LoginModelTypeErrorTest,
                         ::testing::Values(R"({"userId": "7"})",
                                           R"({"userId": 7.5})",
                                           R"({"token": 12})",
                                           R"({"nickName": true})",
                                           R"({"voice_call_on": "1"})",
                                           R"({"sex": [1]})",
                                           R"({"child_users": [null]})",
                                           R"({"child_users": [{"userId": "1"}]})"));

struct TextFormCase {
    const char *json;
    // Expected text, read as UTF-8.
    const char *openWallet;
};

class OpenFlagTextFormTest : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(OpenFlagTextFormTest, KeepsTheTextFormOfAnyValue)
{
    const auto &c = GetParam();
    EXPECT_EQ(LoginModel::fromJson(parse(c.json)).openWallet, QString::fromUtf8(c.openWallet));
}

// Strings are kept without quotes and objects become compact JSON. A missing key and an explicit
// null both give "null", so they cannot be told apart afterwards.
INSTANTIATE_TEST_SUITE_P(Cases, OpenFlagTextFormTest,
                         ::testing::Values(TextFormCase{R"({})", "null"},
                                           TextFormCase{R"({"open_wallet": null})", "null"},
                                           TextFormCase{R"({"open_wallet": 1})", "1"},
                                           TextFormCase{R"({"open_wallet": 1.5})", "1.5"},
                                           TextFormCase{R"({"open_wallet": true})", "true"},
                                           TextFormCase{R"({"open_wallet": "yes"})", "yes"},
                                           TextFormCase{R"({"open_wallet": {"a": 1}})", R"({"a":1})"}));

TEST(ChildAccountModelTest, OpenFlagsAreTextAndMissingOnesReadNull)
{
    const auto withVoice = ChildAccountModel::fromJson(parse(R"({"userId": 77, "open_voice": 1})"));
    EXPECT_EQ(withVoice.openVoice, QStringLiteral("1"));
    EXPECT_EQ(withVoice.openWallet, QStringLiteral("null"));
    // A record that went through toJson and fromJson holds the text "null" where nothing was sent.
    const auto again = ChildAccountModel::fromJson(withVoice.toJson());
    EXPECT_EQ(again.openWallet, QStringLiteral("null"));
    // Whole-record equality shows that writing and rereading changes no compared field once the
    // flags are filled in.
    EXPECT_EQ(again, withVoice);
}

TEST(ChildAccountModelTest, ToJsonWritesTwentyOneKeysInOrder)
{
    ChildAccountModel m;
    m.userId = 77;
    m.token = QStringLiteral("ct");
    m.unreadCount = 3;
    // The count is LoginModel's 20 keys without voice_call_on, plus open_voice and unread_count:
    // 20 - 1 + 2 = 21.
    EXPECT_EQ(m.toJson().size(), 21);
    EXPECT_EQ(m.toJsonText(),
              QByteArray(R"({"userId":77,"random_uid":null,"userUUid":null,"nickName":null,"avatar":null,)"
                         R"("channelName":null,"sex":null,"token":"ct","randomNo":null,"retpwd":null,"area":null,)"
                         R"("phone":null,"open_wallet":null,"open_voice":null,"email":null,"screen_time":null,)"
                         R"("user_type":null,"modify_name_times":null,"unread_count":3,"support_type":null,)"
                         R"("support_club_id":null})"));
    EXPECT_EQ(ChildAccountModel::fromJson(m.toJson()).unreadCount, 3);
}

TEST(ChildAccountModelTest, StrictTypes)
{
    // Each literal holds one bad value, so the exception can come only from that key.
    EXPECT_THROW(ChildAccountModel::fromJson(parse(R"({"userId": "77"})")), JsonTypeError);
    EXPECT_THROW(ChildAccountModel::fromJson(parse(R"({"unread_count": "3"})")), JsonTypeError);
    EXPECT_THROW(ChildAccountModel::fromJson(parse(R"({"token": 1})")), JsonTypeError);
}
