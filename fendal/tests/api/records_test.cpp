// The records the endpoints read: strict about kinds, lenient about absent keys.
#include "model/club_member_model.h"
#include "model/service_model.h"
#include "model/notify_list_models.h"
#include "model/new_friend_model.h"
#include "model/scan_login_model.h"
#include "model/search_account_model.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
// Malformed JSON raises no error here: fromJson gives a null document and object() then gives an
// empty object. A typo in a literal therefore looks like a record whose keys are absent, so check
// the literal first when a test fails oddly.
QJsonObject recordObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

TEST(EndpointRecords, AbsentKeysGiveNullMembers)
{
    // The braces build an empty QJsonObject, which stands for a reply with no known key.
    const SearchAccountModel search = SearchAccountModel::fromMap({});
    EXPECT_FALSE(search.friendUser.has_value());
    EXPECT_FALSE(search.serviceNo.has_value());
    // Comparing with a default-built record covers the members together, so a reader that fills in
    // a value for an absent key fails here.
    EXPECT_EQ(NewFriendModel::fromMap({}), NewFriendModel{});
    EXPECT_EQ(ScanLoginModel::fromJson({}), ScanLoginModel{});

    const SearchAccountModel both = SearchAccountModel::fromMap(
        recordObject(R"({"friend":{"user_id":7,"user_uuid":"u","nick_name":"n","random_no":"r"},"service_no":{"id":3,"is_followed":true}})"));
    // Stops the test before the dereferences below if either nested record was not read.
    ASSERT_TRUE(both.friendUser && both.serviceNo);
    EXPECT_EQ(both.friendUser->userId, 7);
    EXPECT_EQ(both.serviceNo->isFollowed, true);

    const ClubMemberModel member = ClubMemberModel::fromJson(recordObject(R"({"user_id":1,"user_rid":778899,"nickname":"Al"})"));
    EXPECT_EQ(member.userRid, 778899);
    EXPECT_EQ(member.nickname, QStringLiteral("Al"));
    EXPECT_FALSE(member.avatar.has_value());
}

// The reader looks at the kind of a key even when the record has no use for its value, so each
// literal has one key of the wrong kind and the read must throw.
TEST(EndpointRecords, CheckedKeysThatAreNotKeptMustStillHaveTheirKind)
{
    EXPECT_THROW(PcLoginStateModel::fromJson(recordObject(R"({"userId":"7"})")), JsonTypeError);
    EXPECT_THROW(PcLoginStateModel::fromJson(recordObject(R"({"channel":1})")), JsonTypeError);
    EXPECT_THROW(NewFriendModel::fromMap(recordObject(R"({"read_status":"0"})")), JsonTypeError);
    EXPECT_THROW(ServiceModel::fromMap(recordObject(R"({"is_followed":1})")), JsonTypeError);
    EXPECT_THROW(ClubMemberModel::fromJson(recordObject(R"({"user_id":"1"})")), JsonTypeError);
    // A nested record that is present but is text is an error, unlike an absent one, which leaves
    // the member null.
    EXPECT_THROW(SearchAccountModel::fromMap(recordObject(R"({"service_no":"x"})")), JsonTypeError);

    // The same two keys with their proper kinds, a number and a text, pass the check, which shows
    // that the throws above come from the kind and not from the key's presence.
    const PcLoginStateModel state = PcLoginStateModel::fromJson(recordObject(R"({"token":"t","status":3,"userId":7,"channel":"c"})"));
    EXPECT_EQ(state.token, QStringLiteral("t"));
    EXPECT_EQ(state.status, 3);
}

TEST(EndpointRecords, NotificationGroupsReadTheirMessagesAndTimes)
{
    // The misspelt keys are the ones the reader looks up; correcting them here would make the
    // values count as absent.
    const NotifyListItemModel group = NotifyListItemModel::fromJson(recordObject(R"({
        "id": 1, "message_templte": 6, "group_title": "Delays", "create_time": "2024-06-25 10:01:02",
        "messageg_info": [{"id": 9, "message_templte": 6, "message_content": {"user_id": "42", "content_b": "b"},
                           "update_time": "2024-06-25T10:01:02Z"}]})"));
    EXPECT_EQ(group.messageTemplte, 6);
    ASSERT_TRUE(group.createTime);
    // A time written with a space and no zone is read as local time, so the ISO form has a T but
    // no zone suffix.
    EXPECT_EQ(group.createTime->toString(Qt::ISODate), QStringLiteral("2024-06-25T10:01:02"));
    ASSERT_EQ(group.messagegInfo.size(), 1);
    EXPECT_EQ(group.messagegInfo[0].messageContent->userId, QStringLiteral("42"));
    // The trailing Z makes this an instant in UTC, so the expected value is built in UTC and does
    // not depend on the machine's time zone.
    EXPECT_EQ(group.messagegInfo[0].updateTime->toUTC(), QDateTime(QDate(2024, 6, 25), QTime(10, 1, 2), Qt::UTC));
    EXPECT_FALSE(group.messagegInfo[0].createTime.has_value());

    // An absent message list reads as an empty one, while a text that is no time, or a list entry
    // that is no object, throws as below.
    EXPECT_TRUE(NotifyListItemModel::fromJson(recordObject(R"({"id":2})")).messagegInfo.isEmpty());
    EXPECT_THROW(NotifyListItemModel::fromJson(recordObject(R"({"create_time":"yesterday"})")), JsonTypeError);
    EXPECT_THROW(NotifyListItemModel::fromJson(recordObject(R"({"messageg_info":[1]})")), JsonTypeError);
}
