/*
 * Drives the floating button of a message window with synthetic mouse events and a hand-advanced
 * clock, and checks when it appears, where it sits, how it collapses to a tab at either side and
 * what taps do. Tests that want the button store the preference before open() and then move the
 * clock past the start delay. Positions are checked against the 800 by 600 window that open()
 * makes.
 */
#include "shell_fixture.h"

#include "features/floating_window/message_floating.h"
#include "im_widgets/throttle_button.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "util/clock.h"

#include <QTest>

namespace shelltest {
namespace {

class FloatingTest : public ShellTest {
protected:
    void SetUp() override
    {
        // Built before the owner and dropped after it, so the clock outlives whatever is timed
        // against it.
        clock = std::make_unique<fendal::ManualClock>();
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        // The window was given the owner's engine and floating controller, which the base
        // TearDown() destroys, so it has to go first.
        window.reset();
        ShellTest::TearDown();
        clock.reset();
    }
    void open()
    {
        window = std::make_unique<MessageFloatingWindow>(*engine, new QWidget, owner->floatingController());
        window->resize(800, 600);
        window->show();
        QCoreApplication::processEvents();
    }
    MessageFloatingWidget &button() { return *window->button(); }
    // Offsets start at the button's own centre, and the move is made in two steps: {30, 500}
    // passes through (15, 250) before the full distance.
    void drag(QPoint by)
    {
        const QPoint start = button().rect().center();
        QTest::mousePress(&button(), Qt::LeftButton, {}, start);
        QTest::mouseMove(&button(), start + by / 2);
        QTest::mouseMove(&button(), start + by);
        QTest::mouseRelease(&button(), Qt::LeftButton, {}, start + by);
    }

    std::unique_ptr<fendal::ManualClock> clock;
    std::unique_ptr<MessageFloatingWindow> window;
};

TEST_F(FloatingTest, WithoutThePreferenceTheButtonNeverShows)
{
    open();
    clock->advanceMs(10'000);
    EXPECT_FALSE(window->controller()->isShowFloating.value());
    EXPECT_FALSE(button().isVisible());
}

TEST_F(FloatingTest, ShownThreeSecondsAfterStartWithThePreference)
{
    main().loginUserData().setShowFloating(true);
    open();
    // Both sides of the limit: 2999 ms keeps the button hidden, and one more lands on 3000
    // exactly.
    clock->advanceMs(2999);
    EXPECT_FALSE(button().isVisible());
    clock->advanceMs(1);
    EXPECT_TRUE(button().isVisible());
    EXPECT_EQ(button().position(), QPoint(800 - 46, 220));
    // A controller already registered is the one the window uses.
    MessageFloatingWindow second(*engine, new QWidget, owner->floatingController());
    EXPECT_EQ(second.controller(), window->controller());
}

TEST_F(FloatingTest, TheUnreadPillStaysInsideTheWindowAtTheRightEdge)
{
    main().loginUserData().setShowFloating(true);
    open();
    clock->advanceMs(3000);
    ASSERT_TRUE(button().isVisible());
    for (const qint64 count : {1, 12, 999, 12345}) {
        owner->floatingController().unreadCount.set(count);
        const QRectF pill = button().pillRect();
        ASSERT_FALSE(pill.isEmpty()) << count;
        const QRectF inWindow = pill.translated(button().pos());
        EXPECT_LE(inWindow.right(), window->width()) << count;
        EXPECT_GE(inWindow.left(), 0) << count;
        // QRect::right() is the last pixel inside, 799 here, while QRectF::right() above is left
        // plus width and may reach 800.
        EXPECT_LE(button().geometry().right(), window->width() - 1) << count;
    }
    owner->floatingController().unreadCount.set(0);
    EXPECT_TRUE(button().pillRect().isEmpty());
    EXPECT_EQ(button().width(), MessageFloatingWidget::kSize);
}

TEST_F(FloatingTest, DroppedPastTheLeftEdgeItCollapsesAndTheTabBringsItBackOnce)
{
    main().loginUserData().setShowFloating(true);
    open();
    clock->advanceMs(3000);

    // From x 754 this aims at -46, past the left edge.
    drag({-800, 0});
    ASSERT_TRUE(button().isCollapsed());
    EXPECT_TRUE(button().isArrowTurned());
    EXPECT_EQ(button().geometry(), QRect(0, 220, 18, 40));

    QTest::mouseClick(button().tab(), Qt::LeftButton);
    ASSERT_FALSE(button().isCollapsed());
    EXPECT_EQ(button().position(), QPoint(10, 220));

    // Collapsed again at once: a tap within 300 ms of the last one is dropped.
    drag({-100, 0});
    ASSERT_TRUE(button().isCollapsed());
    QTest::mouseClick(button().tab(), Qt::LeftButton);
    EXPECT_TRUE(button().isCollapsed());
    // The clock stood still since the first tap, so the second was dropped; at exactly 300 ms a
    // tap counts again.
    clock->advanceMs(300);
    QTest::mouseClick(button().tab(), Qt::LeftButton);
    EXPECT_FALSE(button().isCollapsed());
}

TEST_F(FloatingTest, PushedPastTheRightEdgeItCollapsesThereAndATapOpensTheNotificationList)
{
    main().loginUserData().setShowFloating(true);
    open();
    clock->advanceMs(3000);

    // From (754, 220) the raw target is (784, 720), and y is held at 564.
    drag({30, 500}); // also past the bottom: held inside the window
    ASSERT_TRUE(button().isCollapsed());
    EXPECT_FALSE(button().isArrowTurned());
    EXPECT_EQ(button().geometry(), QRect(800 - 18, 600 - 36, 18, 40));
    QTest::mouseClick(button().tab(), Qt::LeftButton);
    EXPECT_EQ(button().position(), QPoint(800 - 46, 600 - 36));

    // No time passes between the tap on the tab and this one, so the tab's 300 ms limit does not
    // hold back the button itself.
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_EQ(engine->router()->currentRoute(), QStringLiteral("/notificationList"));
}

} // namespace
} // namespace shelltest
