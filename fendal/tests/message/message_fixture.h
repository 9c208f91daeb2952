/*
 * Builds a signed-in instance for message tests, wired to a fake API server that runs in the test.
 * SetUp starts the server, creates the instance from its base URL, signs the user in and records
 * two event bus signals in lists; TearDown takes this apart and restores the shared timings. Tests
 * make messages with the free helpers, drive coroutines to their end through run, and then compare
 * the stores, the recorded events and the requests the server saw.
 */
#pragma once

#include "config/fendal.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "message/connectivity.h"
#include "message/message_management.h"
#include "storage/login_user_data.h"
#include "storage/message_timestamp_manager.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/test_env.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/concurrent_pool.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace messagetest {

using namespace fendal;
using testkit::ApiReply;
using testkit::ApiRequest;

inline constexpr qint64 kUserId = 1001;
inline const QString kMe = QStringLiteral("me-uuid");
inline const QString kPeer = QStringLiteral("peer-uuid");
inline constexpr qint64 kPeerId = 2002;
// The one-to-one chat the tests write in.
inline const QString kChat = QStringLiteral("c200");

inline QString freshId()
{
    // The counter lasts for the whole process, so ids stay distinct across tests; the first is 23
    // zeros followed by 1.
    static int n = 0;
    return QStringLiteral("%1").arg(++n, 24, 10, QLatin1Char('0'));
}

// A message of the channel from the peer (unless told), with a server token.
inline MessageModelPtr msg(const QString &channel, std::optional<qint64> serverToken, qint64 type = 1,
                           const QString &text = QStringLiteral("hi"), const QString &from = kPeer)
{
    MessageFields f;
    f.channel = channel;
    f.text = text;
    f.type = type;
    f.status = 1;
    f.pubTimeServer = serverToken;
    // Local time trails the server token by 5, so token 1000 gives 995 and a test can tell which
    // of the two was used. Without a token both stay empty.
    f.pubTimeLocal = serverToken ? std::optional<qint64>(*serverToken - 5) : std::nullopt;
    f.userUUID = from;
    // Any sender other than kMe gets the peer's numeric id, even when its uuid is not kPeer.
    f.userID = from == kMe ? kUserId : kPeerId;
    return MessageModel::create(freshId(), std::move(f));
}

// A system message as the server sends it: no sending user.
inline MessageModelPtr systemMsg(const QString &channel, qint64 serverToken, SystemType subType)
{
    MessageModelPtr m = msg(channel, serverToken, qint64(MessageType::system));
    m->subType = qint64(subType);
    // msg has already filled in the peer as sender, so both sender fields are overwritten here.
    m->userID = 0;
    m->userUUID = QStringLiteral("system");
    return m;
}

// Connectivity the test sets.
class FakeConnectivity : public ConnectivityMonitor {
public:
    QList<ConnectivityKind> kinds{ConnectivityKind::wifi};
    QList<ConnectivityKind> checkConnectivity() override { return kinds; }
    void change(QList<ConnectivityKind> to)
    {
        // Set before the signal, so a slot that calls checkConnectivity sees the new kinds.
        kinds = to;
        Q_EMIT connectivityChanged(to);
    }
};

// One signed-in instance against the fake API server, on a manual clock, recording what its
// event bus announces.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedTimings = Timings::current();
        ConcurrentPool::instance().resetForTests();
        // A failed assertion leaves SetUp early with fendal still null; TearDown runs all the same
        // and copes with that.
        ASSERT_TRUE(api.start());
        fendal = makeInstance();
        signIn(*fendal, kUserId, kMe);
        // The bus is also the context object, so these connections end with it. An instance a test
        // makes later is not recorded unless the test connects to its bus.
        bus().connect(&bus(), &ImEventBus::messageReceived, &bus(), [this](MessageModelPtr m) { received << m; });
        bus().connect(&bus(), &ImEventBus::notificationReceived, &bus(),
                      [this](const im::message::pb::NotifyMessage &n) { notices << n; });
    }
    void TearDown() override
    {
        // The instance goes first, while the server and the lists its events write to still exist.
        // Events left in the queue are then delivered before the pool is reset.
        fendal.reset();
        QCoreApplication::processEvents();
        ConcurrentPool::instance().resetForTests();
        Timings::current() = savedTimings;
    }

    std::unique_ptr<Fendal> makeInstance()
    {
        return testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{api.baseUrl()}));
    }
    static void signIn(Fendal &f, qint64 userId, const QString &uuid)
    {
        // Fills in the login data directly, without a login request. For kMe the channel becomes
        // chsfme-uuid and the token token-me-uuid.
        f.user().loginUser().setUserId(userId);
        f.user().loginUser().setUuid(uuid);
        f.user().loginUser().setChannel(QStringLiteral("chsf") + uuid);
        f.user().loginUser().setToken(QStringLiteral("token-") + uuid);
    }

    ImEventBus &bus() { return fendal->eventBus(); }
    MessageManagement &mm() { return fendal->messageManagement(); }
    MessageDatabase &messages() { return fendal->stores().messageDatabase(); }
    ConversationDatabase &conversations() { return fendal->stores().conversationDatabase(); }

    template<typename T>
    T run(QCoro::Task<T> &&task)
    {
        // Exceptions thrown by the task come out here, which EXPECT_THROW around run depends on.
        return testkit::await(std::move(task));
    }
    // Lets queued events and work started without waiting run.
    void settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            // The condition never holds, so each wait uses up its whole timeout of 5.
            testkit::waitUntil([] { return false; }, 5);
            QCoreApplication::processEvents();
        }
    }
    QList<MessageModelPtr> stored(const QString &channel) { return run(messages().queryByChannel(channel)); }
    MessageModelPtr storedAt(const QString &channel, qint64 token)
    {
        const auto found = run(messages().selectMessageWithTimeToken(channel, {token}));
        return found.isEmpty() ? nullptr : found.first();
    }
    std::optional<qint64> savedToken(const QString &channel, qint64 userId = kUserId)
    {
        return run(MessageTimestampManager::getTimestamp(channel, messages(), userId));
    }
    int receivedCount(const QString &channel, qint64 token) const
    {
        int n = 0;
        // Each match adds one, so 2 means the same message was announced twice. A message without
        // a server token never matches.
        for (const auto &m : received)
            n += m->channel == channel && m->pubTimeServer == token;
        return n;
    }

    ManualClock clock;
    Timings savedTimings;
    testkit::FakeApiServer api;
    // Holds on to api, so it must stay declared after it.
    testkit::FakeApiCatalogue catalogue{api};
    std::unique_ptr<Fendal> fendal;
    QList<MessageModelPtr> received;
    QList<im::message::pb::NotifyMessage> notices;
};

} // namespace messagetest
