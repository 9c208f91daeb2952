/*
 * Checks how the one main window changes between its login and main roles, and what closing, the
 * tray and quitting do in each. The owner is created without the desktop fixture's server or
 * channels. Quitting and the presence of a tray are replaced by a counter and a flag, so both can
 * be tested on any machine. The tests send close events and tray signals themselves and then read
 * the window's state.
 */
#include "desktop/window_config.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "routing/route_pages.h"
#include "routing/router.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

class WindowConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<MainWindowApp>();
        engine = &owner->engine();
        windows = &owner->windowConfig();
        // Quits are only counted, so the test process lives on and a second quit would show.
        windows->quitApplication = [this] { ++quits; };
        // Looked up when asked, so a test can clear the flag after SetUp as long as it does so
        // before it sets up the window.
        windows->trayAvailable = [this] { return trayShown; };
    }

    QWidget *window() const { return windows->window(); }

    // What the window manager does on a click of the close button.
    bool clickClose() const
    {
        // A close event starts out accepted, so a false result means the window refused it. It is
        // sent directly and handled before the next line.
        QCloseEvent event;
        QCoreApplication::sendEvent(window(), &event);
        return event.isAccepted();
    }

    // The centre is that of the area left free by panels, on the window's current screen. For a
    // size of 1019 × 670 on a free area of 1920 × 1080 at the origin, the top left corner is (450,
    // 205).
    QPoint centredOnScreen(QSize size) const
    {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(window()->screen()->availableGeometry().center());
        return frame.topLeft();
    }

    std::unique_ptr<MainWindowApp> owner;
    AppEngine *engine = nullptr;
    WindowConfig *windows = nullptr;
    int quits = 0;
    bool trayShown = true;
};

TEST_F(WindowConfigTest, TheLoginRoleIsAFixedCentredWindowWithoutTray)
{
    windows->setupLoginWindow();

    EXPECT_EQ(windows->role(), WindowConfig::Role::login);
    EXPECT_TRUE(window()->isWindow());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->size(), QSize(1019, 670));
    // Not resizable: the size is its own bound both ways.
    EXPECT_EQ(window()->minimumSize(), QSize(1019, 670));
    EXPECT_EQ(window()->maximumSize(), QSize(1019, 670));
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window()->pos(), centredOnScreen(QSize(1019, 670)));
    EXPECT_FALSE(window()->windowTitle().isEmpty());
    // The login role has no tray icon at all, not just a hidden one.
    EXPECT_EQ(windows->trayIcon(), nullptr);
}

TEST_F(WindowConfigTest, TheMainRoleIsResizableDownToItsMinimumWithTheTrayAndItsOneItem)
{
    windows->setupMainWindow();

    EXPECT_EQ(windows->role(), WindowConfig::Role::main);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->size(), QSize(980, 710));
    EXPECT_EQ(window()->minimumSize(), QSize(830, 556));
    // The greatest size a widget can have, which means there is no upper limit.
    EXPECT_EQ(window()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window()->pos(), centredOnScreen(QSize(980, 710)));
    // Both values are below the minimum, so the window stops at 830 × 556.
    window()->resize(500, 300);
    EXPECT_EQ(window()->size(), QSize(830, 556));

    QSystemTrayIcon *tray = windows->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_FALSE(tray->icon().isNull());
    ASSERT_EQ(tray->contextMenu(), windows->trayMenu());
    const QList<QAction *> items = tray->contextMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("退出Quorvi"));
    EXPECT_TRUE(items[0]->isEnabled());
    // Setting up the tray must not quit; only triggering the item does.
    EXPECT_EQ(quits, 0);
    items[0]->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(WindowConfigTest, ClosingTheMainWindowHidesItAndTheTrayBringsItBackRestored)
{
    windows->setupMainWindow();
    // The close is meant to hide the window on the ordinary main page, so the route is set first.
    engine->router()->offAllNamed(RoutePages::pcMain);

    EXPECT_FALSE(clickClose());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(quits, 0);

    // Emits the signal a primary click on the tray icon would send, as a test cannot click the
    // real tray.
    emit windows->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window()->isVisible());

    window()->showMaximized();
    EXPECT_TRUE(window()->isMaximized());
    EXPECT_FALSE(clickClose());
    EXPECT_FALSE(window()->isVisible());
    emit windows->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window()->isVisible());
    // Coming back from the tray restores the normal size, even if the window was maximised when it
    // was closed.
    EXPECT_FALSE(window()->isMaximized());

    // A secondary click leaves the window as it is (the tray shows the menu itself).
    window()->hide();
    emit windows->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window()->isVisible());

    // An incoming call shows the hidden window.
    windows->show();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(quits, 0);
}

// With no tray icon to bring it back, a hidden window would be out of reach, so closing minimises
// it. Qt still calls a minimised window visible, which is why both are checked.
TEST_F(WindowConfigTest, WithoutASystemTrayClosingTheMainWindowMinimisesIt)
{
    trayShown = false;
    windows->setupMainWindow();
    EXPECT_FALSE(clickClose());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(window()->isMinimized());
    windows->show();
    EXPECT_FALSE(window()->isMinimized());
    EXPECT_EQ(quits, 0);
}

TEST_F(WindowConfigTest, AfterALogoutTheLoginWindowQuitsOnlyWhenClosedOnTheLoginPage)
{
    windows->setupMainWindow();
    // The title is kept apart from the icon: it has to survive the time in the login role, when
    // there is no icon.
    windows->setTrayTitle(QStringLiteral("7"));
    EXPECT_EQ(windows->trayIcon()->toolTip(), QStringLiteral("7"));

    windows->switchToLoginWindow();
    EXPECT_EQ(windows->role(), WindowConfig::Role::login);
    EXPECT_EQ(windows->trayIcon(), nullptr);
    EXPECT_EQ(window()->size(), QSize(1019, 670));
    // The main role had no upper limit, so the switch must set the fixed size again and not only
    // resize.
    EXPECT_EQ(window()->maximumSize(), QSize(1019, 670));
    EXPECT_EQ(window()->pos(), centredOnScreen(QSize(1019, 670)));

    // Another page of the login window: the close is refused and nothing quits.
    engine->router()->offAllNamed(RoutePages::language);
    EXPECT_FALSE(clickClose());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(quits, 0);

    // The same window on the login page lets the close through, and that also quits.
    engine->router()->offAllNamed(RoutePages::pcLogin);
    EXPECT_TRUE(clickClose());
    EXPECT_EQ(quits, 1);

    // Logging in again brings the tray back with the count it was last given.
    windows->switchToMainWindow();
    ASSERT_NE(windows->trayIcon(), nullptr);
    EXPECT_EQ(windows->trayIcon()->toolTip(), QStringLiteral("7"));
    EXPECT_EQ(window()->size(), QSize(980, 710));
    EXPECT_EQ(window()->minimumSize(), QSize(830, 556));
}

// Without a tray a close only minimises; Ctrl+Q quits, and from then on the window's close is
// accepted, so that nothing can hold the quit back.
TEST_F(WindowConfigTest, CtrlQQuitsAndAQuitClosesTheWindowForReal)
{
    trayShown = false;
    windows->setupMainWindow();
    engine->router()->offAllNamed(RoutePages::pcMain);
    EXPECT_FALSE(clickClose());
    EXPECT_TRUE(window()->isMinimized());
    window()->showNormal();
    // A key press only triggers a shortcut in the active window, so the test waits until the
    // window has become active.
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(windows->isQuitting());
    EXPECT_FALSE(window()->isVisible());
    // The quit has hidden the window. It is shown again to prove that a close is now accepted
    // where the same one was refused before.
    window()->show();
    EXPECT_TRUE(clickClose());
    // One quit, however often it is asked for.
    windows->quit();
    EXPECT_EQ(quits, 1);
}

// The item must work without a visible window. The icon still exists after the quit but is hidden,
// so none is left behind in the tray.
TEST_F(WindowConfigTest, TheTraysItemQuitsWithTheWindowHidden)
{
    windows->setupMainWindow();
    engine->router()->offAllNamed(RoutePages::pcMain);
    EXPECT_FALSE(clickClose());
    ASSERT_FALSE(window()->isVisible());
    windows->trayMenu()->actions().first()->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(windows->trayIcon()->isVisible());
}

// An engine in the sub-window role is refused by the constructor, so no such object can come to
// exist.
TEST(WindowConfig, BelongsToTheMainWindowOnly)
{
    AppEngine sub(AppEngine::Role::subWindow);
    EXPECT_ANY_THROW(WindowConfig{sub});
}

} // namespace
