// The application's start-up and the QR login window against both fake servers, offscreen.
#include "../fake_connectivity.h"
#include "../shell/shell_fixture.h"

#include "analytics/log_store_manager.h"
#include "config/fendal_config.h"
#include "config/lifecycle_util.h"
#include "base/overlay/toast.h"
#include "features/floating_window/message_floating.h"
#include "features/login/desktop/login_failure_panel.h"
#include "features/login/desktop/pc_login_controller.h"
#include "features/login/desktop/pc_login_view.h"
#include "features/login/desktop/qr_code_view.h"
#include "im_widgets/net_status_widgets.h"
#include "manager/check_network.h"
#include "im_widgets/throttle_button.h"
#include "im_widgets/placeholder_page.h"
#include "main/main_window_app.h"
#include "sub_window/sub_window_app.h"
#include "main/error_hooks.h"
#include "main/fps_meter.h"
#include "manager/message_manager.h"
#include "network/api/user_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "features/preview/window/pc_preview_view.h"
#include "sub_window/sub_window.h"
#include "testkit/fake_qr_login.h"
#include "testkit/log_lines.h"
#include "testkit/test_env.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/clock.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>

using namespace quorvi;
using shelltest::FakeDesktop;
using shelltest::Journal;
using testkit::ApiReply;
using testkit::ApiRequest;

namespace {

// The tests count requests on these paths and replace their replies: applying for a code, polling
// for its outcome, and exchanging the token once the phone has confirmed.
const QString kApplyPath = QStringLiteral("usercenter/user/pc/apply_login");
const QString kPollPath = QStringLiteral("usercenter/user/pc/login/token");
const QString kExchangePath = QStringLiteral("usercenter/user/auto_login");
// The stored account and the account of the fake QR login share these values, so both ways in lead
// to the same user.
constexpr qint64 kUserId = 1001;
const QString kUuid = QStringLiteral("uuid-1001");
const QString kChannel = QStringLiteral("chsf-1001");

// Reads the log afresh on each call, so it can serve as the condition of a wait.
QStringList logLinesStartingWith(const QString &prefix)
{
    QStringList found;
    for (const QString &line : testkit::logLines())
        if (line.startsWith(prefix))
            found << line;
    return found;
}

int logCountStartingWith(const QString &prefix)
{
    return int(logLinesStartingWith(prefix).size());
}

// The whole log as stored: entries of several lines are kept whole.
QString logText()
{
    return testkit::await(fendal::LogStoreManager::instance().findLog());
}

using testkit::settle;

// Runs the whole application against a fake API server and a fake realtime server. A test first
// prepares storage, keys or replies, then calls start(), and from then on looks at the application
// through the accessors below.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short limits keep the tests of failing connections brief.
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        // The fake gets the same keys that start() hands to the application, so each side can read
        // what the other sends.
        realtime.setKeys(pubNub.publishKey, pubNub.subscribeKey, pubNub.cipherKey);
        ASSERT_TRUE(realtime.listen());
        // The origin is a setting of the whole process, so it is saved here and put back in
        // TearDown; otherwise a later test would be pointed at a server that is gone.
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        fendal::Settings::current().pubnubOrigin = realtime.origin();
    }

    void TearDown() override
    {
        settle(50);
        // The application is destroyed before the storage is cleared, so it no longer uses the
        // stores that are removed. The waits on both sides let its pending work run out.
        startUp.reset();
        settle(50);
        // Clearing can throw when a test has left the account's folder unusable. The exception is
        // swallowed so that the reset and the restored origin still follow.
        try {
            testkit::await(fendal::ChildAccountStorage::clearAll());
        } catch (...) {
        }
        fendal::ChildAccountStorage::resetForTests();
        fendal::Settings::current().pubnubOrigin = savedOrigin;
    }

    // The account data a login leaves behind; an empty token is an account remembered after a logout.
    static void storeAccount(const QString &token, const QString &language = QStringLiteral("en"),
                             const QString &country = QStringLiteral("US"))
    {
        // The account object below is a local, so its setters have to reach the storage for the
        // data to outlive it; the storage is therefore opened first.
        testkit::await(fendal::Storage::getInstance());
        fendal::LoginUserData account;
        account.setUserId(kUserId);
        account.setUuid(kUuid);
        account.setChannel(kChannel);
        account.setNickName(QStringLiteral("Tester"));
        account.setAvatar(QStringLiteral("/nowhere/avatar.png"));
        account.setLanguage(language);
        account.setCountryCode(country);
        if (!token.isEmpty())
            account.setToken(token);
    }

    // Builds the application from the fakes and waits until run() has ended. What the start should
    // find, such as a stored account, a preference or changed keys, has to be in place before this
    // call.
    void start(std::optional<QString> baseUrl = std::nullopt)
    {
        MainWindowApp::Options options;
        auto fakeConnectivity = std::make_unique<FakeConnectivity>();
        // The plain pointers are taken before the fakes move into the options. The application
        // owns the fakes afterwards, so the pointers are good only as long as startUp lives.
        connectivity = fakeConnectivity.get();
        options.connectivity = std::move(fakeConnectivity);
        auto fake = std::make_unique<FakeDesktop>(journal);
        desktop = fake.get();
        options.desktop = std::move(fake);
        // Normally the fake server; a test can name another address, such as a port nobody listens
        // on.
        options.server = fendal::ServerConfig{baseUrl.value_or(server.baseUrl())};
        options.pubNub = pubNub;
        startUp = std::make_unique<MainWindowApp>(std::move(options));
        testkit::await(startUp->run());
    }

    // These accessors go through startUp, so they can be used only after start() and before the
    // reset in TearDown.
    AppEngine &engine() const { return startUp->engine(); }
    Router &router() const { return *engine().router(); }
    fendal::Fendal &main() const { return *startUp->fendalManager().main(); }
    // Null while another page is current, so a non-null result also shows that the login page is
    // open.
    PCLoginView *loginView() const { return qobject_cast<PCLoginView *>(router().currentPage()); }
    QString tr(const char *key) const { return engine().translations().tr(QString::fromLatin1(key)); }
    // Gathers the toast widgets found anywhere below the root, not just the one the queue calls
    // current.
    QStringList toasts() const
    {
        QStringList texts;
        for (TextToast *toast : engine().root()->findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    // Used by the fake in SetUp and by the application in start(); a change made between the two
    // reaches the application alone.
    fendal::PubNubConfig pubNub{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    testkit::FakeRealtimeServer realtime;
    QString savedOrigin;
    Journal journal;
    FakeDesktop *desktop = nullptr;
    FakeConnectivity *connectivity = nullptr;
    std::unique_ptr<MainWindowApp> startUp;
};

// The QR login runs on the manual clock: each poll follows the last answer by 5 s.
class QrLoginTest : public StartUpTest {
protected:
    void SetUp() override
    {
        StartUpTest::SetUp();
        // The phone confirms after 4000 ms, which is less than the 5 s between polls. The first
        // poll therefore finds the code scanned but not confirmed, and the second, at 5000 ms,
        // finds the confirmation. The replies are installed on the server that the base set-up has
        // started.
        qrLogin = testkit::FakeQrLogin::install(server, {.confirmDelayMs = 4000, .userId = kUserId, .uuid = kUuid,
                                                         .channel = kChannel},
                                                &realtime);
    }
    // Made with the fixture, so it is in place before start(), and time stands still until a test
    // moves it.
    fendal::ManualClock clock;
    std::shared_ptr<testkit::FakeQrLogin> qrLogin;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Sub-windows

// A window's owner that holds library instances.
template<typename Owner>
concept OwnsInstances = requires(Owner &owner) { owner.fendalManager(); };

// The arguments and what should come of them. When isSubWindow is false the remaining fields are
// not looked at.
struct SubWindowCase {
    QStringList args;
    bool isSubWindow;
    int windowId;
    QString locale;
    bool voiceCall;
};

class SubWindowArgumentsTest : public ::testing::TestWithParam<SubWindowCase> {};

TEST_P(SubWindowArgumentsTest, ParsesTheEngineArguments)
{
    const SubWindowCase &c = GetParam();
    const std::optional<SubWindowArguments> parsed = SubWindowArguments::parse(c.args);
    ASSERT_EQ(parsed.has_value(), c.isSubWindow);
    // No value is the expected outcome for the arguments of an ordinary start, so the test ends
    // here without a failure.
    if (!parsed)
        return;
    EXPECT_EQ(parsed->windowId, c.windowId);
    EXPECT_EQ(parsed->locale().name(), c.locale);

    SubWindowApp window(*parsed, nullptr);
    EXPECT_EQ(window.engine().role(), AppEngine::Role::subWindow);
    EXPECT_EQ(window.engine().router(), nullptr);
    // Checked by the compiler: a fendalManager() added to SubWindowApp would stop the build here.
    static_assert(!OwnsInstances<SubWindowApp>);
    EXPECT_EQ(window.engine().translations().locale()->name(), c.locale);
    EXPECT_EQ(window.page()->windowId(), c.windowId);
    EXPECT_EQ(window.page()->isVoiceCall(), c.voiceCall);
    // A window holds a preview exactly when it is no voice call.
    EXPECT_EQ(window.page()->preview() != nullptr, !c.voiceCall);
    if (window.page()->preview()) {
        // The preview keeps the window's id as text, the page as a number.
        EXPECT_EQ(window.page()->preview()->windowId(), QString::number(c.windowId));
    }
}

// The two halves of the locale fall back separately: a missing code gives en and a missing
// countryCode gives US. So {"code":"ru"} alone becomes ru_US, and an object with neither becomes
// en_US.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubWindowArgumentsTest,
    ::testing::Values(
        SubWindowCase{{}, false, 0, {}, false},
        SubWindowCase{{QStringLiteral("other")}, false, 0, {}, false},
        SubWindowCase{{QStringLiteral("multi_window"), QStringLiteral("1"),
                       QStringLiteral(R"({"previewData":"{\"index\":0}","code":"zh","countryCode":"TW"})")},
                      true, 1, QStringLiteral("zh_TW"), false},
        // An empty object text: an empty object in en_US.
        SubWindowCase{{QStringLiteral("multi_window"), QStringLiteral("2"), QString()}, true, 2, QStringLiteral("en_US"), false},
        SubWindowCase{{QStringLiteral("multi_window"), QStringLiteral("3"), QStringLiteral(R"({"type":"voice_call"})")},
                      true, 3, QStringLiteral("en_US"), true},
        SubWindowCase{{QStringLiteral("multi_window"), QStringLiteral("4"), QStringLiteral(R"({"code":"ru"})")}, true, 4,
                      QStringLiteral("ru_US"), false}));

// Two kinds of bad text: valid JSON that is an array, and text that is no JSON at all. Both throw,
// whereas the empty text among the cases above counts as an empty object.
TEST(SubWindowArguments, AnObjectTextThatIsNoObjectIsRefused)
{
    EXPECT_THROW(SubWindowArguments::parse({QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("[1]")}),
                 fendal::Exception);
    EXPECT_THROW(SubWindowArguments::parse({QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{x")}),
                 fendal::Exception);
}

TEST(SubWindowArguments, ThePreviewDescriptionIsDecodedFromItsText)
{
    // previewData is JSON kept as a string inside JSON, so it is decoded twice: the outer object
    // yields the text {"index":3}, and that text yields the number 3.
    const auto parsed = SubWindowArguments::parse(
        {QStringLiteral("multi_window"), QStringLiteral("7"), QStringLiteral(R"({"previewData":"{\"index\":3}"})")});
    SubWindowApp window(*parsed, nullptr);
    EXPECT_EQ(window.page()->previewData().value(QStringLiteral("index")).toInt(), 3);
}

// ---------------------------------------------------------------------------------------------
// The main start-up

TEST_F(StartUpTest, AStoredTokenOpensTheMainWindowWithoutAskingTheServer)
{
    storeAccount(QStringLiteral("stored-token"));
    start();
    ASSERT_TRUE(startUp->isStarted());
    EXPECT_EQ(startUp->firstRoute(), RoutePages::pcMain);
    // One entry shows that the login page was not passed on the way.
    EXPECT_EQ(router().history(), QStringList{RoutePages::pcMain});
    // The main page has a size and a minimum of its own; the login page opens the same window at
    // 1019 by 670.
    EXPECT_EQ(startUp->window()->size(), QSize(980, 710));
    EXPECT_EQ(startUp->window()->minimumSize(), QSize(830, 556));
    EXPECT_EQ(main().token(), QStringLiteral("stored-token"));
    // Rules out an application for a code and a token exchange. Other requests, such as the main
    // page's own, are not excluded here.
    EXPECT_EQ(server.count(kApplyPath), 0);
    EXPECT_EQ(server.count(kExchangePath), 0);
    // What the start-up leaves running.
    EXPECT_NE(startUp->fendalManager().mainMessageManager(), nullptr);
    // Compares addresses: the application has to use the very object it was given.
    EXPECT_EQ(&startUp->desktop(), desktop);
    EXPECT_TRUE(engine().registry().isRegistered<ThemeController>());
    EXPECT_TRUE(engine().registry().isRegistered<GlobalService>());
    auto *floating = engine().root()->findChild<MessageFloatingWindow *>();
    ASSERT_NE(floating, nullptr);
    // The page stack sits inside the floating window, so that window has to be its ancestor and
    // not a sibling.
    EXPECT_TRUE(floating->isAncestorOf(router().stack()));
    EXPECT_EQ(engine().translations().locale()->name(), QStringLiteral("en_US"));
}

TEST_F(StartUpTest, HidingOrMinimisingTheMainWindowAndShowingItAgainIsTheInstancesLifecycle)
{
    // Time moves only when the test moves it, so the recorded times can be compared with the clock
    // exactly.
    fendal::ManualClock clock;
    storeAccount(QStringLiteral("stored-token"));
    start();
    ASSERT_NE(startUp->lifecycleSource(), nullptr);
    fendal::LifecycleUtil &lifecycle = main().config().lifecycleUtil();
    QList<fendal::AppLifecycleState> states;
    QObject::connect(startUp->lifecycleSource(), &fendal::AppLifecycleSource::stateChanged, startUp.get(),
                     [&](fendal::AppLifecycleState state) { states << state; });

    startUp->window()->hide();
    EXPECT_EQ(lifecycle.pausedTime(), fendal::Clock::now());
    // Moves time between hiding and showing, so the resume time cannot match merely because it
    // equals the pause time.
    clock.advanceMs(20000);
    startUp->window()->show();
    EXPECT_EQ(lifecycle.lastResumeTime(), fendal::Clock::now());

    // Minimising has to count as hiding does. Four steps are made in all and the list below holds
    // four states, so a step that reported its change twice would fail the test.
    startUp->window()->showMinimized();
    clock.advanceMs(20000);
    startUp->window()->showNormal();
    EXPECT_EQ(states, (QList<fendal::AppLifecycleState>{fendal::AppLifecycleState::hidden, fendal::AppLifecycleState::resumed,
                                                         fendal::AppLifecycleState::hidden, fendal::AppLifecycleState::resumed}));
    EXPECT_EQ(lifecycle.lastResumeTime(), fendal::Clock::now());
}

TEST_F(StartUpTest, WithoutATokenTheLoginWindowOpensInTheStoredLanguageElseInTraditionalChinese)
{
    // Nothing has been stored, so both fallbacks show: no token leads to the login page, and no
    // language leads to zh_TW.
    start();
    EXPECT_EQ(startUp->firstRoute(), RoutePages::pcLogin);
    EXPECT_EQ(startUp->window()->size(), QSize(1019, 670));
    ASSERT_NE(loginView(), nullptr);
    EXPECT_EQ(engine().translations().locale()->name(), QStringLiteral("zh_TW"));
}

TEST_F(StartUpTest, ALastLanguageStandsInForAnEmptyLanguage)
{
    testkit::await(fendal::Storage::getInstance());
    fendal::LoginUserData account;
    // Only the last language and country are stored; the account's current ones stay empty. The
    // start has to arrive at ru_RU and not at the zh_TW used when nothing is stored.
    account.setLastLanguage(QStringLiteral("ru"));
    account.setLastCountryCode(QStringLiteral("RU"));
    start();
    EXPECT_EQ(engine().translations().locale()->name(), QStringLiteral("ru_RU"));
}

TEST_F(StartUpTest, AnIncomingMessageNotifiesAndA2005ReplyReturnsToTheLoginWindow)
{
    storeAccount(QStringLiteral("stored-token"));
    // The group is named gc plus the account's uuid, here gcuuid-1001. The peer's channel is a
    // member of it, which is how a message published there reaches this account.
    realtime.addChannelsToGroup(QStringLiteral("gc") + kUuid, {QStringLiteral("peer-channel")});
    start();
    // The message is published only once the client's long poll is open, so there is a listener to
    // deliver it to.
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() > 0; }));

    const QJsonObject message{{"txt", QStringLiteral("hello")},
                              {"md", QJsonObject{{"v", 1}, {"t", "MSG_TEXT"}, {"s", 1}, {"p", 17000000000000000LL},
                                                 {"uid", 2002}, {"uuid", QStringLiteral("peer-uuid")}}}};
    realtime.publishAs(QStringLiteral("peer-uuid"), QStringLiteral("peer-channel"), message);
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("notify")) == 1; }))
        << journal.events.join(' ').toStdString();
    EXPECT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("mainUnread")) > 0; }));
    EXPECT_EQ(desktop->notifications.first().body, QStringLiteral("hello"));

    // The server no longer takes the token: the first page request that meets it logs out.
    server.on(fendal::UserApi::friendRequestCountPath, ApiReply::status(2005, QStringLiteral("token expired")));
    // A bare controller stands in for a page: it brings the request wrapper that pages use. The
    // registry owns it, and the pointer only borrows it.
    auto *probe = engine().registry().put<BaseController>(std::make_unique<BaseController>(startUp->pageContext()));
    // This await ends without an exception although the server answers 2005: the wrapper handles
    // the error and the return to the login page follows.
    testkit::await(probe->callDataService(main().user().fetchNewFriendsApplyAccount()));
    ASSERT_TRUE(testkit::waitUntil([&] { return router().currentRoute() == RoutePages::pcLogin; }));
    EXPECT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("loginWindow")) == 1; }));
    EXPECT_NE(loginView(), nullptr);
}

// A stored token the server refuses: whichever request meets the 2005 first, at the start or
// later and outside any page's request wrapper, the window ends on the login page of the
// remembered account, once.
class RefusedTokenTest : public StartUpTest, public ::testing::WithParamInterface<bool> {};

// Runs twice, with the refusal either waiting for the start's own requests or arriving after the
// main page has settled. Both ways have to end in the same state.
TEST_P(RefusedTokenTest, EndsOnTheLoginWindowOfTheRememberedAccount)
{
    const bool atTheStart = GetParam();
    storeAccount(QStringLiteral("stored-token"));
    if (atTheStart)
        server.on(fendal::UserApi::userInfoPath, ApiReply::status(2005, QStringLiteral("token expired")));
    start();
    // The stored token alone decides the first route, so it is the main page even when the server
    // is about to refuse that token.
    ASSERT_EQ(startUp->firstRoute(), RoutePages::pcMain);
    // The name the account holds when the refusal comes: at the start the stored one, later the one
    // the main page has read since.
    QString remembered = QStringLiteral("Tester");
    if (!atTheStart) {
        ASSERT_EQ(router().currentRoute(), RoutePages::pcMain);
        // The main page's own read of the profile has landed (the fake names the user "Found").
        ASSERT_TRUE(testkit::waitUntil([&] { return main().loginUserData().nickName() != QStringLiteral("Tester"); }));
        // Taken after the profile has landed and before the refusal, since this is the name the
        // welcome screen has to show.
        remembered = main().loginUserData().nickName();
        // A request of the library's own, no page's: the refresh of the account's profile.
        server.on(fendal::UserApi::userInfoPath, ApiReply::status(2005, QStringLiteral("token expired")));
        // Called without a page's wrapper, so the error reaches the caller as an exception; the
        // return to the login page has to happen all the same.
        EXPECT_ANY_THROW(testkit::await(main().user().fetchLoginUserInfo()));
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return router().currentRoute() == RoutePages::pcLogin; }))
        << router().currentRoute().toStdString();
    // The token and the realtime service are gone, while the account's name is kept; that is what
    // leads to the welcome screen instead of the code.
    EXPECT_TRUE(main().token().isEmpty());
    EXPECT_EQ(main().pubnubService(), nullptr);
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    // Several requests may meet the 2005. This wait lets a second logout happen if there is one,
    // and the counts of 1 below would show it.
    settle(50);
    EXPECT_EQ(view->screen(), PCLoginView::Screen::welcomeBack);
    EXPECT_EQ(view->welcomeNickName(), remembered);
    EXPECT_EQ(router().history(), QStringList{RoutePages::pcLogin});
    EXPECT_EQ(journal.count(QStringLiteral("loginWindow")), 1);
    EXPECT_EQ(journal.count(QStringLiteral("badgesCleared")), 1);
}

INSTANTIATE_TEST_SUITE_P(When, RefusedTokenTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "AtTheStart" : "Later"; });

TEST_F(StartUpTest, ErrorHookLinesHaveTheirFormatsAndNeedTheMainInstance)
{
    EXPECT_EQ(ErrorHooks::frameworkLine(QStringLiteral("boom")), QStringLiteral("IMErrorDetail:boom \n"));
    EXPECT_EQ(ErrorHooks::zoneLine(QStringLiteral("e"), QStringLiteral("s")), QStringLiteral("IMLogError:e \n IMLogStackTrace:s \n"));
    // The flag picks the word: false gives warning and true gives severe. The milliseconds are
    // padded to three digits, so 42 becomes .042.
    EXPECT_EQ(MainWindowApp::realtimeLogLine(QStringLiteral("RealtimeClient"),
                                          QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7, 42)), false, QStringLiteral("lost")),
              QStringLiteral("RealtimeClient: [2026-12-16 09:05:07.042] warning: lost"));
    EXPECT_EQ(MainWindowApp::realtimeLogLine(QStringLiteral("RealtimeClient"),
                                          QDateTime(QDate(2026, 1, 2), QTime(23, 0, 0)), true, QStringLiteral("x")),
              QStringLiteral("RealtimeClient: [2026-01-02 23:00:00.000] severe: x"));

    // Before the main instance exists nothing is written.
    {
        // A manager without a main instance stands for the time before the start. The hooks are
        // taken out again inside this block, before the manager they refer to is destroyed.
        FendalManager manager;
        ErrorHooks hooks(manager);
        hooks.install();
        qCritical("before the main instance");
        hooks.uninstall();
    }
    storeAccount(QStringLiteral("stored-token"));
    start();
    ErrorHooks &hooks = startUp->errorHooks();
    ASSERT_TRUE(hooks.isInstalled());
    // qCritical passes through Qt's message handler, which is where the hooks listen. The second
    // message contains a text that the hooks leave out of the log.
    qCritical("a framework error");
    qCritical("update with a smaller timestamp");
    ASSERT_TRUE(testkit::waitUntil([] { return logText().count(QStringLiteral("IMErrorDetail:a framework error \n time=")) == 1; }))
        << logText().toStdString();
    // One error gives two entries, one in the framework form waited for above and one in the zone
    // form; each has to appear once.
    EXPECT_EQ(logText().count(QStringLiteral("IMLogError:a framework error \n IMLogStackTrace:")), 1);
    EXPECT_FALSE(logText().contains(QStringLiteral("smaller timestamp")));
    EXPECT_FALSE(logText().contains(QStringLiteral("before the main instance")));
}

TEST_F(StartUpTest, TheRealtimeClientsWarningsAreRoutedToTheLog)
{
    storeAccount(QStringLiteral("stored-token"));
    start();
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() > 0; }));
    // Answers the open long poll with a body that is not JSON, so the subscribe fails. That needs
    // a poll to be waiting, hence the wait before it.
    realtime.injectReplyBody("<html>502 Bad Gateway</html>");
    ASSERT_TRUE(testkit::waitUntil([] { return logCountStartingWith("RealtimeClient: [") > 0; }));
    const QString line = logLinesStartingWith("RealtimeClient: [").first();
    // The time in the brackets is checked by its shape only, since its value depends on when the
    // test runs.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^RealtimeClient: \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] warning: realtime subscribe failed)"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}

TEST_F(StartUpTest, AStartThatFailsIsLoggedAndShowsTheErrorMark)
{
    storeAccount(QStringLiteral("stored-token"));
    // The account's stores cannot be opened where a file stands in the way of their folder.
    QFile blocker(testkit::home() + QStringLiteral("/") + QString::number(kUserId));
    // Opening for writing creates the file, and a folder of the same name can then not be made
    // beside it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start();
    // The failure does not come out of start() as an exception: run() ends normally, isStarted()
    // stays false and the window shows the error page.
    EXPECT_FALSE(startUp->isStarted());
    EXPECT_NE(engine().root()->findChild<ErrorViewPage *>(), nullptr);
}

// Settings without a realtime key: a stored login cannot resume, and the window says why.
TEST_F(StartUpTest, AStartWithoutARealtimeKeySaysSoUnderTheErrorMark)
{
    storeAccount(QStringLiteral("stored-token"));
    // Cleared after SetUp has given the keys to the fake, so it is the application alone that
    // lacks one.
    pubNub.cipherKey.clear();
    start();
    EXPECT_FALSE(startUp->isStarted());
    EXPECT_NE(engine().root()->findChild<ErrorViewPage *>(), nullptr);
    // Found by its object name, so renaming the label breaks this test.
    auto *reason = engine().root()->findChild<QLabel *>(QStringLiteral("startFailureReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("no realtime cipherKey is configured"))) << reason->text().toStdString();
    EXPECT_TRUE(reason->text().contains(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY")));
}

// ---------------------------------------------------------------------------------------------
// The frame-rate meter

namespace {

// No preference and a preference of false are different in the storage but have to give the same
// result, no meter. With nullopt the key is not written at all.
struct ShowFpsCase {
    std::optional<bool> preference;
    bool meter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would print the case as raw bytes.
void PrintTo(const ShowFpsCase &c, std::ostream *os)
{
    *os << (c.preference ? (*c.preference ? "isShowFPS true" : "isShowFPS false") : "isShowFPS unset");
}

} // namespace

class ShowFpsPreferenceTest : public StartUpTest, public ::testing::WithParamInterface<ShowFpsCase> {};

TEST_P(ShowFpsPreferenceTest, TheMeterExistsOnlyWhenThePreferenceIsSet)
{
    // The storage has to be open before a preference can be written, and the write has to come
    // before start(), which reads it.
    testkit::await(fendal::Storage::getInstance());
    if (GetParam().preference)
        fendal::Storage::putBool(MainWindowApp::kShowFpsKey, *GetParam().preference);
    start();
    ASSERT_TRUE(startUp->isStarted());
    const QList<FpsMeter *> meters = startUp->window()->findChildren<FpsMeter *>();
    EXPECT_EQ(meters.size(), GetParam().meter ? 1 : 0);
    // The widget tree and the accessor have to agree, so a meter that only one of them knows would
    // be noticed.
    EXPECT_EQ(startUp->fpsMeter() != nullptr, GetParam().meter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowFpsPreferenceTest,
                         ::testing::Values(ShowFpsCase{std::nullopt, false}, ShowFpsCase{false, false}, ShowFpsCase{true, true}));

TEST_F(StartUpTest, TheMeterKeepsToTheBottomRightCornerAboveTheWindowsLayers)
{
    storeAccount(QStringLiteral("stored-token"));
    // storeAccount has already opened the storage, so the preference can be written straight away.
    fendal::Storage::putBool(MainWindowApp::kShowFpsKey, true);
    start();
    QWidget *window = startUp->window();
    FpsMeter *meter = startUp->fpsMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->parentWidget(), window);
    // The meter is 120 by 20 and is placed from the window's far corner: in 980 by 710 it starts
    // at 860, 690, and after the resize to 1100 by 800 at 980, 780.
    EXPECT_EQ(meter->geometry(), QRect(980 - 120, 710 - 20, 120, 20));
    EXPECT_TRUE(meter->isVisible());
    EXPECT_TRUE(meter->isSampling());

    window->resize(1100, 800);
    settle(20);
    EXPECT_EQ(meter->geometry(), QRect(1100 - 120, 800 - 20, 120, 20));
    // Drawn above the pages and the dialogs' layer, which raises itself on the same resize.
    QWidget *top = nullptr;
    // Qt keeps children in stacking order and moves a raised widget to the end, so the last one
    // that is not hidden lies on top.
    for (QObject *child : window->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isHidden())
            top = w;
    EXPECT_EQ(top, meter);
    // Clicks in its corner reach what lies below it.
    EXPECT_NE(window->childAt(1100 - 10, 800 - 10), meter);
}

namespace {

// A shown window with a meter over it, sampling on the manual clock.
class FpsMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        // The window is the meter's parent and deletes it, so the fixture keeps a plain pointer.
        meter = new FpsMeter(&window);
        QCoreApplication::processEvents();
        // The first sample takes the frames of showing the window.
        nextSample(0);
    }

    // Paints `frames` frames of the window, then lets the sampling period end.
    void nextSample(int frames)
    {
        // Events are processed after each update() because Qt merges pending updates into one
        // paint; without that, many frames would count as one.
        for (int i = 0; i < frames; ++i) {
            window.update();
            QCoreApplication::processEvents();
        }
        // One full period passes, which closes one sample.
        clock.advanceMs(FpsMeter::kSampleMs);
        // The meter's own redraw follows.
        QCoreApplication::processEvents();
    }

    // The height of the newest bar, in pixels of its colour.
    int newestBarHeight() const
    {
        const QImage image = meter->grab().toImage();
        // The newest bar covers the column two pixels from the right edge, so the pixels of the
        // bar's colour in that column add up to its height.
        int height = 0;
        for (int y = 0; y < image.height(); ++y)
            height += image.pixel(FpsMeter::kWidth - 2, y) == FpsMeter::kBarColor ? 1 : 0;
        return height;
    }

    // Declared before the window, so it is destroyed after the window and the meter that samples
    // on it.
    fendal::ManualClock clock;
    QWidget window;
    FpsMeter *meter = nullptr;
};

// A sample covers half a second, so the rate is twice the frames, and a bar of 20 pixels stands
// for 60 fps. For example, 15 frames give 30 fps and a bar of 10 pixels; 45 frames give 90 fps,
// whose bar would be 30 pixels but stops at 20.
struct FpsSampleCase {
    int frames;
    double fps;
    QString figure;
    int barHeight;
};

void PrintTo(const FpsSampleCase &c, std::ostream *os) { *os << c.frames << " frames"; }

class FpsSampleTest : public FpsMeterTest, public ::testing::WithParamInterface<FpsSampleCase> {};

} // namespace

TEST_P(FpsSampleTest, ASampleCountsTheWindowsFramesAgainstSixtyAFrameSecond)
{
    const FpsSampleCase &c = GetParam();
    nextSample(c.frames);
    ASSERT_FALSE(meter->samples().isEmpty());
    EXPECT_DOUBLE_EQ(meter->samples().last(), c.fps);
    EXPECT_EQ(meter->figure(), c.figure);
    EXPECT_EQ(newestBarHeight(), c.barHeight);
    // The meter's own redraw is no frame of the window's.
    EXPECT_EQ(meter->pendingFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FpsSampleTest,
                         ::testing::Values(FpsSampleCase{0, 0, QStringLiteral("0 fps"), 0},
                                           FpsSampleCase{15, 30, QStringLiteral("30 fps"), 10},
                                           FpsSampleCase{30, 60, QStringLiteral("60 fps"), 20},
                                           // Above the scale the bar is full and the figure true.
                                           FpsSampleCase{45, 90, QStringLiteral("90 fps"), 20}));

TEST_F(FpsMeterTest, KeepsTheLastFifteenSeconds)
{
    nextSample(10);
    // Ten frames in half a second are 20 fps, a value that can be told from the zeros that follow.
    EXPECT_EQ(meter->samples().last(), 20);
    // As many empty periods as the meter keeps samples push the 20 out at the old end, which
    // leaves nothing but zeros and a list no longer than kSamples.
    for (int i = 0; i < FpsMeter::kSamples; ++i)
        nextSample(0);
    EXPECT_EQ(meter->samples(), QList<double>(FpsMeter::kSamples, 0.0));
}

TEST_F(FpsMeterTest, DoesNotSampleWhileTheWindowIsHidden)
{
    const qsizetype before = meter->samples().size();
    window.hide();
    EXPECT_FALSE(meter->isSampling());
    // Ten periods pass while the window is hidden. They leave no samples at all, not ten zeros.
    clock.advanceMs(10 * FpsMeter::kSampleMs);
    EXPECT_EQ(meter->samples().size(), before);

    window.show();
    EXPECT_TRUE(meter->isSampling());
    // The first sample after showing takes in the frames of the showing itself, as in SetUp, so
    // only the second is compared exactly: 5 frames give 10 fps.
    nextSample(0);
    nextSample(5);
    EXPECT_EQ(meter->samples().size(), before + 2);
    EXPECT_EQ(meter->samples().last(), 10);
}

// ---------------------------------------------------------------------------------------------
// The QR login window

TEST_F(QrLoginTest, AQrLoginFromTheCodeToTheMainWindow)
{
    start();
    ASSERT_EQ(startUp->firstRoute(), RoutePages::pcLogin);
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->screen(), PCLoginView::Screen::qr);
    // The answer to the application has not been waited for yet, so the spinner stands where the
    // code will be.
    EXPECT_FALSE(view->qrSpinner()->isHidden());

    // The application's answer: the code, then the first poll's "scanned".
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    // The code's text is the login id and the uuid from the answer, joined by a colon.
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-1:qr-1"));
    EXPECT_FALSE(view->qrCode()->matrix().isEmpty());
    EXPECT_TRUE(view->qrSpinner()->isHidden());
    // With no account remembered the application carries user id 0; a remembered account sends its
    // own id.
    EXPECT_EQ(server.requests(kApplyPath).first().jsonObject().value("userid").toInteger(), 0);
    // Reached without moving the clock: the first poll follows the application at once, and only
    // the later ones wait 5 s.
    ASSERT_TRUE(testkit::waitUntil([&] { return view->screen() == PCLoginView::Screen::confirmation; }));
    EXPECT_EQ(view->confirmationTitle(), tr("scan_successful"));
    EXPECT_EQ(view->confirmationHint(), tr("mobile_to_login"));

    // The phone confirms before the next poll: the token logs in and the window becomes the main window.
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return router().currentRoute() == RoutePages::pcMain; }))
        << router().currentRoute().toStdString();
    EXPECT_EQ(server.count(kExchangePath), 1);
    EXPECT_EQ(main().userId(), kUserId);
    EXPECT_FALSE(main().token().isEmpty());
    // The login ends in the same window, which takes on the main page's size and minimum.
    EXPECT_EQ(startUp->window()->size(), QSize(980, 710));
    EXPECT_EQ(startUp->window()->minimumSize(), QSize(830, 556));
    // The login page is cleared away after the route has changed, so the event loop gets a moment
    // before its controller is looked for.
    settle(20);
    EXPECT_FALSE(engine().registry().isRegistered<PCLoginController>());
}

TEST_F(QrLoginTest, AnApplicationWithoutLoginIdShowsOnlyTheUuidAndDoesNotPoll)
{
    // Without a login id there is nothing to poll for. The uuid is shown all the same, with
    // nothing before the colon.
    server.on(kApplyPath, ApiReply::ok(QJsonObject{{"uuid", "only-uuid"}}));
    start();
    PCLoginView *view = loginView();
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral(":only-uuid"));
    // The first poll would need no clock to be sent, so a short wait is enough to catch an
    // unwanted one.
    settle(50);
    EXPECT_EQ(server.count(kPollPath), 0);
}

TEST_F(QrLoginTest, ALoginCancelledOnThePhoneShowsTheToastAndANewCode)
{
    // The first login is cancelled on the phone; the next one waits for its scan.
    server.on(kPollPath, [](const ApiRequest &request) {
        // The answer depends on which login is polled. Were temp-2 cancelled as well, the window
        // would apply again and again and never rest on a code.
        if (request.jsonObject().value("temp_login_id").toString() == QStringLiteral("temp-1"))
            return ApiReply::ok(QJsonObject{{"status", 2}});
        // An answer without a status leaves the code on screen, unscanned.
        return ApiReply::ok(QJsonObject{});
    });
    start();
    PCLoginView *view = loginView();
    // A ready code alone could still be the first one, so the second application is part of the
    // condition.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kApplyPath) == 2 && view->controller()->isQrReady.value(); }));
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-2:qr-2"));
    EXPECT_EQ(view->screen(), PCLoginView::Screen::qr);
    EXPECT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("cancel_login")); }));
}

TEST_F(QrLoginTest, CancellingOnTheConfirmationScreenShowsTheSpinnerThenANewCode)
{
    start();
    PCLoginView *view = loginView();
    ASSERT_TRUE(testkit::waitUntil([&] { return view->screen() == PCLoginView::Screen::confirmation; }));
    view->cancelButton()->onTap();
    // Checked without a wait: the tap itself brings back the code's screen and the spinner, before
    // the new application has been answered.
    EXPECT_EQ(view->screen(), PCLoginView::Screen::qr);
    EXPECT_FALSE(view->qrSpinner()->isHidden());
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-2:qr-2"));
    // The new code's first poll has been answered and the next one waits for the clock (advanced
    // before that, the clock would have nothing to fire).
    ASSERT_TRUE(testkit::waitUntil([&] { return main().user().serviceCore().hasPendingPoll(); }));
    // The first application's polling stopped with the cancel.
    const int polls = server.count(kPollPath);
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPollPath) > polls; }));
    // mid(polls) leaves the requests sent since the clock moved. Had the first application's
    // polling survived, temp-1 would be among them.
    for (const ApiRequest &request : server.requests(kPollPath).mid(polls))
        EXPECT_EQ(request.jsonObject().value("temp_login_id").toString(), QStringLiteral("temp-2"));
}

TEST_F(QrLoginTest, ARememberedAccountIsWelcomedBackAndSwitchAccountForgetsIt)
{
    storeAccount(QString());
    // The phone does not scan in this test.
    server.on(kPollPath, ApiReply::ok(QJsonObject{}));
    start();
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    settle(20);
    EXPECT_EQ(view->screen(), PCLoginView::Screen::welcomeBack);
    EXPECT_EQ(view->welcomeNickName(), QStringLiteral("Tester"));
    EXPECT_EQ(view->controller()->avatar, QStringLiteral("/nowhere/avatar.png"));
    // Nothing is asked until the user chooses.
    EXPECT_EQ(server.count(kApplyPath), 0);

    view->switchAccountButton()->onTap();
    // Checked right after the tap: the account is forgotten at once, with no wait for the new
    // application.
    EXPECT_EQ(main().loginUserData().userId(), 0);
    // A newly made object reads what is stored, so this shows that the account has left the
    // storage and not just the running instance.
    EXPECT_EQ(fendal::LoginUserData().nickName(), QString());
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    EXPECT_EQ(view->screen(), PCLoginView::Screen::qr);
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-1:qr-1"));
}

TEST_F(QrLoginTest, ARememberedAccountLogsInThroughItsPhone)
{
    storeAccount(QString());
    start();
    PCLoginView *view = loginView();
    settle(20);
    view->loginButton()->onTap();
    // The confirmation screen comes with the tap and does not wait for the server's answer.
    EXPECT_EQ(view->screen(), PCLoginView::Screen::confirmation);
    EXPECT_EQ(view->confirmationTitle(), tr("need_mobile_confirm"));
    EXPECT_EQ(view->confirmationHint(), QString());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kApplyPath) == 1; }));
    // The remembered account's id goes along with the application, where a login without one sends
    // 0.
    EXPECT_EQ(server.requests(kApplyPath).first().jsonObject().value("userid").toInteger(), kUserId);
    // The second tap within 300 ms is dropped.
    view->loginButton()->onTap();
    settle(30);
    EXPECT_EQ(server.count(kApplyPath), 1);

    // Status 2 while an account is remembered: back to the welcome, no new application. (The
    // first poll has been answered and the next one waits for the clock.)
    ASSERT_TRUE(testkit::waitUntil([&] { return main().user().serviceCore().hasPendingPoll(); }));
    // Replaced only now, so the cancel is the answer to the second poll, which the clock releases
    // on the next line.
    server.on(kPollPath, [](const ApiRequest &) { return ApiReply::ok(QJsonObject{{"status", 2}}); });
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return view->screen() == PCLoginView::Screen::welcomeBack; }));
    // Without a remembered account a cancel makes the window apply for a new code. The wait gives
    // such a request time to arrive, and the count has to stay at 1.
    settle(30);
    EXPECT_EQ(server.count(kApplyPath), 1);
}

TEST_F(QrLoginTest, TheScanningPhonesAvatarIsShownOnTheConfirmationScreen)
{
    server.on(kPollPath, [](const ApiRequest &) {
        // Status 3 brings up the confirmation screen, and the avatar sent with it is the one shown
        // there.
        return ApiReply::ok(QJsonObject{{"status", 3}, {"avatar", "/phone/avatar.png"}});
    });
    start();
    PCLoginView *view = loginView();
    ASSERT_TRUE(testkit::waitUntil([&] { return view->screen() == PCLoginView::Screen::confirmation; }));
    EXPECT_EQ(view->confirmationAvatar(), QStringLiteral("/phone/avatar.png"));
}

// Applying for a login fails: the spinner gives way to the failure and a retry; the retry applies
// again and shows the code.
TEST_F(QrLoginTest, AFailedApplicationShowsTheFailureAndARetryInPlaceOfTheSpinner)
{
    bool refuse = true;
    // The handler looks at refuse on each request, so the same handler turns from refusing to
    // accepting when the test flips the flag.
    server.on(kApplyPath, [&](const ApiRequest &) {
        return refuse ? ApiReply::status(90002, QStringLiteral("busy"))
                      : ApiReply::ok(QJsonObject{{"temp_login_id", "temp-9"}, {"uuid", "qr-9"}});
    });
    start();
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return view->qrFailure()->isVisible(); }));
    EXPECT_TRUE(view->qrSpinner()->isHidden());
    EXPECT_EQ(view->qrFailure()->title(), tr("login_failed"));
    // The server's own words go to the log; the window tells it in its language, with no toast.
    EXPECT_EQ(view->qrHint(), tr("Something went wrong. Please try again later."));
    EXPECT_TRUE(view->qrFailure()->retryButton()->isVisible());
    EXPECT_FALSE(toasts().contains(QStringLiteral("busy")));

    refuse = false;
    view->qrFailure()->retryButton()->onTap();
    // The failure goes with the tap and the usual hint returns, before the server has answered the
    // new application.
    EXPECT_TRUE(view->qrFailure()->isHidden());
    EXPECT_EQ(view->qrHint(), tr("scan_des"));
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-9:qr-9"));
    EXPECT_EQ(server.count(kApplyPath), 2);
}

// No server answers at all: the failure says so in the user's words.
TEST_F(QrLoginTest, WithoutAReachableServerTheFailureIsANetworkError)
{
    // Listening for a moment yields a port that was free, and closing it again leaves an address
    // where a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    start(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    // The client may try again before it gives up, so this wait is given a longer limit.
    ASSERT_TRUE(testkit::waitUntil([&] { return view->qrFailure()->isVisible(); }, 10000));
    EXPECT_TRUE(view->qrSpinner()->isHidden());
    EXPECT_EQ(view->qrHint(), tr("network_outage"));
}

// The connection breaks before the server answers: a network failure too, in the user's words.
TEST_F(QrLoginTest, AConnectionThatBreaksBeforeAnAnswerIsANetworkFailure)
{
    ApiReply dropped;
    dropped.drop = true;
    // Unlike with the closed port the request does reach a server here, yet the window has to say
    // the same.
    server.on(kApplyPath, dropped);
    start();
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return view->qrFailure()->isVisible(); }, 10000));
    EXPECT_EQ(view->qrHint(), tr("network_outage"));
}

// A poll that fails leaves a code nobody polls: it is covered by the failure too.
TEST_F(QrLoginTest, AFailedPollCoversTheCodeNobodyPollsAnyMore)
{
    // The application still succeeds, so there is a code to show; it is the poll after it that is
    // refused.
    server.on(kPollPath, ApiReply::status(90002, QStringLiteral("gone")));
    start();
    PCLoginView *view = loginView();
    ASSERT_TRUE(testkit::waitUntil([&] { return view->qrFailure()->isVisible(); }));
    EXPECT_EQ(view->qrHint(), tr("Something went wrong. Please try again later."));
    EXPECT_EQ(view->screen(), PCLoginView::Screen::qr);
}

TEST_F(QrLoginTest, ARememberedAccountsFailedLoginOffersARetryOnTheConfirmationScreen)
{
    storeAccount(QString());
    server.on(kApplyPath, ApiReply::status(90002, QStringLiteral("busy")));
    start();
    PCLoginView *view = loginView();
    settle(20);
    // The retry must not be offered before anything has failed; the same button is expected once
    // the application is refused.
    EXPECT_TRUE(view->confirmRetryButton()->isHidden());
    view->loginButton()->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return !view->controller()->loginError.value().isEmpty(); }));
    // For a remembered account the failure is told on the confirmation screen, in its title and
    // hint, and not in the panel that covers the code.
    EXPECT_EQ(view->screen(), PCLoginView::Screen::confirmation);
    EXPECT_EQ(view->confirmationTitle(), tr("login_failed"));
    EXPECT_EQ(view->confirmationHint(), tr("Something went wrong. Please try again later."));
    EXPECT_FALSE(view->confirmRetryButton()->isHidden());

    server.on(kApplyPath, ApiReply::ok(QJsonObject{{"temp_login_id", "temp-2"}, {"uuid", "qr-2"}}));
    view->confirmRetryButton()->onTap();
    // The title changes back and the retry hides with the tap itself, while the new application is
    // still on its way.
    EXPECT_EQ(view->confirmationTitle(), tr("need_mobile_confirm"));
    EXPECT_TRUE(view->confirmRetryButton()->isHidden());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kApplyPath) == 2; }));
    // The retry applies for the same remembered account again and not as an unknown user with id
    // 0.
    EXPECT_EQ(server.requests(kApplyPath).last().jsonObject().value("userid").toInteger(), kUserId);
}

// The device goes offline: the bar says so above the failure; when the network comes back the
// failed application is made again by itself and the code shows.
TEST_F(QrLoginTest, AFailureIsTriedAgainWhenTheNetworkComesBackAndTheBarShowsMeanwhile)
{
    bool refuse = true;
    server.on(kApplyPath, [&](const ApiRequest &) {
        return refuse ? ApiReply::status(90002, QStringLiteral("busy"))
                      : ApiReply::ok(QJsonObject{{"temp_login_id", "temp-9"}, {"uuid", "qr-9"}});
    });
    // The phone does not scan in this test.
    server.on(kPollPath, ApiReply::ok(QJsonObject{}));
    start();
    PCLoginView *view = loginView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->networkBanner(), nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return view->qrFailure()->isVisible(); }));
    EXPECT_FALSE(view->networkBanner()->isVisible());

    connectivity->change({ConnectivityResult::none});
    // A change of connectivity takes effect only after the debounce time, and that time runs on
    // the manual clock. Each change in this test is therefore followed by an advance.
    clock.advanceMs(CheckNetwork::kDebounceMs);
    settle(10);
    EXPECT_TRUE(view->networkBanner()->isVisible());
    EXPECT_GE(view->networkBanner()->y() + view->networkBanner()->height(), PcPubnubNetStatusWidget::kHeight);
    // Losing the network starts no attempt of its own; the one request is still the refused
    // application.
    EXPECT_EQ(server.count(kApplyPath), 1);

    // The server accepts again before the network returns, so the automatic attempt succeeds
    // without a tap on the retry.
    refuse = false;
    connectivity->change({ConnectivityResult::wifi});
    clock.advanceMs(CheckNetwork::kDebounceMs);
    settle(10);
    EXPECT_FALSE(view->networkBanner()->isVisible());
    ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
    EXPECT_TRUE(view->qrFailure()->isHidden());
    EXPECT_EQ(view->qrCode()->text(), QStringLiteral("temp-9:qr-9"));
    EXPECT_EQ(server.count(kApplyPath), 2);

    // A return with nothing failed asks nothing again.
    connectivity->change({ConnectivityResult::none});
    clock.advanceMs(CheckNetwork::kDebounceMs);
    connectivity->change({ConnectivityResult::ethernet});
    clock.advanceMs(CheckNetwork::kDebounceMs);
    // A third application would need a moment to arrive. The code on screen is good, so the
    // returning network has to leave it alone.
    settle(30);
    EXPECT_EQ(server.count(kApplyPath), 2);
}
