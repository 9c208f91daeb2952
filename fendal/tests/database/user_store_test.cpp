/*
 * Checks the user record and the user store, from plain conversions up to the bytes on disk. The
 * first tests need no instance: they cover JSON mapping, index letters, pinyin and the SQL keyword
 * function. The store tests then write through the friend-list, single-user and group-member paths
 * and read back through queries, since each path treats friendship differently. The last ones
 * close the store and inspect or damage its file. Users come from one helper that derives their
 * strings from the id, so a test can refer to a row by its uuid or channel.
 */
#include "stores2_fixture.h"

#include "model/conversation_model.h"
#include "database/keyword_match.h"
#include "database/sqlite/connection.h"
#include "util/json_reader.h"
#include "util/pinyin.h"

#include <QJsonDocument>
#include <thread>

using namespace stores2;

namespace {

// Every identifying string follows from the id: user 2 has uuid-2, r2 and chan-2. The default
// friendType of 1 makes a friend; pass nullopt for a user whose friendship is unknown.
UserModel user(qint64 id, const QString &nick, std::optional<qint64> friendType = 1, std::optional<QString> remark = std::nullopt)
{
    UserModel u;
    u.userId = id;
    u.userUUid = QStringLiteral("uuid-%1").arg(id);
    u.nickName = nick;
    u.randomNo = QStringLiteral("r%1").arg(id);
    u.remark = std::move(remark);
    u.friendType = friendType;
    u.channel = QStringLiteral("chan-%1").arg(id);
    return u;
}

// Keeps the order of the list, so comparing the result checks both which users came back and in
// what order.
QList<qint64> ids(const QList<UserModel> &list)
{
    QList<qint64> out;
    for (const UserModel &u : list)
        out << u.userId;
    return out;
}

// Text that is not a JSON object gives an empty object, so a typo in a literal shows up as missing
// keys.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// ---- the user record ----

TEST(UserModelTest, ReadsEitherKeyFormTheFirstWinningAndNullFallingBack)
{
    const UserModel snake = UserModel::fromMap(object(R"({"user_id": 7, "user_uuid": "u", "nick_name": "n", "random_no": "r"})"));
    const UserModel camel = UserModel::fromMap(object(R"({"userId": 7, "userUUid": "u", "nickName": "n", "randomNo": "r"})"));
    EXPECT_EQ(snake.toJson(), camel.toJson());
    EXPECT_EQ(snake.avatar, std::nullopt); // absent means null here, not the constructor's ""

    // The null userId counts as absent, so user_id supplies 8. Both nickname keys hold a value,
    // and there the camel-case one wins.
    const UserModel both = UserModel::fromMap(
        object(R"({"userId": null, "user_id": 8, "nickName": "first", "nick_name": "second", "userUUid": "u", "random_no": "r"})"));
    EXPECT_EQ(both.userId, 8);
    EXPECT_EQ(both.nickName, QStringLiteral("first"));
}

TEST(UserModelTest, ValuesOfTheWrongKindOrMissingRequiredOnesFail)
{
    // Nothing is converted: a missing id, the string "7" for a number, 1 for a boolean and 1.5 for
    // an integer must each throw.
    EXPECT_THROW(UserModel::fromMap(object(R"({"user_uuid": "u", "nick_name": "n", "random_no": "r"})")), JsonTypeError);
    EXPECT_THROW(UserModel::fromMap(object(R"({"user_id": "7", "user_uuid": "u", "nick_name": "n", "random_no": "r"})")), JsonTypeError);
    EXPECT_THROW(UserModel::fromMap(object(R"({"user_id": 7, "user_uuid": "u", "nick_name": "n", "random_no": "r", "blacked": 1})")),
                 JsonTypeError);
    EXPECT_THROW(UserModel::fromMap(object(R"({"user_id": 7, "user_uuid": "u", "nick_name": "n", "random_no": "r", "sex": 1.5})")),
                 JsonTypeError);
}

TEST(UserModelTest, WritesTheSnakeCaseKeysInOrderAndReadsThemBack)
{
    UserModel u = UserModel::fromMap(
        object(R"({"userId": 7, "userUUid": "u", "nickName": "n", "randomNo": "r", "friend_type": 1, "blacked_by": true})"));
    // Compared as text because QJsonObject does not keep insertion order, so only the bytes can
    // show the order of the keys. Unset fields are written as null, not left out.
    EXPECT_EQ(u.toJsonText(),
              QByteArray(R"({"user_id":7,"user_uuid":"u","nick_name":"n","random_no":"r","avatar":null,"sex":null,"channel":null,)"
                         R"("remark":null,"friend_type":1,"create_time":null,"update_time":null,"blacked":null,"blacked_by":true,)"
                         R"("type":null,"status":null})"));
    EXPECT_EQ(UserModel::fromMap(u.toJson()).toJson(), u.toJson());
}

// One naming case: the remark and nickname that go in, then the expected index letter and sort
// key.
struct TagCase {
    std::optional<QString> remark;
    QString nickName;
    QString tag;
    QString pinyin;
};

class UserTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(UserTagTest, IndexLetterAndSortKeyComeFromRemarkElseTrimmedNickname)
{
    UserModel u = user(1, GetParam().nickName, 1, GetParam().remark);
    EXPECT_EQ(u.getSuspensionTag(), GetParam().tag);
    EXPECT_EQ(u.userNamePinyin(), GetParam().pinyin);
}

// Chinese names are indexed by their pinyin, so 张三 goes under Z. A name starting with a digit or
// an accented letter goes under "#", yet its sort key keeps the characters as they are: Élodie is
// not folded to Elodie. A remark with content replaces the nickname for both values, so 李四 beats
// bob.
INSTANTIATE_TEST_SUITE_P(
    Names, UserTagTest,
    ::testing::Values(TagCase{std::nullopt, QStringLiteral("张三"), QStringLiteral("Z"), QStringLiteral("zhang san")},
                      TagCase{std::nullopt, QStringLiteral("bob"), QStringLiteral("B"), QStringLiteral("bob")},
                      TagCase{std::nullopt, QStringLiteral("1abc"), QStringLiteral("#"), QStringLiteral("1abc")},
                      TagCase{std::nullopt, QStringLiteral("Élodie"), QStringLiteral("#"), QStringLiteral("Élodie")},
                      TagCase{QStringLiteral("李四"), QStringLiteral("bob"), QStringLiteral("L"), QStringLiteral("li si")},
                      // A blank remark does not count: the trimmed nickname decides.
                      TagCase{QStringLiteral(" "), QStringLiteral("  mia"), QStringLiteral("M"), QStringLiteral("mia")},
                      TagCase{QString(), QStringLiteral(""), QStringLiteral("#"), QString()}));

TEST(UserModelTest, ShowNameTakesAnyNonEmptyRemark)
{
    EXPECT_EQ(user(1, QStringLiteral("nick"), 1, QString()).showName(), QStringLiteral("nick"));
    // Unlike the index letter, the shown name does not treat a blank remark as missing: a single
    // space is shown.
    EXPECT_EQ(user(1, QStringLiteral("nick"), 1, QStringLiteral(" ")).showName(), QStringLiteral(" "));
}

TEST(PinyinTest, KeepsOtherCharactersAndSeparatesSyllables)
{
    // A space goes between two syllables only, not between a syllable and the Latin text next to
    // it. In the next line the space before "wang" is already in the input.
    EXPECT_EQ(pinyinOf(QStringLiteral("abc中文def")), QStringLiteral("abczhong wendef"));
    EXPECT_EQ(pinyinOf(QStringLiteral("Ärger 王")), QStringLiteral("Ärger wang"));
    // 重 can also be read zhong, which would give Z; the letter C shows that the reading is chosen
    // for the whole word.
    EXPECT_EQ(pinyinTag(QStringLiteral("重庆")), QStringLiteral("C"));
    // The first character alone decides: the emoji gives "#" although pinyin follows it.
    EXPECT_EQ(pinyinTag(QStringLiteral("😀你好")), QStringLiteral("#"));
}

// A run met before gives what it gave the first time, on any thread, inside other texts too.
TEST(PinyinTest, ARunMetAgainGivesTheSameOnEveryThread)
{
    const QString first = pinyinOf(QStringLiteral("张伟"));
    EXPECT_EQ(first, QStringLiteral("zhang wei"));
    EXPECT_EQ(pinyinOf(QStringLiteral("张伟")), first);
    // The known run appears here behind a digit and again behind a space, so a result remembered
    // for it must not depend on what surrounds it.
    EXPECT_EQ(pinyinOf(QStringLiteral("7张伟 张伟")), QStringLiteral("7zhang wei zhang wei"));
    QString elsewhere;
    std::thread worker([&] { elsewhere = pinyinOf(QStringLiteral("a张伟")); });
    // The join must come before the comparison, as the worker writes to a local of this test.
    worker.join();
    EXPECT_EQ(elsewhere, QStringLiteral("azhang wei"));
}

// The two conversions differ in one point checked here: fromMember leaves sex unset even though
// the member has 2, while fromGroupMember carries it over. The friend remark becomes the remark,
// and the member's own channel name becomes the channel.
TEST(UserModelTest, MadeFromAGroupMember)
{
    GroupMemberModel m;
    m.userId = 5;
    m.nickName = QStringLiteral("n");
    m.friendRemark = QStringLiteral("rem");
    m.selfChannelName = QStringLiteral("c5");
    m.sex = 2;
    m.status = 1;
    const UserModel a = UserModel::fromMember(m);
    EXPECT_EQ(a.userId, 5);
    EXPECT_EQ(a.userUUid, QString());
    EXPECT_EQ(a.randomNo, QString());
    EXPECT_EQ(a.remark, QStringLiteral("rem"));
    EXPECT_EQ(a.channel, QStringLiteral("c5"));
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.sex, std::nullopt);
    EXPECT_EQ(UserModel::fromGroupMember(m).sex, 2);
}

TEST(DbUserTest, MapFormNeedsItsRequiredColumns)
{
    DbUser row;
    row.userID = 5;
    row.userUUID = QStringLiteral("u");
    row.randomNo = QStringLiteral("r");
    row.nickname = QStringLiteral("n");
    row.blacked = true;
    EXPECT_EQ(DbUser::fromEJson(row.toEJson()), row);
    // Each round starts from a complete map and removes one key, so a failure points to that key;
    // it is printed with the message.
    for (const char *key : {"userID", "userUUID", "randomNo", "nickname"}) {
        QJsonObject map = row.toEJson();
        map.remove(QLatin1String(key));
        EXPECT_ANY_THROW(DbUser::fromEJson(map)) << key;
    }
}

// ---- the keyword function ----

TEST(KeywordMatchTest, IgnoresCaseInEveryScriptAndTakesWildcardsLiterally)
{
    auto db = sqlite::Connection::open(testkit::home() + QStringLiteral("/match.db"));
    // SQLite functions belong to a connection, so this one must be registered on the connection
    // that runs the queries.
    registerKeywordMatch(db);
    auto match = [&](const QString &text, const QString &keyword) {
        return *db.queryInt64(QStringLiteral("SELECT keyword_match(?1, ?2)"), text, keyword) == 1;
    };
    EXPECT_TRUE(match(QStringLiteral("xxABxx"), QStringLiteral("ab")));
    EXPECT_TRUE(match(QStringLiteral("МАРИЯ"), QStringLiteral("мария")));
    EXPECT_TRUE(match(QStringLiteral("élodie"), QStringLiteral("ÉLO")));
    EXPECT_TRUE(match(QStringLiteral("Ωμέγα"), QStringLiteral("ΩΜΈΓΑ")));
    EXPECT_TRUE(match(QStringLiteral("张三丰"), QStringLiteral("三")));
    EXPECT_TRUE(match(QStringLiteral("a_b"), QStringLiteral("a_b")));
    // With LIKE, "_" would stand for any character and match the x; here it has to match itself.
    // The "0%" pair below checks the same for the percent sign.
    EXPECT_FALSE(match(QStringLiteral("axb"), QStringLiteral("a_b")));
    EXPECT_TRUE(match(QStringLiteral("50%"), QStringLiteral("0%")));
    EXPECT_FALSE(match(QStringLiteral("500"), QStringLiteral("0%")));
    EXPECT_FALSE(match(QStringLiteral("abc"), QStringLiteral("abcd")));
    EXPECT_TRUE(match(QStringLiteral("abc"), QString("")));
    // A NULL text counts as no match and gives 0 instead of NULL, so a row without a value simply
    // drops out of a search.
    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT keyword_match(NULL, 'a')")), 0);
}

// ---- the store ----

class UserStoreTest : public Stores2Test {};

TEST_F(UserStoreTest, FriendQueriesCountsAndSearchesFollowFriendType)
{
    // Being in a friend-list page is not enough: Cathy has no friendType and is stored without
    // counting as a friend. Cassie, saved next with type 2, does not count either, which leaves 3
    // and 1 from four rows that all match "ca".
    run(users().saveFriends({user(3, QStringLiteral("Carol")), user(1, QStringLiteral("Cate")),
                             user(2, QStringLiteral("Cathy"), std::nullopt)}));
    run(users().save(user(4, QStringLiteral("Cassie"), 2)));
    EXPECT_EQ(ids(run(users().queryAllFriends())), (QList<qint64>{3, 1}));
    EXPECT_EQ(run(users().queryFriendCount()), 2);
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("ca")))), (QList<qint64>{3, 1}));

    // A user first stored as a non-friend becomes a friend when a friend-list page carries it.
    run(users().saveFriends({user(2, QStringLiteral("Cathy"))}));
    EXPECT_EQ(run(users().queryFriendCount()), 3);
    settle();
    // Only a lower bound, because throttling may merge the events of several saves into one.
    EXPECT_GE(userListEvents, 1);
}

// The contact list marks a cancelled account: its state survives the store.
TEST_F(UserStoreTest, AnAccountsStateIsKept)
{
    UserModel cancelled = user(5, QStringLiteral("Gone"));
    cancelled.status = 4;
    run(users().saveFriends({cancelled, user(6, QStringLiteral("Here"))}));
    // The positions used below rely on friends being listed in the order they were first stored.
    const QList<UserModel> friends = run(users().queryAllFriends());
    ASSERT_EQ(friends.size(), 2);
    EXPECT_EQ(friends.at(0).status, 4);
    EXPECT_EQ(friends.at(1).status, std::nullopt);
}

// Lists come in the store's own order: users in the order they were first stored, a user stored
// again keeping its place.
struct UserOrderCase {
    // Becomes part of the test name, where gtest accepts only letters, digits and underscores.
    const char *name;
    QList<QList<qint64>> pages; // friend-list pages, in the order saved
    QList<qint64> listed;
};

// Takes its parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would add a second Test base.
class UserOrderTest : public UserStoreTest, public ::testing::WithParamInterface<UserOrderCase> {};

TEST_P(UserOrderTest, FriendsInTheOrderTheyWereFirstStored)
{
    for (const QList<qint64> &page : GetParam().pages) {
        QList<UserModel> users;
        for (qint64 id : page)
            users << user(id, QStringLiteral("friend %1").arg(id));
        // The local list hides the fixture method of the same name, hence the explicit this.
        run(this->users().saveFriends(users));
    }
    EXPECT_EQ(ids(run(users().queryAllFriends())), GetParam().listed);
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("friend")))), GetParam().listed);
}

// In the second case the last page brings 1 and 3 in reverse, yet the result stays 3, 1, 2: saving
// a user again updates the row without moving it. The third case has falling ids, so sorting by id
// would fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserOrderTest,
    ::testing::Values(UserOrderCase{"OnePage", {{3, 1, 2}}, {3, 1, 2}},
                      UserOrderCase{"StoredAgainKeepsItsPlace", {{3, 1}, {2}, {1, 3}}, {3, 1, 2}},
                      UserOrderCase{"LaterPagesFollow", {{30}, {20, 10}}, {30, 20, 10}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UserStoreTest, FormerFriendStaysAsRowWhileItsChatIsRemoved)
{
    run(users().saveFriends({user(1, QStringLiteral("Ann")), user(2, QStringLiteral("Bo"))}));
    ConversationModel chat;
    // The channel and uuid have to equal those the helper gives user 1, since they tie the chat
    // and its message to that friend.
    chat.channel = QStringLiteral("chan-1");
    chat.fromId = QStringLiteral("uuid-1");
    chat.name = QStringLiteral("Ann");
    run(stores->conversationDatabase().save(chat));
    MessageFields f;
    f.channel = QStringLiteral("chan-1");
    f.text = QStringLiteral("hello Ann");
    f.type = 1;
    f.pubTimeServer = 100;
    f.userUUID = QStringLiteral("uuid-1");
    run(stores->messageDatabase().save(MessageModel::create(QStringLiteral("000000000000000000000001"), f)));
    // Makes sure the message is there first; otherwise the later check for an empty channel would
    // pass without any removal.
    ASSERT_EQ(run(stores->messageDatabase().queryByChannel(QStringLiteral("chan-1"))).size(), 1);

    // Ann's friendType of 0 marks her as a former friend and triggers the removal. Cy, who has
    // none, must not: the log is expected to hold one such entry, for Ann.
    run(users().saveFriends({user(1, QStringLiteral("Ann"), 0), user(3, QStringLiteral("Cy"), std::nullopt)}));

    // Polled because the chat and its messages may be removed after saveFriends has already
    // returned.
    EXPECT_TRUE(testkit::waitUntil([&] { return !run(stores->conversationDatabase().query(QStringLiteral("chan-1"))); }));
    EXPECT_TRUE(testkit::waitUntil([&] { return run(stores->messageDatabase().queryByChannel(QStringLiteral("chan-1"))).isEmpty(); }));
    const auto row = run(users().queryUser(1));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->friendType, 0);
    EXPECT_EQ(ids(run(users().queryAllFriends())), (QList<qint64>{2}));
    EXPECT_TRUE(run(users().searchFriendsByKeyword(QStringLiteral("ann"))).isEmpty());

    EXPECT_TRUE(testkit::waitUntil([&] { return logText().contains(QStringLiteral("UserDatabase saveFriends:")); }));
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("UserDatabase saveFriends:")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("UserDatabase saveFriends:Ann, uuid-1,1,这个用户不是好友 friendType:0 删除对应的消息数据")));
}

TEST_F(UserStoreTest, EmptyFriendPageStillAnnouncesAnUpdate)
{
    run(users().saveFriends({}));
    settle();
    // Exactly one, as a single save ran and settle has let any held event out.
    EXPECT_EQ(userListEvents, 1);
}

TEST_F(UserStoreTest, GroupMembersRefreshNamesButNeverFriendship)
{
    UserModel friendA = user(1, QStringLiteral("Ann"), 1, QStringLiteral("annie"));
    friendA.avatar = QStringLiteral("a.png");
    run(users().saveFriends({friendA, user(2, QStringLiteral("Bo"))}));

    GroupMemberModel knownFriend; // same uuid as friend 1
    knownFriend.userId = 1;
    knownFriend.userUUid = QStringLiteral("uuid-1");
    knownFriend.nickName = QStringLiteral("Ann in group");
    GroupMemberModel stranger;
    stranger.userId = 9;
    stranger.userUUid = QStringLiteral("uuid-9");
    stranger.nickName = QStringLiteral("Zed");
    stranger.randomNo = QStringLiteral("r9");
    stranger.friendRemark = QStringLiteral("z");
    GroupMemberModel sameIdNewUuid; // matches no uuid, but user id 2: the whole row is replaced
    sameIdNewUuid.userId = 2;
    sameIdNewUuid.userUUid = QStringLiteral("uuid-2b");
    sameIdNewUuid.nickName = QStringLiteral("Bo again");
    // Three outcomes in one call. A known uuid gets its names refreshed and keeps friendType and
    // channel; an unknown one is added without a friendType; a new uuid under an existing user id
    // replaces that row, so user 2 stops being a friend.
    run(users().updateByGroupMembers({knownFriend, stranger, sameIdNewUuid}));

    const auto a = run(users().queryUser(std::nullopt, QStringLiteral("uuid-1")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->friendType, 1);
    EXPECT_EQ(a->nickName, QStringLiteral("Ann in group"));
    EXPECT_EQ(a->remark, QString(""));      // a missing remark becomes ""
    EXPECT_EQ(a->avatar, QString(""));
    EXPECT_EQ(a->channel, QStringLiteral("chan-1")); // untouched
    const auto z = run(users().queryUser(9));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->friendType, std::nullopt);
    // The member's sex was not set and is stored as 0, whereas friendType stays unset.
    EXPECT_EQ(z->sex, 0);
    EXPECT_EQ(z->remark, QStringLiteral("z"));
    const auto b = run(users().queryUser(2));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->userUUid, QStringLiteral("uuid-2b"));
    EXPECT_EQ(b->friendType, std::nullopt);
    EXPECT_EQ(ids(run(users().queryAllFriends())), (QList<qint64>{1}));
}

TEST_F(UserStoreTest, LookupByUuidWinsOverUserId)
{
    run(users().save(user(1, QStringLiteral("Ann"))));
    EXPECT_EQ(run(users().queryUser(1, QStringLiteral("uuid-1")))->userId, 1);
    // A uuid that matches nothing ends the lookup: user 1 exists, but the id is not tried as a
    // fallback. With neither key there is no result.
    EXPECT_FALSE(run(users().queryUser(1, QStringLiteral("nobody"))));
    EXPECT_FALSE(run(users().queryUser()));
    // A stored row reads back as stored: no avatar stays no avatar.
    UserModel bare = user(5, QStringLiteral("Eve"));
    // Has to be cleared by hand, because a newly constructed record holds an empty avatar string
    // and not null.
    bare.avatar = std::nullopt;
    bare.sex = std::nullopt;
    run(users().save(bare));
    const auto eve = run(users().queryUser(5));
    EXPECT_EQ(eve->avatar, std::nullopt);
    EXPECT_EQ(eve->sex, std::nullopt);
    EXPECT_EQ(eve->type, std::nullopt);
}

TEST_F(UserStoreTest, KeywordSearchIsCleanedCaseBlindAndLiteral)
{
    // User 1 can be found for "ab" through the remark alone, as the nickname is "x". User 6 has
    // "ab" in the nickname but is no friend, so the search must leave that user out.
    run(users().saveFriends({user(1, QStringLiteral("x"), 1, QStringLiteral("Team AB")), user(2, QStringLiteral("Мария")),
                             user(3, QStringLiteral("a_b")), user(4, QStringLiteral("axb")), user(5, QStringLiteral("张三丰"))}));
    run(users().save(user(6, QStringLiteral("ab stranger"), std::nullopt)));
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("ab")))), (QList<qint64>{1}));
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("МАР")))), (QList<qint64>{2}));
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("a_b")))), (QList<qint64>{3}));
    // Cleaning strips the signs around 三, and what is left finds 张三丰.
    EXPECT_EQ(ids(run(users().searchFriendsByKeyword(QStringLiteral("@三#")))), (QList<qint64>{5}));
    // Nothing left after cleaning: no search at all.
    EXPECT_TRUE(run(users().searchFriendsByKeyword(QStringLiteral("@#%"))).isEmpty());
    // Taken as an SQL condition, this would return all five friends; as a keyword it matches none
    // of them.
    EXPECT_TRUE(run(users().searchFriendsByKeyword(QStringLiteral("' OR 1=1 --"))).isEmpty());
}

TEST_F(UserStoreTest, ReopensAfterLogoutAndKeepsNamesOutOfTheClear)
{
    EXPECT_NO_THROW(users().close()); // never opened
    // Unusual words, so a hit in the files cannot be chance, with Latin and Chinese parts to cover
    // both.
    const QString name = QStringLiteral("Quixote-Zanzibar-名字");
    run(users().saveFriends({user(1, name, 1, QStringLiteral("remark-Xylophone"))}));
    EXPECT_TRUE(QFile::exists(storePath(QStringLiteral("user_db.realm"))));
    // Checked once while the store is open, when the rows may still sit in the write-ahead log,
    // and again after closing, when they are in the main file.
    EXPECT_EQ(clearTexts({name, QStringLiteral("remark-Xylophone")}), QStringList());
    closeAndWait();
    EXPECT_EQ(clearTexts({name, QStringLiteral("remark-Xylophone")}), QStringList());
    EXPECT_TRUE(users().handle()->isClosed());
    // A store closed in the normal way opens again on the next operation, unlike a damaged one.
    EXPECT_EQ(run(users().queryAllFriends()).at(0).nickName, name);
}

// A file damaged after it was written opens (its first page is whole) and fails at the first read
// of a damaged page: reported as a damaged store in the log, the store then stays closed instead of
// being opened again by every operation.
TEST_F(UserStoreTest, DamagedFileIsReportedOnceAndStaysClosed)
{
    QList<UserModel> page;
    // Enough rows to push the file well past the range overwritten below.
    for (int i = 1; i <= 2000; ++i)
        page << user(i, QStringLiteral("friend number %1 with a long enough nickname").arg(i));
    run(users().saveFriends(page));
    // The rows must be in the main file before it is damaged; pages still in the log would be read
    // from there.
    closeAndWait();

    const QString path = storePath(QStringLiteral("user_db.realm"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 40 * 4096);
        // Leaves the first 32768 bytes whole and overwrites the next 98304, up to offset 131072.
        // The size check above requires more than 163840 bytes, so the write stays inside the file
        // and does not extend it.
        file.seek(8 * 4096);
        file.write(QByteArray(24 * 4096, '\x5a'));
    }

    try {
        run(users().queryAllFriends());
        FAIL() << "read a damaged file";
    } catch (const sqlite::SqliteError &e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("damaged"))) << e.message.toStdString();
    }
    // Kept to compare with the handle after the next failing call: the same one means that the
    // store was not opened again.
    const auto firstHandle = users().handle();
    ASSERT_TRUE(firstHandle);
    EXPECT_TRUE(firstHandle->isClosed());
    EXPECT_THROW(run(users().queryFriendCount()), sqlite::SqliteError);
    EXPECT_EQ(users().handle(), firstHandle); // not opened again
    QString log;
    // The assignment keeps the very text that met the condition. Two operations have failed by
    // now, so a count of one shows that the second did not report the damage again.
    EXPECT_TRUE(testkit::waitUntil([&] { return (log = logText()).contains(path); }));
    EXPECT_EQ(log.count(QStringLiteral("The store file is damaged")), 1) << log.toStdString();
}
