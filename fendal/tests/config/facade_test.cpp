/*
 * Checks what a newly made Fendal instance provides: its services, its starting statuses, the
 * printed names of enum values, separate cancel tokens and an event bus of its own. The tests get
 * their instances from make(), which waits for the asynchronous initialize to finish. Settings,
 * storage and log are reached through static access and outlive an instance, so a test that
 * changes a setting has to restore it.
 */
#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/settings.h"
#include "voice_call/voice_call_service.h"
#include "util/clock_timer.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

std::unique_ptr<Fendal> make()
{
    return testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
}

} // namespace

TEST(FendalFacadeTest, TheVoiceCallServiceGetsTheDeploymentsApplicationId)
{
    // A full copy, since the line after it changes the shared object itself.
    const Settings saved = Settings::current();
    // Set before make(), so the value is in place whenever the instance reads it.
    Settings::current().agoraAppId = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto f = make();
    EXPECT_EQ(f->voiceCall().voiceCallAppId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    Settings::current() = saved;
}

TEST(FendalFacadeTest, NewInstanceStartsDisconnectedIdleAndSetUp)
{
    auto f = make();
    EXPECT_NO_THROW(f->user());
    EXPECT_NO_THROW(f->voiceCall());
    EXPECT_NO_THROW(f->file());
    // The status can be read without a listener, as it holds a current value from the start.
    EXPECT_EQ(f->connectionStatus().value(), IMConnectionStatus::disconnected);
    EXPECT_EQ(f->messageReceivedStatus().value(), IMMessageReceivedStatus::idle);
    // The printed form is the type name, a dot and the value name.
    EXPECT_EQ(toString(f->connectionStatus().value()), QStringLiteral("IMConnectionStatus.disconnected"));
    EXPECT_EQ(toString(IMMessageReceivedStatus::syncing), QStringLiteral("IMMessageReceivedStatus.syncing"));
    EXPECT_EQ(toString(RequestCachePolicy::ReturnCacheDataAndLoadData),
              QStringLiteral("RequestCachePolicy.ReturnCacheDataAndLoadData"));
    // The set-up loaded the preferences and opened the log with its version line.
    EXPECT_TRUE(Storage::isLoaded());
    EXPECT_TRUE(testkit::await(LogStoreManager::instance().findLog()).contains(QStringLiteral("log-version= 2024-06-25")));
}

TEST(FendalFacadeTest, CancelTokensAreIndependent)
{
    auto f = make();
    const ImCancelToken a = f->newCancelToken();
    const ImCancelToken b = f->newCancelToken();
    EXPECT_NE(a.cancelToken, b.cancelToken);
    // Cancelling one token must leave the other usable, so that calls on the same instance can be
    // stopped one by one.
    a.cancel();
    EXPECT_TRUE(a.isCancelled());
    EXPECT_FALSE(b.isCancelled());
}

TEST(FendalFacadeTest, OneEventBusPerInstanceCarriesEveryStream)
{
    auto f = make();
    auto g = make();
    ImEventBus &bus = f->eventBus();
    EXPECT_EQ(&bus, &f->eventBus());
    // Two instances must not hear each other's events.
    EXPECT_NE(&bus, &g->eventBus());
    // Declared before the context object and so destroyed after it; the listener writes to this
    // counter by reference.
    int updates = 0;
    QObject context;
    f->onUserListUpdate().listen(&context, [&] { ++updates; });
    // Sent on the bus but heard through the instance's own stream, which shows that both are the
    // same channel.
    bus.emitUserListUpdate();
    EXPECT_TRUE(testkit::waitUntil([&] { return updates == 1; }));
}
