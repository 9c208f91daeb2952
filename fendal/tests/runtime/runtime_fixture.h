/*
 * Runs a library instance against a fake API server and a fake realtime server. SetUp starts both
 * and points the process-wide settings at the realtime one; a test then calls storeLogin() if it
 * wants a resumed login, and only after that start() or make(), because initialize reads the
 * stored login. What the library sent is checked through counters over the requests the servers
 * received, and its timed work waits for the manual clock. TearDown destroys the instance before
 * it restores the shared settings.
 */
#pragma once

#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "config/fendal_config.h"
#include "config/lifecycle_util.h"
#include "database/encrypted_store.h"
#include "database/instance_stores.h"
#include "database/conversation_database.h"
#include "database/message_database.h"
#include "pubnub/pubnub_service.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/log_lines.h"
#include "testkit/test_env.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/concurrent_pool.h"
#include "util/settings.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace runtime_test {

using namespace fendal;

inline const QString kPub = QStringLiteral("pub-c-runtime");
inline const QString kSub = QStringLiteral("sub-c-runtime");
inline const QString kCipher = QStringLiteral("0123456789abcdef");
// The account of the catalogue's login record.
inline const QString kUuid = QStringLiteral("uuid-1001");
inline const QString kChannel = QStringLiteral("chsf-1001");
inline const QString kToken = QStringLiteral("token-1001");

// Toasts as the application would show them.
struct ToastRecorder : ToastSink {
    QStringList toasts;
    void showToastTextCenter(const QString &text) override { toasts << text; }
};

// The application's lifecycle, driven by the test.
struct TestLifecycle : AppLifecycleSource {
    // Connected observers run before this returns, so a test can check their effect on the next
    // line.
    void emitState(AppLifecycleState state) { Q_EMIT stateChanged(state); }
};

// Both fake servers, the manual clock, and instances of the library pointed at them.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything else, so a derived SetUp may change the timings after calling this
        // one.
        m_savedTimings = Timings::current();
        m_savedOrigin = Settings::current().pubnubOrigin;
        ChildAccountStorage::resetForTests();
        ConcurrentPool::instance().resetForTests();
        realtime.setKeys(kPub, kSub, kCipher);
        ASSERT_TRUE(realtime.listen());
        realtime.addChannelsToGroup(QStringLiteral("gc") + kUuid, {kChannel});
        // The origin is read after listen() and set before an instance is made, since the settings
        // are shared by the whole process.
        Settings::current().pubnubOrigin = realtime.origin();
        ASSERT_TRUE(api.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(api);
    }

    void TearDown() override
    {
        // Destroyed while the servers still run and the test's settings still apply.
        instance.reset();
        ChildAccountStorage::resetForTests();
        Settings::current().pubnubOrigin = m_savedOrigin;
        Timings::current() = m_savedTimings;
    }

    std::unique_ptr<Fendal> make(std::optional<ChildAccountModel> child = std::nullopt)
    {
        return testkit::await(Fendal::initialize({}, PubNubConfig{kPub, kSub, kCipher}, ServerConfig{api.baseUrl()},
                                                 std::move(child)));
    }
    // A main instance with its own lifecycle source and toast recorder installed.
    Fendal &start()
    {
        instance = make();
        instance->config().setLifecycleSource(&lifecycle);
        instance->user().setToastSink(&toasts);
        return *instance;
    }

    // The account data a previous login left in the preferences.
    static void storeLogin()
    {
        // Awaited first, so that the preferences are ready when LoginUserStorage writes to them.
        testkit::await(Storage::getInstance());
        const LoginUserStorage s;
        s.putInt(QStringLiteral("userId"), 1001);
        s.putString(QStringLiteral("uuId"), kUuid);
        s.putString(QStringLiteral("channel"), kChannel);
        s.putString(QStringLiteral("token"), kToken);
        s.putString(QStringLiteral("token_save_time"), QStringLiteral("1"));
    }

    static bool isOpen(const EncryptedStore &store)
    {
        // A store without a handle counts as closed, as does one whose handle has been closed.
        const auto handle = store.handle();
        return handle && !handle->isClosed();
    }
    int subscribes() const { return int(realtime.requests(QStringLiteral("subscribe")).size()); }
    // The trailing underscore avoids Qt's `signals` macro.
    int signals_() const { return int(realtime.requests(QStringLiteral("signal")).size()); }
    int publishes() const { return int(realtime.requests(QStringLiteral("publish")).size()); }
    bool subscribedToAccountGroup() const
    {
        // Looks for gcuuid-1001 in the subscribe requests received so far, so it stays true after
        // the subscription has ended.
        for (const auto &r : realtime.requests(QStringLiteral("subscribe"))) {
            if (r.param(QStringLiteral("channel-group")).contains(QStringLiteral("gc") + kUuid))
                return true;
        }
        return false;
    }

    static QStringList logLines() { return testkit::logLines(); }
    static int logCount(const QString &line) { return testkit::logCount(line); }
    static bool waitForLog(const QString &line, int count = 1)
    {
        // Lines written before the call count too, and more than `count` also satisfies it.
        return testkit::waitUntil([&] { return logCount(line) >= count; });
    }

    // Declared first, so it is destroyed after the servers and the instance that run on it.
    ManualClock clock;
    testkit::FakeRealtimeServer realtime;
    testkit::FakeApiServer api;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    TestLifecycle lifecycle;
    ToastRecorder toasts;
    std::unique_ptr<Fendal> instance;

private:
    Timings m_savedTimings;
    QString m_savedOrigin;
};

} // namespace runtime_test
