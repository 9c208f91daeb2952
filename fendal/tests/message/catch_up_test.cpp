/*
 * Runs the offline catch-up against a fake server and checks which pages are requested, what is
 * stored and announced, which token is saved, and when failures are asked again. A test usually
 * fills the fake history or replaces a reply, may save a token as the starting point, starts the
 * load and waits for its effects. Requests finish in real time, while retry and quiet periods run
 * on the test clock. A test therefore waits for a request to end before it advances the clock, or
 * the timer it wants to fire may not be running yet.
 */
#include "message_fixture.h"

#include "database/sqlite/connection.h"

#include "network/api/conversation_api.h"
#include "network/api/message_api.h"
#include "testkit/fake_message_history.h"
#include "testkit/scoped_timings.h"

using namespace messagetest;

namespace {

const QString kC1 = QStringLiteral("c1");
const QString kC2 = QStringLiteral("c2");

// The channels listed here are the ones a catch-up visits, so a test picks its channels through
// this reply.
QJsonObject states(const QStringList &channels)
{
    QJsonArray list;
    for (const QString &c : channels)
        list.append(QJsonObject{{"channel", c}, {"last_read", 0}, {"ch_read", 0}});
    return QJsonObject{{"states", list}, {"time", 1}};
}

// The list handler shares `history` with the fixture, so messages published after SetUp are still
// served.
class CatchUpTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        // Only c1 is listed by default. Registering the path again replaces the reply, which the
        // tests with several channels rely on.
        api.on(ConversationApi::channelStatePath, ApiReply::ok(states({kC1})));
        testkit::FakeMessageHistory::serve(api, history);
    }
    // Peer messages of the channel at tokens from..to, with sequences equal to the token's rank.
    void publish(const QString &channel, qint64 from, qint64 to)
    {
        for (qint64 t = from; t <= to; ++t) {
            MessageModelPtr m = msg(channel, t);
            // publish(c1, 1001, 1020) gives token 1001 sequence 1 and token 1020 sequence 20. A
            // second call for the same channel starts at 1 again.
            m->sequence = t - from + 1;
            history->add(m->toJson());
        }
    }
    IMMessageReceivedStatus status() const { return fendal->messageReceivedStatus().value(); }
    // An empty loadingChannels is not enough by itself: it is also empty while a failed channel
    // waits for its retry.
    bool caughtUp() { return mm().loadingChannels().isEmpty() && !mm().isLoading() && status() == IMMessageReceivedStatus::completed; }
    void catchUp()
    {
        run(mm().loadOfflineMessage());
        // The end of loadOfflineMessage is not taken as the end of the catch-up, since channel
        // pages can still be under way. On a timeout the assertion leaves this helper only, not
        // the calling test.
        ASSERT_TRUE(testkit::waitUntil([&] { return caughtUp(); }));
        settle();
    }
    QList<QJsonObject> pageRequests() const
    {
        QList<QJsonObject> bodies;
        for (const auto &r : api.requests(MessageApi::listPath))
            bodies << r.jsonObject();
        return bodies;
    }

    std::shared_ptr<testkit::FakeMessageHistory> history = std::make_shared<testkit::FakeMessageHistory>();
};

// With no saved token the newest messages are fetched in descending order and stored without being
// announced.
TEST_F(CatchUpTest, AFirstSyncKeepsTheNewestFifteenSilentlyAndSavesTheNewestToken)
{
    publish(kC1, 1001, 1020);
    catchUp();

    const auto requests = pageRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], (QJsonObject{{"from", 0}, {"channel", kC1}, {"limit", 15}, {"offset", 0}, {"asc", false}}));
    const auto kept = stored(kC1);
    ASSERT_EQ(kept.size(), 15);
    EXPECT_EQ(kept.first()->pubTimeServer, 1020);
    // Stored messages come newest first: 15 rows down from 1020 end at 1020 - 15 + 1 = 1006.
    // Tokens 1001 to 1005 are not fetched, yet the saved token is 1020.
    EXPECT_EQ(kept.last()->pubTimeServer, 1006);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(savedToken(kC1), 1020);
}

TEST_F(CatchUpTest, AFirstSyncWhosePageCannotBeStoredSavesNoTokenAndAsksAgain)
{
    publish(kC1, 1001, 1020);
    // Done before the file is capped, so that the cap falls on the page's rows and not on this
    // step.
    run(messages().checkDatabase());
    // The store file may not grow: the page's rows cannot be written.
    const auto setMaxPages = [&](bool full) {
        run(messages().handle()->run([full](sqlite::Connection &db) {
            // Capping the file at its present page count stops SQLite from adding pages, though
            // free room in existing pages can still be used. The large value lifts the cap again.
            const qint64 pages = full ? *db.queryInt64(QStringLiteral("PRAGMA page_count")) : 1'073'741'823;
            db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        }));
    };
    setMaxPages(true);
    run(mm().loadOfflineMessage());
    // caughtUp() is not used here because the page fails; the wait is for one request made and the
    // channel no longer loading.
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 1 && mm().loadingChannels().isEmpty(); }));
    settle();
    EXPECT_FALSE(savedToken(kC1).has_value());
    EXPECT_TRUE(stored(kC1).isEmpty());

    setMaxPages(false);
    // The delay is read from the timings in force, so the test follows a changed setting.
    clock.advanceMs(Timings::current().catchUpChannelRetryMs);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 2 && caughtUp(); }));
    settle();
    EXPECT_EQ(stored(kC1).size(), 15);
    // Had the failed attempt saved 1020, the second request would have started there and the
    // page's messages would have been lost.
    EXPECT_EQ(savedToken(kC1), 1020);
}

TEST_F(CatchUpTest, ALaterPageWhoseMessagesCannotBeStoredSavesNoTokenAndAsksAgain)
{
    // Plain messages (stored together) and one that is handled on its own (a member removal).
    publish(kC1, 1001, 1010);
    // The removal is the eleventh of 14 messages, with ten plain ones before it and three after
    // it, so both ways of storing are met within one page.
    history->add(systemMsg(kC1, 1011, SystemType::removeMembers)->toJson());
    publish(kC1, 1012, 1014);
    // A saved token makes this a later catch-up, whose messages are announced as well as stored.
    run(MessageTimestampManager::saveTimestamp(kC1, messages(), kUserId, 1000));
    run(messages().checkDatabase());
    const auto setMaxPages = [&](bool full) {
        run(messages().handle()->run([full](sqlite::Connection &db) {
            const qint64 pages = full ? *db.queryInt64(QStringLiteral("PRAGMA page_count")) : 1'073'741'823;
            db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        }));
    };
    setMaxPages(true);
    run(mm().loadOfflineMessage());
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 1 && mm().loadingChannels().isEmpty(); }));
    settle();
    EXPECT_EQ(savedToken(kC1), 1000);
    // The first rows still fit into the file's free room: what was stored is announced, the rest
    // is neither.
    const auto keptFirst = stored(kC1);
    // How many rows fit depends on the free room, so the test fixes no number: fewer than 14, and
    // as many announced as stored.
    EXPECT_LT(keptFirst.size(), 14);
    EXPECT_EQ(received.size(), keptFirst.size());

    setMaxPages(false);
    clock.advanceMs(Timings::current().catchUpChannelRetryMs);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 2 && caughtUp(); }));
    settle();
    EXPECT_EQ(stored(kC1).size(), 14);
    EXPECT_EQ(savedToken(kC1), 1014);
    ASSERT_EQ(received.size(), 14);
    // The retry starts from 1000 again and brings back rows that the first attempt had already
    // stored and announced. Each must still be announced once in total.
    for (qint64 t = 1001; t <= 1014; ++t)
        EXPECT_EQ(receivedCount(kC1, t), 1) << t;
    EXPECT_EQ(received[10]->pubTimeServer, 1011); // in the page's order
}

TEST_F(CatchUpTest, ALaterCatchUpDispatchesEachMessageAsFetchedFromTheSavedToken)
{
    publish(kC1, 1001, 1020);
    MessageModelPtr sync = systemMsg(kC1, 1021, SystemType::sync);
    sync->sequence = 500; // a gap, were it live
    history->add(sync->toJson());
    run(MessageTimestampManager::saveTimestamp(kC1, messages(), kUserId, 1005));
    catchUp();

    const auto requests = pageRequests();
    ASSERT_EQ(requests.size(), 1);
    // A saved token changes the request: it starts at that token, runs in ascending order and
    // takes up to 100 messages instead of 15.
    EXPECT_EQ(requests[0], (QJsonObject{{"from", 1005}, {"channel", kC1}, {"limit", 100}, {"offset", 0}, {"asc", true}}));
    // Tokens 1006 to 1020 are 15 messages, and the sync notice at 1021 is the sixteenth.
    ASSERT_EQ(received.size(), 16);
    EXPECT_EQ(received.first()->pubTimeServer, 1006); // oldest first
    for (const auto &m : received)
        EXPECT_TRUE(m->isOfflineMessage);
    EXPECT_EQ(savedToken(kC1), 1021);
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 1); // the sync notice started nothing
}

class MorePages : public CatchUpTest, public ::testing::WithParamInterface<int> {};

// The reply to the first request claims there is more; a request from any other token gets an
// empty page and no more, which ends the loop.
TEST_P(MorePages, AFullPageWithMoreFetchesTheNextFromItsNewestToken)
{
    const int firstPage = GetParam();
    run(MessageTimestampManager::saveTimestamp(kC1, messages(), kUserId, 100));
    api.on(MessageApi::listPath, [firstPage](const ApiRequest &r) {
        const qint64 from = r.jsonObject().value("from").toInteger();
        QJsonArray msgs;
        if (from == 100) {
            for (int i = 1; i <= firstPage; ++i)
                msgs.append(msg(kC1, 100 + i)->toJson());
        }
        return ApiReply::ok(QJsonObject{{"msgs", msgs}, {"more", from == 100}});
    });
    catchUp();
    const auto requests = pageRequests();
    // A page of 15 ends the channel even though the server reports more. With 16 messages a second
    // request follows, from 100 + 16 = 116.
    ASSERT_EQ(requests.size(), firstPage > 15 ? 2 : 1);
    if (requests.size() == 2) {
        EXPECT_EQ(requests[1].value("from").toInteger(), 100 + firstPage);
    }
    EXPECT_EQ(received.size(), firstPage);
}

// The two values stand on either side of the page size at which the next page is asked for.
INSTANTIATE_TEST_SUITE_P(Counts, MorePages, ::testing::Values(15, 16));

TEST_F(CatchUpTest, ConnectivityBurstsGiveOneCatchUpAfterTheQuiet)
{
    auto connectivity = std::make_unique<FakeConnectivity>();
    // The manager takes ownership below; the raw pointer stays so that the test can go on changing
    // the network.
    FakeConnectivity *net = connectivity.get();
    net->kinds = {ConnectivityKind::none};
    mm().setConnectivityMonitor(std::move(connectivity));
    run(mm().setup());
    settle();
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 0); // no usable network at login

    net->change({ConnectivityKind::bluetooth});
    clock.advanceMs(100);
    net->change({ConnectivityKind::ethernet});
    clock.advanceMs(100);
    net->change({ConnectivityKind::wifi});
    // Every change restarts the quiet period. The last one comes at 200 ms, so at 499 ms only 299
    // ms are quiet, and the next millisecond completes the 300.
    clock.advanceMs(299);
    settle();
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 0);
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return caughtUp(); }));
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 1);

    // Losing the network is a change too, but no catch-up follows, however long the quiet lasts.
    net->change({ConnectivityKind::none});
    clock.advanceMs(1000);
    settle();
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 1);
}

TEST_F(CatchUpTest, AFailingPageIsRetriedEveryTwoSecondsUntilTheLoginEnds)
{
    publish(kC1, 1001, 1003);
    int failures = 2;
    // The handler serves a copy taken here, so messages added to `history` afterwards would not
    // appear in its pages.
    auto served = std::make_shared<testkit::FakeMessageHistory>(*history);
    api.on(MessageApi::listPath, [&failures, served](const ApiRequest &r) {
        // Starting at 2, the first two requests fail and the third is served. The counter is
        // captured by reference so that the test can raise it again later.
        if (failures-- > 0)
            return ApiReply::status(500, QStringLiteral("busy"));
        return ApiReply::ok(served->page(r.jsonObject()));
    });
    run(mm().loadOfflineMessage());
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 1 && mm().loadingChannels().isEmpty(); }));
    // 1999 ms and then 1 ms pin the retry to exactly 2000 ms after the failure.
    clock.advanceMs(1999);
    settle();
    EXPECT_EQ(api.count(MessageApi::listPath), 1);
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 2 && mm().loadingChannels().isEmpty(); }));
    clock.advanceMs(2000);
    ASSERT_TRUE(testkit::waitUntil([&] { return caughtUp() && api.count(MessageApi::listPath) == 3; }));
    EXPECT_EQ(stored(kC1).size(), 3);

    // Failing for ever, and then the account logs out: the retries stop.
    failures = 1000;
    run(MessageTimestampManager::saveTimestamp(kC2, messages(), kUserId, 1));
    // c2 is not in the channel state reply, so its loop is started directly.
    run(mm()._loopLoadOfflineMessage(kC2));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::listPath) == 4 && mm().loadingChannels().isEmpty(); }));
    fendal->markLoggedOut();
    // Ten seconds would leave room for five retries, yet the count must stay at 4.
    clock.advanceMs(10000);
    settle();
    EXPECT_EQ(api.count(MessageApi::listPath), 4);
}

TEST_F(CatchUpTest, AMessageThatCannotBeHandledIsSkippedNotRetriedForEver)
{
    publish(kC1, 1001, 1004);
    MessageModelPtr broken = systemMsg(kC1, 1002, SystemType::deleteSingle);
    // The reference should be a list of numeric tokens, so handling this notice throws.
    broken->refPubToken = QStringLiteral("not a token");
    history->add(broken->toJson()); // replaces 1002
    run(MessageTimestampManager::saveTimestamp(kC1, messages(), kUserId, 1000));
    catchUp();
    clock.advanceMs(5000);
    settle();
    EXPECT_EQ(api.count(MessageApi::listPath), 1);
    // 1001, 1003 and 1004 are stored. The saved token moves past the broken 1002 to 1004, so it is
    // not fetched again.
    EXPECT_EQ(stored(kC1).size(), 3);
    EXPECT_EQ(received.size(), 3);
    EXPECT_EQ(savedToken(kC1), 1004);
}

// A server that answers some channels' lists with errors, or not at all: the others are caught up
// meanwhile; the failing ones stay due, are asked again every 2 s and end the catch-up once they
// answer.
TEST_F(CatchUpTest, ChannelsThatFailOrDoNotAnswerAreAskedAgainWhileTheOthersAreCaughtUp)
{
    testkit::ScopedTimings timings;
    // The silent channel's reply is due after 60000 ms; the short timeout makes its request fail
    // long before that.
    timings->httpTimeoutMs = 300;
    const QString failing = QStringLiteral("c-failing");
    const QString silent = QStringLiteral("c-silent");
    QStringList channels{failing, silent};
    for (int i = 0; i < 6; ++i)
        channels << QStringLiteral("c-fine-%1").arg(i);
    for (const QString &channel : channels)
        publish(channel, 1001, 1003);
    api.on(ConversationApi::channelStatePath, ApiReply::ok(states(channels)));
    QHash<QString, int> asked;
    // Taken before the path is registered again, so that the new handler can pass requests on to
    // the history.
    const testkit::ApiHandler pages = api.handler(MessageApi::listPath);
    api.on(MessageApi::listPath, [&](const ApiRequest &request) {
        const QString channel = request.jsonObject().value(QLatin1String("channel")).toString();
        // Attempts count from 1. The failing channel is served on its third attempt and the silent
        // one on its second, which gives the totals checked at the end.
        const int attempt = ++asked[channel];
        if (channel == failing && attempt <= 2)
            return ApiReply::status(90002, QStringLiteral("busy"));
        if (channel == silent && attempt <= 1)
            return ApiReply::ok().after(60000);
        return pages(request);
    });

    run(mm().loadOfflineMessage());
    // Every other channel is caught up while the silent one is waited for and the failing one retried.
    ASSERT_TRUE(testkit::waitUntil([&] {
        for (int i = 0; i < 6; ++i) {
            if (stored(QStringLiteral("c-fine-%1").arg(i)).size() != 3)
                return false;
        }
        return asked.value(failing) >= 1 && asked.value(silent) >= 1;
    }));
    // The failing channel needs two retries and the test clock has not moved yet, so it must still
    // be due.
    EXPECT_GE(mm().channelsDue(), 1);

    // Each round allows up to 200 ms of real time for requests and timeouts, then advances one
    // retry delay. A single advance would not do, as the two channels need different numbers of
    // attempts.
    for (int i = 0; i < 20 && !(caughtUp() && mm().channelsDue() == 0); ++i) {
        testkit::waitUntil([&] { return caughtUp() && mm().channelsDue() == 0; }, 200);
        clock.advanceMs(Timings::current().catchUpChannelRetryMs);
    }
    ASSERT_TRUE(caughtUp() && mm().channelsDue() == 0);
    EXPECT_EQ(asked.value(failing), 3);
    EXPECT_EQ(asked.value(silent), 2);
    for (const QString &channel : channels) {
        EXPECT_EQ(stored(channel).size(), 3) << channel.toStdString();
        EXPECT_EQ(savedToken(channel), 1003) << channel.toStdString();
    }
}

TEST_F(CatchUpTest, AFailedChannelStateGoesIdleAndRetriesTheWholeCatchUpAfterFiveSeconds)
{
    int failures = 1;
    api.on(ConversationApi::channelStatePath, [&failures](const ApiRequest &) {
        if (failures-- > 0)
            return ApiReply::status(500, QStringLiteral("busy"));
        return ApiReply::ok(states({kC1}));
    });
    run(mm().loadOfflineMessage());
    // Checked without waiting: a failed channel state request ends the load itself, before any
    // page is asked for.
    EXPECT_EQ(fendal->messageReceivedStatus().value(), IMMessageReceivedStatus::idle);
    EXPECT_FALSE(mm().isLoading());
    clock.advanceMs(4999);
    settle();
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 1);
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return caughtUp() && api.count(ConversationApi::channelStatePath) == 2; }));
}

TEST_F(CatchUpTest, AResetForgetsTheCatchUpSoTheNextLoginCatchesEveryChannelUpAgain)
{
    api.on(ConversationApi::channelStatePath, ApiReply::ok(states({kC1, kC2})));
    // The late replies keep both channels loading, so the reset meets requests that are still
    // open.
    api.on(MessageApi::listPath, ApiReply::ok(QJsonObject{{"msgs", QJsonArray{}}}).after(60000));
    auto connectivity = std::make_unique<FakeConnectivity>();
    mm().setConnectivityMonitor(std::move(connectivity));
    run(mm().setup());
    ASSERT_TRUE(testkit::waitUntil([&] { return mm().loadingChannels().size() == 2 && !mm().isLoading(); }));
    // Taken before the reset, so that the first login's own handle can be checked afterwards.
    const CancelHandlePtr firstLogin = mm().cancelToken();

    mm().reset();
    EXPECT_TRUE(mm().loadingChannels().isEmpty());
    EXPECT_TRUE(firstLogin->isCancelled());

    // From here on, the recorded requests belong to the second login.
    api.clearRequests();
    api.on(MessageApi::listPath, ApiReply::ok(QJsonObject{{"msgs", QJsonArray{}}}));
    run(mm().setup());
    // A request of the first login still waiting in the pool may hold the second's back a while.
    for (int i = 0; i < 10 && !caughtUp(); ++i) {
        testkit::waitUntil([&] { return caughtUp(); }, 200);
        clock.advanceMs(2000);
    }
    ASSERT_TRUE(caughtUp());
    QSet<QString> asked;
    for (const auto &body : pageRequests())
        asked << body.value("channel").toString();
    EXPECT_EQ(asked, (QSet<QString>{kC1, kC2}));
}

TEST_F(CatchUpTest, TwoAccountsCatchingUpTheSameChannelAreNotTakenForDuplicates)
{
    // The stored token is cleared while the second instance starts, so it does not resume the first
    // account's login; it is then signed in as another account, and the first signed in again.
    fendal->loginUserData().setToken(QString());
    std::unique_ptr<Fendal> other = makeInstance();
    signIn(*other, 3003, QStringLiteral("other-uuid"));
    signIn(*fendal, kUserId, kMe);
    // The two accounts send the same request for the same channel, so this text is what has to
    // tell them apart.
    EXPECT_NE(other->messageManagement().requestFunctionText(), mm().requestFunctionText());
    // The delay lets the two accounts' requests overlap; without it the first could be over before
    // the second starts.
    api.on(MessageApi::listPath, ApiReply::ok(QJsonObject{{"msgs", QJsonArray{}}}).after(50));
    run(mm().loadOfflineMessage());
    run(other->messageManagement().loadOfflineMessage());
    ASSERT_TRUE(testkit::waitUntil([&] {
        return caughtUp() && other->messageManagement().loadingChannels().isEmpty() && api.count(MessageApi::listPath) == 2;
    }));
    other.reset();
}

} // namespace
