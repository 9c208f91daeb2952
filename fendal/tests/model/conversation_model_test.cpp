/*
 * Checks how the conversation, channel and channel status models read their fields and what they
 * derive from them for display. A conversation holds its avatars and drafts as JSON text, and
 * avatar text that is no array gives an empty list. Channels and their status are built from a
 * JSON object instead, where a value of the wrong kind throws JsonTypeError. A manual clock
 * supplies the current time for the display times.
 */
#include "model/conversation_model.h"
#include "util/clock.h"
#include "util/json_reader.h"
#include "util/message_time_stamp.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

TEST(ConversationModelTest, AvatarListDecodesOnlyJsonArrays)
{
    ConversationModel m(QStringLiteral("c"));
    EXPECT_TRUE(m.avatarList().isEmpty());
    for (const QString &text : {QString(""), QStringLiteral("[]"), QStringLiteral("not json"), QStringLiteral("{\"a\":1}")}) {
        m.avatars = text;
        EXPECT_TRUE(m.avatarList().isEmpty()) << text.toStdString();
    }
    m.avatars = QStringLiteral("[\"a.png\",\"b.png\"]");
    EXPECT_EQ(m.avatarList(), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    // Elements that are not strings are turned into text and not dropped, so the list keeps its
    // length.
    m.avatars = QStringLiteral("[1,null]");
    EXPECT_EQ(m.avatarList(), (QStringList{QStringLiteral("1"), QStringLiteral("null")}));
}

TEST(ConversationModelTest, DraftAndDisplayTime)
{
    ManualClock clock;
    ConversationModel m(QStringLiteral("c"));
    EXPECT_FALSE(m.haveDraft());
    EXPECT_EQ(m.timeString(), QString());
    m.time = 0;
    EXPECT_EQ(m.timeString(), QString());

    // Times here count in steps of 100 nanoseconds, hence microseconds times 10. A minute is 60 *
    // 10,000,000 = 600,000,000 steps.
    const qint64 now = clock.micros() * 10;
    m.time = now - 600'000'000; // a minute earlier
    EXPECT_EQ(m.timeString(), getMessageTimeStamp(*m.time));
    m.draftMessage = QStringLiteral("{}");
    EXPECT_TRUE(m.haveDraft());
    m.draftTime = now;
    EXPECT_EQ(m.timeString(), getMessageTimeStamp(*m.time)); // only a text draft shows its time
    // With a text in the draft, the time shown changes from that of the last message to draftTime.
    m.draft = QStringLiteral("{\"text\":\"x\"}");
    EXPECT_EQ(m.timeString(), getMessageTimeStamp(now));
}

TEST(ChannelModelTest, ReadsTheServersDescriptionStrictly)
{
    const ChannelModel peer = ChannelModel::fromJson(QJsonObject{
        {QStringLiteral("channel"), QStringLiteral("c1")}, {QStringLiteral("channel_name"), QStringLiteral("ann")},
        {QStringLiteral("type"), 2}, {QStringLiteral("user_id"), 7}, {QStringLiteral("user_uuid"), QStringLiteral("u")},
        {QStringLiteral("remark"), QString("")}, {QStringLiteral("avatar"), QStringLiteral("a.png")}, {QStringLiteral("keep_duration"), 30}});
    EXPECT_EQ(peer.showName(), QStringLiteral("ann")); // empty remark
    EXPECT_EQ(peer.userUuid, QStringLiteral("u"));
    EXPECT_EQ(peer.keepDuration, 30);
    EXPECT_FALSE(peer.groupInfo);

    ChannelModel withRemark = peer;
    withRemark.remark = QStringLiteral("Annie");
    EXPECT_EQ(withRemark.showName(), QStringLiteral("Annie"));
    withRemark.type = 3;
    EXPECT_EQ(withRemark.showName(), QStringLiteral("ann")); // a remark names people only
    EXPECT_EQ(ChannelModel().showName(), QString(""));

    // A number sent as text is refused and not converted, and so is a list where an object
    // belongs.
    EXPECT_THROW(ChannelModel::fromJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("2")}}), JsonTypeError);
    EXPECT_THROW(ChannelModel::fromJson(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("7")}}), JsonTypeError);
    EXPECT_THROW(ChannelModel::fromJson(QJsonObject{{QStringLiteral("group_info"), QJsonArray()}}), JsonTypeError);

    const ChannelModel group = ChannelModel::fromJson(QJsonObject{
        {QStringLiteral("type"), 3},
        {QStringLiteral("group_info"), QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("list"), QStringLiteral("[{\"avatar\":\"x\"},{}]")}}}});
    ASSERT_TRUE(group.groupInfo);
    // The member list arrives as JSON text inside the object and is decoded separately. A member
    // without an avatar keeps its place as an empty string.
    EXPECT_EQ(group.groupInfo->avatars(), (QStringList{QStringLiteral("x"), QString("")}));
}

TEST(ChannelStatusModelTest, KeepsChannelAndReadTimes)
{
    const ChannelStatusModel s = ChannelStatusModel::fromMap(QJsonObject{
        {QStringLiteral("channel"), QStringLiteral("c")}, {QStringLiteral("join_time"), 1}, {QStringLiteral("last_read"), qint64(15000000000000000)},
        {QStringLiteral("unread"), 3}, {QStringLiteral("ch_read"), qint64(14000000000000001)}});
    EXPECT_EQ(s.channel, QStringLiteral("c"));
    EXPECT_EQ(s.lastRead, 15000000000000000);
    // Above 2^53, about 9.007e15, a double cannot hold odd numbers. This value would come back as
    // an even one if it passed through a double on the way.
    EXPECT_EQ(s.chRead, 14000000000000001);
    EXPECT_FALSE(ChannelStatusModel::fromMap({}).lastRead);
    EXPECT_THROW(ChannelStatusModel::fromMap(QJsonObject{{QStringLiteral("unread"), QStringLiteral("3")}}), JsonTypeError);
}

} // namespace
