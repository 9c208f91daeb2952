// Every text of the login window's three screens shows whole in each of the four languages.
#include "../fake_connectivity.h"
#include "../shell/shell_fixture.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "features/login/desktop/pc_login_controller.h"
#include "network/api/user_api.h"
#include "features/login/desktop/pc_login_view.h"
#include "features/login/desktop/login_failure_panel.h"
#include "routing/router.h"
#include "testkit/fake_qr_login.h"
#include "testkit/test_env.h"
#include "util/clock.h"

#include <QLabel>
#include <QLayout>
#include <QRegularExpression>

using namespace quorvi;

namespace {

// The locale both selects the window's language and names the test, so it has to consist of
// letters, digits and underscores.
struct TextsCase {
    const char *locale;
};

// Starts the application without a stored account, so it opens on the login page, and keeps that
// page in view for the tests to steer.
class LoginTexts : public ::testing::TestWithParam<TextsCase> {
protected:
    void SetUp() override
    {
        // The server has to be listening before its base address goes into the options.
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        // The phone leaves the code on screen: the test chooses each screen itself.
        qrLogin = testkit::FakeQrLogin::install(server, {.confirmDelayMs = 600000, .phoneShowsCodeFirst = true});
        MainWindowApp::Options options;
        options.connectivity = std::make_unique<FakeConnectivity>();
        options.desktop = std::make_unique<shelltest::FakeDesktop>(journal);
        options.server = fendal::ServerConfig{server.baseUrl()};
        options.pubNub = fendal::PubNubConfig{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"),
                                              QStringLiteral("0123456789abcdef")};
        app = std::make_unique<MainWindowApp>(std::move(options));
        testkit::await(app->run());
        view = qobject_cast<PCLoginView *>(app->engine().router()->currentPage());
        ASSERT_NE(view, nullptr);
        // The code comes through a round trip to the server; waiting for it lets the start settle
        // before a test changes anything.
        ASSERT_TRUE(testkit::waitUntil([&] { return view->controller()->isQrReady.value(); }));
        // Set after the start, because the start chooses a language of its own.
        app->engine().translations().setLocale(AppLocale::fromName(QString::fromLatin1(GetParam().locale)));
    }
    void TearDown() override
    {
        // The application goes first, while the server, the clock and the journal it uses still
        // exist; the settle then runs what it left in the event loop.
        app.reset();
        testkit::settle(20);
    }

    // The shown screen laid out; every label with a text on it, with what is wrong with it.
    void expectWhole(const char *screen)
    {
        testkit::settle(10);
        QWidget *window = view->window();
        // A wrapped label's height depends on its width, and a resize posts further layout
        // requests, so a single pass may leave stale sizes. Each round activates the layout and
        // handles what that posted.
        for (int i = 0; i < 3; ++i) {
            if (window->layout())
                window->layout()->activate();
            QCoreApplication::processEvents();
        }
        int seen = 0;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            // Labels of the screens not shown are hidden, and an empty label has nothing to cut.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++seen;
            const std::string what = std::string(screen) + ": " + label->text().toStdString();
            const QRect box = label->contentsRect();
            const QFontMetrics metrics(label->font());
            if (label->wordWrap()) {
                // As high as its wrapped lines, and no word wider than the label.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what;
                static const QRegularExpression blanks(QStringLiteral("\\s+"));
                for (const QString &word : label->text().split(blanks, Qt::SkipEmptyParts))
                    EXPECT_LE(metrics.horizontalAdvance(word), box.width()) << what << " / " << word.toStdString();
            } else {
                // Without wrapping the text is one line, so its full width and one line's height
                // have to fit.
                EXPECT_LE(metrics.horizontalAdvance(label->text()), box.width()) << what;
                EXPECT_GE(box.height(), metrics.height()) << what;
            }
            // Inside the window, not cut by a parent.
            const QRect inWindow(label->mapTo(window, QPoint()), label->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << what;
            // A child is clipped by each of its ancestors, so fitting in the window is not enough.
            // The walk stops below the window, which has been checked just above.
            for (QWidget *p = label->parentWidget(); p && p != window; p = p->parentWidget()) {
                const QRect inParent(label->mapTo(p, QPoint()), label->size());
                EXPECT_TRUE(p->rect().contains(inParent)) << what << " cut by " << p->metaObject()->className();
            }
        }
        // Guards against a pass that measured nothing, since the loop skips hidden and empty
        // labels silently.
        EXPECT_GE(seen, 2) << screen;
    }

    testkit::ScopedTimings timings;
    // No test here advances this clock, so time for the login stands still while the screens are
    // measured.
    fendal::ManualClock clock;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    std::shared_ptr<testkit::FakeQrLogin> qrLogin;
    shelltest::Journal journal;
    std::unique_ptr<MainWindowApp> app;
    // Not owned: the page belongs to the application and dangles once app is reset.
    PCLoginView *view = nullptr;
};

TEST_P(LoginTexts, EveryTextOfTheThreeScreensIsLaidOutWhole)
{
    PCLoginController &c = *view->controller();
    ASSERT_EQ(view->screen(), PCLoginView::Screen::qr);
    expectWhole("qr");

    // The screens are reached by setting the controller's values, with no login behind them:
    // isScanned brings the confirmation screen, and loginState then changes what it says.
    c.isScanned.set(true);
    ASSERT_EQ(view->screen(), PCLoginView::Screen::confirmation);
    expectWhole("scanned");
    c.loginState.set(2);
    expectWhole("logging in");
    // Both values are put back, so the welcome screen is reached from the state of a fresh start
    // and not from a login in progress.
    c.isScanned.set(false);
    c.loginState.set(0);

    // A long name in three scripts strains both width and glyph height. It is set before
    // hasLoginUser, whose change brings up the screen that shows it.
    c.nickName = QStringLiteral("Nguyễn Thị Minh Khai 阮氏明開 Александра");
    c.hasLoginUser.set(true);
    ASSERT_EQ(view->screen(), PCLoginView::Screen::welcomeBack);
    expectWhole("welcome back");
    c.loginState.set(1);
    expectWhole("confirm on the phone");
}

// A refused application: the window says so in place, in its own language (not in the server's
// words), and no toast lies over the retry.
TEST_P(LoginTexts, ARefusedApplicationIsToldInTheWindowsLanguageWithTheRetryClear)
{
    server.on(fendal::UserApi::applyLoginPath,
              testkit::ApiReply::status(90003, QStringLiteral("Service unavailable, try again later")));
    PCLoginController &c = *view->controller();
    // Set-up has already shown a code, so a new application has to be made to meet the refusal.
    c.getPCApplyLoginInfo();
    ASSERT_TRUE(testkit::waitUntil([&] { return !c.loginError.value().isEmpty(); }));
    // Gives a toast time to appear, so that finding none means something.
    testkit::settle(20);
    // The English sentence is the lookup key; the result is in the window's language.
    const QString expected = app->engine().translations().tr(QStringLiteral("Something went wrong. Please try again later."));
    EXPECT_EQ(c.loginError.value(), expected);
    EXPECT_EQ(view->qrHint(), expected);
    EXPECT_FALSE(view->qrHint().contains(QStringLiteral("Service unavailable")));
    EXPECT_TRUE(view->qrFailure()->isVisibleTo(view));
    // The toast on show and the waiting ones are both checked, since a waiting toast would cover
    // the retry later.
    ToastQueue &toasts = app->engine().overlay().toasts();
    EXPECT_EQ(toasts.current(), nullptr);
    EXPECT_EQ(toasts.pending(), 0);
    expectWhole("refused");
}

INSTANTIATE_TEST_SUITE_P(Languages, LoginTexts,
                         ::testing::Values(TextsCase{"zh_TW"}, TextsCase{"en_US"}, TextsCase{"ru_RU"}, TextsCase{"vi_VN"}),
                         [](const auto &info) { return std::string(info.param.locale); });

} // namespace
