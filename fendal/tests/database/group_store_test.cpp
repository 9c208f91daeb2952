/*
 * Checks the group records and then the group store. The first part reads and writes group, member
 * and page JSON with no store behind it; the second writes groups through the store and reads them
 * back. Small helpers build models and reduce results to lists of ids, so groups and members are
 * compared as sequences and a wrong order fails like a missing entry. Store calls hand back tasks
 * that run() completes, and raw SQL counts go through the store's own handle to see rows that the
 * model queries leave out.
 */
#include "stores2_fixture.h"

#include "database/sqlite/connection.h"
#include "util/json_reader.h"

#include <QJsonDocument>

using namespace stores2;

namespace {

// The parse result is not checked: text that is not a JSON object comes out as an empty object, so
// a typo in a test's literal reads as a record without keys.
QJsonObject groupObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// An empty nick becomes "n" plus the user id, so member(10, 1) is called "n1". The group id is 1
// even for members put into group 2, which still has to list them as its own.
GroupMemberModel member(qint64 id, qint64 userId, const QString &nick = {})
{
    GroupMemberModel m;
    m.id = id;
    m.userId = userId;
    m.nickName = nick.isEmpty() ? QStringLiteral("n%1").arg(userId) : nick;
    m.groupId = 1;
    return m;
}

// Leaving members out gives a model with no list, which the store tests tell apart from an empty
// list, although memberCount is 0 for both. The channel is "g" plus the id, so the calls that take
// a channel reach group 1 as "g1".
GroupModel group(qint64 id, const QString &name, std::optional<QList<GroupMemberModel>> members = std::nullopt)
{
    GroupModel g;
    g.id = id;
    g.name = name;
    g.channel = QStringLiteral("g%1").arg(id);
    // Has to be read before the next line moves the list away.
    g.memberCount = members ? members->size() : 0;
    g.list = std::move(members);
    return g;
}

// A missing group, a missing list and an empty list all give an empty result, so a test that must
// tell them apart asserts on the optional itself. A member without a user id shows as -1.
QList<qint64> userIds(const std::optional<GroupModel> &g)
{
    QList<qint64> out;
    if (g && g->list) {
        for (const GroupMemberModel &m : *g->list)
            out << m.userId.value_or(-1);
    }
    return out;
}

// A group without an id keeps its place as -1, so the positions of the others still line up.
QList<qint64> groupIds(const QList<GroupModel> &list)
{
    QList<qint64> out;
    for (const GroupModel &g : list)
        out << g.id.value_or(-1);
    return out;
}

} // namespace

// ---- the group records ----

TEST(GroupModelTest, MemberListAsArrayOrAsJsonTextReadsTheSame)
{
    const QByteArray members = R"([{"id": 1, "user_id": 10, "nick_name": "x", "avatar": "a1"}, {"id": 2, "user_id": 20}])";
    const GroupModel fromArray = GroupModel::fromJson(groupObject(R"({"id": 5, "list": )" + members + "}"));
    // Here the value of "list" is one JSON string holding the text of the array, not an array.
    QJsonObject asText{{QStringLiteral("id"), 5}, {QStringLiteral("list"), QString::fromUtf8(members)}};
    const GroupModel fromText = GroupModel::fromJson(asText);
    EXPECT_EQ(fromArray.toJson(), fromText.toJson());
    // avatars() keeps one entry per member: the second has no avatar and still takes its place as
    // an empty string.
    EXPECT_EQ(fromArray.avatars(), (QStringList{QStringLiteral("a1"), QString()}));

    const GroupModel none = GroupModel::fromJson(groupObject(R"({"id": 5})"));
    // With no "list" key the list stays unset, avatars() has no value, the default name is empty
    // and the written form has no such key either. The empty array at the end gives a list that is
    // set and empty.
    EXPECT_FALSE(none.list);
    EXPECT_FALSE(none.avatars());
    EXPECT_EQ(none.defaultGroupName(), QString());
    EXPECT_FALSE(none.toJson().contains(QStringLiteral("list")));
    EXPECT_TRUE(GroupModel::fromJson(groupObject(R"({"list": []})")).list->isEmpty());
}

// One bad value, even inside a nested member, throws for the whole record instead of leaving that
// field unset. Digits in quotes do not pass as a number, 1.5 does not pass as a total, and a list
// given as text has to parse.
TEST(GroupModelTest, ValuesOfTheWrongKindFailTheWholeRecord)
{
    EXPECT_THROW(GroupModel::fromJson(groupObject(R"({"member_count": "3"})")), JsonTypeError);
    EXPECT_THROW(GroupModel::fromJson(groupObject(R"({"list": [{"user_id": "10"}]})")), JsonTypeError);
    EXPECT_THROW(GroupModel::fromJson(groupObject(R"({"list": 3})")), JsonTypeError);
    EXPECT_THROW(GroupModel::fromJson(groupObject(R"({"list": "not json"})")), JsonTypeError);
    EXPECT_THROW(GroupMembersModel::fromJson(groupObject(R"({"total": 1.5})")), JsonTypeError);
}

TEST(GroupModelTest, AvatarsAreCutToNineAndDefaultNameJoinsDisplayNames)
{
    GroupModel g;
    QList<GroupMemberModel> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << member(i, i);
    // member() sets no avatar, so the cut from twelve to nine counts members and not pictures.
    g.list = twelve;
    EXPECT_EQ(g.avatars()->size(), 9);

    GroupMemberModel a;
    a.friendRemark = QStringLiteral("A");
    a.nickName = QStringLiteral("x");
    GroupMemberModel b;
    // A remark that is set but empty. The default name passes over it to the nickname "y", whereas
    // getSuspensionTag() in the next test stops at such a remark.
    b.friendRemark = QString("");
    b.nickName = QStringLiteral("y");
    g.list = QList<GroupMemberModel>{a, b};
    EXPECT_EQ(g.defaultGroupName(), QStringLiteral("A、y"));
}

TEST(GroupModelTest, MemberFlagsTagsAndWrittenForm)
{
    // The two directions use different forms: reading takes the number 1 and not JSON true, while
    // toJson() writes a bool.
    EXPECT_FALSE(GroupMemberModel::fromJson(groupObject(R"({"is_cancel_account": true})")).isCancelAccount);
    EXPECT_TRUE(GroupMemberModel::fromJson(groupObject(R"({"is_cancel_account": 1})")).isCancelAccount);

    GroupMemberModel m = GroupMemberModel::fromJson(groupObject(R"({"nick_name": "Bob", "friend_remark": "", "is_cancel_account": 1})"));
    EXPECT_EQ(m.getSuspensionTag(), QStringLiteral("#")); // an empty remark counts, not the nickname
    m.friendRemark = std::nullopt;
    // With the remark unset the nickname decides, "Bob" giving "B"; with neither, the tag falls
    // back to "#".
    EXPECT_EQ(m.getSuspensionTag(), QStringLiteral("B"));
    m.nickName = std::nullopt;
    EXPECT_EQ(m.getSuspensionTag(), QStringLiteral("#"));

    m.nickName = QStringLiteral("Bob");
    const QJsonObject written = m.toJson();
    // The key changes on the way out: the nickname is read from nick_name and written as nickName.
    EXPECT_EQ(written.value(QStringLiteral("nickName")), QStringLiteral("Bob"));
    EXPECT_FALSE(written.contains(QStringLiteral("nick_name")));
    EXPECT_EQ(written.value(QStringLiteral("is_cancel_account")), QJsonValue(true));
    // Key order is part of the text form: id comes before group_id, where a QJsonObject would sort
    // them the other way. Unset ids are written as null.
    EXPECT_TRUE(m.toJsonText().startsWith(R"({"id":null,"group_id":null,"user_id":null,)"));
}

TEST(GroupModelTest, MemberPage)
{
    const GroupMembersModel page = GroupMembersModel::fromJson(groupObject(R"({"offset": 0, "limit": 50, "total": 2, "list": [{"user_id": 1}]})"));
    EXPECT_EQ(page.total, 2);
    ASSERT_TRUE(page.list);
    EXPECT_EQ(page.list->at(0).userId, 1);
    const GroupMembersModel empty = GroupMembersModel::fromJson(groupObject(R"({"total": 0})"));
    EXPECT_FALSE(empty.list);
    // Unset numbers are written as null, while an unset list is left out altogether.
    EXPECT_EQ(empty.toJsonText(), QByteArray(R"({"offset":null,"limit":null,"total":0})"));
}

TEST(DbGroupTest, MapFormNeedsAnIdAndReadsAMissingListAsEmpty)
{
    DbGroup row;
    row.id = 3;
    row.name = QStringLiteral("g");
    DbGroupMember m;
    m.id = 4;
    m.isCancelAccount = 1;
    row.groupMember << m;
    EXPECT_EQ(DbGroup::fromEJson(row.toEJson()), row);
    EXPECT_TRUE(DbGroup::fromEJson(QJsonObject{{QStringLiteral("id"), 3}}).groupMember.isEmpty());
    // The id alone decides: a group with a name and a member with a userId both throw without it.
    // The type of the exception is left open.
    EXPECT_ANY_THROW(DbGroup::fromEJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("g")}}));
    EXPECT_ANY_THROW(DbGroupMember::fromEJson(QJsonObject{{QStringLiteral("userId"), 1}}));
}

// ---- the store ----

class GroupStoreTest : public Stores2Test {
protected:
    // Runs on the store's handle, which is used without a null check, so call it after a store
    // call has run, as the tests here do. A query that yields no number gives -1, which no count
    // can be.
    qint64 count(const QString &sql)
    {
        auto work = [sql](sqlite::Connection &db) { return db.queryInt64(sql).value_or(-1); };
        return run(groups().handle()->run(std::move(work)));
    }
};

TEST_F(GroupStoreTest, MembersKeepTheirOrder)
{
    // Neither the member ids (30, 10, 20) nor the user ids (3, 1, 2) are sorted, so ordering by
    // either would fail. save() and saveAll() both write, and query() and queryAll() both read, to
    // cover each path.
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(30, 3), member(10, 1), member(20, 2)})));
    run(groups().saveAll({group(2, QStringLiteral("two"), QList<GroupMemberModel>{member(50, 5), member(40, 4)})}));
    EXPECT_EQ(userIds(run(groups().query(1))), (QList<qint64>{3, 1, 2}));
    const QList<GroupModel> all = run(groups().queryAll());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(userIds(all[0]), (QList<qint64>{3, 1, 2}));
    EXPECT_EQ(userIds(all[1]), (QList<qint64>{5, 4}));
    EXPECT_FALSE(run(groups().query(99)));
}

TEST_F(GroupStoreTest, UpdateKeepsStoredMembersOverTheCallersList)
{
    // Not stored yet: the model's own members are written.
    run(groups().update(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1), member(20, 2)})));
    EXPECT_EQ(userIds(run(groups().query(1))), (QList<qint64>{1, 2}));

    // An empty or missing list keeps the stored members, while the other columns change.
    run(groups().update(group(1, QStringLiteral("renamed"), QList<GroupMemberModel>{})));
    GroupModel g = run(groups().update(group(1, QStringLiteral("renamed again"))));
    // The returned model carries the stored members although it was passed in without a list.
    EXPECT_EQ(userIds(g), (QList<qint64>{1, 2}));
    auto stored = run(groups().query(1));
    EXPECT_EQ(stored->name, QStringLiteral("renamed again"));
    EXPECT_EQ(userIds(stored), (QList<qint64>{1, 2}));

    // The caller's own list loses against stored members, and the caller ends up holding them.
    g = run(groups().update(group(1, QStringLiteral("x"), QList<GroupMemberModel>{member(90, 9)})));
    EXPECT_EQ(userIds(g), (QList<qint64>{1, 2}));
    EXPECT_EQ(userIds(run(groups().query(1))), (QList<qint64>{1, 2}));
}

// Unlike update(), saveAll() takes a model without a list as a group without members, so group 1
// loses its link to user 1.
TEST_F(GroupStoreTest, SaveAllTakesEachModelsOwnList)
{
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1)})));
    run(groups().saveAll({group(1, QStringLiteral("one")), group(2, QStringLiteral("two"))}));
    for (const GroupModel &g : run(groups().queryAll())) {
        // The models were saved with no list, yet an empty one comes back: the store does not keep
        // that difference.
        ASSERT_TRUE(g.list);
        EXPECT_TRUE(g.list->isEmpty());
    }
    // The unlinked member row stays in its table.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DbGroupMember")), 1);
}

TEST_F(GroupStoreTest, SaveMemberListReplacesInPlaceAndAppends)
{
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1), member(20, 2), member(30, 3)})));
    // Members are matched by user id against the stored list, so member 21 takes the second place
    // from member 20. The two entries for user 4 match nothing stored and are not matched with
    // each other, so both are appended: 1, 2, 3, 4, 4.
    run(groups().saveMemberList({member(21, 2, QStringLiteral("two renamed")), member(40, 4), member(41, 4)}, 1));
    const auto g = run(groups().query(1));
    EXPECT_EQ(userIds(g), (QList<qint64>{1, 2, 3, 4, 4}));
    EXPECT_EQ(g->list->at(1).nickName, QStringLiteral("two renamed"));
    EXPECT_EQ(g->list->at(1).id, 21);

    run(groups().saveMemberList({member(60, 6)}, 77)); // not stored: nothing
    EXPECT_FALSE(run(groups().query(77)));
}

TEST_F(GroupStoreTest, OverlappingMemberMergesLoseNothing)
{
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1)})));
    // Both merges are started before either is awaited. If each read the list before the other had
    // written it, the later write would drop the other's member.
    auto a = groups().saveMemberList({member(20, 2)}, 1);
    auto b = groups().saveMemberList({member(30, 3)}, 1);
    run(std::move(a));
    run(std::move(b));
    EXPECT_EQ(userIds(run(groups().query(1))), (QList<qint64>{1, 2, 3}));
}

TEST_F(GroupStoreTest, DeleteMembersOnlyUnlinks)
{
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1), member(20, 2), member(30, 3)})));
    // The group goes by its channel and the members by user id; 99 is no member and is passed
    // over.
    run(groups().deleteMembers(QStringLiteral("g1"), {2, 99}));
    auto g = run(groups().query(1));
    EXPECT_EQ(userIds(g), (QList<qint64>{1, 3}));
    // memberCount is a stored value of its own and is not recounted: it stays 3 with two members
    // left.
    EXPECT_EQ(g->memberCount, 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DbGroupMember WHERE userId = 2")), 1);

    run(groups().deleteMembers(QStringLiteral("g1"), {99}));
    run(groups().deleteMembers(QStringLiteral("g-unknown"), {1}));
    EXPECT_EQ(userIds(run(groups().query(1))), (QList<qint64>{1, 3}));
}

TEST_F(GroupStoreTest, DeleteByChannelRemovesTheGroupAndReportsNothing)
{
    run(groups().save(group(1, QStringLiteral("one"), QList<GroupMemberModel>{member(10, 1)})));
    run(groups().save(group(2, QStringLiteral("two"))));
    EXPECT_NO_THROW(run(groups().deleteByChannel(QStringLiteral("g-unknown"))));
    run(groups().deleteByChannel(QStringLiteral("g1")));
    EXPECT_EQ(groupIds(run(groups().queryAll())), (QList<qint64>{2}));
    // The member row outlives its group, the links do not. Group 2 has no members, so a count of
    // zero links means that those of group 1 are gone.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DbGroupMember")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DbGroup_groupMember")), 0);

    // Even a store that cannot open reports nothing here.
    fendal->user().loginUser().setUserId(0);
    EXPECT_NO_THROW(run(groups().deleteByChannel(QStringLiteral("g2"))));
}

// Lists come in the store's own order: groups in the order they were first stored.
struct GroupOrderCase {
    // Becomes part of the test's name, so it has to be unique and made of ASCII letters and
    // digits.
    const char *name;
    QList<qint64> page;        // saved together first
    QList<qint64> savedAgain;  // then each saved again alone
    QList<qint64> removed;     // then each removed by its channel, and stored again
    QList<qint64> listed;
};

class GroupOrderTest : public GroupStoreTest, public ::testing::WithParamInterface<GroupOrderCase> {};

TEST_P(GroupOrderTest, GroupsInTheOrderTheyWereFirstStored)
{
    QList<GroupModel> page;
    for (qint64 id : GetParam().page)
        page << group(id, QStringLiteral("club %1").arg(id));
    run(groups().saveAll(page));
    for (qint64 id : GetParam().savedAgain)
        run(groups().update(group(id, QStringLiteral("club %1").arg(id))));
    // Removing a group gives up its place: from 3, 1, 2 the deletion of 3 leaves 1, 2, and saving
    // it again puts it at the end, 1, 2, 3.
    for (qint64 id : GetParam().removed) {
        run(groups().deleteByChannel(QStringLiteral("g%1").arg(id)));
        run(groups().save(group(id, QStringLiteral("club %1").arg(id))));
    }
    EXPECT_EQ(groupIds(run(groups().queryAll())), GetParam().listed);
    // Every name starts with "club", so the search finds all groups and must list them as
    // queryAll() does.
    EXPECT_EQ(groupIds(run(groups().searchGroupByKeyword(QStringLiteral("club")))), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupOrderTest,
    ::testing::Values(GroupOrderCase{"OnePage", {3, 1, 2}, {}, {}, {3, 1, 2}},
                      GroupOrderCase{"StoredAgainKeepsItsPlace", {3, 1, 2}, {1, 3}, {}, {3, 1, 2}},
                      GroupOrderCase{"RemovedAndStoredAgainComesLast", {3, 1, 2}, {}, {3}, {1, 2, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GroupStoreTest, MissingIdsBecomeZero)
{
    GroupModel noId = group(1, QStringLiteral("anonymous"));
    noId.id = std::nullopt;
    GroupMemberModel a = member(0, 1);
    a.id = std::nullopt;
    GroupMemberModel b = member(0, 2);
    b.id = std::nullopt;
    noId.list = QList<GroupMemberModel>{a, b};
    run(groups().save(noId));
    // Saved without an id, the group is found under 0.
    const auto g = run(groups().query(0));
    ASSERT_TRUE(g);
    // Both entries link the one member row 0, which holds the last written values.
    EXPECT_EQ(userIds(g), (QList<qint64>{2, 2}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DbGroupMember")), 1);
}

TEST_F(GroupStoreTest, StoredValuesReadBackAsWritten)
{
    GroupMemberModel cancelled = member(10, 1);
    cancelled.isCancelAccount = true;
    cancelled.namePinyin = QStringLiteral("bo");
    cancelled.tagIndex = QStringLiteral("B");
    cancelled.createTime = QStringLiteral("2024-01-01 10:00:00");
    GroupModel g = group(1, QStringLiteral("one"), QList<GroupMemberModel>{cancelled, member(20, 2)});
    // The value 2 shows that the number itself is kept, not just whether it is set.
    g.isTimedManager = 2;
    g.pwdOn = 1;
    run(groups().save(g));
    const auto back = run(groups().query(1));
    EXPECT_EQ(back->isTimedManager, 2);
    EXPECT_EQ(back->pwdOn, 1);
    EXPECT_EQ(back->channel, QStringLiteral("g1"));
    EXPECT_TRUE(back->list->at(0).isCancelAccount);
    EXPECT_FALSE(back->list->at(1).isCancelAccount);
    EXPECT_EQ(back->list->at(0).namePinyin, QStringLiteral("bo"));
    EXPECT_EQ(back->list->at(0).tagIndex, QStringLiteral("B"));
    EXPECT_EQ(back->list->at(0).createTime, QStringLiteral("2024-01-01 10:00:00"));
}

TEST_F(GroupStoreTest, SearchByNameIsCaseBlindAndLiteral)
{
    GroupModel unnamed = group(5, QString());
    unnamed.name = std::nullopt;
    run(groups().saveAll({group(1, QStringLiteral("Chess CLUB")), group(2, QStringLiteral("клуб")), group(3, QStringLiteral("a_b")),
                          group(4, QStringLiteral("axb")), unnamed}));
    EXPECT_EQ(groupIds(run(groups().searchGroupByKeyword(QStringLiteral("club")))), (QList<qint64>{1}));
    EXPECT_EQ(groupIds(run(groups().searchGroupByKeyword(QStringLiteral("КЛУБ")))), (QList<qint64>{2}));
    // In a LIKE pattern a bare underscore stands for any one character, which would bring in group
    // 4, "axb", as well.
    EXPECT_EQ(groupIds(run(groups().searchGroupByKeyword(QStringLiteral("a_b")))), (QList<qint64>{3}));
    // Nothing left after cleaning: nothing is found.
    EXPECT_TRUE(groupIds(run(groups().searchGroupByKeyword(QStringLiteral("@#")))).isEmpty());
}

TEST_F(GroupStoreTest, FilesHoldNoNamesInTheClear)
{
    const QString groupName = QStringLiteral("Gondwana-Vortex-群名");
    const QString nick = QStringLiteral("Mnemosyne-Quill");
    run(groups().save(group(1, groupName, QList<GroupMemberModel>{member(10, 1, nick)})));
    // Checked with the store open and again after closing, since closing can move data between
    // SQLite's files, for instance from a write-ahead log into the main one.
    EXPECT_EQ(clearTexts({groupName, nick}), QStringList());
    closeAndWait();
    EXPECT_EQ(clearTexts({groupName, nick}), QStringList());
    // Shows that the name really was stored, so the empty results above do not come from an empty
    // file. The query runs after the close, so the store has to open again for it.
    EXPECT_EQ(run(groups().query(1))->name, groupName);
}
