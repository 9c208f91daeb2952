/*
 * Exercises RealtimeClient and its subscriptions over real HTTP against a fake server. A
 * subscription starts with a handshake at token 0, then opens one long poll after another, each
 * carrying the cursor of the last reply, and emits what arrives as message or presence signals.
 * The tests disturb this loop with refused, cut, held, unreadable and oversized replies and check
 * whether it goes on from the same cursor, backs off, pauses or ends. Publishing, leaving and
 * origin checks are covered too. Tests with a manual clock wait for the right state before moving
 * it, since a timer set later would not feel the step.
 */
#include "testkit/scoped_timings.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "pubnub/realtime_client.h"
#include "util/json_text.h"
#include "testkit/await.h"
#include "testkit/fake_realtime_server.h"
#include "util/clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fendal;
using testkit::FakeRealtimeServer;
using State = RealtimeSubscription::State;

namespace {

const QString kCipherKey = QStringLiteral("0123456789abcdef");
const QString kGroup = QStringLiteral("gcU1");

// Collects what a subscription emits, with presence kept apart from messages. The slots capture
// this without a context object, so the connections last as long as the subscription, and this
// object has to outlive it.
struct Received {
    QList<RealtimeEnvelope> messages;
    QList<RealtimeEnvelope> presence;
    void attach(RealtimeSubscription *s)
    {
        QObject::connect(s, &RealtimeSubscription::message, [this](const RealtimeEnvelope &e) { messages << e; });
        QObject::connect(s, &RealtimeSubscription::presence, [this](const RealtimeEnvelope &e) { presence << e; });
    }
};

class RealtimeClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setKeys(QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), kCipherKey);
        ASSERT_TRUE(server.listen());
        server.addChannelsToGroup(kGroup, {QStringLiteral("chan-me"), QStringLiteral("chan-a")});
    }
    void TearDown() override
    {
        // received, warnings and errors are declared after client and so are destroyed before it.
        // Ending the client here keeps its slots and its log sink from writing into lists that are
        // gone.
        client.reset();
    }

    RealtimeConfig config(const QString &userId = QStringLiteral("U1")) const
    {
        // The last value is the number of retries; retryDelays() looks for the same 6 in the log
        // text.
        return {QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), kCipherKey, userId, server.origin(), 6};
    }

    RealtimeClient *makeClient()
    {
        client = std::make_unique<RealtimeClient>(config());
        // Errors and warnings go to separate lists because the tests tell a retry, which only
        // warns, from a stop, which is logged as an error.
        client->setLogSink([this](RealtimeLogLevel level, const QString &text) {
            (level == RealtimeLogLevel::error ? errors : warnings) << text;
        });
        return client.get();
    }

    // Subscribed to the group with presence, past the handshake, its long poll waiting.
    RealtimeSubscription *subscribeAndWait()
    {
        if (!client)
            makeClient();
        auto *s = client->subscribe({}, {kGroup}, true);
        // Attached before the event loop runs again, so no envelope is missed.
        received.attach(s);
        // EXPECT and not ASSERT, which needs a function returning void. Once the poll is held the
        // cursor is set, so whatever a test publishes next lies after it.
        EXPECT_TRUE(testkit::waitUntil([&] { return s->state() == State::connected && server.waitingLongPolls() == 1; }));
        return s;
    }

    QList<int> retryDelays() const
    {
        // The delays have a random part, so the tests read them from the log: "retry 2 of 6 in
        // 2417 ms" gives 2417. Other warnings do not match and are skipped.
        static const QRegularExpression re(QStringLiteral("retry (\\d+) of 6 in (\\d+) ms"));
        QList<int> delays;
        for (const QString &w : warnings) {
            const auto m = re.match(w);
            if (m.hasMatch())
                delays << m.captured(2).toInt();
        }
        return delays;
    }

    FakeRealtimeServer server;
    std::unique_ptr<RealtimeClient> client;
    Received received;
    QStringList warnings, errors;
    testkit::ScopedTimings timings;
};

} // namespace

TEST_F(RealtimeClientTest, GroupSubscriptionWithPresenceReceivesWhatAnotherClientPublishes)
{
    subscribeAndWait();
    const auto handshake = server.requests(QStringLiteral("subscribe")).first();
    EXPECT_EQ(handshake.path[3], QStringLiteral(",")) << "no plain channels";
    EXPECT_EQ(handshake.param("tt"), QStringLiteral("0"));
    // No region is known before the first reply; the later polls send the one they were given as
    // tr.
    EXPECT_FALSE(handshake.hasParam("tr"));
    EXPECT_EQ(handshake.param("channel-group"), QStringLiteral("gcU1,gcU1-pnpres"));
    EXPECT_EQ(handshake.param("uuid"), QStringLiteral("U1"));
    EXPECT_TRUE(handshake.param("pnsdk").startsWith("Tessbon-Cpp/"));

    const QJsonObject message{{"content", "你好"}, {"type", 1}};
    const qint64 tt = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), message);
    server.signalAs(QStringLiteral("U2"), QStringLiteral("chan-me"), QStringLiteral("{\"t\":16}"));
    // This channel is outside the group. The payload of type 3 after it does arrive, as kind
    // other, so four sends give three messages.
    server.publishAs(QStringLiteral("U2"), QStringLiteral("elsewhere"), message);
    server.publishRawPayload(QStringLiteral("chan-a"), QJsonObject{{"action", "add"}}, 3);
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() >= 3 && !received.presence.isEmpty(); }));

    ASSERT_EQ(received.messages.size(), 3) << "nothing from channels outside the group";
    const RealtimeEnvelope &m = received.messages[0];
    EXPECT_EQ(m.kind, RealtimeEnvelopeKind::message);
    EXPECT_EQ(m.payload, QJsonValue(message)) << "decrypted";
    EXPECT_EQ(m.channel, QStringLiteral("chan-a"));
    EXPECT_EQ(m.timetoken, tt);
    // channel is where the message was published, subscription the group through which it reached
    // this client.
    EXPECT_EQ(m.subscription, kGroup);
    EXPECT_EQ(m.publisher, QStringLiteral("U2"));
    EXPECT_EQ(received.messages[1].kind, RealtimeEnvelopeKind::signal);
    EXPECT_EQ(received.messages[1].payload, QJsonValue("{\"t\":16}"));
    EXPECT_EQ(received.messages[1].channel, QStringLiteral("chan-me"));
    EXPECT_EQ(received.messages[2].kind, RealtimeEnvelopeKind::other);

    // Presence travels apart: this user's own join, through the presence group.
    const RealtimeEnvelope &join = received.presence.first();
    EXPECT_EQ(join.kind, RealtimeEnvelopeKind::presence);
    EXPECT_TRUE(join.channel.endsWith("-pnpres"));
    EXPECT_EQ(join.subscription, QStringLiteral("gcU1-pnpres"));
    EXPECT_EQ(join.payload.toObject().value("action"), "join");
    EXPECT_EQ(join.payload.toObject().value("uuid"), "U1");

    // Each long poll goes on from the previous reply's cursor and region.
    const auto polls = server.requests(QStringLiteral("subscribe"));
    ASSERT_GE(polls.size(), 3);
    // Poll 0 is the handshake, so the chain is checked from poll 1 on. Each later token must be
    // greater than the one before, or the same messages would be fetched again.
    EXPECT_GT(polls[1].param("tt").toLongLong(), 0);
    EXPECT_EQ(polls[1].param("tr"), QStringLiteral("12"));
    for (int i = 2; i < polls.size(); ++i)
        EXPECT_GT(polls[i].param("tt").toLongLong(), polls[i - 1].param("tt").toLongLong());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(RealtimeClientTest, PublishIsEncryptedInTheHeaderFormatAndSignalTravelsAsPlainJson)
{
    subscribeAndWait();
    const PublishResult published = testkit::await(client->publish(QStringLiteral("chan-me"), QStringLiteral("ping")));
    EXPECT_FALSE(published.isError) << published.toString().toStdString();
    EXPECT_EQ(published.description, QStringLiteral("Sent"));
    EXPECT_EQ(published.httpStatus, 200);

    const auto publishes = server.requests(QStringLiteral("publish"));
    ASSERT_EQ(publishes.size(), 1);
    const QByteArray target = publishes[0].target;
    EXPECT_TRUE(target.startsWith("/publish/pub-c-test/sub-c-test/0/chan-me/0/%22UE5FRAFBQ1JI")) << target.constData();
    // Base64 may contain plus signs and slashes. A bare slash would split the payload into a
    // further path segment.
    EXPECT_FALSE(target.contains('+') || target.contains("/0/%22UE5FRAFBQ1JI/")) << "base64 is percent-encoded";
    const auto stored = server.messages().last();
    EXPECT_EQ(stored.timetoken, published.timetoken);
    EXPECT_EQ(server.plainPayload(stored), QJsonValue("ping"));
    const QByteArray binary = QByteArray::fromBase64(stored.payload.toString().toLatin1());
    // Four marker bytes, version 1, the letters ACRH and one more byte make ten. The literal is
    // split after \x01 because A and C are hex digits and would otherwise be taken into the
    // escape.
    EXPECT_EQ(binary.left(10), QByteArray("PNED\x01" "ACRH\x10", 10));

    // Our own publish comes back through the subscription, decrypted.
    ASSERT_TRUE(testkit::waitUntil([&] { return !received.messages.isEmpty(); }));
    EXPECT_EQ(received.messages.first().payload, QJsonValue("ping"));
    // The token returned by the publish identifies the echo as the same message.
    EXPECT_EQ(received.messages.first().timetoken, published.timetoken);

    const PublishResult signalled = testkit::await(client->signal(QStringLiteral("chan-me"), QStringLiteral("{\"t\":16}")));
    EXPECT_FALSE(signalled.isError);
    EXPECT_TRUE(server.requests(QStringLiteral("signal")).first().target.startsWith(
        "/signal/pub-c-test/sub-c-test/0/chan-me/0/%22%7B%5C%22t%5C%22%3A16%7D%22?"));
    EXPECT_EQ(server.messages().last().payload, QJsonValue("{\"t\":16}")) << "never encrypted";
    EXPECT_EQ(server.messages().last().type, 1);
}

TEST_F(RealtimeClientTest, PublishRepliesAndFailures)
{
    makeClient();
    const QString channel = QStringLiteral("chan-me");

    // Two outcomes are told apart in this test: a reply with an error status becomes a result with
    // isError set, while no reply at all throws IMError.
    server.setPublishFailure(503);
    PublishResult refused = testkit::await(client->publish(channel, QStringLiteral("ping")));
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.httpStatus, 503);
    EXPECT_EQ(refused.description, QStringLiteral("Service Unavailable"));
    server.setPublishFailure(0);

    // The server's key changes and not the client's, so the key that the client goes on sending is
    // now the wrong one.
    server.setKeys(QStringLiteral("pub-c-other"), QStringLiteral("sub-c-test"), kCipherKey);
    refused = testkit::await(client->signal(channel, QStringLiteral("{\"t\":16}")));
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.description, QStringLiteral("Invalid Key"));
    server.setKeys(QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), kCipherKey);

    // Only the unanswered publish gets the short limit: answered ones may be slow on a busy machine.
    const int limit = std::exchange(Timings::current().pubnubRequestTimeoutMs, 50);
    server.setPublishesUnanswered(true);
    EXPECT_THROW(testkit::await(client->publish(channel, QStringLiteral("ping"))), IMError) << "time-out";
    server.setPublishesUnanswered(false);
    Timings::current().pubnubRequestTimeoutMs = limit;

    server.setRefusingConnections(true);
    // EXPECT_THROW would check only the type; the catch block also looks at the message.
    try {
        testkit::await(client->publish(channel, QStringLiteral("ping")));
        ADD_FAILURE() << "a refused connection is no reply";
    } catch (const IMError &e) {
        EXPECT_TRUE(e.message.startsWith("realtime publish failed")) << e.message.toStdString();
    }
    server.setRefusingConnections(false);
    // The same client publishes once more, which shows that the failures above left nothing behind
    // that blocks it.
    EXPECT_FALSE(testkit::await(client->publish(channel, QStringLiteral("ping"))).isError);
}

TEST_F(RealtimeClientTest, CancellingEndsTheLoopAtOnceAndSendsLeave)
{
    RealtimeSubscription *s = subscribeAndWait();
    // The subscription is deleted some time after it is cancelled. The guard shows when, and s
    // itself is not used once the leave has been awaited.
    QPointer<RealtimeSubscription> guard(s);
    const int pollsBefore = int(server.requests(QStringLiteral("subscribe")).size());

    // The task runs as far as its first wait during this call, so the state and the empty list can
    // be checked while the leave is still open.
    auto leaving = client->unsubscribeAll();
    EXPECT_EQ(s->state(), State::cancelled) << "ended before the leave is answered";
    EXPECT_TRUE(client->subscriptions().isEmpty());
    testkit::await(std::move(leaving));

    const auto leaves = server.requests(QStringLiteral("leave"));
    ASSERT_EQ(leaves.size(), 1);
    EXPECT_EQ(leaves[0].path[5], QStringLiteral(","));
    // The leave names only the group itself, without the -pnpres partner that the subscribe
    // request carried.
    EXPECT_EQ(leaves[0].param("channel-group"), kGroup);
    EXPECT_EQ(leaves[0].param("uuid"), QStringLiteral("U1"));
    EXPECT_FALSE(server.occupants(QStringLiteral("chan-me")).contains("U1"));

    // Sent to a channel of the group after the leave; a poll that was still open would bring it
    // in.
    server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("late"));
    EXPECT_TRUE(testkit::waitUntil([&] { return guard.isNull() && server.waitingLongPolls() == 0; }));
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).size(), pollsBefore) << "no further long poll";
    EXPECT_TRUE(received.messages.isEmpty());
}

TEST_F(RealtimeClientTest, DestroyingTheClientEndsItsLoopsAndFailsItsOpenRequests)
{
    subscribeAndWait();
    server.setPublishesUnanswered(true);
    auto publishing = client->publish(QStringLiteral("chan-me"), QStringLiteral("ping"));
    // Waits until the request has arrived, so that the client is destroyed with a publish truly
    // open.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.requests(QStringLiteral("publish")).size() == 1; }));
    // Must fail the open publish as well as end the long poll; otherwise the task awaited below
    // would wait for a reply that cannot come.
    client.reset();
    EXPECT_THROW(testkit::await(std::move(publishing)), IMError);
    EXPECT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 0; }));
}

TEST_F(RealtimeClientTest, CutConnectionsAreSurvivedFromTheSameCursor)
{
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    const qint64 cursor = s->cursor().timetoken;
    QList<qint64> published;
    // Each publish follows a cut at once, before a new poll is sure to be open. Asking again from
    // the old cursor is what brings all three messages in.
    for (int cut = 0; cut < 3; ++cut) {
        server.cutAllConnections();
        published << server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), cut);
    }
    // Qt may resend a cut request itself; otherwise the back-off does.
    ASSERT_TRUE(testkit::waitUntil([&] {
        // 2000 ms is more than the first back-off can last, 1000 plus a jitter below 1000. Longer
        // delays are covered as well, because the predicate runs repeatedly and advances each
        // time.
        if (s->state() == State::retrying)
            clock.advanceMs(2000);
        return received.messages.size() >= 3;
    }));
    ASSERT_EQ(received.messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received.messages[i].payload, QJsonValue(i));
        EXPECT_EQ(received.messages[i].timetoken, published[i]);
    }
    // Token 0 marks a handshake. A second one would have moved the cursor to the present and
    // skipped what was published during the cuts.
    int handshakes = 0;
    for (const auto &poll : server.requests(QStringLiteral("subscribe")))
        handshakes += poll.param("tt") == QStringLiteral("0") ? 1 : 0;
    EXPECT_EQ(handshakes, 1);
    EXPECT_GT(s->cursor().timetoken, cursor);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(RealtimeClientTest, RefusedConnectionsAreRetriedWithBackOffAndNothingPublishedMeanwhileIsLost)
{
    ManualClock clock; // the back-off runs on the library clock: product delays, no waiting
    RealtimeSubscription *s = subscribeAndWait();
    const qint64 cursor = s->cursor().timetoken;
    ASSERT_GT(cursor, 0);

    server.setRefusingConnections(true);
    ASSERT_TRUE(testkit::waitUntil([&] { return s->state() == State::retrying; }));
    const qint64 during1 = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("one"));
    // Covers the longest delay of each retry, 1000 doubled from retry to retry plus up to 1000 of
    // jitter: 2000 ms for retry 1, 3000 for retry 2 and 5000 for retry 3.
    const auto advancePastRetry = [&clock](int retry) { clock.advanceMs((1000 << (retry - 1)) + 1000); };
    for (int retry = 1; retry < 3; ++retry) {
        advancePastRetry(retry);
        // Waits for the next failure and for the back-off that follows it; a step made before the
        // new timer is set would not count towards it.
        ASSERT_TRUE(testkit::waitUntil([&] { return s->failures() == retry + 1 && s->state() == State::retrying; }));
    }
    const qint64 during2 = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-me"), QStringLiteral("two"));
    EXPECT_EQ(s->cursor().timetoken, cursor) << "the client's own retries keep the cursor";
    server.setRefusingConnections(false);
    // The number of requests so far is the index of the next one, which is checked below to carry
    // the old cursor.
    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    advancePastRetry(3);

    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() == 2; }));
    EXPECT_EQ(received.messages[0].payload, QJsonValue("one"));
    EXPECT_EQ(received.messages[0].timetoken, during1);
    EXPECT_EQ(received.messages[1].payload, QJsonValue("two"));
    EXPECT_EQ(received.messages[1].timetoken, during2);
    EXPECT_EQ(s->state(), State::connected);
    EXPECT_EQ(s->failures(), 0);
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).at(pollsBefore).param("tt").toLongLong(), cursor);

    const QList<int> delays = retryDelays();
    ASSERT_EQ(delays.size(), 3);
    // The three ranges are 1000 to 1999, 2000 to 2999 and 4000 to 4999 ms.
    for (int i = 0; i < delays.size(); ++i) {
        EXPECT_GE(delays[i], 1000 << i);
        EXPECT_LT(delays[i], (1000 << i) + 1000);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(RealtimeClientTest, UsedUpRetriesPauseTheSubscriptionAndResumeGoesOnFromItsCursor)
{
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    const qint64 cursor = s->cursor().timetoken;
    server.setRefusingConnections(true);
    // Each pass sees one failure and lets the retry after it run. The first failure precedes all
    // retries, so it is the seventh, after six retries, that pauses the subscription.
    for (int retry = 1; retry <= 6; ++retry) {
        ASSERT_TRUE(testkit::waitUntil([&] { return s->failures() == retry && s->state() == State::retrying; }));
        // Enough for every retry, so the random part does not matter: even the sixth waits only 32
        // s plus less than 1 s of jitter.
        clock.advanceMs(Timings::current().pubnubRetryMaxDelayMs);
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return s->isPaused(); }));
    EXPECT_EQ(s->state(), State::paused);
    EXPECT_EQ(retryDelays().size(), 6) << "at most six retries";
    for (int delay : retryDelays())
        EXPECT_LE(delay, 150000);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("realtime subscribe stopped after 6 retries")) << errors.first().toStdString();

    const qint64 missed = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("missed"));
    server.setRefusingConnections(false);
    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    // A paused subscription does not go on by itself, even with the server back. resume() keeps
    // the cursor, so what was published during the pause is still fetched.
    s->resume();
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() == 1; }));
    EXPECT_EQ(received.messages[0].timetoken, missed);
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).at(pollsBefore).param("tt").toLongLong(), cursor);
    EXPECT_EQ(s->failures(), 0);
}

TEST_F(RealtimeClientTest, AnErrorReplyPausesWithoutRetrying)
{
    // The server now expects another subscribe key, so the client's request is answered with 400.
    server.setKeys(QStringLiteral("pub-c-test"), QStringLiteral("sub-c-other"), kCipherKey);
    makeClient();
    // subscribeAndWait() cannot be used, as it expects a connected state that is not reached here.
    RealtimeSubscription *s = client->subscribe({}, {kGroup}, true);
    ASSERT_TRUE(testkit::waitUntil([&] { return s->isPaused(); }));
    // Asking again with the same wrong key would bring the same answer, so there is one request
    // and no back-off. A 503, in contrast, is retried.
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).size(), 1);
    EXPECT_TRUE(retryDelays().isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("HTTP 400 Invalid Subscribe Key")) << errors.first().toStdString();
    EXPECT_EQ(s->lastError(), QStringLiteral("HTTP 400 Invalid Subscribe Key"));
}

TEST_F(RealtimeClientTest, ALongPollPastTheReadLimitIsRetriedFromTheSameCursor)
{
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    const qint64 cursor = s->cursor().timetoken;
    // A quiet poll is normal up to the read limit, so one millisecond before it the subscription
    // still counts as connected.
    clock.advanceMs(Timings::current().pubnubSubscribeTimeoutMs - 1);
    testkit::waitUntil([] { return false; }, 20);
    EXPECT_EQ(s->state(), State::connected) << "not yet";
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return s->state() == State::retrying; }));
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().contains("timed out")) << warnings.last().toStdString();
    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    clock.advanceMs(2000);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.requests(QStringLiteral("subscribe")).size() > pollsBefore; }));
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).last().param("tt").toLongLong(), cursor);
    // The new request alone does not make the state connected again; a reply has to come first,
    // and nothing has been published to cause one.
    EXPECT_EQ(s->state(), State::connecting) << "until a reply comes";
}

TEST_F(RealtimeClientTest, BadInputFromTheWireIsDroppedWithALogLineAndTheLoopGoesOn)
{
    // This test has no manual clock, so the back-off passes in real time. A base and a jitter of 1
    // ms keep the first retry from taking up to 2 s.
    Timings::current().pubnubRetryBaseDelayMs = 1;
    Timings::current().pubnubRetryJitterMs = 1;
    subscribeAndWait();

    server.injectReplyBody("<html>502 Bad Gateway</html>");
    ASSERT_TRUE(testkit::waitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_TRUE(warnings.first().contains("unreadable reply")) << warnings.first().toStdString();

    // The body is valid JSON this time, so it is the status that makes the reply a failure.
    server.injectReplyBody("{}", 503);
    ASSERT_TRUE(testkit::waitUntil([&] { return warnings.size() >= 2; }));
    EXPECT_TRUE(warnings[1].contains("HTTP 503")) << warnings[1].toStdString();

    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    // The two failed replies have been logged by now; clearing the list leaves just the dropped
    // envelopes to count.
    warnings.clear();
    server.injectEnvelope(QStringLiteral("not an envelope"));
    server.injectEnvelope(QJsonObject{{"c", "chan-a"}, {"d", "x"}});
    // Larger than the service carries: only a wire fault brings it.
    server.injectEnvelope(QJsonObject{{"a", "4"}, {"f", 0}, {"p", QJsonObject{{"t", "1"}, {"r", 12}}}, {"k", "sub-c-test"},
                                      {"c", "chan-a"}, {"d", QString(kMaxEnvelopePayloadBytes + 10, QChar('A'))}});
    // Text that cannot be decrypted is no reason to drop the envelope: it is delivered as it came,
    // with decryptionFailed set, and the receiver has to look at that flag.
    const QString foreign = QString::fromLatin1(PubnubCryptoModule(QStringLiteral("fedcba9876543210")).encryptToBase64("{\"x\":1}"));
    server.publishRawPayload(QStringLiteral("chan-a"), foreign);
    server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("after"));
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() == 2; }));

    EXPECT_EQ(received.messages[0].payload, QJsonValue(foreign)) << "a wrong key leaves the text as it came";
    EXPECT_TRUE(received.messages[0].decryptionFailed);
    EXPECT_EQ(received.messages[1].payload, QJsonValue("after"));
    // One warning each for the string that is no envelope, the object with fields missing and the
    // payload over the limit.
    ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    for (const QString &w : warnings)
        EXPECT_TRUE(w.startsWith("realtime: envelope dropped: ")) << w.toStdString();
    EXPECT_TRUE(warnings[2].contains("larger than"));
    EXPECT_TRUE(errors.isEmpty());
}

// A reply over the client's ceiling (16 MiB) is refused, and the subscription asks again at once
// from the same cursor: live delivery goes on without waiting for a retry, nothing is lost.
TEST_F(RealtimeClientTest, AReplyOverTheCeilingIsAskedForAgainAtOnceFromTheSameCursor)
{
    // The clock stands still until the last step, so what is delivered before then cannot have
    // waited for a back-off.
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    const qint64 cursor = s->cursor().timetoken;
    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    // 17 MiB of spaces, one MiB over the ceiling.
    server.injectReplyBody(QByteArray(17 * 1024 * 1024, ' '));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.requests(QStringLiteral("subscribe")).size() > pollsBefore; }));
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).last().param("tt").toLongLong(), cursor);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    EXPECT_NE(s->state(), State::retrying);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().contains("subscribing again from the same time token")) << warnings.last().toStdString();

    // Published now, delivered without the clock moving.
    server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("after the refusal"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !received.messages.isEmpty(); }));
    EXPECT_EQ(received.messages.last().payload, QJsonValue("after the refusal"));

    // Two refusals in a row: the second waits like any other failure, and the retry loses nothing.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    server.injectReplyBody(QByteArray(17 * 1024 * 1024, ' '));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    server.injectReplyBody(QByteArray(17 * 1024 * 1024, ' '));
    ASSERT_TRUE(testkit::waitUntil([&] { return s->state() == State::retrying; }));
    server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("after two"));
    // Covers the back-off of the second refusal whatever its random part; the retry then brings
    // the message published meanwhile.
    clock.advanceMs(Timings::current().pubnubRetryMaxDelayMs);
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.last().payload == QJsonValue("after two"); }));
}

TEST(RealtimeClientConfigTest, OriginIsTlsUnlessItIsALoopbackStandIn)
{
    // The defaults let each check below vary one argument. Building the client is what validates
    // the config, so a bad value throws before originUrl() is reached.
    const auto make = [](const QString &origin, const QString &subscribeKey = QStringLiteral("sub-c"),
                         const QString &userId = QStringLiteral("U1")) {
        return RealtimeClient({QStringLiteral("pub-c"), subscribeKey, QString(), userId, origin, 6}).originUrl();
    };
    EXPECT_EQ(make(QStringLiteral("ps.pndsn.com")), QUrl(QStringLiteral("https://ps.pndsn.com")));
    EXPECT_EQ(make(QStringLiteral("http://127.0.0.1:8090")), QUrl(QStringLiteral("http://127.0.0.1:8090")));
    // The trailing slash is removed, so request paths, which begin with one, can be appended.
    EXPECT_EQ(make(QStringLiteral("http://localhost:8090/")), QUrl(QStringLiteral("http://localhost:8090")));
    EXPECT_EQ(make(QString()), QUrl(QStringLiteral("https://") + Settings::current().pubnubOrigin));
    // In turn: plain http to a host that is not loopback, a foreign scheme, a path, a query, user
    // information, and text that is no host.
    for (const char *bad : {"http://ps.pndsn.com", "ftp://127.0.0.1", "https://ps.pndsn.com/v2", "https://a.b?x=1",
                            "https://user@ps.pndsn.com", "not a host"})
        EXPECT_THROW(make(QString::fromLatin1(bad)), Exception) << bad;
    // A valid origin is not enough: the subscribe key and the user id are each required as well.
    EXPECT_THROW(make(QStringLiteral("ps.pndsn.com"), QString()), Exception);
    EXPECT_THROW(make(QStringLiteral("ps.pndsn.com"), QStringLiteral("sub-c"), QString()), Exception);
}

TEST_F(RealtimeClientTest, FakeServerManagesChannelGroupsOverRest)
{
    QNetworkAccessManager network;
    const auto get = [&](const QString &path) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(server.origin() + path)));
        EXPECT_TRUE(testkit::waitUntil([reply] { return reply->isFinished(); }));
        const auto json = parseAnyJson(reply->readAll());
        reply->deleteLater();
        // A reply that cannot be parsed becomes an empty object, so the comparison at the call
        // fails and the test carries on.
        return json.value_or(QJsonValue()).toObject();
    };
    // SetUp does not fill this group, so its channels can only come from the add request below.
    const QString base = QStringLiteral("/v1/channel-registration/sub-key/sub-c-test/channel-group/gcU9");
    EXPECT_EQ(get(base + "?add=c1,c2&uuid=U9").value("status"), 200);
    EXPECT_EQ(get(base + "?uuid=U9").value("payload").toObject().value("channels").toArray(), (QJsonArray{"c1", "c2"}));

    makeClient();
    auto *s = client->subscribe({}, {QStringLiteral("gcU9")}, false);
    received.attach(s);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).first().param("channel-group"), QStringLiteral("gcU9"));
    server.publishAs(QStringLiteral("U2"), QStringLiteral("c2"), QStringLiteral("hello"));
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() == 1; }));
    EXPECT_EQ(received.messages[0].channel, QStringLiteral("c2"));
    EXPECT_TRUE(received.presence.isEmpty()) << "presence only when asked for";
}

TEST_F(RealtimeClientTest, HeldLongPollsDeliverNothingUntilReleasedAndDroppedOnesAreRepolledFromTheCursor)
{
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    server.setHoldLongPolls(true);
    // While polls are held they stay open but bring nothing, so the message waits at the server.
    const qint64 held = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QStringLiteral("held"));
    // Publishing still works while nothing comes back.
    EXPECT_FALSE(testkit::await(client->publish(QStringLiteral("chan-me"), QStringLiteral("ping"))).isError);
    testkit::waitUntil([] { return false; }, 30);
    EXPECT_TRUE(received.messages.isEmpty());

    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    server.dropLongPolls();
    // The dropped poll may send the client into its back-off, which the predicate steps over. It
    // holds once a further request has been made and is waiting.
    ASSERT_TRUE(testkit::waitUntil([&] {
        if (s->state() == State::retrying)
            clock.advanceMs(2000);
        return server.requests(QStringLiteral("subscribe")).size() > pollsBefore && server.waitingLongPolls() == 1;
    }));
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).last().param("tt").toLongLong(), s->cursor().timetoken);
    // The cursor still lies before the held message, which is why the message can be delivered
    // after the release.
    EXPECT_LT(s->cursor().timetoken, held);

    server.setHoldLongPolls(false);
    // Both arrive in the order of publishing, the held message before the client's own ping.
    ASSERT_TRUE(testkit::waitUntil([&] { return received.messages.size() == 2; }));
    EXPECT_EQ(received.messages[0].payload, QJsonValue("held"));
    EXPECT_EQ(received.messages[1].payload, QJsonValue("ping"));
}

TEST_F(RealtimeClientTest, CancellingDuringTheBackOffEndsTheLoopAtOnce)
{
    ManualClock clock;
    RealtimeSubscription *s = subscribeAndWait();
    server.setRefusingConnections(true);
    ASSERT_TRUE(testkit::waitUntil([&] { return s->state() == State::retrying; }));
    // With the server reachable again, a retry that outlived the cancel would show up as one more
    // subscribe request.
    server.setRefusingConnections(false);
    const auto pollsBefore = server.requests(QStringLiteral("subscribe")).size();
    auto cancelling = s->cancel();
    EXPECT_EQ(s->state(), State::cancelled);
    testkit::await(std::move(cancelling));
    // Long enough for a back-off timer that was still pending to fire.
    clock.advanceMs(Timings::current().pubnubRetryMaxDelayMs);
    testkit::waitUntil([] { return false; }, 30);
    EXPECT_EQ(server.requests(QStringLiteral("subscribe")).size(), pollsBefore);
    // The leave goes out although no long poll was open at the time of the cancel.
    EXPECT_EQ(server.requests(QStringLiteral("leave")).size(), 1);
}
