#include "../message/message_fixture.h"

#include "network/api/conversation_api.h"
#include "pubnub/pubnub_service.h"
#include "testkit/fake_message_history.h"
#include "testkit/fake_realtime_server.h"

#include <QSet>
#include <functional>
#include <map>

using namespace messagetest;

namespace {

const QString kPub = QStringLiteral("pub-c-test");
const QString kSub = QStringLiteral("sub-c-test");
const QString kCipher = QStringLiteral("0123456789abcdef");
const QString kOther = QStringLiteral("U2");
constexpr int kChannels = 20;
constexpr int kMessages = 1000;

QString channelAt(int i) { return QStringLiteral("c%1").arg(1000 + i); }

// A chat message in the receive form, with the channel's next sequence number as the server gives it.
QJsonObject chatMessage(int n, qint64 sequence)
{
    return QJsonObject{{"txt", QStringLiteral("m%1").arg(n)},
                       {"md", QJsonObject{{"v", 1}, {"t", "MSG_TEXT"}, {"s", sequence}, {"p", 17000000000000000LL},
                                          {"uid", kPeerId}, {"uuid", kOther}}}};
}

// Another client publishes while the realtime service fails in every way it can; once it is over,
// every message is stored once and announced once.
class NoLossTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        savedOrigin = Settings::current().pubnubOrigin;
        realtime.setKeys(kPub, kSub, kCipher);
        ASSERT_TRUE(realtime.listen());
        Settings::current().pubnubOrigin = realtime.origin();
        QStringList channels{QStringLiteral("chsf") + kMe};
        QJsonArray states;
        for (int i = 0; i < kChannels; ++i) {
            channels << channelAt(i);
            states.append(QJsonObject{{"channel", channelAt(i)}, {"last_read", 0}, {"ch_read", 0}});
        }
        realtime.addChannelsToGroup(QStringLiteral("gc") + kMe, channels);
        api.on(ConversationApi::channelStatePath, ApiReply::ok(QJsonObject{{"states", states}, {"time", 1}}));
        testkit::FakeMessageHistory::serveFromRealtime(api, realtime);
    }
    void TearDown() override
    {
        service.reset();
        MessageTest::TearDown();
        Settings::current().pubnubOrigin = savedOrigin;
    }

    // One step of the test clock with the wire given time to work.
    void step(int ms)
    {
        clock.advanceMs(ms);
        testkit::waitUntil([] { return false; }, 3);
    }
    void publish(int channelIndex)
    {
        const QString channel = channelAt(channelIndex);
        const qint64 sequence = ++sequences[channel];
        const qint64 token = realtime.publishAs(kOther, channel, chatMessage(published.size(), sequence));
        published << qMakePair(channel, token);
    }
    int distinctReceived() const
    {
        QSet<QString> keys;
        for (const auto &m : received) {
            if (m->channel != QStringLiteral("chsf") + kMe)
                keys << *m->channel + QLatin1Char('/') + QString::number(m->pubTimeServer.value_or(0));
        }
        return int(keys.size());
    }

    QString savedOrigin;
    testkit::FakeRealtimeServer realtime;
    std::unique_ptr<PubnubService> service;
    std::map<QString, qint64> sequences;
    QList<QPair<QString, qint64>> published;
};

TEST_F(NoLossTest, EveryMessagePublishedThroughOutagesIsStoredAndAnnouncedExactlyOnce)
{
    // Logged in: connected, subscribed, and the first catch-up done (nothing to fetch yet).
    service = std::make_unique<PubnubService>(fendal.get(), &fendal->connectionStatus());
    fendal->setPubnubService(service.get());
    mm().setConnectivityMonitor(std::make_unique<FakeConnectivity>());
    service->setup(PubNubConfig{kPub, kSub, kCipher}, kMe);
    service->subscribe();
    run(mm().setup());
    for (int i = 0; i < 200 && fendal->connectionStatus().value() != IMConnectionStatus::connected; ++i)
        step(100);
    ASSERT_EQ(fendal->connectionStatus().value(), IMConnectionStatus::connected);

    // Each channel's first message arrives live and starts its saved token.
    for (int i = 0; i < kChannels; ++i)
        publish(i);
    for (int i = 0; i < 100 && distinctReceived() < kChannels; ++i)
        step(100);
    // The message store's commits wait for the disk, which a busy machine can make slow.
    testkit::waitUntil([&] { return distinctReceived() >= kChannels; });
    ASSERT_EQ(distinctReceived(), kChannels);

    // The faults, by second of the run: [start, end) and what happens meanwhile.
    struct Fault {
        int from, to;
        std::function<void(bool on)> apply;
    };
    const auto refuse = [this](bool on) { realtime.setRefusingConnections(on); };
    const auto stall = [this](bool on) { realtime.setHoldLongPolls(on); };
    const QList<Fault> faults{
        {6, 7, [this](bool on) { if (on) realtime.cutAllConnections(); }},
        {10, 15, refuse},
        {25, 40, refuse},
        {55, 85, refuse},
        {100, 110, stall},
        {125, 145, stall},
        {160, 190, stall},
        {205, 210, [this](bool) { realtime.cutAllConnections(); }}, // every second while it lasts
    };
    const int runSeconds = 215;
    const int stepMs = 100;
    const int steps = runSeconds * 1000 / stepMs;
    for (int s = 0; s < steps; ++s) {
        const int ms = s * stepMs;
        if (ms % 1000 == 0) {
            const int second = ms / 1000;
            for (const Fault &f : faults) {
                if (second == f.from)
                    f.apply(true);
                else if (second == f.to)
                    f.apply(false);
                else if (second > f.from && second < f.to && f.to - f.from == 5 && f.from == 205)
                    f.apply(true);
            }
        }
        // Evenly spread: kMessages over the run, round robin over the channels.
        while (published.size() - kChannels < qint64(kMessages) * (s + 1) / steps)
            publish(int(published.size() % kChannels));
        step(stepMs);
    }
    ASSERT_EQ(published.size(), kChannels + kMessages);

    // Quiet again: the connection heals and catches up.
    const int expected = kChannels + kMessages;
    for (int i = 0; i < 1200 && distinctReceived() < expected; ++i)
        step(250);
    testkit::waitUntil([&] { return distinctReceived() >= expected; });
    settle();

    QHash<QString, int> announced;
    for (const auto &m : received)
        ++announced[*m->channel + QLatin1Char('/') + QString::number(m->pubTimeServer.value_or(0))];
    int lost = 0, duplicated = 0, storedTwice = 0, notStored = 0;
    for (const auto &[channel, token] : std::as_const(published)) {
        const int n = announced.value(channel + QLatin1Char('/') + QString::number(token));
        lost += n == 0;
        duplicated += n > 1;
    }
    for (int i = 0; i < kChannels; ++i) {
        const auto kept = stored(channelAt(i));
        QSet<qint64> tokens;
        for (const auto &m : kept)
            tokens << m->pubTimeServer.value_or(0);
        storedTwice += int(kept.size() - tokens.size());
        for (const auto &[channel, token] : std::as_const(published))
            notStored += channel == channelAt(i) && !tokens.contains(token);
    }
    // The outages did cost the live connection messages: the catch-up brought them.
    int fetched = 0;
    for (const auto &m : received)
        fetched += m->isOfflineMessage;
    EXPECT_GT(fetched, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(notStored, 0);
    EXPECT_EQ(storedTwice, 0);
    EXPECT_EQ(distinctReceived(), expected);
}

} // namespace
