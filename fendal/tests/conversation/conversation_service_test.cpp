/*
 * Exercises the conversation service against a fake API server and the instance's conversation
 * database: list order, unread totals, pinning, drafts and the fetching of channel information.
 * Rows usually go in through put, the service is called, and the outcome is read back from the
 * service or with stored. Some changes finish after the call has returned, and saving a row
 * without a name starts a fetch by itself, so many checks poll with waitUntil. A channel has one
 * running fetch at a time, and its slot is freed by success, failure or logout. The tests that
 * make further instances with a token need RealtimeForLogin alive first.
 */
#include "../api/api_fixture.h"

#include "conversation/conversation_service.h"
#include "database/conversation_database.h"
#include "network/api/user_api.h"
#include "storage/child_account_storage.h"
#include "storage/storage.h"
#include "testkit/fake_realtime_server.h"
#include "util/json_reader.h"
#include "util/settings.h"

#include <QJsonArray>

using namespace apitest;

namespace {

// A year in time-token units (100 ns).
constexpr qint64 kYear = 365LL * 24 * 3600 * 10'000'000;
// A fixed moment, 1'765'000'000 seconds in units of 100 ns, so the order of rows does not depend
// on when the test runs. On the same scale kYear is 315'360'000'000'000.
constexpr qint64 kNow = 17'650'000'000'000'000;

// A visible row with name and peer filled in: channel "c1" gets the name "C1". The name matters,
// because saving a row without one starts a fetch from the server.
ConversationModel row(const QString &channel, std::optional<qint64> time)
{
    ConversationModel m(channel);
    m.name = channel.toUpper();
    m.fromId = QStringLiteral("peer-") + channel;
    m.time = time;
    m.isHidden = 0;
    return m;
}

QStringList channelsOf(const QList<ConversationModel> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.channel;
    return out;
}

// The server's answer, with the details nested under a second "channel" key. The inner channel is
// fixed to "c1", so it fits requests for that channel; user_uuid ends up in the row's fromId.
QJsonObject channelInfo(const QString &uuid, const QString &name)
{
    return QJsonObject{{QStringLiteral("channel"),
                        QJsonObject{{QStringLiteral("channel"), QStringLiteral("c1")},
                                    {QStringLiteral("channel_name"), name},
                                    {QStringLiteral("type"), 2},
                                    {QStringLiteral("user_uuid"), uuid},
                                    {QStringLiteral("avatar"), QStringLiteral("https://a/1.png")}}}};
}

class ConversationServiceTest : public ApiTest {
protected:
    ConversationService &service() { return fendal->conversation(); }
    ConversationDatabase &store() { return fendal->stores().conversationDatabase(); }
    void put(const ConversationModel &m) { run(store().save(m)); }
    // Empty when the channel has no row, so a test may use -> on the result only once a row is
    // known to exist.
    std::optional<ConversationModel> stored(const QString &channel) { return run(store().query(channel)); }
};

} // namespace

TEST_F(ConversationServiceTest, ListIsPinnedFirstThenNewestWithDraftsLiftingOnlyWhenNewer)
{
    EXPECT_TRUE(run(service().fetchConversationList()).isEmpty());

    // Three years old and still first, because pinning is compared before time.
    ConversationModel oldPinned = row(QStringLiteral("old-pinned"), kNow - 3 * kYear);
    oldPinned.isTop = 1;
    ConversationModel newer = row(QStringLiteral("newer"), kNow);
    ConversationModel liftedByDraft = row(QStringLiteral("draft-newer"), kNow - 100);
    liftedByDraft.draft = QStringLiteral("{\"text\":\"hi\"}");
    // The draft is newer than the last message, so the row sorts by kNow + 100 and passes "newer"
    // at kNow.
    liftedByDraft.draftTime = kNow + 100;
    ConversationModel olderDraft = row(QStringLiteral("draft-older"), kNow - 50);
    olderDraft.draft = QStringLiteral("{\"text\":\"old\"}");
    // This draft is older than the last message and changes nothing: the row keeps its place at
    // kNow - 50.
    olderDraft.draftTime = kNow - 5 * kYear;
    ConversationModel replyDraft = row(QStringLiteral("reply-draft"), kNow - 200);
    // A quoted message without any draft text also counts as a draft and lifts the row to kNow +
    // 50.
    replyDraft.draftMessage = QStringLiteral("{\"id\":\"x\"}");
    replyDraft.draftTime = kNow + 50;
    // A row without a time goes to the very end.
    ConversationModel noTime = row(QStringLiteral("no-time"), std::nullopt);
    ConversationModel tieA = row(QStringLiteral("tie-a"), kNow - 1000);
    ConversationModel tieB = row(QStringLiteral("tie-b"), kNow - 1000);
    // The newest of all, yet absent from the result, since hidden rows are left out of the list.
    ConversationModel hidden = row(QStringLiteral("hidden"), kNow + kYear);
    hidden.isHidden = 1;

    // Saved in an order unlike the expected one, with tie-a before tie-b, so that the result has
    // to come from sorting.
    for (const auto &m : {noTime, tieA, olderDraft, newer, hidden, tieB, oldPinned, replyDraft, liftedByDraft})
        put(m);

    // After the pinned row the sort times fall from +100 over +50, 0 and -50 to -1000 twice,
    // relative to kNow.
    EXPECT_EQ(channelsOf(run(service().fetchConversationList())),
              (QStringList{"old-pinned", "draft-newer", "reply-draft", "newer", "draft-older", "tie-a", "tie-b", "no-time"}));
}

TEST_F(ConversationServiceTest, MissingRowStartsOneFetchAndASecondRequestWhileItRunsIsDropped)
{
    // The answer takes 300 ms, long enough for the next two requests to arrive while the first is
    // running.
    server.on(ConversationApi::channelInfoPath, ApiReply::ok(channelInfo("peer-uuid", "Peer")).after(300));

    // Without a row the call does not wait for the server: it returns empty and leaves the fetch
    // running behind it.
    EXPECT_FALSE(run(service().fetchConversationInfoByChannel(QStringLiteral("c1"))).has_value());
    EXPECT_FALSE(run(service().fetchConversationInfoByChannel(QStringLiteral("c1"))).has_value());
    run(service().updateChannelInfoFromRemote(QStringLiteral("c1"))); // returns at once: one runs
    // Longer than the 300 ms delay, so the fetch has ended and freed its slot before the count is
    // read.
    settle(500);
    EXPECT_EQ(server.count(ConversationApi::channelInfoPath), 1);

    // Finished: the next request fetches again.
    run(service().updateChannelInfoFromRemote(QStringLiteral("c1")));
    EXPECT_EQ(server.count(ConversationApi::channelInfoPath), 2);
}

TEST_F(ConversationServiceTest, RowWithoutNameIsCompletedFromTheServer)
{
    server.on(ConversationApi::channelInfoPath, ApiReply::ok(channelInfo("peer-uuid", "Peer")));
    ConversationModel bare(QStringLiteral("c1"));
    bare.time = kNow;
    // Saving is enough to start the fetch; this test makes no call to the service.
    put(bare);
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c1"))->name == QStringLiteral("Peer"); }, 5000));
    EXPECT_EQ(stored(QStringLiteral("c1"))->fromId, QStringLiteral("peer-uuid"));
}

TEST_F(ConversationServiceTest, FailedFetchFreesTheChannelForTheNextRequest)
{
    server.on(ConversationApi::channelInfoPath, ApiReply::status(90002, QStringLiteral("busy")));
    EXPECT_EQ(failureOf<IMError>(service().updateChannelInfoFromRemote(QStringLiteral("c1"))).code, 90002);
    // If the failure had kept the slot, this call would return quietly instead of failing, and the
    // server would count one request.
    EXPECT_EQ(failureOf<IMError>(service().updateChannelInfoFromRemote(QStringLiteral("c1"))).code, 90002);
    EXPECT_EQ(server.count(ConversationApi::channelInfoPath), 2);
}

TEST_F(ConversationServiceTest, ChannelInfoOfWrongKindFailsAndFreesTheChannel)
{
    QJsonObject info = channelInfo("peer-uuid", "Peer");
    QJsonObject channel = info.value(QStringLiteral("channel")).toObject();
    // A text where a number belongs, while the other fields stay valid.
    channel.insert(QStringLiteral("type"), QStringLiteral("two"));
    info.insert(QStringLiteral("channel"), channel);
    server.on(ConversationApi::channelInfoPath, ApiReply::ok(info));
    put(row(QStringLiteral("c1"), kNow));

    EXPECT_THROW(run(service().updateChannelInfoFromRemote(QStringLiteral("c1"))), JsonTypeError);
    EXPECT_THROW(run(service().updateChannelInfoFromRemote(QStringLiteral("c1"))), JsonTypeError);
    // The readable name "Peer" was not written either: a bad answer is rejected as a whole.
    EXPECT_EQ(stored(QStringLiteral("c1"))->name, QStringLiteral("C1"));
}

TEST_F(ConversationServiceTest, FetchThatEndsAfterALogoutWritesNothing)
{
    // The delay leaves room to log out between the request and its answer.
    server.on(ConversationApi::channelInfoPath, ApiReply::ok(channelInfo("peer-uuid", "Stale")).after(300));
    ConversationModel bare = row(QStringLiteral("c1"), kNow);
    bare.name = QString();
    run(store().save(bare)); // starts the fetch through the store's seam
    // Logging out before the request had reached the server would test a different case.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(ConversationApi::channelInfoPath) == 1; }, 5000));

    fendal->markLoggedOut();
    // The earlier login's fetch holds no slot of the new one.
    server.on(ConversationApi::channelInfoPath, ApiReply::ok(channelInfo("peer-uuid", "Fresh")).after(600));
    // The task is kept without awaiting it. QCoro starts it at once, so its request goes out while
    // the earlier one is still unanswered.
    auto fresh = service().updateChannelInfoFromRemote(QStringLiteral("c1"));
    // At 450 ms the stale answer, due after 300 ms, has come in, while the fresh one, due after
    // 600 ms, has not. The name is still empty between the two.
    settle(450);
    EXPECT_EQ(stored(QStringLiteral("c1"))->name, QString()); // the stale answer was dropped
    EXPECT_EQ(server.count(ConversationApi::channelInfoPath), 2);

    // Waits for the second fetch to end; a task can only be moved, not copied.
    run(std::move(fresh));
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c1"))->name == QStringLiteral("Fresh"); }, 5000));
}

TEST_F(ConversationServiceTest, UnreadTotalIsZeroWithoutTokenOrUserId)
{
    ConversationModel a = row(QStringLiteral("a"), kNow);
    a.unreadCount = 3;
    ConversationModel b = row(QStringLiteral("b"), kNow);
    b.unreadCount = 4;
    ConversationModel gone = row(QStringLiteral("gone"), kNow);
    // Hidden, so its 50 must not be added to 3 + 4 = 7.
    gone.unreadCount = 50;
    gone.isHidden = 1;
    for (const auto &m : {a, b, gone})
        put(m);

    EXPECT_EQ(run(service().fetchTotalUnreadCount()), 7);
    // The rows are still stored; the total is zero because nobody counts as signed in.
    fendal->user().loginUser().setToken(QString());
    EXPECT_EQ(run(service().fetchTotalUnreadCount()), 0);
    // The token goes back first, so that the user id is the one thing missing in the last check.
    fendal->user().loginUser().setToken(kToken);
    fendal->user().loginUser().setUserId(0);
    EXPECT_EQ(run(service().fetchTotalUnreadCount()), 0);
}

TEST_F(ConversationServiceTest, PinningChangesTheRowOnlyAfterTheServerAccepted)
{
    server.on(ConversationApi::topAddPath, ApiReply::status(90001));
    const ImCancelToken token = fendal->newCancelToken();
    EXPECT_EQ(failureOf<IMError>(service().setChannelTop(QStringLiteral("c9"), QStringLiteral("Nine"), true, token)).code, 90001);
    // The refused request must not have created a row.
    EXPECT_FALSE(stored(QStringLiteral("c9")).has_value());

    server.on(ConversationApi::topAddPath, ApiReply::ok());
    EXPECT_TRUE(run(service().setChannelTop(QStringLiteral("c9"), QStringLiteral("Nine"), true, token)));
    // Index 1, because the refused request was number 0.
    EXPECT_EQ(body(ConversationApi::topAddPath, 1),
              (QJsonObject{{"channel", "c9"}, {"channel_name", "Nine"}}));
    const auto created = stored(QStringLiteral("c9"));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->isTop, 1);
    // Pinning a channel without a row creates one, and it has no message time yet.
    EXPECT_FALSE(created->time.has_value());

    EXPECT_TRUE(run(service().setChannelTop(QStringLiteral("c9"), QStringLiteral("Nine"), false, token)));
    EXPECT_EQ(server.count(ConversationApi::topRemovePath), 1);
    // Unpinning uses another path and keeps the row, with the flag back at 0.
    EXPECT_EQ(stored(QStringLiteral("c9"))->isTop, 0);
}

TEST_F(ConversationServiceTest, LocalChangesReachTheStore)
{
    put(row(QStringLiteral("c1"), kNow));
    service().updateMuteState(QStringLiteral("c1"), true);
    // updateMuteState gives nothing to wait on, so the store is polled until the change shows.
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c1"))->isMute == 1; }, 5000));

    auto replied = MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                        MessageFields{.channel = QStringLiteral("c1"), .text = QStringLiteral("quoted"), .type = 1});
    // Text, time and quoted message are saved together; fetchDraft returns the text and the
    // message as a pair.
    service().updateDraft(QStringLiteral("c1"), QStringLiteral("{\"text\":\"half\"}"), kNow + 5, replied);
    // Waiting for the new draft time makes sure the write has landed before the draft is read
    // back.
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c1"))->draftTime == kNow + 5; }, 5000));
    const auto [draft, message] = run(service().fetchDraft(QStringLiteral("c1")));
    EXPECT_EQ(draft, QStringLiteral("{\"text\":\"half\"}"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, QStringLiteral("quoted"));

    run(service().deleteByChannel(QStringLiteral("c1")));
    // Deleting hides the row and does not remove it, which is why it can still be read here.
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c1"))->isHidden == 1; }, 5000));
    EXPECT_TRUE(run(service().fetchConversationList()).isEmpty());
}

// A stored token resumes its login when the instance is made, which needs realtime keys and a
// realtime server to subscribe to.
struct RealtimeForLogin {
    // Has to be constructed before Fendal::initialize is called, so that the resumed login finds
    // the local server's origin in the settings. The destructor puts the former origin back.
    RealtimeForLogin()
    {
        server.setKeys(config.publishKey, config.subscribeKey, config.cipherKey);
        server.listen();
        savedOrigin = Settings::current().pubnubOrigin;
        Settings::current().pubnubOrigin = server.origin();
    }
    ~RealtimeForLogin() { Settings::current().pubnubOrigin = savedOrigin; }
    PubNubConfig config{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    testkit::FakeRealtimeServer server;
    QString savedOrigin;
};

TEST_F(ConversationServiceTest, ANewInstanceWithAStoredTokenLoadsThePinnedChannels)
{
    catalogue->setData(ConversationApi::topListPath,
                       QJsonObject{{"time", 99},
                                   {"tops", QJsonArray{QJsonObject{{"channel", "pinned-1"}, {"is_deleted", 0}}}}});
    // Lets work already under way finish before the stores are closed and the instance is
    // destroyed.
    settle(30);
    fendal->stores().closeAll();
    fendal.reset();
    // Requests of the old instance must not count towards the two expected below.
    server.clearRequests();

    // The token stays in the preferences: the next instance starts signed in.
    RealtimeForLogin realtime;
    // Assigned to the fixture's own pointer, so that stored() reads from the new instance's
    // database.
    fendal = run(Fendal::initialize(ErrorMap{}, realtime.config, ServerConfig{server.baseUrl()}));
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto r = stored(QStringLiteral("pinned-1"));
        return r && r->isTop == 1;
    }, 5000));
    // Once when the service is made, once by the resumed login.
    EXPECT_TRUE(testkit::waitUntil([&] { return server.count(ConversationApi::topListPath) == 2; }));
}

// A child instance's unread total reaches the child-account store on its conversation events and,
// when the child is made again (the main account's logout emptied the store, or a restart), at
// once from what its own stores hold.
TEST_F(ConversationServiceTest, ChildAccountUnreadTotalReachesTheChildAccountStore)
{
    ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-uuid");
    child.token = QStringLiteral("child-token");
    // Saved before the instance exists, so that the store has a record to hold the total.
    run(ChildAccountStorage::saveUser(child));
    // The child's resumed login refreshes its profile: the server answers with the child's own.
    catalogue->setData(UserApi::userInfoPath, QJsonObject{{"userId", 77}, {"userUUid", "child-uuid"}, {"token", "child-token"}});
    RealtimeForLogin realtime;
    auto childInstance = run(Fendal::initialize(ErrorMap{}, realtime.config, ServerConfig{server.baseUrl()}, child));
    ASSERT_TRUE(childInstance->isChild());

    ConversationDatabase &childStore = childInstance->stores().conversationDatabase();
    ConversationModel a = row(QStringLiteral("a"), kNow);
    a.unreadCount = 2;
    ConversationModel b = row(QStringLiteral("b"), kNow);
    b.unreadCount = 5;
    ConversationModel hidden = row(QStringLiteral("h"), kNow);
    hidden.unreadCount = 40;
    hidden.isHidden = 1;
    for (const auto &m : {a, b, hidden})
        run(childStore.save(m));
    // The rows went straight into the database. The event names only "a", but the total covers the
    // visible rows: 2 + 5 = 7, without the hidden 40.
    Q_EMIT childInstance->eventBus().conversationUpdated(QStringLiteral("a"));

    // Empty both when the child has no record and when its record has no count yet.
    const auto unreadOfChild = [&] {
        for (const auto &c : run(ChildAccountStorage::getAllUsers()))
            if (c.userId == 77)
                return c.unreadCount;
        return std::optional<qint64>();
    };
    EXPECT_TRUE(testkit::waitUntil([&] { return unreadOfChild() == 7; }, 5000));
    settle(50);
    childInstance->stores().closeAll();
    childInstance.reset();
    settle(20);

    // As a login's record brings the children again: no count of their own, no event to come.
    run(ChildAccountStorage::clearAll());
    run(ChildAccountStorage::saveUser(child));
    // With the count known to be gone, the 7 found next can only come from the new instance
    // reading its own database.
    ASSERT_EQ(unreadOfChild(), std::nullopt);
    childInstance = run(Fendal::initialize(ErrorMap{}, realtime.config, ServerConfig{server.baseUrl()}, child));
    EXPECT_TRUE(testkit::waitUntil([&] { return unreadOfChild() == 7; }, 5000));
    settle(50);
    childInstance->stores().closeAll();
    childInstance.reset();
    // The child-account store is shared across instances, so it is left empty for other tests.
    run(ChildAccountStorage::clearAll());
}

// The rows move in place along the sort's cycles: every row arrives whole at its place, in the
// order a stable sort by (pinned, newest) gives, whatever the stored order.
TEST(ConversationSort, MovesEveryRowWholeToItsStablePlace)
{
    QList<ConversationModel> rows;
    for (int i = 0; i < 500; ++i) {
        // Since 7919 and 61 are both prime, each 61st row, 9 of the 500, has no time. The others
        // share 97 possible times, which gives many ties for the stable order to settle.
        ConversationModel m = row(QStringLiteral("c%1").arg(i), (i * 7919) % 61 == 0 ? std::optional<qint64>() : kNow - (i * 7919) % 97);
        m.isTop = i % 13 == 0 ? 1 : 0;
        // The content repeats the channel, so a row whose fields were separated during the moves
        // would not equal the expected one.
        m.content = QStringLiteral("content of c%1").arg(i);
        rows << m;
    }
    QList<ConversationModel> expected = rows;
    // Uses the service's own sortTime, so this test covers order, stability and whole rows. How
    // drafts affect the time is covered by the list test.
    std::stable_sort(expected.begin(), expected.end(), [](const ConversationModel &a, const ConversationModel &b) {
        const bool topA = a.isTop == 1, topB = b.isTop == 1;
        if (topA != topB)
            return topA;
        return ConversationService::sortTime(a) > ConversationService::sortTime(b);
    });
    ConversationService::sortConversations(rows);
    EXPECT_EQ(rows, expected);
    QList<ConversationModel> none;
    ConversationService::sortConversations(none);
    EXPECT_TRUE(none.isEmpty());
}

// A channel prefix keeps the list's order and only the rows it starts; wildcard marks in it are
// plain characters.
TEST_F(ConversationServiceTest, AChannelPrefixKeepsOnlyItsRowsInTheListsOrder)
{
    ConversationModel pinnedService = row(QStringLiteral("chsn-pinned"), kNow - kYear);
    pinnedService.isTop = 1;
    ConversationModel hiddenService = row(QStringLiteral("chsn-hidden"), kNow);
    hiddenService.isHidden = 1;
    for (const auto &m : {row(QStringLiteral("chsn-old"), kNow - 10), row(QStringLiteral("ch-1"), kNow), pinnedService,
                          row(QStringLiteral("chsn-new"), kNow - 1), hiddenService, row(QStringLiteral("c_x"), kNow),
                          row(QStringLiteral("cax"), kNow)})
        put(m);
    // "ch-1" shares only part of the prefix and drops out, and so does the hidden row; the pinned
    // one leads although it is a year old.
    EXPECT_EQ(channelsOf(run(service().fetchConversationList(QStringLiteral("chsn")))),
              (QStringList{"chsn-pinned", "chsn-new", "chsn-old"}));
    // In an SQL LIKE pattern the underscore stands for any one character, and "c_" would then
    // match "cax" and the other visible rows too.
    EXPECT_EQ(channelsOf(run(service().fetchConversationList(QStringLiteral("c_")))), QStringList{"c_x"});
    // Seven rows were saved, and without a prefix the hidden one alone is missing.
    EXPECT_EQ(run(service().fetchConversationList()).size(), 6);
}
