// Incremental synchronisations: "from", page sizes, when the next sync time is saved, and paged
// syncs that outlive their login or their instance.
#include "api_fixture.h"

#include "database/conversation_database.h"
#include "database/user_database.h"
#include "storage/storage.h"
#include "util/json_reader.h"

using namespace apitest;

namespace {

// Ids start at 10001, so friends(150) ends at 10150 and no two entries share an id, which lets a
// test count the stored friends.
QJsonArray friends(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(FakeApiCatalogue::user(10000 + i, QStringLiteral("friend %1").arg(i)));
    return list;
}

// Builds channels c1 to c<count>. The extra channel goes at the end, so a test can tell by
// position whether it was kept: with a count of 3 it is the fourth entry.
QJsonArray states(int count, const QString &extraChannel = {})
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("channel"), QStringLiteral("c%1").arg(i)},
                                {QStringLiteral("last_read"), i},
                                {QStringLiteral("ch_read"), i}});
    if (!extraChannel.isEmpty())
        list.append(QJsonObject{{QStringLiteral("channel"), extraChannel}, {QStringLiteral("last_read"), 1}});
    return list;
}

// Only t5 is marked as deleted; the others are pinned. A test can therefore check both outcomes
// within the first page.
QJsonArray tops(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("channel"), QStringLiteral("t%1").arg(i)},
                                {QStringLiteral("is_deleted"), i == 5 ? 1 : 0}});
    return list;
}

// Ids run upward from firstId without gaps, so each group in a paged list is distinct.
QJsonArray groups(int count, int firstId = 1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(FakeApiCatalogue::group(firstId + i));
    return list;
}

// Each page's "time" is 1000 plus its offset.
QJsonObject timeByOffset(qint64 offset, bool)
{
    // Each page has a different time, so a saved value shows which reply it came from: 1100 can
    // only be the page at offset 100.
    return {{QStringLiteral("time"), 1000 + offset}};
}

// Keeps the order of the server's request list, so comparing the result checks both the number of
// pages and their sequence. A request without an offset reads as 0.
QList<qint64> offsetsOf(const QList<ApiRequest> &requests)
{
    QList<qint64> offsets;
    for (const ApiRequest &r : requests)
        offsets << r.jsonObject().value(QStringLiteral("offset")).toInteger();
    return offsets;
}

// The stored sync time of the account, read straight from the preference.
std::optional<qint64> storedTime(const QString &key)
{
    // Needs no Fendal instance, which is why it can be used after the instance has been destroyed
    // and from within a server handler.
    if (!Storage::contains(ApiTimestampManager::kPreferenceKey))
        return std::nullopt;
    const QJsonObject all = JsonReader::parseObject(Storage::getString(ApiTimestampManager::kPreferenceKey).toUtf8());
    // Times are grouped by account, with the user id as text for the key. If the account is
    // absent, toObject() gives an empty object and the lookup gives undefined, so a missing
    // account and a missing key both end as nullopt. A stored 0 is still a value.
    const QJsonValue v = all.value(QString::number(kUserId)).toObject().value(key);
    return v.isUndefined() ? std::nullopt : std::optional<qint64>(v.toInteger());
}

} // namespace

// ---- friends ----

TEST_F(ApiTest, FriendPagesFollowInTheBackgroundAndTheLastPageSavesTheTime)
{
    // With pages of 100, 150 friends make two: a full one at offset 0 and one of 50 at offset 100.
    // The second is held for 400 ms so that the state between the two can be observed.
    catalogue->servePages(UserApi::friendListPath, friends(150),
                          {.listKey = QStringLiteral("friends"), .withMore = true, .extra = timeByOffset,
                           .delayMs = [](qint64 offset) { return offset > 0 ? 400 : 0; }});

    // Returns once the first page is handled; the rest of the sync goes on in the background.
    run(fendal->userApi().getFriendList());
    // The first page is done; the second is still on its way and nothing is saved yet.
    EXPECT_FALSE(timestamp(UserApi::friendListPath).has_value());

    // 1100 is 1000 plus offset 100, the time of the last page. A value of 1000 would mean that the
    // first page's time was saved, and a failed second page would then lose changes.
    ASSERT_TRUE(waitForTimestamp(UserApi::friendListPath, 1100));
    const auto sent = server.requests(UserApi::friendListPath);
    ASSERT_EQ(offsetsOf(sent), (QList<qint64>{0, 100}));
    for (const ApiRequest &r : sent)
        EXPECT_FALSE(r.jsonObject().contains(QStringLiteral("from"))); // the account's first sync
    UserDatabase &users = fendal->stores().userDatabase();
    // The rows are polled for, so the test does not rely on them being in the store as soon as the
    // sync time is.
    EXPECT_TRUE(testkit::waitUntil([&] { return run(users.queryFriendCount()) == 150; }, 5000));

    // The next sync asks for changes since that time, on every page.
    server.clearRequests();
    // The catalogue still serves the same 150 friends, so two requests are expected again, this
    // time with the saved 1100 as their starting point.
    run(fendal->userApi().getFriendList());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(UserApi::friendListPath) == 2; }, 5000));
    for (const ApiRequest &r : server.requests(UserApi::friendListPath))
        EXPECT_EQ(r.jsonObject().value(QStringLiteral("from")).toInteger(), 1100);
}

TEST_F(ApiTest, AFailedLaterFriendPageLeavesTheSyncTimeUnsaved)
{
    // A recognisable earlier value, so the test can tell "left alone" from "overwritten" and from
    // "removed".
    saveTimestamp(UserApi::friendListPath, 7);
    // The first reply is full, says that more follows and carries the time 99; any later offset
    // gets an error status. If 99 were saved, the friends on the failed page would be skipped by
    // the next sync.
    server.on(UserApi::friendListPath, [](const ApiRequest &r) {
        if (r.jsonObject().value(QStringLiteral("offset")).toInteger() > 0)
            return ApiReply::status(90002);
        return ApiReply::ok(QJsonObject{{QStringLiteral("friends"), friends(100)},
                                        {QStringLiteral("more"), true},
                                        {QStringLiteral("time"), 99}});
    });
    run(fendal->userApi().getFriendList()); // the first page alone decides the result
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(UserApi::friendListPath) == 2; }, 5000));
    // The count above shows only that the second request was sent. This wait lets its failure be
    // handled before the stored time is read.
    settle();
    EXPECT_EQ(timestamp(UserApi::friendListPath), 7);
}

TEST_F(ApiTest, FriendSyncStopsWhenItsLoginEnds)
{
    // 250 friends need three pages. Later replies are held for 300 ms, which leaves time to log
    // out while the second is pending and still leaves a third page that must not be asked for.
    catalogue->servePages(UserApi::friendListPath, friends(250),
                          {.listKey = QStringLiteral("friends"), .withMore = true, .extra = timeByOffset,
                           .delayMs = [](qint64 offset) { return offset > 0 ? 300 : 0; }});
    run(fendal->userApi().getFriendList());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(UserApi::friendListPath) == 2; }, 5000));

    fendal->requestLogout(); // as a reply with status 2005 does
    // Longer than the 300 ms delay, so the second reply has had time to arrive and a third request
    // would have shown up in the count.
    settle(700);
    EXPECT_EQ(server.count(UserApi::friendListPath), 2); // no third page
    EXPECT_FALSE(timestamp(UserApi::friendListPath).has_value());
}

// Same paging as in the logout test, but here the object itself goes away while a reply is
// pending, so the continuation must notice that before it uses any member.
TEST_F(ApiTest, FriendSyncNeverTouchesADroppedInstance)
{
    catalogue->servePages(UserApi::friendListPath, friends(250),
                          {.listKey = QStringLiteral("friends"), .withMore = true, .extra = timeByOffset,
                           .delayMs = [](qint64 offset) { return offset > 0 ? 300 : 0; }});
    run(fendal->userApi().getFriendList());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(UserApi::friendListPath) == 2; }, 5000));

    // The stores are closed through the instance, so this has to come before the reset.
    fendal->stores().closeAll();
    fendal.reset();
    // Outlasts the delayed reply, so that its handling, if it went on, would happen within the
    // test.
    settle(700);
    EXPECT_EQ(server.count(UserApi::friendListPath), 2);
    // Reads the preference directly because there is no instance left to ask.
    EXPECT_FALSE(storedTime(UserApi::friendListPath).has_value());
}

// ---- channel read states ----

TEST_F(ApiTest, ChannelStatesArePagedByHundredsWithOneFromAndTheTimeIsSavedOnlyWhenAsked)
{
    // Gives the account an earlier sync, so that each request has a "from" to be compared.
    saveTimestamp(ConversationApi::channelStatePath, 77);
    catalogue->servePages(ConversationApi::channelStatePath, states(250), {.listKey = QStringLiteral("states"), .extra = timeByOffset});

    // Unlike the friend sync, this call gathers every page before it returns: 100, 100 and 50
    // entries joined in page order, with the time of the last reply.
    const ConversationApi::ChannelStates all = run(fendal->conversationApi().queryAllChannelState(nullptr));
    ASSERT_EQ(all.states.size(), 250);
    EXPECT_EQ(all.states.first().channel, QStringLiteral("c1"));
    EXPECT_EQ(all.states.last().channel, QStringLiteral("c250"));
    EXPECT_EQ(all.time, 1200); // the third reply's
    const auto sent = server.requests(ConversationApi::channelStatePath);
    EXPECT_EQ(offsetsOf(sent), (QList<qint64>{0, 100, 200}));
    for (const ApiRequest &r : sent) {
        // The value stays 77 on the later pages although the first reply already carried the time
        // 1000. Changing it midway would make the offsets refer to a different list.
        EXPECT_EQ(r.jsonObject().value(QStringLiteral("from")).toInteger(), 77);
        EXPECT_EQ(r.jsonObject().value(QStringLiteral("limit")).toInteger(), 100);
    }
    // The catch-up saves it once every listed channel is caught up.
    EXPECT_EQ(timestamp(ConversationApi::channelStatePath), 77);
    // Storing is a separate step for the caller. Until it is taken, a repeated sync would ask from
    // 77 again, so an interrupted catch-up loses nothing.
    run(fendal->conversationApi().saveChannelStateTime(all.time));
    EXPECT_EQ(timestamp(ConversationApi::channelStatePath), 1200);

    // Exactly one full page: the next page is asked for and comes back empty.
    server.clearRequests();
    // These replies have no "more" flag, so a full page is the only sign that another may follow.
    // After exactly 100 entries the sync must ask at offset 100, and the empty reply there
    // supplies the time 1100.
    catalogue->servePages(ConversationApi::channelStatePath, states(100), {.listKey = QStringLiteral("states"), .extra = timeByOffset});
    const ConversationApi::ChannelStates full = run(fendal->conversationApi().queryAllChannelState(nullptr));
    EXPECT_EQ(full.states.size(), 100);
    EXPECT_EQ(full.time, 1100);
    EXPECT_EQ(offsetsOf(server.requests(ConversationApi::channelStatePath)), (QList<qint64>{0, 100}));
}

TEST_F(ApiTest, OwnChannelIsLeftOutOfTheFirstChannelStateSyncOnly)
{
    // Four entries in all, with the own channel last; the server sends the same list to both
    // syncs, so any difference comes from the client.
    catalogue->servePages(ConversationApi::channelStatePath, states(3, kOwnChannel),
                          {.listKey = QStringLiteral("states"), .extra = timeByOffset});
    // No time is stored yet, which is what makes this the first sync; the own channel is dropped
    // and three entries remain.
    const auto first = run(fendal->conversationApi().queryAllChannelState(nullptr));
    ASSERT_EQ(first.states.size(), 3);
    for (const ChannelStatusModel &s : first.states)
        EXPECT_NE(s.channel, kOwnChannel);
    // Without this step the next call would count as a first sync again and drop the own channel
    // once more.
    run(fendal->conversationApi().saveChannelStateTime(first.time));

    const auto later = run(fendal->conversationApi().queryAllChannelState(nullptr));
    ASSERT_EQ(later.states.size(), 4);
    EXPECT_EQ(later.states.last().channel, kOwnChannel);
}

// ---- joined groups ----

struct GroupPageCase {
    // Becomes part of the test's name, so it must be unique among the cases and free of spaces and
    // punctuation.
    const char *name;
    int groups;
    QJsonValue time; // undefined: no "time" in the reply
    // The value -1 is only a marker within this table, since the current time is not known when
    // the table is built; the test replaces it before comparing.
    std::optional<qint64> saved; // nullopt: nothing saved; -1: the current time in ms
};

// Lets GoogleTest show the case by name instead of by its bytes.
void PrintTo(const GroupPageCase &c, std::ostream *os) { *os << c.name; }

class GroupPageTest : public ApiTest, public ::testing::WithParamInterface<GroupPageCase> {};

// Requests one page for each case and looks at what is stored afterwards. A page is short when it
// has fewer than 50 groups, and only then may its time be saved.
TEST_P(GroupPageTest, ShortPageSavesTheSyncTime)
{
    const GroupPageCase &c = GetParam();
    QJsonObject data{{QStringLiteral("list"), groups(c.groups)}};
    if (!c.time.isUndefined())
        data.insert(QStringLiteral("time"), c.time);
    catalogue->setData(GroupChatApi::groupListPath, data);

    const QList<GroupModel> page = run(fendal->groupChatApi().getJoinedGroupList(0));
    EXPECT_EQ(page.size(), c.groups);
    // For the full page the test expects no saved time, so a late save must get its chance before
    // the check.
    settle();
    // The comparison is exact, so Clock must read the same here as it did when the time was saved.
    const std::optional<qint64> expected = c.saved == -1 ? std::optional<qint64>(Clock::nowMs()) : c.saved;
    EXPECT_EQ(timestamp(GroupChatApi::groupListPath), expected);
}

// The counts 49 and 50 sit on either side of the page size. A time of 0 is treated like a missing
// one and replaced by the current time, while an empty page still saves the time it was given, 55.
INSTANTIATE_TEST_SUITE_P(
    Pages, GroupPageTest,
    ::testing::Values(GroupPageCase{"ShortWithTime", 49, QJsonValue(1234), 1234},
                      GroupPageCase{"ShortWithTimeZero", 49, QJsonValue(0), -1},
                      GroupPageCase{"ShortWithoutTime", 3, QJsonValue(QJsonValue::Undefined), -1},
                      GroupPageCase{"Empty", 0, QJsonValue(55), 55},
                      GroupPageCase{"Full", 50, QJsonValue(1234), std::nullopt}),
    [](const ::testing::TestParamInfo<GroupPageCase> &info) { return std::string(info.param.name); });

TEST_F(ApiTest, GroupListPagesOfOneRefreshShareTheirFrom)
{
    saveTimestamp(GroupChatApi::groupListPath, 9);
    catalogue->servePages(GroupChatApi::groupListPath, groups(120), {.extra = timeByOffset});
    // The group service's way of paging: on while a page is full.
    for (qint64 offset = 0;; offset += 50) {
        // The 120 groups arrive as 50, 50 and 20, and the 20 end the loop after the request at
        // offset 100.
        if (run(fendal->groupChatApi().getJoinedGroupList(offset)).size() < 50)
            break;
    }
    settle();
    const auto sent = server.requests(GroupChatApi::groupListPath);
    EXPECT_EQ(offsetsOf(sent), (QList<qint64>{0, 50, 100}));
    // The three calls are independent, yet send the same 9, because the two full pages saved
    // nothing in between. Had the first stored its 1000, the second would have asked from there
    // and its offset would no longer fit.
    for (const ApiRequest &r : sent)
        EXPECT_EQ(r.jsonObject().value(QStringLiteral("from")).toInteger(), 9);
    // The short page at offset 100 is the one that saves, giving 1000 + 100.
    EXPECT_EQ(timestamp(GroupChatApi::groupListPath), 1100);
}

// ---- pinned messages ----

TEST_F(ApiTest, PinListsKeepASyncTimePerChannel)
{
    // The channel is part of the key, so the time of one channel's pins cannot be taken for
    // another's.
    const QString c1 = MessageApi::pinSyncKey(QStringLiteral("c1"));
    const QString c2 = MessageApi::pinSyncKey(QStringLiteral("c2"));
    // One pin makes a short page, so its time of 500 may be saved at once.
    catalogue->setData(MessageApi::pinListPath, QJsonObject{{QStringLiteral("pins"), QJsonArray{QJsonObject{}}},
                                                            {QStringLiteral("time"), 500}});
    run(fendal->messageApi().getPinMessageList(QStringLiteral("c1"), 0, nullptr));
    ASSERT_TRUE(waitForTimestamp(c1, 500));
    EXPECT_FALSE(timestamp(c2).has_value());

    server.clearRequests();
    run(fendal->messageApi().getPinMessageList(QStringLiteral("c1"), 0, nullptr));
    run(fendal->messageApi().getPinMessageList(QStringLiteral("c2"), 0, nullptr));
    // The bodies are in request order: c1 first, with its saved 500, then c2, which has none. A
    // missing "from" would also read as 0 here.
    EXPECT_EQ(body(MessageApi::pinListPath, 0).value(QStringLiteral("from")).toInteger(), 500);
    EXPECT_EQ(body(MessageApi::pinListPath, 1).value(QStringLiteral("from")).toInteger(), 0);

    // A full page saves nothing; the caller asks for the next one.
    QJsonArray full;
    // 100 entries reach the page size for pins, so the reply counts as full and its time of 900
    // must be ignored.
    for (int i = 0; i < 100; ++i)
        full.append(QJsonObject{});
    catalogue->setData(MessageApi::pinListPath, QJsonObject{{QStringLiteral("pins"), full}, {QStringLiteral("time"), 900}});
    run(fendal->messageApi().getPinMessageList(QStringLiteral("c1"), 0, nullptr));
    settle();
    // Still the value from the earlier short page; the 900 would hide pins that lie beyond the
    // first hundred.
    EXPECT_EQ(timestamp(c1), 500);

    // A short page whose time is 0 saves the current time in ms.
    catalogue->setData(MessageApi::pinListPath, QJsonObject{{QStringLiteral("pins"), QJsonArray()}, {QStringLiteral("time"), 0}});
    // Offset 100 is the page after the full one. It is empty and therefore short, so this is where
    // the sync may store a time.
    run(fendal->messageApi().getPinMessageList(QStringLiteral("c1"), 100, nullptr));
    EXPECT_TRUE(waitForTimestamp(c1, Clock::nowMs()));
}

// ---- pinned channels ----

TEST_F(ApiTest, PinnedChannelsNeedAToken)
{
    // An empty token and an absent one are tried in turn, and both must end the call with no value
    // before a request is sent.
    fendal->user().loginUser().setToken(QString());
    EXPECT_FALSE(run(fendal->conversationApi().queryTopChannels()).has_value());
    fendal->user().loginUser().setToken(std::nullopt);
    EXPECT_FALSE(run(fendal->conversationApi().queryTopChannels()).has_value());
    EXPECT_EQ(server.count(ConversationApi::topListPath), 0);
}

TEST_F(ApiTest, PinnedChannelsAskForTheNextPageBeforeSavingTheTime)
{
    saveTimestamp(ConversationApi::topListPath, 33);
    // Stays empty if the second request does not come, so the later comparison with 33 also fails
    // in that case.
    std::optional<qint64> savedWhenPage2Came;
    const QJsonArray all = tops(150);
    // The handler refers to local variables of this test, so they must outlive its last request.
    server.on(ConversationApi::topListPath, [&](const ApiRequest &r) {
        const qint64 offset = r.jsonObject().value(QStringLiteral("offset")).toInteger();
        // Takes its snapshot at the moment the second page is asked for, which is the only time
        // when a save that came too early can be told from a correct one.
        if (offset > 0)
            savedWhenPage2Came = storedTime(ConversationApi::topListPath);
        QJsonArray page;
        // The upper bound is cut to the list's size: offset 100 gives entries 100 to 149, a page
        // of 50 that ends the sync.
        for (qint64 i = offset; i < qMin<qint64>(all.size(), offset + 100); ++i)
            page.append(all.at(i));
        return ApiReply::ok(QJsonObject{{QStringLiteral("tops"), page}, {QStringLiteral("time"), 1000 + offset}});
    });

    ASSERT_TRUE(run(fendal->conversationApi().queryTopChannels()).has_value());
    // Read without waiting, so both requests must have been made by the time the call returns.
    const auto sent = server.requests(ConversationApi::topListPath);
    EXPECT_EQ(offsetsOf(sent), (QList<qint64>{0, 100}));
    for (const ApiRequest &r : sent)
        EXPECT_EQ(r.jsonObject().value(QStringLiteral("from")).toInteger(), 33);
    EXPECT_EQ(savedWhenPage2Came, 33); // the full first page saved nothing
    EXPECT_TRUE(waitForTimestamp(ConversationApi::topListPath, 1100));

    // Every change reached the conversation store, the second page's included.
    ConversationDatabase &rows = fendal->stores().conversationDatabase();
    // t150 is the last entry of the second page. The query may find no row at first, so the result
    // is tested before its member is read, and the lookup is repeated for up to five seconds.
    EXPECT_TRUE(testkit::waitUntil([&] {
        const auto last = run(rows.query(QStringLiteral("t150")));
        return last && last->isTop == 1;
    }, 5000));
    EXPECT_EQ(run(rows.query(QStringLiteral("t1")))->isTop, 1);
    EXPECT_EQ(run(rows.query(QStringLiteral("t5")))->isTop, 0); // "is_deleted" 1 unpins
}

TEST_F(ApiTest, PinnedChannelSyncStopsWhenItsLoginEnds)
{
    // Three pages would be needed; the delay on the later ones leaves time to log out while the
    // second reply is pending.
    catalogue->servePages(ConversationApi::topListPath, tops(250),
                          {.listKey = QStringLiteral("tops"), .extra = timeByOffset,
                           .delayMs = [](qint64 offset) { return offset > 0 ? 300 : 0; }});
    // A QCoro task starts running when it is called, so the first request goes out although
    // nothing awaits the task yet. It is kept in a variable so that its result can be collected
    // after the logout.
    auto sync = fendal->conversationApi().queryTopChannels(); // started without waiting, as at start-up
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(ConversationApi::topListPath) == 2; }, 5000));
    fendal->requestLogout();
    // The caller can see that this sync was cut short: it gets no value, where a completed one has
    // a value.
    EXPECT_FALSE(run(std::move(sync)).has_value());
    // Longer than the 300 ms delay, so a request for the third page would have been counted by
    // now.
    settle(400);
    EXPECT_EQ(server.count(ConversationApi::topListPath), 2);
    EXPECT_FALSE(timestamp(ConversationApi::topListPath).has_value());
}

// ---- custom emoji ----

TEST_F(ApiTest, CustomEmojiSaveTheTimeOfAShortPageThatHasOne)
{
    // One emoji is a short page, but the reply has no time. Nothing is stored then, unlike for
    // groups, where the current time takes its place.
    catalogue->setData(SystemApi::customEmojiListPath, QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{}}}});
    run(fendal->systemApi().requestCustomEmojiList(0, 0));
    EXPECT_FALSE(run(fendal->systemApi().getCustomEmojiListRequestTime()).has_value());

    // Here the time is present and the list is missing; zero entries make a short page, so 42 is
    // saved.
    catalogue->setData(SystemApi::customEmojiListPath, QJsonObject{{QStringLiteral("time"), 42}});
    run(fendal->systemApi().requestCustomEmojiList(0, 0)); // an absent list counts as empty
    EXPECT_EQ(run(fendal->systemApi().getCustomEmojiListRequestTime()), 42);

    QJsonArray full;
    for (int i = 0; i < 100; ++i)
        full.append(QJsonObject{});
    // 100 entries are a full page, so its time of 43 is passed over and the 42 from before must
    // remain.
    catalogue->setData(SystemApi::customEmojiListPath, QJsonObject{{QStringLiteral("list"), full}, {QStringLiteral("time"), 43}});
    run(fendal->systemApi().requestCustomEmojiList(42, 0));
    EXPECT_EQ(run(fendal->systemApi().getCustomEmojiListRequestTime()), 42);
}
