// The desktop scan login against both fake servers, on the manual clock.
#include "runtime_fixture.h"

#include "testkit/fake_qr_login.h"
#include "util/json_text.h"

using namespace runtime_test;
using testkit::ApiReply;
using testkit::ApiRequest;

namespace {

const QString kPollPath = QStringLiteral("usercenter/user/pc/login/token");

QJsonObject state(std::optional<qint64> status, const QString &token = {})
{
    QJsonObject o;
    if (status)
        o.insert(QStringLiteral("status"), *status);
    if (!token.isEmpty())
        o.insert(QStringLiteral("token"), token);
    return o;
}

// What the login window sees.
struct Window {
    QList<ScanLoginModel> applies;
    QList<std::optional<PcLoginStateModel>> states;
    QList<LoginModel> successes;
    int errors = 0;
    QList<IMError> failures;
    PcLoginCallbacks callbacks()
    {
        return {[this](const IMError &) { ++errors; }, [this](const ScanLoginModel &m) { applies << m; },
                [this](const std::optional<PcLoginStateModel> &s) { states << s; },
                [this](const LoginModel &m) { successes << m; }, [this](const IMError &e) { failures << e; }};
    }
};

class ScanLoginTest : public RuntimeTest {
protected:
    // Answers the polls in turn with `replies`, then keeps answering the last one.
    void scriptPolls(QList<ApiReply> replies)
    {
        api.on(kPollPath, [this, replies](const ApiRequest &) {
            const int n = int(api.count(kPollPath));
            return replies.at(std::min<qsizetype>(n - 1, replies.size() - 1));
        });
    }
    int polls() const { return api.count(kPollPath); }
    // Lets the wire work without moving the clock, then tells whether the poll count is still `n`.
    bool stillPolls(int n)
    {
        testkit::waitUntil([&] { return polls() > n; }, 100);
        return polls() == n;
    }
};

} // namespace

TEST_F(ScanLoginTest, EndToEndFromApplicationToSubscribedAccount)
{
    Fendal &f = start();
    scriptPolls({ApiReply::ok(state(3)), ApiReply::ok(), ApiReply::ok(state(1, kToken))});
    Window window;

    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_EQ(window.applies.size(), 1);
    EXPECT_EQ(window.applies[0].tempLoginId, QStringLiteral("temp-1"));
    // A fresh installation applies with user id 0.
    EXPECT_EQ(api.requests(QStringLiteral("usercenter/user/pc/apply_login"))[0].jsonObject().value("userid").toInteger(), 0);

    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 1; }));
    EXPECT_EQ(api.requests(kPollPath)[0].jsonObject().value("temp_login_id").toString(), QStringLiteral("temp-1"));
    EXPECT_EQ(window.states[0]->status, 3);
    EXPECT_TRUE(f.user().serviceCore().hasPendingPoll());

    // Polls are 5 s apart on the clock; a reply without data still polls again.
    clock.advanceMs(4999);
    EXPECT_TRUE(stillPolls(1));
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 2; }));
    EXPECT_FALSE(window.states[1].has_value());

    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return window.successes.size() == 1; }, 20000));
    EXPECT_EQ(window.states.size(), 3);
    EXPECT_EQ(window.errors, 0);

    // The polled token authorized the exchange and is the account's.
    const auto exchange = api.requests(QStringLiteral("usercenter/user/auto_login"));
    ASSERT_EQ(exchange.size(), 1);
    EXPECT_EQ(exchange[0].header(QStringLiteral("Authorization")), kToken);
    EXPECT_EQ(f.token(), kToken);
    EXPECT_EQ(f.userId(), 1001);
    EXPECT_EQ(f.uuid(), kUuid);
    // Stores opened, realtime subscribed, presence announced, no further poll.
    EXPECT_TRUE(isOpen(f.stores().messageDatabase()));
    EXPECT_TRUE(isOpen(f.stores().conversationDatabase()));
    ASSERT_NE(f.pubnubService(), nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return subscribedToAccountGroup(); }));
    EXPECT_TRUE(testkit::waitUntil([&] { return signals_() == 1; }));
    EXPECT_FALSE(f.user().serviceCore().hasPendingPoll());
    EXPECT_FALSE(f.user().serviceCore().isPolling());
}

TEST_F(ScanLoginTest, StatusOneOrThreeKeepsPollingAndTwoStops)
{
    Fendal &f = start();
    scriptPolls({ApiReply::ok(state(1)), ApiReply::ok(state(2))});
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 1; }));
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 2; }));
    EXPECT_FALSE(f.user().serviceCore().isPolling());
    EXPECT_FALSE(f.user().serviceCore().hasPendingPoll());
    clock.advanceMs(15000);
    EXPECT_TRUE(stillPolls(2));
    EXPECT_TRUE(window.successes.isEmpty());
}

TEST_F(ScanLoginTest, CancelledOnThePhoneWithATokenStillLogsIn)
{
    Fendal &f = start();
    scriptPolls({ApiReply::ok(state(2, kToken))});
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return window.successes.size() == 1; }, 20000));
    EXPECT_EQ(f.token(), kToken);
}

// Each failing poll: the token stored before is removed, the error is toasted, polling ends,
// and the window's onError is never called.
class FailingPollTest : public ScanLoginTest, public ::testing::WithParamInterface<std::pair<const char *, ApiReply>> {};

TEST_P(FailingPollTest, RemovesTheTokenToastsAndStops)
{
    Fendal &f = start();
    f.user().loginUser().setToken(QStringLiteral("stale"));
    scriptPolls({GetParam().second});
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return !LoginUserStorage().contains(QStringLiteral("token")); }, 20000));
    EXPECT_FALSE(LoginUserStorage().contains(QStringLiteral("token_save_time")));
    EXPECT_EQ(f.token(), QString());
    EXPECT_FALSE(f.user().serviceCore().hasPendingPoll());
    clock.advanceMs(10000);
    EXPECT_TRUE(stillPolls(1));
    EXPECT_EQ(window.errors, 0);
    EXPECT_TRUE(window.successes.isEmpty());
    EXPECT_EQ(f.pubnubService(), nullptr);
    if (QString::fromLatin1(GetParam().first) == QStringLiteral("server")) {
        EXPECT_EQ(toasts.toasts, QStringList{QStringLiteral("busy")});
    }
    // The window learns once that nothing polls any more.
    ASSERT_EQ(window.failures.size(), 1);
    if (QString::fromLatin1(GetParam().first) == QStringLiteral("server")) {
        EXPECT_EQ(window.failures[0].code, 90001);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, FailingPollTest, ::testing::Values(
    std::pair<const char *, ApiReply>{"server", ApiReply::status(90001, QStringLiteral("busy"))},
    std::pair<const char *, ApiReply>{"userIdAsText", ApiReply::ok(QJsonObject{{"userId", "7"}, {"status", 1}})},
    std::pair<const char *, ApiReply>{"http", ApiReply::text("oops", "text/plain", 500)}),
    [](const auto &info) { return std::string(info.param.first); });

TEST_F(ScanLoginTest, AFailedTokenExchangeLeavesNoTokenAndNoHalfOpenLogin)
{
    Fendal &f = start();
    scriptPolls({ApiReply::ok(state(1, kToken))});
    api.on(QStringLiteral("usercenter/user/auto_login"), ApiReply::status(90002, QStringLiteral("no")));
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts.toasts.size() == 1; }, 20000));
    EXPECT_EQ(toasts.toasts[0], QStringLiteral("no"));
    EXPECT_FALSE(LoginUserStorage().contains(QStringLiteral("token")));
    EXPECT_TRUE(window.successes.isEmpty());
    EXPECT_EQ(f.pubnubService(), nullptr);
}

TEST_F(ScanLoginTest, AFailingLoginSequenceTearsDownWhatItStarted)
{
    // A keyset without its cipher key: the realtime connection cannot be built, after the stores opened.
    instance = testkit::await(Fendal::initialize({}, PubNubConfig{kPub, kSub, QString()}, ServerConfig{api.baseUrl()}));
    Fendal &f = *instance;
    f.config().setLifecycleSource(&lifecycle);
    f.user().setToastSink(&toasts);
    scriptPolls({ApiReply::ok(state(1, kToken))});
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] {
        return api.count(QStringLiteral("usercenter/user/auto_login")) == 1 && !LoginUserStorage().contains(QStringLiteral("token"));
    }, 20000));
    EXPECT_TRUE(window.successes.isEmpty());
    EXPECT_EQ(f.pubnubService(), nullptr);
    EXPECT_EQ(f.config().loopTimer(), nullptr);
    EXPECT_TRUE(f.stores().messageDatabase().isReamInitialized());
    EXPECT_FALSE(isOpen(f.stores().messageDatabase()));
    EXPECT_FALSE(isOpen(f.stores().conversationDatabase()));
    EXPECT_FALSE(f.config().lifecycleUtil().isRegistered());
    EXPECT_EQ(subscribes(), 0);
    EXPECT_EQ(signals_(), 0);
    // Not an IMError: nothing is toasted, but the window is told why, in words someone starting
    // the program can act on.
    EXPECT_TRUE(toasts.toasts.isEmpty());
    ASSERT_TRUE(testkit::waitUntil([&] { return window.failures.size() == 1; }));
    EXPECT_EQ(window.failures[0].code, 9999);
    EXPECT_TRUE(window.failures[0].message.contains(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY")))
        << window.failures[0].message.toStdString();
}

TEST_F(ScanLoginTest, CancelStopsAfterTheReplyInFlight)
{
    Fendal &f = start();
    bool cancelled = false;
    api.on(kPollPath, [&](const ApiRequest &) {
        // The window cancels while this poll is on its way back.
        f.user().cancelPcLogin();
        cancelled = true;
        return ApiReply::ok(state(3)).after(50);
    });
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 1; }));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(f.user().serviceCore().hasPendingPoll());
    clock.advanceMs(20000);
    EXPECT_TRUE(stillPolls(1));
}

TEST_F(ScanLoginTest, AnApplicationWithoutLoginIdStartsNoPollAndAFailedOneIsToasted)
{
    Fendal &f = start();
    api.on(QStringLiteral("usercenter/user/pc/apply_login"), ApiReply::ok(QJsonObject{{"uuid", "qr"}}));
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    EXPECT_EQ(window.applies.size(), 1);
    EXPECT_TRUE(stillPolls(0));

    api.on(QStringLiteral("usercenter/user/pc/apply_login"), ApiReply::status(90007, QStringLiteral("later")));
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    EXPECT_EQ(window.applies.size(), 1);
    EXPECT_EQ(toasts.toasts, QStringList{QStringLiteral("later")});
    EXPECT_TRUE(stillPolls(0));
    ASSERT_EQ(window.failures.size(), 1);
    EXPECT_EQ(window.failures[0].code, 90007);
    EXPECT_EQ(window.errors, 0);
}

// The fake QR login confirms the login by itself after its delay and serves the account for the
// token it handed out. (The stand-in backend's phone, which shows the code first, is the world's
// test: fendal/tests/world/.)
TEST_F(ScanLoginTest, TheFakeQrLoginTakesTheUserThroughByItself)
{
    testkit::FakeQrLogin::Options options;
    options.confirmDelayMs = 8000;
    const auto backend = testkit::FakeQrLogin::install(api, options, &realtime);
    Fendal &f = start();
    Window window;
    testkit::await(f.user().executePCApplyLogin(window.callbacks()));
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 1; }));
    EXPECT_EQ(window.states[0]->status, 3);
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return window.states.size() == 2; }));
    EXPECT_FALSE(window.states[1]->token.has_value());
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return window.successes.size() == 1; }, 20000));
    EXPECT_FALSE(f.token().isEmpty());
    EXPECT_EQ(f.uuid(), options.uuid);
    EXPECT_TRUE(testkit::waitUntil([&] { return subscribedToAccountGroup(); }));
    // The profile refresh after the login is answered for the same token.
    EXPECT_TRUE(waitForLog(QStringLiteral("UserService fetchLoginUserInfo 语音权限：1")));
    EXPECT_TRUE(toasts.toasts.isEmpty());

    // A token the backend never handed out is refused with 2005.
    EXPECT_TRUE(backend->account(QStringLiteral("forged")).isEmpty());
}
