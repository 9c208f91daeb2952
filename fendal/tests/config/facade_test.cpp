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

std::unique_ptr<Fendal> make(Fendal::LoginResumer resumer = {})
{
    return testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")},
                                             std::nullopt, std::move(resumer)));
}

struct ResumerProbe {
    QStringList calls;
    Fendal::LoginResumer resumer()
    {
        return [this](Fendal &f) -> QCoro::Task<> { return resume(this, &f); };
    }

    static QCoro::Task<> resume(ResumerProbe *self, Fendal *f)
    {
        self->calls << QStringLiteral("started:") + f->user().loginUser().token();
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        self->calls << QStringLiteral("finished");
    }
};

void storeToken(const QString &token)
{
    testkit::await(Storage::getInstance());
    LoginUserStorage().putString(QStringLiteral("token"), token);
}

} // namespace

using Getter = std::function<void(Fendal &)>;
class FendalAbsentServiceTest : public ::testing::TestWithParam<std::pair<const char *, Getter>> {};

TEST_P(FendalAbsentServiceTest, ThrowsItsNotInitializedText)
{
    auto f = make();
    try {
        GetParam().second(*f);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message, QString::fromLatin1(GetParam().first) + QStringLiteral(" is not initialized"));
    }
}

INSTANTIATE_TEST_SUITE_P(Services, FendalAbsentServiceTest, ::testing::Values(
    std::pair<const char *, Getter>{"MessageService", [](Fendal &f) { f.message(); }},
    std::pair<const char *, Getter>{"FileService", [](Fendal &f) { f.file(); }},
    std::pair<const char *, Getter>{"SystemService", [](Fendal &f) { f.system(); }},
    std::pair<const char *, Getter>{"PaymentService", [](Fendal &f) { f.payment(); }}));

TEST(FendalFacadeTest, TheVoiceCallServiceGetsTheDeploymentsApplicationId)
{
    const Settings saved = Settings::current();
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
    EXPECT_EQ(f->connectionStatus().value(), IMConnectionStatus::disconnected);
    EXPECT_EQ(f->messageReceivedStatus().value(), IMMessageReceivedStatus::idle);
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
    EXPECT_NE(&bus, &g->eventBus());
    int updates = 0;
    QObject context;
    f->onUserListUpdate().listen(&context, [&] { ++updates; });
    bus.emitUserListUpdate();
    EXPECT_TRUE(testkit::waitUntil([&] { return updates == 1; }));
}

TEST(FendalFacadeTest, WithoutStoredTokenNoLoginIsResumed)
{
    for (const QString &token : {QString(), QStringLiteral("")}) {
        ResumerProbe probe;
        if (!token.isNull())
            storeToken(token);
        auto f = make(probe.resumer());
        EXPECT_TRUE(probe.calls.isEmpty());
    }
}

TEST(FendalFacadeTest, StoredTokenCompletesOnlyAfterTheResumedLogin)
{
    ResumerProbe probe;
    storeToken(QStringLiteral("tok-1"));
    auto f = make(probe.resumer());
    EXPECT_EQ(probe.calls, (QStringList{"started:tok-1", "finished"}));
}
