// The instance runtime: resumed logins, logout (also on status 2005 and during a reconnection),
// presence, the lifecycle observer and a second login.
#include "runtime_fixture.h"

#include "exception/im_error.h"
#include "util/clock_timer.h"

#include <QElapsedTimer>

using namespace runtime_test;
using testkit::ApiReply;

namespace {

const QString kTopList = QStringLiteral("core/channel/top/list");
// A login with a stored token asks for the pinned channels twice: the conversation service when
// it is made, and the login sequence.
constexpr int kTopListsAtLogin = 2;

class FendalRuntimeTest : public RuntimeTest {
protected:
    // Counts what the runtime asks of the receive dispatcher's catch-up.
    void countCatchUps(Fendal &f)
    {
        f.config().setCatchUp({[this]() -> QCoro::Task<> { return count(&setups); }, [this] { ++resets; },
                               [this]() -> QCoro::Task<> { return count(&loads); }});
    }
    static QCoro::Task<> count(int *n)
    {
        ++*n;
        co_return;
    }
    bool waitConnected(Fendal &f)
    {
        return testkit::waitUntil([&] {
            PubnubService *s = f.pubnubService();
            return s && s->subscription() && s->subscription()->state() == RealtimeSubscription::State::connected
                && realtime.waitingLongPolls() == 1;
        });
    }
    int setups = 0;
    int resets = 0;
    int loads = 0;
};

} // namespace

TEST_F(FendalRuntimeTest, AStoredTokenResumesAtInitializeWithoutAskingTheServer)
{
    storeLogin();
    Fendal &f = start();
    // Resumed before the instance was handed out: stores open, subscribed, presence announced.
    EXPECT_EQ(f.token(), kToken);
    EXPECT_TRUE(isOpen(f.stores().messageDatabase()));
    EXPECT_TRUE(isOpen(f.stores().conversationDatabase()));
    ASSERT_NE(f.pubnubService(), nullptr);
    EXPECT_TRUE(testkit::waitUntil([&] { return subscribedToAccountGroup(); }));
    EXPECT_TRUE(testkit::waitUntil([&] { return signals_() == 1; }));
    for (const char *path : {"usercenter/user/pc/apply_login", "usercenter/user/pc/login/token", "usercenter/user/auto_login"})
        EXPECT_EQ(api.count(QString::fromLatin1(path)), 0) << path;
    // The profile refresh and the pinned channels were started without waiting.
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(QStringLiteral("usercenter/user/user_info")) == 1; }));
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kTopList) == kTopListsAtLogin; }));
    EXPECT_TRUE(waitForLog(QStringLiteral("UserService fetchLoginUserInfo 语音权限：1")));

    // The first probe one second after subscribing.
    ASSERT_TRUE(waitConnected(f));
    const int before = publishes();
    clock.advanceMs(999);
    EXPECT_FALSE(testkit::waitUntil([&] { return publishes() > before; }, 50));
    clock.advanceMs(1);
    EXPECT_TRUE(testkit::waitUntil([&] { return publishes() == before + 1; }));
}

TEST_F(FendalRuntimeTest, Status2005OnALaterRequestLogsOutCompletely)
{
    storeLogin();
    Fendal &f = start();
    ASSERT_TRUE(waitConnected(f));
    QPointer<PubnubService> service = f.pubnubService();
    api.on(QStringLiteral("core/channel/friend/request_count"), ApiReply::status(2005, QStringLiteral("expired")));

    EXPECT_THROW(testkit::await(f.user().fetchNewFriendsApplyAccount()), IMError);

    ASSERT_TRUE(testkit::waitUntil([&] { return f.token().isEmpty(); }));
    EXPECT_TRUE(LoginUserStorage().contains(QStringLiteral("token"))); // the empty text, with the logout's time
    EXPECT_FALSE(isOpen(f.stores().messageDatabase()));
    EXPECT_FALSE(isOpen(f.stores().conversationDatabase()));
    EXPECT_EQ(f.pubnubService(), nullptr);
    EXPECT_EQ(f.config().loopTimer(), nullptr);
    EXPECT_FALSE(f.config().lifecycleUtil().isRegistered());
    EXPECT_TRUE(testkit::waitUntil([&] { return !service && realtime.waitingLongPolls() == 0; }));
    EXPECT_TRUE(waitForLog(QStringLiteral("LifecycleUtil: dispose 生命周期结束监听")));

    // Nothing of the old login runs on: no presence, no probe, no subscription.
    const int subscribesBefore = subscribes();
    const int signalsBefore = signals_();
    clock.advanceMs(60000);
    EXPECT_FALSE(testkit::waitUntil([&] { return subscribes() > subscribesBefore || signals_() > signalsBefore; }, 100));
}

TEST_F(FendalRuntimeTest, PresenceEveryTwentySecondsForTheMainAccountSkippedWithoutToken)
{
    storeLogin();
    Fendal &f = start();
    ASSERT_TRUE(testkit::waitUntil([&] { return signals_() == 1; }));
    const auto first = realtime.requests(QStringLiteral("signal")).first();
    EXPECT_TRUE(first.path.contains(kChannel)) << first.target.toStdString();

    clock.advanceMs(19999);
    EXPECT_FALSE(testkit::waitUntil([&] { return signals_() > 1; }, 50));
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return signals_() == 2; }));

    // An empty token: the timer keeps running and announces nothing.
    f.user().loginUser().setToken(QString());
    clock.advanceMs(40000);
    EXPECT_FALSE(testkit::waitUntil([&] { return signals_() > 2; }, 100));
    ASSERT_NE(f.config().loopTimer(), nullptr);
    EXPECT_TRUE(f.config().loopTimer()->isActive());

    f.user().loginUser().setToken(kToken);
    clock.advanceMs(20000);
    EXPECT_TRUE(testkit::waitUntil([&] { return signals_() == 3; }));
}

TEST_F(FendalRuntimeTest, AChildAccountNeverAnnouncesPresenceNorTouchesTheChildStore)
{
    realtime.addChannelsToGroup(QStringLiteral("gcuuid-2001"), {QStringLiteral("chsf-2001")});
    ChildAccountModel child;
    child.userId = 2001;
    child.userUUid = QStringLiteral("uuid-2001");
    child.channelName = QStringLiteral("chsf-2001");
    child.token = QStringLiteral("token-2001");
    api.on(QStringLiteral("usercenter/user/user_info"),
           ApiReply::ok(QJsonObject{{"userId", 2001}, {"userUUid", "uuid-2001"}, {"channelName", "chsf-2001"}}));
    instance = make(child);
    Fendal &f = *instance;
    ASSERT_TRUE(f.isChild());
    ASSERT_TRUE(testkit::waitUntil([&] { return subscribedToAccountGroup() || subscribes() > 0; }));
    EXPECT_TRUE(isOpen(f.stores().messageDatabase()));
    EXPECT_EQ(f.config().loopTimer(), nullptr);
    clock.advanceMs(45000);
    EXPECT_FALSE(testkit::waitUntil([&] { return signals_() > 0; }, 100));

    f.config().handleLogout();
    EXPECT_EQ(f.token(), QString());
    // The main account's token and the child-account store are untouched.
    EXPECT_FALSE(LoginUserStorage().contains(QStringLiteral("token")));
    EXPECT_TRUE(ChildAccountStorage::_dbPath().isEmpty());
}

TEST_F(FendalRuntimeTest, LogoutRightAfterSetupCompletesWithoutError)
{
    Fendal &f = start();
    countCatchUps(f);
    EXPECT_NO_THROW(f.config().handleLogout());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(f.pubnubService(), nullptr);
    EXPECT_FALSE(isOpen(f.stores().messageDatabase()));
}

TEST_F(FendalRuntimeTest, ALogoutDuringAReconnectionNeverSubscribesAgain)
{
    storeLogin();
    Fendal &f = start();
    ASSERT_TRUE(waitConnected(f));
    QPointer<PubnubService> service = f.pubnubService();

    // The first probe fails; the reconnection stays in its teardown (the leave is never answered).
    realtime.setHoldLongPolls(true);
    realtime.setLeavesUnanswered(true);
    realtime.setPublishFailure(503);
    clock.advanceMs(Timings::current().pubnubFirstProbeDelayMs);
    ASSERT_TRUE(testkit::waitUntil([&] { return service && service->isReconnecting(); }));

    const int before = subscribes();
    f.config().handleLogout();
    realtime.setPublishFailure(0);
    realtime.setHoldLongPolls(false);
    // The requests of the teardown (the leave, the last long poll) time out on the manual clock
    // once they are sent, which a busy machine may do only after a given step: time is stepped
    // until the reconnection has ended and the service is gone.
    auto stepUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer sinceStep;
        sinceStep.start();
        clock.advanceMs(Timings::current().pubnubRequestTimeoutMs);
        return testkit::waitUntil([&] {
            if (done())
                return true;
            if (sinceStep.elapsed() >= 200) {
                clock.advanceMs(Timings::current().pubnubRequestTimeoutMs);
                sinceStep.restart();
            }
            return false;
        });
    };
    ASSERT_TRUE(stepUntil([&] { return logCount(QStringLiteral("PubnubService 重连完成")) >= 1; }));
    EXPECT_TRUE(stepUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !service;
    }));
    clock.advanceMs(60000);
    EXPECT_FALSE(testkit::waitUntil([&] { return subscribes() > before; }, 200));
    EXPECT_EQ(subscribes(), before);
}

TEST_F(FendalRuntimeTest, ASecondLoginOfAnotherAccountStartsClean)
{
    storeLogin();
    Fendal &f = start();
    countCatchUps(f);
    ASSERT_TRUE(waitConnected(f));
    QPointer<PubnubService> first = f.pubnubService();
    f.config().handleLogout();
    EXPECT_EQ(resets, 1);

    realtime.addChannelsToGroup(QStringLiteral("gcuuid-1002"), {QStringLiteral("chsf-1002")});
    // The second login refreshes its own profile in the background: the server answers with the
    // second account's, or a late answer would write the first account back.
    catalogue->setData(QStringLiteral("usercenter/user/user_info"),
                       QJsonObject{{"userId", 1002}, {"userUUid", "uuid-1002"}, {"channelName", "chsf-1002"}, {"token", "token-1002"}});
    LoginModel other;
    other.userId = 1002;
    other.userUUid = QStringLiteral("uuid-1002");
    other.channelName = QStringLiteral("chsf-1002");
    other.token = QStringLiteral("token-1002");
    testkit::await(f.config().handleLoginSuccess(other));

    EXPECT_EQ(setups, 1);
    EXPECT_EQ(f.uuid(), QStringLiteral("uuid-1002"));
    EXPECT_EQ(f.token(), QStringLiteral("token-1002"));
    const auto handle = f.stores().messageDatabase().handle();
    ASSERT_TRUE(handle && !handle->isClosed());
    EXPECT_EQ(handle->userId(), 1002);
    EXPECT_TRUE(handle->path().contains(QStringLiteral("/1002/"))) << handle->path().toStdString();
    ASSERT_NE(f.pubnubService(), nullptr);
    EXPECT_NE(f.pubnubService(), first.data());
    EXPECT_TRUE(testkit::waitUntil([&] {
        const auto subs = realtime.requests(QStringLiteral("subscribe"));
        return !subs.isEmpty() && subs.last().param(QStringLiteral("channel-group")).contains(QStringLiteral("gcuuid-1002"));
    }));
    ASSERT_NE(f.config().loopTimer(), nullptr);
    EXPECT_TRUE(f.config().lifecycleUtil().isRegistered());
}

// ---------------------------------------------------------------------------------------------
// The lifecycle observer

namespace {
struct ResumeCase {
    const char *name;
    int pausedMs;
    bool catchesUp;
};
} // namespace

class LifecycleResumeTest : public FendalRuntimeTest, public ::testing::WithParamInterface<ResumeCase> {
protected:
    void SetUp() override
    {
        FendalRuntimeTest::SetUp();
        // Only the resume probes here: the connection's own checks are far away.
        Timings::current().pubnubFirstProbeDelayMs = 3600000;
        Timings::current().pubnubCheckDisconnectedMs = 3600000;
        Timings::current().pubnubCheckConnectedMs = 3600000;
        storeLogin();
        start();
        countCatchUps(*instance);
        ASSERT_TRUE(waitConnected(*instance));
        ASSERT_TRUE(testkit::waitUntil([&] { return api.count(kTopList) == kTopListsAtLogin; }));
    }
    int probes() const { return publishes(); }
};

TEST_P(LifecycleResumeTest, CatchesUpOnlyAfterMoreThanTenWholeSecondsAway)
{
    lifecycle.emitState(AppLifecycleState::paused);
    clock.advanceMs(GetParam().pausedMs);
    lifecycle.emitState(AppLifecycleState::resumed);
    if (GetParam().catchesUp) {
        EXPECT_EQ(loads, 1);
        EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kTopList) == kTopListsAtLogin + 1; }));
        EXPECT_TRUE(testkit::waitUntil([&] { return probes() == 1; }));
    } else {
        EXPECT_EQ(loads, 0);
        EXPECT_FALSE(testkit::waitUntil([&] { return api.count(kTopList) > kTopListsAtLogin || probes() > 0; }, 100));
    }
    EXPECT_EQ(instance->config().lifecycleUtil().lastResumeTime(), Clock::now());
}

INSTANTIATE_TEST_SUITE_P(Away, LifecycleResumeTest, ::testing::Values(
    ResumeCase{"twelveSeconds", 12000, true},
    ResumeCase{"elevenSeconds", 11000, true},
    ResumeCase{"tenPointNine", 10900, false},
    ResumeCase{"tenSeconds", 10000, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LifecycleResumeTest, TwoResumesFourteenSecondsApartAreHandledOnce)
{
    LifecycleUtil &util = instance->config().lifecycleUtil();
    lifecycle.emitState(AppLifecycleState::hidden);
    clock.advanceMs(12000);
    lifecycle.emitState(AppLifecycleState::resumed);
    const auto handledAt = util.lastResumeTime();
    lifecycle.emitState(AppLifecycleState::paused);
    clock.advanceMs(14000);
    lifecycle.emitState(AppLifecycleState::resumed);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(util.lastResumeTime(), handledAt);
    EXPECT_TRUE(waitForLog(QStringLiteral("LifecycleUtil: AppLifecycleState.resumed 应用回到前台"), 2));

    // Fifteen seconds after the handled one, it counts again.
    clock.advanceMs(1000);
    lifecycle.emitState(AppLifecycleState::resumed);
    EXPECT_EQ(loads, 2);
}

TEST_F(LifecycleResumeTest, AResumeWithoutPauseOnlyRecordsItsTime)
{
    lifecycle.emitState(AppLifecycleState::inactive);
    clock.advanceMs(30000);
    lifecycle.emitState(AppLifecycleState::resumed);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(instance->config().lifecycleUtil().lastResumeTime(), Clock::now());
    EXPECT_FALSE(instance->config().lifecycleUtil().pausedTime().has_value());
}

// A stored login resumed without the realtime keys cannot connect: initialize fails with the
// runtime's error, nothing of the login is left open, and the stored login stays for a start
// that has the keys.
TEST_F(FendalRuntimeTest, AStoredTokenWithoutRealtimeKeysFailsInitializeWithAnError)
{
    storeLogin();
    auto initializing = Fendal::initialize({}, PubNubConfig{}, ServerConfig{api.baseUrl()});
    try {
        testkit::await(std::move(initializing));
        ADD_FAILURE() << "initialize resumed a login without realtime keys";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("no realtime publishKey is configured"))) << e.message.toStdString();
    }
    EXPECT_EQ(subscribes(), 0);
    EXPECT_EQ(LoginUserStorage().getString(QStringLiteral("token")), kToken);

    // The same files open again at once for the next start, which resumes.
    Fendal &f = start();
    EXPECT_EQ(f.token(), kToken);
    EXPECT_TRUE(isOpen(f.stores().messageDatabase()));
    EXPECT_TRUE(testkit::waitUntil([&] { return subscribedToAccountGroup(); }));
}
