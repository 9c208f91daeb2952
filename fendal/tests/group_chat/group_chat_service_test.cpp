/*
 * Runs the group chat service against a scripted fake server and a real group store, and checks
 * both ends: the JSON body that was posted and what the caller and the store receive. The tests
 * set a reply for a path, drive the call with run(), or with failureOf() when an error is
 * expected, and then look at the recorded requests. Some store writes finish after the caller has
 * its answer, so those checks poll with waitUntil or let the work drain with settle(). A reply
 * stays in force until the path is given another, which is why the order of steps within a test
 * matters.
 */
#include "../api/api_fixture.h"

#include "database/group_database.h"
#include "group_chat/group_chat_service.h"
#include "util/json_reader.h"

#include <QJsonArray>

using namespace apitest;

namespace {

// Builds groups with consecutive ids: groups(3, 10) holds 10, 11 and 12. A count of 0 gives an
// empty array.
QJsonArray groups(qint64 count, qint64 firstId = 1)
{
    QJsonArray out;
    for (qint64 i = 0; i < count; ++i)
        out.append(FakeApiCatalogue::group(firstId + i));
    return out;
}

// Fills only the id, name and channel; the other fields keep their defaults. Id 9 gets the channel
// "g9".
GroupModel storedGroup(qint64 id, const QString &name)
{
    GroupModel g;
    g.id = id;
    g.name = name;
    g.channel = QStringLiteral("g%1").arg(id);
    return g;
}

// Keeps the order of the list, so comparisons check order as well as content. A group without an
// id appears as -1 instead of vanishing.
QList<qint64> idsOf(const QList<GroupModel> &list)
{
    QList<qint64> out;
    for (const auto &g : list)
        out << g.id.value_or(-1);
    return out;
}

// Gives short access to the service under test and to the store it writes to, both owned by the
// client object, so a test can seed or inspect the same data the service uses.
class GroupChatServiceTest : public ApiTest {
protected:
    GroupChatService &service() { return fendal->groupChat(); }
    GroupDatabase &store() { return fendal->stores().groupDatabase(); }
};

} // namespace

// The number of groups the fake server holds, and how many page requests are needed to fetch them.
struct PagingCase {
    qint64 groupsOnServer;
    int requests;
};

class GroupListPagingTest : public GroupChatServiceTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(GroupListPagingTest, PagesWhilePagesAreFullAndSavesTheSyncTimeAtTheEnd)
{
    const PagingCase c = GetParam();
    // Only the last page carries a time, so the saved value of 4242 can come from nowhere else
    // than the end of the paging.
    catalogue->servePages(GroupChatApi::groupListPath, groups(c.groupsOnServer),
                          {.extra = [](qint64, bool last) { return last ? QJsonObject{{"time", 4242}} : QJsonObject{}; }});

    const QList<GroupModel> shown = run(service().fetchGroupList());
    EXPECT_EQ(server.count(GroupChatApi::groupListPath), c.requests);
    EXPECT_EQ(shown.size(), c.groupsOnServer);
    // Each request must continue where the previous page ended. For 120 groups the offsets are 0,
    // 50 and 100.
    for (int i = 0; i < c.requests; ++i)
        EXPECT_EQ(body(GroupChatApi::groupListPath, i).value("offset").toInteger(), i * 50);
    // Waits for the value, since the sync time need not be stored yet when the list is returned.
    EXPECT_TRUE(waitForTimestamp(GroupChatApi::groupListPath, 4242));
}

// The cases sit around the page size of 50. A short page ends the loop, so 49 takes one request.
// Exactly 50 is a full page, so a second, empty one has to be fetched. An empty server still costs
// one request, and 120 is 50 + 50 + 20.
INSTANTIATE_TEST_SUITE_P(Pages, GroupListPagingTest,
                         ::testing::Values(PagingCase{49, 1}, PagingCase{50, 2}, PagingCase{0, 1}, PagingCase{120, 3}));

TEST_F(GroupChatServiceTest, StoredGroupsAreShownWhileTheServerIsDown)
{
    run(store().saveAll({storedGroup(1, QStringLiteral("Hiking club")), storedGroup(2, QStringLiteral("Family"))}));
    // The first failure is a broken connection, the second below a status code from the server.
    // Neither may reach the caller, who gets the stored groups.
    server.on(GroupChatApi::groupListPath, ApiReply::dropConnection());

    EXPECT_EQ(idsOf(run(service().fetchGroupList())), (QList<qint64>{1, 2}));
    server.on(GroupChatApi::groupListPath, ApiReply::status(90002));
    // The search text is matched without regard to case: "hik" finds "Hiking club" and leaves out
    // "Family".
    EXPECT_EQ(idsOf(run(service().fetchGroupList(true, QStringLiteral("hik")))), (QList<qint64>{1}));

    // Without a refresh the server is not asked.
    server.clearRequests();
    // The first argument turns the refresh off, and the cleared request log makes the zero below
    // count this call alone.
    EXPECT_EQ(idsOf(run(service().fetchGroupList(false, QStringLiteral("fam")))), (QList<qint64>{2}));
    EXPECT_EQ(server.count(GroupChatApi::groupListPath), 0);
}

TEST_F(GroupChatServiceTest, GroupListPageOfWrongKindEndsTheRefreshQuietly)
{
    run(store().saveAll({storedGroup(1, QStringLiteral("Kept"))}));
    // The page arrives as a success, but its id is text. The failed parsing must neither throw to
    // the caller nor disturb the group already stored.
    server.on(GroupChatApi::groupListPath,
              ApiReply::ok(QJsonObject{{"list", QJsonArray{QJsonObject{{"id", "not a number"}}}}}));
    EXPECT_EQ(idsOf(run(service().fetchGroupList())), (QList<qint64>{1}));
}

TEST_F(GroupChatServiceTest, CreateSendsTheNameCutTo50Utf16UnitsAndStoresTheGroup)
{
    server.on(GroupChatApi::createPath, ApiReply::ok(FakeApiCatalogue::group(88)));
    const QString sixty = QString(QStringLiteral("x")).repeated(60);
    const GroupModel created = run(service().createGroupChat(sixty, {7, 8}));
    EXPECT_EQ(created.id, 88);
    // The whole object is compared, so a missing or extra key fails as well. The 60 characters are
    // cut to 50 before sending.
    EXPECT_EQ(body(GroupChatApi::createPath),
              (QJsonObject{{"userId", kUserId}, {"name", QString(QStringLiteral("x")).repeated(50)}, {"type", 1},
                           {"pwd_on", 1}, {"allow_invite", 1}, {"user_ids", QJsonArray{7, 8}}}));
    // The new group is written to the store independently of the returned value, so the test
    // allows it up to five seconds.
    EXPECT_TRUE(testkit::waitUntil([&] { return run(store().query(88)).has_value(); }, 5000));

    // Exactly 50 units is the longest name that passes unchanged.
    const QString fifty = QString(QStringLiteral("y")).repeated(50);
    run(service().createGroupChat(fifty, {}));
    EXPECT_EQ(body(GroupChatApi::createPath, 1).value("name").toString(), fifty);

    // A character outside the basic plane is never split in half.
    const QString emojiAtTheCut = QString(QStringLiteral("z")).repeated(49) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    run(service().createGroupChat(emojiAtTheCut, {}));
    // The emoji takes two UTF-16 units, the 50th and 51st. Cutting at 50 would leave half of the
    // pair, so the cut moves back to 49.
    EXPECT_EQ(body(GroupChatApi::createPath, 2).value("name").toString(), QString(QStringLiteral("z")).repeated(49));
}

TEST_F(GroupChatServiceTest, CreateWithoutAGroupInTheReplyFailsWithCodeZero)
{
    // Status 0 means success, yet the data is a number and not a group. The call must fail,
    // carrying the reply's own code and message.
    server.on(GroupChatApi::createPath, ApiReply::json(QJsonObject{{"status", 0}, {"msg", "no group"}, {"data", 5}}));
    IMError e = failureOf<IMError>(service().createGroupChat(QStringLiteral("n"), {}));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message, QStringLiteral("no group"));

    server.on(GroupChatApi::createPath, ApiReply::ok());
    e = failureOf<IMError>(service().createGroupChat(QStringLiteral("n"), {}));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message, QStringLiteral("error"));

    // Here the data is an object, but one of its fields has the wrong type. That surfaces as
    // JsonTypeError, not as the IMError used when there is no group at all.
    server.on(GroupChatApi::createPath, ApiReply::ok(QJsonObject{{"id", 3}, {"member_count", "three"}}));
    EXPECT_THROW(run(service().createGroupChat(QStringLiteral("n"), {})), JsonTypeError);
}

// One keepMessagePermission value and the two flags it has to be sent as.
struct PermissionCase {
    qint64 permission;
    int manager;
    int member;
};

class KeepPermissionTest : public GroupChatServiceTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(KeepPermissionTest, SendsTheFlagPair)
{
    const PermissionCase c = GetParam();
    // Only this field is set, and the exact comparison below proves that the unset ones are not
    // sent.
    EXPECT_TRUE(run(service().updateGroupInfo(5, {.keepMessagePermission = c.permission})));
    EXPECT_EQ(body(GroupChatApi::updatePath),
              (QJsonObject{{"group_id", 5}, {"is_timed_manager", c.manager}, {"is_timed_member", c.member}}));
}

// The single value is split into two flags: 0 sends 1 for both, 1 raises only the manager flag to
// 2, and 5 raises both.
INSTANTIATE_TEST_SUITE_P(Permissions, KeepPermissionTest,
                         ::testing::Values(PermissionCase{0, 1, 1}, PermissionCase{1, 2, 1}, PermissionCase{5, 2, 2}));

TEST_F(GroupChatServiceTest, UpdateSendsOnlyTheGivenFields)
{
    // A field given as false is still sent, unlike one that is not given. isMute maps to is_voice
    // the other way round from a plain boolean: false is 1 and true is 2.
    run(service().updateGroupInfo(5, {.isMute = false}));
    EXPECT_EQ(body(GroupChatApi::updatePath), (QJsonObject{{"group_id", 5}, {"is_voice", 1}}));
    run(service().updateGroupInfo(5, {.name = QStringLiteral("N"), .avatarUrl = QStringLiteral("https://a/g.png"),
                                      .isMute = true, .description = QStringLiteral("D")}));
    EXPECT_EQ(body(GroupChatApi::updatePath, 1),
              (QJsonObject{{"group_id", 5}, {"name", "N"}, {"avatar", "https://a/g.png"}, {"is_voice", 2}, {"description", "D"}}));

    server.on(GroupChatApi::updatePath, ApiReply::status(90001));
    // A refused update throws with the server's status as the code; it does not return false.
    EXPECT_EQ(failureOf<IMError>(service().updateGroupInfo(5, {.name = QStringLiteral("N")})).code, 90001);
}

TEST_F(GroupChatServiceTest, MembershipChangesPostTheirPaths)
{
    // The calls run first and the bodies are compared afterwards. That works because each call
    // posts to its own path, where its request is the first one recorded.
    EXPECT_TRUE(run(service().exitGroup(3)));
    EXPECT_TRUE(run(service().addGroupMembers(3, {1, 2})));
    EXPECT_TRUE(run(service().deleteGroupMembers(3, {2})));
    EXPECT_TRUE(run(service().addGroupManagers(3, {1})));
    EXPECT_TRUE(run(service().deleteGroupManagers(3, {1})));
    EXPECT_EQ(body(GroupChatApi::quitPath), (QJsonObject{{"group_id", 3}}));
    EXPECT_EQ(body(GroupChatApi::joinInPath), (QJsonObject{{"group_id", 3}, {"user_ids", QJsonArray{1, 2}}}));
    EXPECT_EQ(body(GroupChatApi::kickOutPath), (QJsonObject{{"group_id", 3}, {"user_ids", QJsonArray{2}}}));
    EXPECT_EQ(body(GroupChatApi::addManagerPath), (QJsonObject{{"group_id", 3}, {"user_ids", QJsonArray{1}}}));
    EXPECT_EQ(body(GroupChatApi::removeManagerPath), (QJsonObject{{"group_id", 3}, {"user_ids", QJsonArray{1}}}));

    // Replaces the reply for this path only, to show that a refusal reaches the caller as an
    // error.
    server.on(GroupChatApi::kickOutPath, ApiReply::status(90001));
    EXPECT_EQ(failureOf<IMError>(service().deleteGroupMembers(3, {2})).code, 90001);
}

TEST_F(GroupChatServiceTest, GroupInfoIsCacheFirstAndRefreshedInTheBackground)
{
    run(store().save(storedGroup(9, QStringLiteral("Cached"))));
    GroupModel fresh = storedGroup(9, QStringLiteral("Renamed"));
    // The reply is held back for 200 ms, so the caller clearly gets the stored name before the
    // fresh one can arrive.
    server.on(GroupChatApi::groupInfoPath, ApiReply::ok(fresh.toJson()).after(200));

    const auto shown = run(service().fetchGroupInfo(9));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, QStringLiteral("Cached"));
    // The group is known to be in the store already, so the result can be dereferenced without a
    // check while polling for the new name.
    EXPECT_TRUE(testkit::waitUntil([&] { return run(store().query(9))->name == QStringLiteral("Renamed"); }, 5000));

    // A refusal of the refresh reaches nobody.
    server.on(GroupChatApi::groupInfoPath, ApiReply::status(90004));
    EXPECT_EQ(run(service().fetchGroupInfo(9))->name, QStringLiteral("Renamed"));
    // Lets the refused background refresh finish, so that it runs out within this step and does
    // not overlap the next requests.
    settle();

    // Unknown group: the server's answer, or its refusal.
    EXPECT_EQ(failureOf<IMError>(service().fetchGroupInfo(10)).code, 90004);
    server.on(GroupChatApi::groupInfoPath, ApiReply::ok(storedGroup(10, QStringLiteral("New")).toJson()));
    EXPECT_EQ(run(service().fetchGroupInfo(10))->name, QStringLiteral("New"));
}

TEST_F(GroupChatServiceTest, LatestGroupInfoWaitsForTheServerThenReadsTheStore)
{
    server.on(GroupChatApi::groupInfoPath, ApiReply::ok(storedGroup(4, QStringLiteral("Server")).toJson()));
    // Nothing was stored for group 4 beforehand, so the name can only have come from the server's
    // reply.
    const auto latest = run(service().fetchGroupInfoLatest(4, fendal->newCancelToken()));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->name, QStringLiteral("Server"));
    EXPECT_EQ(body(GroupChatApi::groupInfoPath), (QJsonObject{{"group_id", 4}}));

    server.on(GroupChatApi::groupInfoPath, ApiReply::status(90004));
    // Group 4 has been fetched once by now, yet the refusal still reaches the caller. This is the
    // difference from fetchGroupInfo, which answers from the store and hides a failed refresh.
    EXPECT_EQ(failureOf<IMError>(service().fetchGroupInfoLatest(4, fendal->newCancelToken())).code, 90004);
}

TEST_F(GroupChatServiceTest, MemberPageSendsItsQueryAndIsMergedIntoTheStoredGroup)
{
    // The group has to be in the store first, since the member page is merged into an existing
    // entry.
    run(store().save(storedGroup(6, QStringLiteral("Six"))));
    server.on(GroupChatApi::memberListPath,
              ApiReply::ok(QJsonObject{{"offset", 0}, {"limit", 50}, {"total", 1},
                                       {"list", QJsonArray{FakeApiCatalogue::member(31, 6, QStringLiteral("Ann"))}}}));
    const GroupMembersModel page = run(service().fetchGroupMemberList(6, fendal->newCancelToken()));
    ASSERT_TRUE(page.list);
    EXPECT_EQ(page.list->size(), 1);
    // Called without further arguments, the query falls back to offset 0, limit 50, an empty
    // search and query type 0.
    EXPECT_EQ(body(GroupChatApi::memberListPath),
              (QJsonObject{{"userId", kUserId}, {"group_id", 6}, {"offset", 0}, {"limit", 50}, {"search", ""}, {"query_type", 0}}));
    // The merge may finish after the page is returned, so the test polls until the stored group
    // lists its one member.
    EXPECT_TRUE(testkit::waitUntil([&] {
        const auto g = run(store().query(6));
        return g && g->list && g->list->size() == 1;
    }, 5000));

    // The limit comes before the offset in the argument list: 20, 40 is sent as limit 20 and
    // offset 40.
    run(service().fetchGroupMemberList(6, fendal->newCancelToken(), 20, 40, 3, QStringLiteral("an")));
    EXPECT_EQ(body(GroupChatApi::memberListPath, 1),
              (QJsonObject{{"userId", kUserId}, {"group_id", 6}, {"offset", 40}, {"limit", 20}, {"search", "an"}, {"query_type", 3}}));
}

TEST_F(GroupChatServiceTest, AnOlderMemberPageArrivingLastNeverReplacesANewerOne)
{
    run(store().save(storedGroup(6, QStringLiteral("Six"))));
    auto pageWith = [](const QString &nick, int delayMs) {
        return ApiReply::ok(QJsonObject{{"offset", 0}, {"limit", 50}, {"total", 2},
                                        {"list", QJsonArray{FakeApiCatalogue::member(31, 6, nick)}}})
            .after(delayMs);
    };
    int served = 0;
    // Decides per request, not per member: the first to arrive is answered after 400 ms, later
    // ones at once, so the replies come back in reverse order.
    server.on(GroupChatApi::memberListPath, [&](const ApiRequest &) {
        // The first request answers last, with what the member was called before.
        return ++served == 1 ? pageWith(QStringLiteral("old name"), 400) : pageWith(QStringLiteral("new name"), 0);
    });
    auto older = service().fetchGroupMemberList(6, fendal->newCancelToken());
    // Makes sure the older request has reached the server before the newer one starts. Otherwise
    // the two could swap roles and the test would prove nothing.
    ASSERT_TRUE(testkit::waitUntil([&] { return served == 1; }, 5000));
    run(service().fetchGroupMemberList(6, fendal->newCancelToken()));
    const GroupMembersModel late = run(std::move(older));
    EXPECT_EQ(late.list->first().nickName, QStringLiteral("old name")); // the caller still gets its page
    // Gives a late write by the older page time to happen. Without the pause the check could pass
    // merely because the store had not been touched yet.
    settle(200);
    const auto g = run(store().query(6));
    ASSERT_TRUE(g && g->list && g->list->size() == 1);
    EXPECT_EQ(g->list->first().nickName, QStringLiteral("new name"));
}
