// What the operations receive reaches the instance's stores, in the order the operations write it.
#include "api_fixture.h"

#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/user_database.h"

using namespace apitest;

namespace {

// Gives the tests short access to the stores of the same instance whose operations they call, so a
// read here sees what the operation wrote. The reads go to the stores directly and not through the
// API, which could answer from the server's reply.
class WriteThroughTest : public ApiTest {
protected:
    InstanceStores &stores() { return fendal->stores(); }
    UserDatabase &users() { return stores().userDatabase(); }
    GroupDatabase &groupStore() { return stores().groupDatabase(); }
    ConversationDatabase &conversations() { return stores().conversationDatabase(); }
    CommonDatabaseManager &common() { return stores().commonDatabase(); }

    // Saves a conversation under a name that no faked reply uses. When a test later finds another
    // name in the row, it came from the operation under test.
    void addConversation(const QString &channel, const QString &fromId)
    {
        ConversationModel row(channel);
        row.fromId = fromId;
        row.name = QStringLiteral("old name");
        run(conversations().save(row));
    }
};

// Lists the members' uuids in their stored order. A missing list gives an empty result, and a
// member without a uuid gives an empty string, so the length still equals the number of members.
QStringList uuidsOf(const std::optional<QList<GroupMemberModel>> &members)
{
    QStringList out;
    for (const GroupMemberModel &m : members.value_or(QList<GroupMemberModel>()))
        out << m.userUUid.value_or(QString());
    return out;
}

} // namespace

TEST_F(WriteThroughTest, UserInfoReachesTheUserAndConversationStores)
{
    addConversation(QStringLiteral("ch-3001"), QStringLiteral("uuid-3001"));
    catalogue->setData(UserApi::accountFindPath,
                       QJsonObject{{QStringLiteral("friend"), FakeApiCatalogue::user(3001, QStringLiteral("Ann"))}});

    // The lookup goes by uuid. The reply carries the user under "friend", and the same user must
    // come back from the operation and from the store.
    const std::optional<UserModel> user = run(fendal->userApi().getUserInfo(0, QStringLiteral("uuid-3001")));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->nickName, QStringLiteral("Ann"));
    // Both writes are done when the operation returns.
    const auto stored = run(users().queryUser(std::nullopt, QStringLiteral("uuid-3001")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, 3001);
    // The row was added above under this channel, so the optional can be dereferenced. Its name
    // has changed from "old name" to the user's nickname.
    EXPECT_EQ(run(conversations().query(QStringLiteral("ch-3001")))->name, QStringLiteral("Ann"));
}

TEST_F(WriteThroughTest, GroupInfoReachesTheGroupConversationAndUserStores)
{
    // The conversation of a group is keyed by "g" and the group id, so group 12 must update the
    // row "g12".
    addConversation(QStringLiteral("g12"), QStringLiteral("12"));
    const QJsonArray members{FakeApiCatalogue::member(21, 12, QStringLiteral("Bea")),
                             FakeApiCatalogue::member(22, 12, QStringLiteral("Cid"))};
    catalogue->setData(GroupChatApi::groupInfoPath, FakeApiCatalogue::group(12, members));

    const GroupModel group = run(fendal->groupChatApi().getGroupInfo(QStringLiteral("12"), nullptr));
    EXPECT_EQ(uuidsOf(group.list), (QStringList{QStringLiteral("uuid-21"), QStringLiteral("uuid-22")}));
    const auto stored = run(groupStore().query(12));
    ASSERT_TRUE(stored);
    EXPECT_EQ(uuidsOf(stored->list), (QStringList{QStringLiteral("uuid-21"), QStringLiteral("uuid-22")}));
    EXPECT_EQ(run(conversations().query(QStringLiteral("g12")))->name, QStringLiteral("Group 12"));
    // Group members are also stored as users of their own. Looking up the second member shows that
    // the write covers more than the first entry of the list.
    const auto member = run(users().queryUser(std::nullopt, QStringLiteral("uuid-22")));
    ASSERT_TRUE(member);
    EXPECT_EQ(member->nickName, QStringLiteral("Cid"));
}

TEST_F(WriteThroughTest, GroupInfoGoesOnWithTheMembersTheGroupStoreKept)
{
    // The group store writes first and hands back its stored members; the user store gets those.
    GroupModel known = GroupModel::fromJson(FakeApiCatalogue::group(12, QJsonArray{FakeApiCatalogue::member(21, 12)}));
    // The store knows group 12 with member 21 only, and the server then answers with member 23
    // only. The two lists share no member, so each check below tells which one was used.
    run(groupStore().save(known));
    catalogue->setData(GroupChatApi::groupInfoPath, FakeApiCatalogue::group(12, QJsonArray{FakeApiCatalogue::member(23, 12)}));

    const GroupModel group = run(fendal->groupChatApi().getGroupInfo(QStringLiteral("12"), nullptr));
    // The stored list wins even in the returned model: uuid-21 comes back although the server sent
    // 23.
    EXPECT_EQ(uuidsOf(group.list), QStringList{QStringLiteral("uuid-21")});
    EXPECT_TRUE(run(users().queryUser(std::nullopt, QStringLiteral("uuid-21"))).has_value());
    // Member 23 is in the reply but not in the list the group store hands back, so it must not
    // reach the user store.
    EXPECT_FALSE(run(users().queryUser(std::nullopt, QStringLiteral("uuid-23"))).has_value());
}

TEST_F(WriteThroughTest, GroupTheUserIsNotInIsLoggedAndFails)
{
    catalogue->setStatus(GroupChatApi::groupInfoPath, 90004);
    const IMError error = failureOf<IMError>(fendal->groupChatApi().getGroupInfo(QStringLiteral("77"), nullptr));
    EXPECT_EQ(error.code, 90004);
    EXPECT_EQ(error.message, QStringLiteral("no_exit"));
    // The log text is polled for up to 5 seconds, so the test does not depend on the line being
    // written by the time the call fails.
    EXPECT_TRUE(testkit::waitUntil(
        [] { return logText().contains(QStringLiteral("repository_impl getGroupInfo: groupId:77 不存在或者不是群成员")); }, 5000));
    // The failed request must leave no group behind, not even an empty one.
    EXPECT_FALSE(run(groupStore().query(77)).has_value());
}

TEST_F(WriteThroughTest, MemberPagesMergeIntoTheStoredGroup)
{
    run(groupStore().save(GroupModel::fromJson(FakeApiCatalogue::group(12, QJsonArray{FakeApiCatalogue::member(21, 12)}))));
    // The page holds only member 22, while the stored group holds only member 21. A merge gives
    // two members; replacing the list would leave one.
    catalogue->setData(GroupChatApi::memberListPath,
                       QJsonObject{{QStringLiteral("offset"), 0}, {QStringLiteral("limit"), 50}, {QStringLiteral("total"), 2},
                                   {QStringLiteral("list"), QJsonArray{FakeApiCatalogue::member(22, 12)}}});
    const GroupMembersModel page =
        run(fendal->groupChatApi().getGroupMember(kUserId, 12, nullptr, 50, 0, std::nullopt, std::nullopt));
    // The total is the server's figure and not the length of the page, which has one entry here.
    EXPECT_EQ(page.total, 2);
    // The merge may still be running when the page is returned, so the store is queried again
    // until both members are there or 5 seconds have passed.
    EXPECT_TRUE(testkit::waitUntil(
        [&] { return uuidsOf(run(groupStore().query(12))->list).size() == 2; }, 5000));
}

TEST_F(WriteThroughTest, JoinedGroupsAreSavedBeforeThePageReturns)
{
    catalogue->setData(GroupChatApi::groupListPath,
                       QJsonObject{{QStringLiteral("list"), QJsonArray{FakeApiCatalogue::group(31), FakeApiCatalogue::group(32)}},
                                   {QStringLiteral("time"), 5}});
    EXPECT_EQ(run(fendal->groupChatApi().getJoinedGroupList(0)).size(), 2);
    // There is no waiting here, unlike for member pages: both groups must already be stored when
    // the call returns.
    EXPECT_EQ(run(groupStore().queryAll()).size(), 2);
}

TEST_F(WriteThroughTest, PinnedChannelsReachTheConversationStore)
{
    addConversation(QStringLiteral("t1"), QStringLiteral("p1"));
    // Three entries cover the cases: t1 is pinned and has a row, the second has no channel, and t2
    // is marked deleted and has no row yet. The empty one stands in the middle, so t2 also shows
    // that the entries after it are still handled.
    catalogue->setData(ConversationApi::topListPath,
                       QJsonObject{{QStringLiteral("tops"),
                                    QJsonArray{QJsonObject{{QStringLiteral("channel"), QStringLiteral("t1")}, {QStringLiteral("is_deleted"), 0}},
                                               QJsonObject{{QStringLiteral("channel"), QString()}, {QStringLiteral("is_deleted"), 0}},
                                               QJsonObject{{QStringLiteral("channel"), QStringLiteral("t2")}, {QStringLiteral("is_deleted"), 1}}}},
                                   {QStringLiteral("time"), 8}});
    run(fendal->conversationApi().queryTopChannels());
    EXPECT_TRUE(testkit::waitUntil([&] {
        const auto t2 = run(conversations().query(QStringLiteral("t2")));
        // A pin with is_deleted 0 sets isTop to 1, and is_deleted 1 sets it to 0. For t2 a row
        // must even be created to hold the 0, so it is tested for presence before it is read.
        return t2 && t2->isTop == 0 && run(conversations().query(QStringLiteral("t1")))->isTop == 1;
    }, 5000));
    EXPECT_FALSE(run(conversations().query(QString())).has_value()); // the entry without a channel changed nothing
    // The 8 is the "time" value of the reply, kept under the path of the request.
    EXPECT_TRUE(waitForTimestamp(ConversationApi::topListPath, 8));
}

TEST_F(WriteThroughTest, MeetingListsReachTheCommonStore)
{
    catalogue->setData(VoiceCallApi::summaryAllListPath,
                       QJsonObject{{QStringLiteral("list"), QJsonArray{FakeApiCatalogue::meetingRecord(1), FakeApiCatalogue::meetingRecord(2)}}});
    const QList<MeetingRecordModel> records = run(fendal->voiceCallApi().getAllMeetingList(10, 0));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].summaryId, 1); // in the order received
    // The records are returned without a promise that they are stored yet, so the store is polled.
    // The contents further down are checked in the same way.
    EXPECT_TRUE(testkit::waitUntil([&] { return run(common().queryMeetingRecords(0)).size() == 2; }, 5000));

    // The item names summary 1 as its meeting, and the store is later asked for the contents of
    // that same summary.
    catalogue->setData(VoiceCallApi::itemListPath,
                       QJsonObject{{QStringLiteral("list"),
                                    QJsonArray{QJsonObject{{QStringLiteral("item_id"), 7}, {QStringLiteral("summary_id"), 1},
                                                           {QStringLiteral("content"), QStringLiteral("agenda")},
                                                           {QStringLiteral("create_time"), 1700000000}}}}});
    const auto items = run(fendal->voiceCallApi().getMeetingContentList(1, 0, nullptr));
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(testkit::waitUntil([&] { return run(common().queryMeetingRecordContents(1, 0)).size() == 1; }, 5000));
}

TEST_F(WriteThroughTest, ClubMemberProfileIsSavedBeforeItIsReturned)
{
    const auto user = run(fendal->clubApi().getClubFriendInfo(3002001, nullptr));
    ASSERT_TRUE(user);
    // The call was given 3002001, yet the profile is stored under user id 3002. The store is read
    // once without waiting, so the save has to be complete when the call returns.
    EXPECT_TRUE(run(users().queryUser(3002)).has_value());
}
