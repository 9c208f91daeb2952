/*
 * Tests PubnubService end to end against a fake realtime server in the same process. The service
 * subscribes to the account's channel group, hands decoded messages and notices to a receiver, and
 * proves the connection by publishing an encrypted ping to the user's own channel and waiting for
 * it to return. A failed probe, or pings grown too old, make it tear down the client and build a
 * new one; the next returned ping then asks the receiver to catch up. Timers run on a manual clock
 * while the traffic is real, so tests move the clock first and then wait for the wire.
 */
#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "testkit/scoped_timings.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "pubnub/crypto_module.h"
#include "pubnub/pubnub_service.h"
#include "util/json_text.h"
#include "pubnub/signal_send_service.h"
#include "testkit/await.h"
#include "testkit/log_lines.h"
#include "testkit/fake_realtime_server.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace fendal;
using testkit::FakeRealtimeServer;
using State = RealtimeSubscription::State;

namespace {

const QString kPub = QStringLiteral("pub-c-test");
const QString kSub = QStringLiteral("sub-c-test");
const QString kCipher = QStringLiteral("0123456789abcdef");
const QString kUuid = QStringLiteral("U1");
// Probes and the online signal go to this channel. It belongs to U1's own group, so both come back
// to their sender.
const QString kMyChannel = QStringLiteral("chsfU1");
const QString kGroupChannel = QStringLiteral("g100");

// Stands in for the receive dispatcher and the offline catch-up.
struct FakeReceiver : RealtimeReceiver {
    QList<MessageModelPtr> messages;
    QList<QPair<QString, im::message::pb::NotifyMessage>> notices;
    // A fresh subscription leaves this at 0; the first ping that returns after a reconnection
    // raises it.
    int catchUps = 0;

    QCoro::Task<> handleNewMessage(MessageModelPtr message) override
    {
        // Nothing is awaited here, so the list keeps the order in which the service handed the
        // messages over.
        messages << message;
        co_return;
    }
    QCoro::Task<> handleNotifyMessage(QString channel, im::message::pb::NotifyMessage message) override
    {
        notices.append({channel, message});
        co_return;
    }
    QCoro::Task<> loadOfflineMessage() override
    {
        ++catchUps;
        co_return;
    }
};

// Builds an object that the service accepts as a chat message, with the text under txt and the
// metadata under md. The _p value is a server time separate from the envelope's time token; the
// first test checks that pubTimeServer comes from the envelope.
QJsonObject chatMessage(const QString &text, qint64 payloadServerTime = 15000000000000000)
{
    return QJsonObject{{"txt", text},
                       {"md", QJsonObject{{"v", 1}, {"t", "MSG_TEXT"}, {"_p", QString::number(payloadServerTime)},
                                          {"p", 17000000000000000LL}, {"uid", 42}, {"uuid", "U2"}}}};
}

class PubnubServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The origin is process-wide state. It is kept here and put back in TearDown, or later
        // tests would aim at a server that is gone.
        m_savedOrigin = Settings::current().pubnubOrigin;
        server.setKeys(kPub, kSub, kCipher);
        ASSERT_TRUE(server.listen());
        server.addChannelsToGroup(QStringLiteral("gc") + kUuid, {kMyChannel, kGroupChannel, QStringLiteral("c200")});
        // Must be set before any setup(), because the service takes the origin from the settings
        // when it builds a client.
        Settings::current().pubnubOrigin = server.origin();

        // The API address is on loopback, so requests to it stay on this machine.
        fendal = testkit::await(Fendal::initialize({}, config(), ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
        fendal->user().loginUser().setUuid(kUuid);
        fendal->user().loginUser().setChannel(kMyChannel);
        service = std::make_unique<PubnubService>(fendal.get(), &fendal->connectionStatus());
        // The service gets a bare pointer; receiver is declared before service and so outlives it.
        service->setReceiver(&receiver);
    }
    void TearDown() override
    {
        // The service was built with raw pointers to the facade and its connection status, so it
        // has to go before the facade.
        service.reset();
        fendal.reset();
        Settings::current().pubnubOrigin = m_savedOrigin;
    }

    static PubNubConfig config() { return PubNubConfig{kPub, kSub, kCipher}; }
    IMConnectionStatus status() const { return fendal->connectionStatus().value(); }

    // As the login does: set up, subscribed, the handshake answered and the long poll waiting.
    void connectFresh()
    {
        service->setup(config(), kUuid);
        service->subscribe();
        ASSERT_TRUE(waitForPoll());
    }
    bool waitForPoll()
    {
        // Both ends must agree: the client has its handshake reply and the server holds exactly
        // one long poll. The null check is needed because there is no subscription while the
        // service has no client.
        return testkit::waitUntil([&] {
            return service->subscription() && service->subscription()->state() == State::connected
                && server.waitingLongPolls() == 1;
        });
    }
    int publishes() const { return int(server.requests(QStringLiteral("publish")).size()); }

    // Advances to the next check tick and waits until the probe it sends has its answer.
    void tickAndProbe(int ms)
    {
        // The count must rise by exactly one, so ms may cover just one check tick, for example
        // 5000 while disconnected or 10000 once connected. isChecking() turning false shows that
        // the answer has been handled too, not merely that the request arrived.
        const int before = publishes();
        clock.advanceMs(ms);
        ASSERT_TRUE(testkit::waitUntil([&] { return publishes() == before + 1 && !service->isChecking(); }))
            << "no probe after " << ms << " ms";
    }
    // Connected through a first probe whose "ping" came back.
    void connectAndProbe()
    {
        connectFresh();
        // An open long poll is not enough for connected: the first tick comes after the shorter
        // disconnected period, and its ping still has to travel back.
        tickAndProbe(Timings::current().pubnubCheckDisconnectedMs);
        ASSERT_TRUE(testkit::waitUntil([&] { return status() == IMConnectionStatus::connected; }));
    }

    // Steps the clock a second at a time, letting the wire work in between, until `condition` holds.
    bool stepUntil(const std::function<bool()> &condition, int maxMs)
    {
        // One big jump would leave no time for the replies that set the next timers. With maxMs
        // 5000 the condition is tried at 0, 1000 and so on up to 5000 ms of clock time, each time
        // with a short real wait.
        for (int elapsed = 0; elapsed <= maxMs; elapsed += 1000) {
            if (testkit::waitUntil(condition, 30))
                return true;
            clock.advanceMs(1000);
        }
        return false;
    }

    static QStringList logLines() { return testkit::logLines(); }
    static int logCount(const QString &line) { return testkit::logCount(line); }
    static int logCountStartingWith(const QString &prefix)
    {
        int n = 0;
        // Only the start is compared, because such lines end in error text or other details that
        // vary.
        for (const QString &line : logLines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    static bool waitForLog(const QString &line, int count = 1)
    {
        // A line may be written some time after the action that causes it, hence the wait. More
        // lines than count also pass; exact numbers are checked with logCount().
        return testkit::waitUntil([&] { return logCount(line) >= count; });
    }

    testkit::ScopedTimings timings;
    ManualClock clock;
    FakeRealtimeServer server;
    std::unique_ptr<Fendal> fendal;
    FakeReceiver receiver;
    std::unique_ptr<PubnubService> service;

private:
    QString m_savedOrigin;
};

} // namespace

TEST_F(PubnubServiceTest, SubscribesToTheAccountGroupWithPresenceAndHandsMessagesAndSignalsOver)
{
    connectFresh();
    const auto handshake = server.requests(QStringLiteral("subscribe")).first();
    EXPECT_EQ(handshake.path[3], QStringLiteral(",")) << "no plain channels";
    // Asking for presence adds a second group with the suffix -pnpres. The token 0 checked below
    // marks the request as a handshake, which only fetches a starting point.
    EXPECT_EQ(handshake.param("channel-group"), QStringLiteral("gcU1,gcU1-pnpres"));
    EXPECT_EQ(handshake.param("uuid"), kUuid);
    EXPECT_EQ(handshake.param("tt"), QStringLiteral("0"));

    // Well formed apart from the marker pn_apns in its text, so only the push check can keep it
    // from the receiver.
    server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("pn_apns inside a valid message")));
    const qint64 tt = server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("你好")));
    // The payload is a string that holds JSON. The next test sends the same notice as a JSON
    // object, and both forms are read.
    server.signalAs(QStringLiteral("U2"), kMyChannel, QStringLiteral("{\"t\":16}"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !receiver.messages.isEmpty() && !receiver.notices.isEmpty(); }));
    testkit::waitUntil([] { return false; }, 30);

    ASSERT_EQ(receiver.messages.size(), 1) << "the push payload is ignored";
    const MessageModel &m = *receiver.messages.first();
    EXPECT_EQ(m.text, QStringLiteral("你好"));
    EXPECT_EQ(m.pubTimeServer, tt) << "the envelope's time token, not the payload's";
    EXPECT_EQ(m.channel, kGroupChannel);
    EXPECT_EQ(m.userUUID, QStringLiteral("U2"));
    ASSERT_EQ(receiver.notices.size(), 1);
    EXPECT_EQ(receiver.notices[0].first, kMyChannel);
    EXPECT_EQ(receiver.notices[0].second.type(), im::message::pb::NTF_PC_IS_LIVE);
    EXPECT_EQ(receiver.catchUps, 0);
}

TEST_F(PubnubServiceTest, PayloadsThatAreNoMessageAreDroppedAndUnreadableSignalsAreLogged)
{
    connectFresh();
    server.publishRawPayload(kGroupChannel, QStringLiteral("not base64, not JSON"));
    // Properly encrypted, but under another key, so the envelope itself is in order and the
    // trouble shows only on decryption.
    const QString foreign = QString::fromLatin1(PubnubCryptoModule(QStringLiteral("fedcba9876543210"))
                                                    .encryptToBase64(compactJsonText(chatMessage("wrong key"))));
    server.publishRawPayload(kGroupChannel, foreign);
    QByteArray damaged = QByteArray::fromBase64(PubnubCryptoModule(kCipher).encryptToBase64("\"x\""));
    // Bytes 0 to 3 are the marker PNED, so index 4 is the version, which is 1 in a readable
    // payload.
    damaged[4] = 9; // header version no reader knows
    server.publishRawPayload(kGroupChannel, QString::fromLatin1(damaged.toBase64()));
    server.publishAs(QStringLiteral("U2"), kGroupChannel, QJsonObject{{"txt", 1}});
    // The three signals fail in different ways: broken JSON, JSON that is no object, and an object
    // with an unknown type name. They account for the three log lines expected below.
    server.signalAs(QStringLiteral("U2"), kMyChannel, QStringLiteral("{not json"));
    server.signalAs(QStringLiteral("U2"), kMyChannel, QJsonArray{1, 2});
    server.signalAs(QStringLiteral("U2"), kMyChannel, QStringLiteral("{\"t\":\"NO_SUCH_TYPE\"}"));
    // The good message and the good signal go last. Once both have arrived, the bad input sent
    // before them has had its turn.
    server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("after")));
    server.signalAs(QStringLiteral("U2"), kMyChannel, QJsonObject{{"t", 16}});

    ASSERT_TRUE(testkit::waitUntil([&] { return !receiver.messages.isEmpty() && !receiver.notices.isEmpty(); }));
    EXPECT_EQ(receiver.messages.size(), 1);
    EXPECT_EQ(receiver.messages.first()->text, QStringLiteral("after"));
    EXPECT_EQ(receiver.notices.size(), 1);
    EXPECT_TRUE(testkit::waitUntil([] { return logCountStartingWith("PubnubService 信令解析失败 channel=chsfU1") == 3; }));
    EXPECT_EQ(service->subscription()->state(), State::connected);
}

TEST_F(PubnubServiceTest, BadWireInputIsDroppedWithALogLineAndTheLoopGoesOn)
{
    connectFresh();
    server.injectReplyBody("<html>502 Bad Gateway</html>");
    // The unreadable reply puts the loop into its back-off; once the clock has passed the longest
    // first delay, it polls again from its cursor.
    ASSERT_TRUE(testkit::waitUntil([&] { return service->subscription()->state() == State::retrying; }));
    // No poll is open during the back-off, so the envelopes below are injected only once the next
    // one is waiting.
    ASSERT_EQ(server.waitingLongPolls(), 0);
    // The first delay is the base plus a random part below the jitter, so advancing by their sum
    // is enough whatever was drawn.
    clock.advanceMs(Timings::current().pubnubRetryBaseDelayMs + Timings::current().pubnubRetryJitterMs);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));
    server.injectEnvelope(QStringLiteral("not an envelope"));
    // Larger than the service carries: only a wire fault brings it.
    server.injectEnvelope(QJsonObject{{"a", "4"}, {"f", 0}, {"p", QJsonObject{{"t", "1"}, {"r", 12}}}, {"k", server.subscribeKey()},
                                      {"c", kGroupChannel}, {"d", QString(kMaxEnvelopePayloadBytes + 10, QChar('A'))}});
    server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("after")));
    ASSERT_TRUE(testkit::waitUntil([&] { return receiver.messages.size() == 1; }));
    // One line for the unreadable reply and two for the envelopes: a string where an object
    // belongs, and a payload ten characters over the limit.
    EXPECT_TRUE(testkit::waitUntil([] {
        return logCountStartingWith("RealtimeClient realtime subscribe failed (unreadable reply") == 1
            && logCountStartingWith("RealtimeClient realtime: envelope dropped: ") == 2;
    })) << logLines().join('\n').toStdString();
}

TEST_F(PubnubServiceTest, FreshSubscriptionBecomesConnectedWhenTheFirstPingReturns)
{
    connectFresh();
    // The long poll is already open, yet the status stays disconnected: it follows the returned
    // ping, not the subscription.
    EXPECT_EQ(status(), IMConnectionStatus::disconnected);
    EXPECT_EQ(service->checkPeriodMs(), 5000);

    // One millisecond short of the 5000 ms period, so no probe may go out yet; the single
    // millisecond added below completes it.
    clock.advanceMs(4999);
    testkit::waitUntil([] { return false; }, 20);
    EXPECT_EQ(publishes(), 0);
    // Taken before the clock moves and therefore one ahead, this is the time at which the tick
    // fires.
    const qint64 probeTime = Clock::nowMs() + 1;
    tickAndProbe(1);
    EXPECT_EQ(service->lastCheckTime(), probeTime);

    ASSERT_TRUE(testkit::waitUntil([&] { return status() == IMConnectionStatus::connected; }));
    // The returned ping moves the timer from the 5 s to the 10 s period, which is the second timer
    // start counted in the log below.
    EXPECT_EQ(service->checkPeriodMs(), 10000);
    EXPECT_EQ(service->lastPingTime(), probeTime);
    EXPECT_EQ(receiver.catchUps, 0) << "nothing was missed";
    EXPECT_TRUE(receiver.messages.isEmpty()) << "a ping is no message";

    // The probe: "ping" encrypted in the header format, to the user's own channel.
    const auto probe = server.requests(QStringLiteral("publish")).first();
    EXPECT_EQ(probe.path[4], kMyChannel);
    FakeRealtimeServer::Message stored;
    // Keeps the last message on the user's own channel. That is the probe, as nothing else was
    // sent there.
    for (const auto &m : server.messages()) {
        if (m.channel == kMyChannel)
            stored = m;
    }
    EXPECT_EQ(server.plainPayload(stored), QJsonValue("ping"));
    EXPECT_TRUE(QByteArray::fromBase64(stored.payload.toString().toLatin1()).startsWith("PNED"));

    EXPECT_TRUE(waitForLog(QStringLiteral("PubnubService 收到心跳包ping")));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.count("PubnubService 开启状态检测计时器"), 2) << "subscribed, then connected";
    EXPECT_EQ(lines.count("PubnubService 心跳发送成功"), 1);
    EXPECT_EQ(lines.count("PubnubService 连接恢复"), 0);

    // While pings keep returning: one probe every 10 s, no restart of the timer.
    for (int i = 0; i < 2; ++i) {
        tickAndProbe(10000);
        // The clock stands still while waiting, so equality means that the ping of this very tick
        // came back.
        ASSERT_TRUE(testkit::waitUntil([&] { return service->lastPingTime() == Clock::nowMs(); }));
    }
    EXPECT_EQ(status(), IMConnectionStatus::connected);
    EXPECT_EQ(logCount("PubnubService 开启状态检测计时器"), 2);
}

TEST_F(PubnubServiceTest, PingsThatStopReturningReconnectOnlyOnceMoreThanTwentySecondsOld)
{
    connectFresh();
    server.setHoldLongPolls(true); // publishes succeed, nothing comes back
    tickAndProbe(5000);
    const qint64 firstProbe = Clock::nowMs();
    // With the first probe this makes five, at 0, 5, 10, 15 and 20 s after it. No ping has
    // returned, so the period stays at 5 s and each step is one tick.
    for (int i = 0; i < 4; ++i)
        tickAndProbe(5000);
    EXPECT_EQ(Clock::nowMs() - firstProbe, 20000);
    EXPECT_FALSE(service->isReconnecting()) << "exactly 20 s is not stale";
    EXPECT_EQ(logCount("PubnubService 开始重连"), 0);

    RealtimeClient *oldClient = service->client();
    // Now the first probe is 25 s old. The tick finds the connection stale and reconnects instead
    // of probing.
    clock.advanceMs(5000);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成")));
    EXPECT_EQ(publishes(), 5) << "no probe at the stale tick";
    EXPECT_EQ(logCount("PubnubService 长时间未收到心跳包, duration=25s"), 1);
    EXPECT_EQ(logCount("PubnubService 开始重连"), 1);
    EXPECT_EQ(logCount("PubnubService 取消订阅"), 1);
    EXPECT_NE(service->client(), oldClient);
    EXPECT_EQ(status(), IMConnectionStatus::disconnected);
    // The outage is remembered across the new subscription, so that the next returned ping
    // triggers the catch-up.
    EXPECT_TRUE(service->wasDisconnected());
    EXPECT_FALSE(service->lastCheckTime());
    EXPECT_EQ(service->checkPeriodMs(), 5000);
    EXPECT_EQ(server.requests(QStringLiteral("leave")).size(), 1);
}

TEST_F(PubnubServiceTest, AProbeWithoutAnswerWithinEightSecondsReconnectsAndTheFirstPingAfterCatchesUpOnce)
{
    connectAndProbe();
    server.setPublishesUnanswered(true);
    RealtimeSubscription *oldSubscription = service->subscription();
    clock.advanceMs(10000);
    ASSERT_TRUE(testkit::waitUntil([&] { return publishes() == 2; }));
    // 7999 ms after the probe went out, one short of the limit, nothing may have changed yet.
    clock.advanceMs(7999);
    testkit::waitUntil([] { return false; }, 20);
    EXPECT_TRUE(service->isChecking()) << "still within the limit";
    EXPECT_EQ(status(), IMConnectionStatus::connected);

    clock.advanceMs(1);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成")));
    EXPECT_EQ(logCountStartingWith("PubnubService 状态检查失败 "), 1);
    EXPECT_FALSE(service->isChecking());
    EXPECT_EQ(status(), IMConnectionStatus::disconnected);
    EXPECT_NE(service->subscription(), oldSubscription) << "a new subscription";

    server.setPublishesUnanswered(false);
    // The new subscription needs its handshake answered first, since a ping published before the
    // handshake's token would not be delivered.
    ASSERT_TRUE(waitForPoll());
    tickAndProbe(5000);
    EXPECT_TRUE(waitForLog(QStringLiteral("PubnubService 状态检测开始********")));
    ASSERT_TRUE(testkit::waitUntil([&] { return status() == IMConnectionStatus::connected; }));
    EXPECT_TRUE(waitForLog(QStringLiteral("PubnubService 连接恢复")));
    EXPECT_EQ(receiver.catchUps, 1);
    EXPECT_FALSE(service->wasDisconnected());
    EXPECT_EQ(service->checkPeriodMs(), 10000);

    tickAndProbe(10000);
    ASSERT_TRUE(testkit::waitUntil([&] { return service->lastPingTime() == Clock::nowMs(); }));
    EXPECT_EQ(receiver.catchUps, 1) << "only the first ping after the outage";
    EXPECT_EQ(logCount("PubnubService 连接恢复"), 1);
}

TEST_F(PubnubServiceTest, TwoTriggersInARowStartOneReconnection)
{
    connectAndProbe();
    server.setHoldLongPolls(true);
    server.setLeavesUnanswered(true); // the reconnection stays in its teardown
    // The last ping is 10 s old at this tick and 20 s at the next, which is not yet stale, so both
    // still probe. The tick at 30 s is the first to reconnect.
    tickAndProbe(10000);
    tickAndProbe(10000);
    clock.advanceMs(10000); // 30 s since the last ping
    ASSERT_TRUE(testkit::waitUntil([&] { return service->isReconnecting(); }));

    // A probe started meanwhile (as a return to the foreground does) fails on the old client.
    server.setPublishFailure(503);
    // A failed check otherwise starts a reconnection. While one is in progress it may only be
    // logged, or two would run side by side.
    testkit::await(service->sendCheckMessage());
    EXPECT_TRUE(testkit::waitUntil([] { return logCountStartingWith("PubnubService 状态异常 ") == 1; }));
    EXPECT_TRUE(service->isReconnecting());

    // The held leave times out; the one reconnection completes.
    server.setPublishFailure(0);
    server.setHoldLongPolls(false);
    // Teardown waits for the answer to the leave; the request time-out ends that wait and lets the
    // new client be built.
    clock.advanceMs(Timings::current().pubnubRequestTimeoutMs);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成")));
    ASSERT_TRUE(waitForPoll());
    tickAndProbe(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return status() == IMConnectionStatus::connected; }));
    EXPECT_TRUE(waitForLog(QStringLiteral("PubnubService 连接恢复")));
    EXPECT_EQ(logCount("PubnubService 开始重连"), 1);
    EXPECT_EQ(logCount("PubnubService 重连完成"), 1);
    EXPECT_EQ(receiver.catchUps, 1);
}

TEST_F(PubnubServiceTest, OutagesAreSurvivedBackToConnectedWithoutANewLogin)
{
    connectAndProbe();

    // A short cut: the client retries from its cursor, so what was published meanwhile arrives.
    server.cutAllConnections();
    const qint64 during = server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("during")));
    // The first retry comes in less than 2 s and the next check tick only after 10 s, so the
    // subscription recovers by itself without a reconnection.
    ASSERT_TRUE(stepUntil([&] { return receiver.messages.size() == 1; }, 5000));
    EXPECT_EQ(receiver.messages.first()->pubTimeServer, during);

    // A long refusal: probes fail, reconnections fail to reach the service, then it comes back.
    server.setRefusingConnections(true);
    // A second start shows that a reconnection which did not reach the service is followed by
    // another.
    ASSERT_TRUE(stepUntil([&] { return logCount("PubnubService 开始重连") >= 2; }, 60000));
    EXPECT_EQ(status(), IMConnectionStatus::disconnected);
    server.setRefusingConnections(false);
    ASSERT_TRUE(stepUntil([&] { return status() == IMConnectionStatus::connected; }, 60000));
    EXPECT_GE(receiver.catchUps, 1);
    EXPECT_FALSE(service->wasDisconnected());
    EXPECT_EQ(service->checkPeriodMs(), 10000);

    const qint64 after = server.publishAs(QStringLiteral("U2"), kGroupChannel, chatMessage(QStringLiteral("after")));
    // Two in all: the message from before the refusal is not delivered again by the new
    // subscription.
    ASSERT_TRUE(testkit::waitUntil([&] { return receiver.messages.size() == 2; }));
    EXPECT_EQ(receiver.messages.last()->pubTimeServer, after);
}

TEST_F(PubnubServiceTest, AReconnectionThatCannotBuildAClientKeepsTryingOnTheCheckTimer)
{
    connectAndProbe();
    Settings::current().pubnubOrigin = QStringLiteral("http://example.com"); // refused: not TLS, not loopback
    server.setPublishFailure(503);
    // The 503 makes this probe fail, which starts the first reconnection; the origin set above
    // then keeps a client from being built.
    tickAndProbe(10000);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成")));
    EXPECT_EQ(logCountStartingWith("PubnubService _handleConnectError 重连失败 "), 1);
    // Without a client there is nothing to probe, yet the check timer runs on at 5 s, and its
    // ticks carry the further attempts.
    EXPECT_EQ(service->client(), nullptr);
    EXPECT_EQ(service->checkPeriodMs(), 5000);

    clock.advanceMs(5000);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成"), 2));
    EXPECT_EQ(logCount("PubnubService 开始重连"), 2);
    EXPECT_EQ(service->client(), nullptr);

    // The origin is read anew at each attempt, so the changed setting takes effect at the next
    // tick.
    Settings::current().pubnubOrigin = server.origin();
    server.setPublishFailure(0);
    clock.advanceMs(5000);
    ASSERT_TRUE(waitForLog(QStringLiteral("PubnubService 重连完成"), 3));
    ASSERT_NE(service->client(), nullptr);
    ASSERT_TRUE(waitForPoll());
    tickAndProbe(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return status() == IMConnectionStatus::connected; }));
    EXPECT_EQ(receiver.catchUps, 1);
}

TEST_F(PubnubServiceTest, UnsubscribeTearsDownAndLeavesTheStateAsItIs)
{
    connectAndProbe();
    // The service gives up its pointer at once, while the object may be deleted later; QPointer
    // turns null when that happens.
    QPointer<RealtimeClient> client = service->client();
    testkit::await(service->unsubscribe());
    EXPECT_EQ(service->client(), nullptr);
    EXPECT_EQ(service->subscription(), nullptr);
    // A period of 0 means that the check timer is stopped.
    EXPECT_EQ(service->checkPeriodMs(), 0);
    EXPECT_TRUE(testkit::waitUntil([&] { return client.isNull(); }));
    EXPECT_EQ(server.requests(QStringLiteral("leave")).size(), 1);
    EXPECT_EQ(status(), IMConnectionStatus::connected) << "left as it is";
    EXPECT_TRUE(service->lastPingTime());
    EXPECT_TRUE(waitForLog(QStringLiteral("PubnubService 取消订阅")));

    // Nothing runs any more: no ticks, no probes.
    const int before = publishes();
    // Long enough for six ticks at 10 s or twelve at 5 s. The direct call after it covers a probe
    // that needs no timer.
    clock.advanceMs(60000);
    testkit::await(service->sendCheckMessage());
    testkit::waitUntil([] { return false; }, 20);
    EXPECT_EQ(publishes(), before);
}

namespace {
// Global because qInstallMessageHandler takes a plain function, which cannot capture a test's
// state.
QStringList g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}
} // namespace

TEST_F(PubnubServiceTest, SetupNeedsTheWholeKeysetAndSaysSoOnTheConsole)
{
    g_warnings.clear();
    // The handler applies to the whole process and must be put back. EXPECT_THROW carries on after
    // a failure, whereas an ASSERT would leave the test with this handler still installed.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    for (PubNubConfig c : {PubNubConfig{QString(), kSub, kCipher}, PubNubConfig{kPub, QString(), kCipher},
                           PubNubConfig{kPub, kSub, QString()}})
        EXPECT_THROW(service->setup(c, kUuid), Exception);
    qInstallMessageHandler(previous);
    EXPECT_EQ(service->client(), nullptr);
    ASSERT_EQ(g_warnings.size(), 3);
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY")));
    EXPECT_TRUE(g_warnings[1].contains(QStringLiteral("no realtime subscribeKey")));
}

TEST_F(PubnubServiceTest, SendPcOnlineSignalsTheUsersOwnChannelOnlyThroughARealtimeService)
{
    SignalSendService::sendPcOnline(*fendal, fendal->pubnubService());
    // Gives a wrongly sent signal time to arrive before the empty list is checked.
    testkit::waitUntil([] { return false; }, 30);
    EXPECT_TRUE(server.requests(QStringLiteral("signal")).isEmpty()) << "no realtime service on the facade";

    connectFresh();
    fendal->setPubnubService(service.get());
    // The facade hands the connection to its dispatcher; this test listens itself.
    service->setReceiver(&receiver);
    SignalSendService::sendPcOnline(*fendal, fendal->pubnubService());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.requests(QStringLiteral("signal")).size() == 1; }));
    const auto request = server.requests(QStringLiteral("signal")).first();
    EXPECT_EQ(request.path[4], kMyChannel);
    // The payload is a JSON string that itself holds JSON: %22 is an outer quote and %5C%22 an
    // escaped inner one.
    EXPECT_TRUE(request.target.contains("/0/%22%7B%5C%22t%5C%22%3A16%7D%22?")) << request.target.constData();
    const auto sent = server.messages().last();
    EXPECT_EQ(sent.type, 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent.payload.toString().toUtf8()).object(), (QJsonObject{{"t", 16}}));

    // It comes back through the subscription as the desktop-online notice.
    ASSERT_TRUE(testkit::waitUntil([&] { return receiver.notices.size() == 1; }));
    EXPECT_EQ(receiver.notices[0].second.type(), im::message::pb::NTF_PC_IS_LIVE);
}

// One payload and whether it counts as a push. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct PushPayloadCase {
    const char *name;
    QJsonValue payload;
    bool push;
};

class PushPayloadTest : public ::testing::TestWithParam<PushPayloadCase> {};

TEST_P(PushPayloadTest, PushMarkerAnywhereInTheTextIsFound)
{
    EXPECT_EQ(PubnubService::isPushPayload(GetParam().payload), GetParam().push);
}

// The marker counts as part of a key or a value, at the top or nested. Plain comes close without
// matching: "pn_apn s" has a space before its last letter, so pn_apns does not occur in it.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PushPayloadTest,
    ::testing::Values(PushPayloadCase{"Text", QStringLiteral("{\"pn_apns\":{}}"), true},
                      PushPayloadCase{"Key", QJsonObject{{"pn_apns", QJsonObject{}}}, true},
                      PushPayloadCase{"NestedValue", QJsonObject{{"a", QJsonArray{1, "x pn_apns y"}}}, true},
                      PushPayloadCase{"NestedKey", QJsonObject{{"a", QJsonObject{{"b_pn_apns", 1}}}}, true},
                      PushPayloadCase{"Plain", chatMessage(QStringLiteral("pn_gcm pn_apn s")), false},
                      PushPayloadCase{"Number", QJsonValue(7), false}),
    [](const auto &info) { return std::string(info.param.name); });
