/*
 * Checks how notification groups and their messages are read from server JSON, written back and
 * laid out for display. Two helpers build the JSON of a message and of a whole group. The tests
 * move from the table of message types, through the texts derived from a single message, to groups
 * and finally to the list positions of several groups together. Key spellings such as
 * message_templte and messageg_info are the ones the models read and write, so they must stay as
 * they are. Values of the wrong kind are expected to throw JsonTypeError.
 */
#include "model/notify_list_models.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
QJsonObject message(qint64 id, qint64 templateCode, const QJsonObject &content = {})
{
    QJsonObject m{{"id", id}, {"message_templte", templateCode}, {"create_time", "2024-05-01 08:09:10"}};
    // The key is left out altogether when there is no content, so such messages exercise the path
    // where message_content is absent rather than an empty object.
    if (!content.isEmpty())
        m.insert("message_content", content);
    return m;
}

NotifyListItemModel group(qint64 templateCode, int messages)
{
    QJsonArray list;
    // Message ids are derived from the template code to stay distinct between groups: group(5, 2)
    // holds messages 500 and 501. With a count of 0 the key is still written, with an empty list.
    for (int i = 0; i < messages; ++i)
        list.append(message(templateCode * 100 + i, templateCode));
    return NotifyListItemModel::fromJson({{"id", templateCode}, {"message_templte", templateCode}, {"messageg_info", list}});
}
} // namespace

TEST(NotificationMessageTypeTest, TableOfTemplatesAndKeys)
{
    const QList<NotificationMessageTypeInfo> &types = notificationMessageTypes();
    ASSERT_EQ(types.size(), 7);
    const QStringList titles{"noti_msg_player_top_up", "noti_msg_club_top_up", "noti_msg_join_club",
                             "noti_msg_join_league", "noti_msg_drag_in", "noti_msg_delayed", "noti_msg_share"};
    // Template codes start at 1 and enumerators at 0, so row i pairs code i + 1 with enumerator i.
    // Code 5, for example, is enumerator 4. Reordering the enumeration or the table breaks this
    // pairing.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(types[i].templateCode, i + 1);
        EXPECT_EQ(types[i].type, NotificationMessageType(i));
        EXPECT_EQ(types[i].titleKey, titles[i]);
        EXPECT_EQ(types[i].lineKey1, titles[i] + "_1");
        EXPECT_EQ(types[i].lineKey2, titles[i] + "_2");
        EXPECT_EQ(types[i].lineKey3, titles[i] + "_3");
    }
    EXPECT_EQ(toString(NotificationMessageType::joinCLubApplication), QStringLiteral("NotificationMessageType.joinCLubApplication"));
    EXPECT_EQ(notificationMessageTypeOf(5), NotificationMessageType::dragInApplication);
    EXPECT_FALSE(notificationMessageTypeOf(9).has_value());
    EXPECT_FALSE(notificationMessageTypeOf(std::nullopt).has_value());
}

TEST(NotifyMessageModelTest, DerivedTexts)
{
    const QJsonObject content{{"content_a", "A"}, {"content_b", "B"}, {"game_id", "T-9"}, {"user_random_id", "8848"}};
    // Codes 5 and 6 take their text from content_b, the other five from content_a. Both keys are
    // present here, so a wrong choice shows up as the wrong letter.
    for (qint64 code : {5, 6}) {
        const NotifyMessageModel m = NotifyMessageModel::fromJson(message(1, code, content));
        EXPECT_EQ(m.applicationTypeString(), QStringLiteral("B")) << code;
    }
    for (qint64 code : {1, 2, 3, 4, 7}) {
        const NotifyMessageModel m = NotifyMessageModel::fromJson(message(1, code, content));
        EXPECT_EQ(m.applicationTypeString(), QStringLiteral("A")) << code;
    }
    const NotifyMessageModel m = NotifyMessageModel::fromJson(message(1, 6, content));
    EXPECT_EQ(m.messageType(), NotificationMessageType::delayedApplication);
    EXPECT_EQ(m.timeString(), QStringLiteral("2024-05-01 08:09:10"));
    EXPECT_EQ(m.gameTableIdString(), QStringLiteral("ID:T-9"));
    EXPECT_EQ(m.idString(), QStringLiteral("ID:8848"));

    // Without content, texts or time everything derived is empty.
    const NotifyMessageModel bare = NotifyMessageModel::fromJson({{"message_templte", 42}});
    EXPECT_FALSE(bare.messageType().has_value());
    EXPECT_EQ(bare.timeString(), QString());
    EXPECT_EQ(bare.gameTableIdString(), QString());
    EXPECT_EQ(bare.idString(), QString());
    EXPECT_EQ(bare.applicationTypeString(), QString());
    // There is no fallback between the two keys: code 5 reads content_b, and with only content_a
    // supplied the result is empty.
    EXPECT_EQ(NotifyMessageModel::fromJson(message(1, 5, {{"content_a", "A"}})).applicationTypeString(), QString());
}

TEST(NotifyMessageModelTest, TimesAreLocalAndWrittenBackWithoutZone)
{
    // The same instant is given in UTC and compared after conversion to local time, so the
    // expectations hold in whatever time zone the test runs.
    const QDateTime utc(QDate(2024, 5, 1), QTime(8, 9, 10), Qt::UTC);
    QJsonObject json = message(1, 1);
    json["create_time"] = "2024-05-01T08:09:10Z";
    const NotifyMessageModel m = NotifyMessageModel::fromJson(json);
    ASSERT_TRUE(m.createTime.has_value());
    EXPECT_EQ(*m.createTime, utc);
    EXPECT_EQ(m.createTime->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(m.timeString(), utc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(m.toJson().value("create_time"), utc.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    // A key that is not in the object would give Undefined, which differs from Null, so this also
    // proves that an unset time is still written.
    EXPECT_EQ(m.toJson().value("update_time"), QJsonValue::Null);
    EXPECT_THROW(NotifyMessageModel::fromJson({{"create_time", "yesterday"}}), JsonTypeError);
}

TEST(NotifyListItemModelTest, WritesItsKeysInOrderAndAnEmptyMessageList)
{
    const NotifyListItemModel g = NotifyListItemModel::fromJson({{"id", 3}, {"group_title", "Top-ups"}});
    EXPECT_TRUE(g.messagegInfo.isEmpty());
    // The order is compared on the text because QJsonObject sorts its keys and cannot show the
    // order in which they were written.
    EXPECT_EQ(g.toJsonText(),
              QByteArray(R"({"id":3,"user_id":null,"message_templte":null,"lang":null,"group_title":"Top-ups",)"
                         R"("icon_url":null,"group_code":null,"status":null,"psort":null,"description":null,)"
                         R"("create_time":null,"update_time":null,"messageg_info":[]})"));
    // A written group reads back the same.
    const NotifyListItemModel full = group(2, 2);
    EXPECT_EQ(NotifyListItemModel::fromJson(full.toJson()).toJson(), full.toJson());
    // Only user_id is supplied, yet the written content has its full set of 15 keys.
    const QJsonObject content = NotifyMessageModel::fromJson(message(1, 1, {{"user_id", "77"}})).toJson()["message_content"].toObject();
    EXPECT_EQ(content.value("user_id"), QStringLiteral("77"));
    EXPECT_EQ(content.size(), 15);
}

// An applicant id must arrive as text. A number is not converted, and the error from one nested
// message passes up through the list, so no part of the group is returned.
TEST(NotifyListItemModelTest, NumericApplicantIdFailsTheGroup)
{
    const QJsonObject json{{"messageg_info", QJsonArray{message(1, 1, {{"user_id", 77}})}}};
    EXPECT_THROW(NotifyListItemModel::fromJson(json), JsonTypeError);
}

TEST(NotifyGroupItemModelTest, ShownGroupsKeepTheirHeadersContiguous)
{
    // Group 9 has no known type and is dropped before positions are counted; group 7 is kept
    // although it has no messages. A header takes one position and each message another: the first
    // group fills 0 to 3, so the next header is at 4, and its two messages fill 5 and 6, which
    // puts the last header at 7. groupIndex counts shown groups only, hence 1 for the third input.
    const QList<NotifyGroupItemModel> shown = NotifyGroupItemModel::layout({group(1, 3), group(9, 4), group(5, 2), group(7, 0)});
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].group.messageTemplte, 1);
    EXPECT_EQ(shown[0].groupIndex, 0);
    EXPECT_EQ(shown[0].headerIndex, 0);
    EXPECT_EQ(shown[1].group.messageTemplte, 5);
    EXPECT_EQ(shown[1].groupIndex, 1);
    EXPECT_EQ(shown[1].headerIndex, 4);
    EXPECT_EQ(shown[2].headerIndex, 7);
    EXPECT_TRUE(NotifyGroupItemModel::layout({group(9, 1)}).isEmpty());
}
