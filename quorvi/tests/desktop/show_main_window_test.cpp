// The host's call for the main window (the program started a second time).
#include "desktop_fixture.h"

#include <QWidget>

using namespace desktoptest;

namespace {

class ShowMainWindowTest : public DesktopTest {
protected:
    // Calls App as the host does and waits for the answer.
    MethodResult callApp(const QString &method)
    {
        std::optional<MethodResult> answer;
        messenger.invokeApp(AppDesktop::kAppChannel, method, {}, [&](MethodResult r) { answer = std::move(r); });
        EXPECT_TRUE(testkit::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(MethodResult::error(QStringLiteral("no answer")));
    }
    QWidget *window() const { return owner->windowConfig().window(); }
};

} // namespace

TEST_F(ShowMainWindowTest, TheWindowComesBackRestoredAsFromTheTray)
{
    // Before the start-up gave the window its role, nothing shows it early.
    EXPECT_EQ(callApp(AppDesktop::kShowMainWindow).kind, MethodResult::Kind::success);
    EXPECT_FALSE(window()->isVisible());

    WindowConfig &windows = owner->windowConfig();
    windows.trayAvailable = [] { return true; };
    windows.setupMainWindow();
    windows.onWindowClose();
    ASSERT_FALSE(window()->isVisible());
    EXPECT_EQ(callApp(AppDesktop::kShowMainWindow).kind, MethodResult::Kind::success);
    EXPECT_TRUE(window()->isVisible());

    window()->showMinimized();
    ASSERT_TRUE(window()->isMinimized());
    callApp(AppDesktop::kShowMainWindow);
    EXPECT_FALSE(window()->isMinimized());
    EXPECT_TRUE(window()->isVisible());

    EXPECT_EQ(callApp(QStringLiteral("showmainwindow")).kind, MethodResult::Kind::notImplemented);
}

// The desktop entry's "Quit" action reaches App as this call: it quits as the tray's item does,
// also with the main window hidden behind a tray.
TEST_F(ShowMainWindowTest, TheHostsQuitCallQuitsTheApplication)
{
    WindowConfig &windows = owner->windowConfig();
    int quits = 0;
    windows.quitApplication = [&quits] { ++quits; };
    windows.trayAvailable = [] { return true; };
    windows.setupMainWindow();
    windows.onWindowClose();
    ASSERT_FALSE(window()->isVisible());

    EXPECT_EQ(callApp(AppDesktop::kQuitApplication).kind, MethodResult::Kind::success);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(windows.isQuitting());
}
