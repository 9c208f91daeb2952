// The fake realtime server answers as the service does where the client's correctness depends on it.
#include "exception/im_error.h"
#include "pubnub/realtime_client.h"
#include "testkit/await.h"
#include "testkit/fake_realtime_server.h"
#include "util/clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace fendal;
using testkit::FakeRealtimeServer;

namespace {

// Runs a real RealtimeClient for user U1 against the fake over HTTP, so the fake's answers are
// judged by what the client reports and what the server has stored.
class FakeRealtimeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setKeys(QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QString());
        ASSERT_TRUE(server.listen());
        server.addChannelsToGroup(QStringLiteral("gcU1"), {QStringLiteral("chan-a")});
        client = std::make_unique<RealtimeClient>(RealtimeConfig{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"),
                                                                 QString(), QStringLiteral("U1"), server.origin(), 6});
    }

    // Members are destroyed in reverse order, so the client goes first, while the server it talks
    // to and the clock still exist.
    ManualClock clock;
    FakeRealtimeServer server;
    std::unique_ptr<RealtimeClient> client;
};

} // namespace

TEST_F(FakeRealtimeServerTest, HandshakeAnswersTheCurrentTimeTokenAndNothingPublishedBeforeIt)
{
    const qint64 before = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QJsonObject{{"n", 1}});
    clock.advanceMs(5000);
    QList<RealtimeEnvelope> received;
    auto *subscription = client->subscribe({}, {QStringLiteral("gcU1")}, false);
    QObject::connect(subscription, &RealtimeSubscription::message, [&](const RealtimeEnvelope &e) { received << e; });
    // Once the long poll is held, the handshake has been answered, so its time token is fixed
    // before the next publish.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.waitingLongPolls() == 1; }));

    // Request 0 is the handshake and request 1 the first long poll, so the tt read here is the
    // token that the handshake answered.
    const qint64 handshake = server.requests(QStringLiteral("subscribe")).value(1).param(QStringLiteral("tt")).toLongLong();
    // Time tokens count steps of 100 ns, hence micros times 10: the 5000 ms advance alone adds
    // 50,000,000 to the token.
    EXPECT_GE(handshake, clock.micros() * 10) << "the time of the handshake, not the last token handed out";
    EXPECT_GT(handshake, before);

    const qint64 after = server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), QJsonObject{{"n", 2}});
    ASSERT_TRUE(testkit::waitUntil([&] { return !received.isEmpty(); }));
    // The predicate never holds, so this spends its whole limit letting events through. A wrongly
    // delivered first message would turn up here and break the count of one.
    testkit::waitUntil([] { return false; }, 30);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].timetoken, after);
}

TEST_F(FakeRealtimeServerTest, RefusesWhatTheServiceRefuses)
{
    // A publish whose request line passes 32 KiB: 414; one just under it is sent.
    const QString big(33 * 1024, QLatin1Char('x'));
    const PublishResult tooLong = testkit::await(client->publish(QStringLiteral("chan-a"), big));
    EXPECT_TRUE(tooLong.isError);
    EXPECT_EQ(tooLong.httpStatus, 414);
    // 30 * 1024 is 30720 characters, which leaves 2048 of the 32768 for the path, the quotes and
    // the query.
    const PublishResult fits = testkit::await(client->publish(QStringLiteral("chan-a"), QString(30 * 1024, QLatin1Char('x'))));
    EXPECT_FALSE(fits.isError) << fits.toString().toStdString();

    // A POST body over 32 KiB: 413.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.origin() + QStringLiteral("/publish/pub-c-test/sub-c-test/0/chan-a/0?uuid=U1")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The quotes make the body a valid JSON string of 33794 bytes, so its size is the reason for
    // the refusal.
    QNetworkReply *reply = network.post(request, '"' + QByteArray(33 * 1024, 'y') + '"');
    ASSERT_TRUE(testkit::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 413);
    reply->deleteLater();

    // A signal payload over 64 bytes is refused; 64 bytes are sent.
    const PublishResult bigSignal = testkit::await(client->signal(QStringLiteral("chan-a"), QString(63, QLatin1Char('s'))));
    EXPECT_TRUE(bigSignal.isError) << "65 bytes with the quotes";
    const PublishResult signal = testkit::await(client->signal(QStringLiteral("chan-a"), QString(62, QLatin1Char('s'))));
    EXPECT_FALSE(signal.isError) << signal.toString().toStdString();
    EXPECT_EQ(server.messages().size(), 2) << "only what was accepted is stored";

    // A message of 32 KiB and more is refused also when published here (as the stand-in's
    // server does): it reaches nobody live.
    const QString justOver(32 * 1024, QLatin1Char('z'));
    EXPECT_EQ(server.publishAs(QStringLiteral("U2"), QStringLiteral("chan-a"), justOver), 0);
    EXPECT_EQ(server.publishRawPayload(QStringLiteral("chan-a"), QString(32 * 1024 - 2, QLatin1Char('z'))), 0)
        << "32 KiB with its quotes";
    // 32765 characters and two quotes make 32767 bytes, the largest size that passes; one more
    // character reaches 32768 and is answered with 0.
    EXPECT_GT(server.publishRawPayload(QStringLiteral("chan-a"), QString(32 * 1024 - 3, QLatin1Char('z'))), 0);
    EXPECT_EQ(server.messages().size(), 3);
}
