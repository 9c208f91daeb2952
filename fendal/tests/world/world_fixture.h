/*
 * Runs the client library against two fake servers in one process, so that tests can sign in, sync
 * and chat without a network. SetUp starts the realtime and API servers; a test then calls serve()
 * to put a seeded world behind them, and signIn() or signInByQrCode() to get a client instance.
 * Time comes from one manual clock, so timed steps happen when a test advances it. The instances
 * belong to the fixture, and TearDown closes their stores and destroys them before the actors and
 * the server. Timings and the realtime origin are process-wide settings, saved in SetUp and put
 * back at the end.
 */
#pragma once

#include "config/fendal.h"
#include "config/fendal_config.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/user_database.h"
#include "event/im_event_bus.h"
#include "message/connectivity.h"
#include "message/message_management.h"
#include "model/login_model.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/test_env.h"
#include "testkit/world/world.h"
#include "testkit/world/world_actors.h"
#include "testkit/world/stand_in_client.h"
#include "testkit/world/world_server.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/concurrent_pool.h"
#include "util/settings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace worldtest {

using namespace fendal;
using testkit::World;

// SetUp gives these three values to the fake realtime server and newInstance() gives them to the
// client, so both sides have to go on using the same constants.
inline const QString kPub = QStringLiteral("pub-c-world");
inline const QString kSub = QStringLiteral("sub-c-world");
inline const QString kCipher = QStringLiteral("0123456789abcdef");

// The world's "now" in these tests: a fixed afternoon.
inline qint64 worldNowMs() { return QDateTime(QDate(2024, 5, 3), QTime(15, 0)).toMSecsSinceEpoch(); }

// No network change ever starts a catch-up by itself: the tests start it.
class NoConnectivity : public ConnectivityMonitor {
public:
    QList<ConnectivityKind> checkConnectivity() override { return {}; }
};

// One POST of a JSON body with a token, answered synchronously.
inline QJsonObject post(const QString &url, const QJsonObject &body, const QString &token = {})
{
    return testkit::postJson(url, body, token);
}

// Both fake servers serving one world on a manual clock set to its "now", and instances of the
// library signed in to it.
class WorldTest : public ::testing::Test {
protected:
    // The clock is set in microseconds while worldNowMs() gives milliseconds, hence the factor of
    // 1000.
    WorldTest() : clock(worldNowMs() * 1000) {}

    void SetUp() override
    {
        m_savedTimings = Timings::current();
        m_savedOrigin = Settings::current().pubnubOrigin;
        ChildAccountStorage::resetForTests();
        ConcurrentPool::instance().resetForTests();
        realtime.setKeys(kPub, kSub, kCipher);
        ASSERT_TRUE(realtime.listen());
        // The origin is read after listen() has succeeded, and has to be set before an instance is
        // made, so that the client connects to the fake server.
        Settings::current().pubnubOrigin = realtime.origin();
        ASSERT_TRUE(api.start());
    }

    void TearDown() override
    {
        // Stores are closed while their instance still exists. Null entries are skipped, so a test
        // may have given up an instance earlier.
        for (auto &instance : instances) {
            if (instance)
                instance->stores().closeAll();
        }
        instances.clear();
        // Events still queued by the instances are delivered here, while the actors and the server
        // they may concern exist.
        QCoreApplication::processEvents();
        // The actors were built on the server and the server on the world, so they go in the
        // reverse order.
        actors.reset();
        server.reset();
        ChildAccountStorage::resetForTests();
        ConcurrentPool::instance().resetForTests();
        Settings::current().pubnubOrigin = m_savedOrigin;
        Timings::current() = m_savedTimings;
    }

    // The world and its server; quiet actors unless told.
    void serve(testkit::WorldOptions options = {}, int confirmDelayMs = 0, bool quiet = true)
    {
        // The date and the file address are set here whatever the caller passed. The address needs
        // the API server's base URL, so serve() belongs after SetUp.
        options.nowMs = worldNowMs();
        options.filesBase = api.baseUrl() + QStringLiteral("files/");
        // This destroys the world of an earlier call at once. A test that serves twice must reset
        // the actors and then the server first, since both were built on the old world.
        world = std::make_unique<World>(options);
        server = std::make_unique<testkit::WorldServer>(*world, api, &realtime,
                                                        testkit::WorldServer::Options{confirmDelayMs, testkit::home() + QStringLiteral("/server")});
        actors = std::make_unique<testkit::WorldActors>(*server, testkit::WorldActors::Options{.quiet = quiet});
    }

    Fendal &newInstance(std::optional<ChildAccountModel> child = std::nullopt)
    {
        // The vector holds pointers, so the returned reference stays valid when later instances
        // make the vector grow.
        instances.push_back(testkit::await(Fendal::initialize({}, PubNubConfig{kPub, kSub, kCipher}, ServerConfig{api.baseUrl()},
                                                              std::move(child))));
        Fendal &f = *instances.back();
        f.messageManagement().setConnectivityMonitor(std::make_unique<NoConnectivity>());
        return f;
    }

    // The desktop QR login with the stand-in's phone, on the manual clock: the code, "scanned",
    // the confirmation.
    Fendal &signInByQrCode()
    {
        Fendal &f = newInstance();
        int states = 0;
        bool done = false;
        PcLoginCallbacks callbacks{[](const IMError &) {}, [](const ScanLoginModel &) {},
                                   [&states](const std::optional<PcLoginStateModel> &) { ++states; },
                                   [&done](const LoginModel &) { done = true; }};
        testkit::await(f.user().executePCApplyLogin(callbacks));
        for (int poll = 1; poll < 6 && !done; ++poll) {
            // The clock may move only when the answer to this poll has come and the next poll is
            // waiting on its timer; moved earlier, the step would be spent before that timer was
            // set. The loop makes at most five rounds.
            EXPECT_TRUE(testkit::waitUntil([&] { return states >= poll && (done || f.user().serviceCore().hasPendingPoll()); }, 20000));
            if (!done)
                clock.advanceMs(Timings::current().pcLoginPollMs);
            // The result is not checked here: a poll that brings nothing fails the next round's
            // expectation or the one after the loop.
            testkit::waitUntil([&] { return done || states > poll; }, 20000);
        }
        EXPECT_TRUE(testkit::waitUntil([&] { return done; }, 20000));
        return f;
    }

    // A login as the token exchange leaves it, without the QR code's polls.
    Fendal &signIn(qint64 account = World::mainUserId)
    {
        Fendal &f = newInstance();
        const QString token = world->issueToken(account);
        QJsonObject record = world->accountRecord(account);
        // The account's record carries no token of its own choosing: the one just issued is put
        // in, so that the server knows the client's later requests.
        record.insert(QStringLiteral("token"), token);
        testkit::await(f.config().handleLoginSuccess(LoginModel::fromJson(record)));
        return f;
    }

    // Runs the offline catch-up to its end: every listed channel caught up.
    void catchUp(Fendal &f, int timeoutMs = 60000)
    {
        testkit::await(f.messageManagement().loadOfflineMessage(), timeoutMs);
        ASSERT_TRUE(testkit::waitUntil([&] { return caughtUp(f); }, timeoutMs));
    }
    static bool caughtUp(Fendal &f)
    {
        // All three are needed: no load running, no channel being loaded, and none still due.
        // Between two channels the first two could hold while work remains.
        const MessageManagement &mm = f.messageManagement();
        return !mm.isLoading() && mm.loadingChannels().isEmpty() && mm.channelsDue() == 0;
    }

    bool subscribed(const QString &uuid) const
    {
        for (const auto &r : realtime.requests(QStringLiteral("subscribe"))) {
            // A PubNub subscribe with a time token of 0 is the opening handshake. A later token
            // shows that the handshake was answered and that the client now listens on its group.
            if (r.param(QStringLiteral("channel-group")).contains(QStringLiteral("gc") + uuid) && r.param(QStringLiteral("tt")) != QLatin1String("0"))
                return true;
        }
        return false;
    }

    QString url(const QString &path) const { return api.baseUrl() + path; }

    // Members are destroyed in reverse order, so the instances go before the world and the
    // servers, and the clock goes last.
    ManualClock clock;
    testkit::FakeRealtimeServer realtime;
    testkit::FakeApiServer api;
    std::unique_ptr<World> world;
    std::unique_ptr<testkit::WorldServer> server;
    std::unique_ptr<testkit::WorldActors> actors;
    std::vector<std::unique_ptr<Fendal>> instances;

private:
    Timings m_savedTimings;
    QString m_savedOrigin;
};

} // namespace worldtest
