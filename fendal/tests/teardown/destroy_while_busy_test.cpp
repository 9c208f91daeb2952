#include "config/fendal.h"
#include "config/fendal_config.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/user_database.h"
#include "model/stored_enums.h"
#include "network/api/user_api.h"
#include "pubnub/pubnub_service.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <gtest/gtest.h>

// Destroying a signed-in instance while its work is in flight: what is still running finds the
// account gone and ends without touching it. Run under the sanitizer build, this also shows that
// nothing reads freed memory.

using namespace fendal;
using testkit::ApiReply;
using testkit::ApiRequest;
using testkit::FakeApiCatalogue;

namespace {

const QString kPub = QStringLiteral("pub-c-test");
const QString kSub = QStringLiteral("sub-c-test");
const QString kCipher = QStringLiteral("0123456789abcdef");
const QString kUuid = QStringLiteral("me-uuid");
const QString kOwnChannel = QStringLiteral("chsfme");
constexpr qint64 kUserId = 1001;
constexpr int kMessages = 300;

MessageModelPtr message(int i)
{
    MessageFields f;
    f.channel = QStringLiteral("c%1").arg(i % 7);
    f.text = QStringLiteral("text %1").arg(i);
    f.type = storedValue(MessageType::text);
    f.status = storedValue(MessageStatus::sent);
    f.pubTimeServer = 17000000000000000LL + i;
    f.pubTimeLocal = 17000000000000000LL + i - 5;
    f.userUUID = QStringLiteral("peer");
    f.userID = 2002;
    return MessageModel::create(QStringLiteral("%1").arg(i, 24, 10, QLatin1Char('0')), std::move(f));
}

class DestroyWhileBusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 30000;
        ASSERT_TRUE(api.start());
        realtime.setKeys(kPub, kSub, kCipher);
        ASSERT_TRUE(realtime.listen());
        realtime.addChannelsToGroup(QStringLiteral("gc") + kUuid, {kOwnChannel});
        m_savedOrigin = Settings::current().pubnubOrigin;
        Settings::current().pubnubOrigin = realtime.origin();
        instance = testkit::signedInInstance(
            {.userId = kUserId, .uuid = kUuid, .token = QStringLiteral("tok"), .channel = kOwnChannel},
            {.apiBaseUrl = api.baseUrl(), .pubNubConfig = PubNubConfig{kPub, kSub, kCipher}});
    }
    void TearDown() override
    {
        testkit::destroyInstance(instance);
        Settings::current().pubnubOrigin = m_savedOrigin;
    }

    testkit::ScopedTimings timings;
    ManualClock clock;
    testkit::FakeApiServer api;
    testkit::FakeRealtimeServer realtime;
    std::unique_ptr<Fendal> instance;

private:
    QString m_savedOrigin;
};

TEST_F(DestroyWhileBusyTest, StoreWorkAPagedSyncAndALongPollInFlight)
{
    // The realtime connection as a login leaves it: subscribed, its long poll waiting.
    testkit::await(instance->config().handleLoginSuccess(std::nullopt));
    ASSERT_NE(instance->pubnubService(), nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() == 1; }));

    // A friend sync whose first page is in and whose second page is still on its way.
    QJsonArray friends;
    for (int i = 1; i <= 150; ++i)
        friends.append(FakeApiCatalogue::user(10000 + i, QStringLiteral("friend %1").arg(i)));
    api.on(UserApi::friendListPath, [friends](const ApiRequest &r) {
        const qint64 offset = r.jsonObject().value(QStringLiteral("offset")).toInteger();
        QJsonArray page;
        for (qint64 i = offset; i < std::min<qint64>(offset + 100, friends.size()); ++i)
            page.append(friends.at(int(i)));
        const ApiReply reply = ApiReply::ok(QJsonObject{{QStringLiteral("friends"), page},
                                                         {QStringLiteral("more"), offset == 0},
                                                         {QStringLiteral("time"), 1100}});
        return offset == 0 ? reply : reply.after(60000); // the second page outlives the instance
    });
    runDetached(instance->userApi().getFriendList(0), instance.get(), QStringLiteral("friend sync"));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(UserApi::friendListPath) == 2; }));

    // Store work queued behind one another on the stores' threads, none of it awaited.
    MessageDatabase &messages = instance->stores().messageDatabase();
    ConversationDatabase &conversations = instance->stores().conversationDatabase();
    for (int i = 0; i < kMessages; ++i)
        runDetached(messages.save(message(i)), instance.get(), QStringLiteral("save"));
    runDetached(conversations.queryAll(), instance.get(), QStringLiteral("conversation list"));
    runDetached(messages.queryByChannel(QStringLiteral("c1")), instance.get(), QStringLiteral("page"));
    runDetached(instance->stores().userDatabase().queryFriendCount(), instance.get(), QStringLiteral("friends"));

    instance.reset();

    // A new instance of the account opens its stores at once, while the old one's operations are
    // still unwinding, and finds whole rows only.
    instance = testkit::signedInInstance({.userId = kUserId, .uuid = kUuid, .token = QStringLiteral("tok"), .channel = kOwnChannel},
                                         {.apiBaseUrl = api.baseUrl(), .pubNubConfig = PubNubConfig{kPub, kSub, kCipher}});
    qsizetype stored = 0;
    for (int c = 0; c < 7; ++c) {
        const QList<MessageModelPtr> rows =
            testkit::await(instance->stores().messageDatabase().queryByChannel(QStringLiteral("c%1").arg(c), std::nullopt, 1000));
        for (const MessageModelPtr &row : rows)
            EXPECT_TRUE(row->text && row->text->startsWith(QStringLiteral("text "))) << row->id.toStdString();
        stored += rows.size();
    }
    EXPECT_LE(stored, kMessages);
    EXPECT_LE(testkit::await(instance->stores().userDatabase().queryFriendCount()), 100);

    // Whatever was queued runs out; replies and timers of the gone instance find nobody.
    clock.advanceMs(60000);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The realtime connection went with its instance: the server sees the long poll's connection closed.
    EXPECT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() == 0; }));
    realtime.cutAllConnections();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace
