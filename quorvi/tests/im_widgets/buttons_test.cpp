/*
 * Checks tap throttling and the look of the ready-made buttons. A tap that runs leaves an entry
 * under the button's key in the ThrottleTable of its engine; while the entry stands, further taps
 * are dropped, and it goes when the period ends, the callback throws or the button is deleted.
 * Time comes from a ManualClock that the tests advance by hand, so the limits are exact to the
 * millisecond and nothing sleeps. The later tests send Qt mouse and hover events and read back
 * sizes, colours and counters.
 */
#include "engine/throttle_table.h"
#include "main/app_engine.h"
#include "im_widgets/buttons.h"
#include "theme/icon_utils.h"
#include "util/clock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

class Throttle : public ::testing::Test {
protected:
    // Declared before the window and so destroyed after it: the buttons owned by the window go
    // while the clock still exists.
    fendal::ManualClock clock;
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    int taps = 0;

    ThrottleButton *button(int durationMs = ThrottleButton::kDefaultDurationMs)
    {
        auto *b = new ThrottleButton(new QLabel(QStringLiteral("tap")), [this] { ++taps; }, durationMs);
        // Adding to the layout makes the window the button's parent and owner, so tests need not
        // delete it. One that is deleted early removes itself from its parent.
        layout->addWidget(b);
        window.show();
        return b;
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

TEST_F(Throttle, ADoubleTapRunsOnceAndATapAfterThePeriodRunsAgain)
{
    ThrottleButton *b = button();
    click(b);
    EXPECT_EQ(taps, 1);
    clock.advanceMs(100);
    click(b);
    EXPECT_EQ(taps, 1);
    // Now 299 ms after the first tap, one short of the period; the next step reaches 300. The
    // dropped taps do not restart the period, or the tap at 300 would be dropped as well.
    clock.advanceMs(199);
    click(b);
    EXPECT_EQ(taps, 1);
    clock.advanceMs(1);
    click(b);
    EXPECT_EQ(taps, 2);
}

TEST_F(Throttle, IndependentButtonsDoNotBlockEachOther)
{
    ThrottleButton *a = button();
    ThrottleButton *b = button();
    EXPECT_NE(a->key(), b->key());
    // The clock stands still between the two taps, so only separate keys let both of them run.
    click(a);
    click(b);
    EXPECT_EQ(taps, 2);
}

TEST_F(Throttle, ANewCallbackKeepsTheKey)
{
    ThrottleButton *b = button();
    click(b);
    int second = 0;
    b->setOnTap([&] { ++second; });
    // The tap at 100 ms is still held back by the entry that the old callback's tap left; at 300
    // ms the new callback runs and the old one stays at one call.
    clock.advanceMs(100);
    click(b);
    EXPECT_EQ(second, 0);
    clock.advanceMs(200);
    click(b);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(taps, 1);
}

TEST_F(Throttle, AThrowingCallbackLeavesNoEntry)
{
    int calls = 0;
    ThrottleButton b(new QLabel, [&] {
        ++calls;
        throw std::runtime_error("boom");
    });
    // Called directly and not through a mouse click, because Qt does not support exceptions that
    // leave an event handler.
    EXPECT_THROW(b.onTap(), std::runtime_error);
    // No time has passed, so a second throw means the callback ran again and the failed first call
    // did not start a period.
    EXPECT_THROW(b.onTap(), std::runtime_error);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(ThrottleTable::forView(&b).contains(b.key()));
}

TEST_F(Throttle, ADisposedButtonLeavesNoEntryAndItsSuccessorTapsAtOnce)
{
    ThrottleButton *b = button();
    click(b);
    ThrottleTable &table = ThrottleTable::forView(b);
    EXPECT_TRUE(table.contains(b->key()));
    // Read before the delete, as the button cannot be asked afterwards. The table is not part of
    // the button and stays usable once it is gone.
    const quint64 key = b->key();
    delete b;
    EXPECT_FALSE(table.contains(key));
    ThrottleButton *next = button();
    // Still the same moment as the first tap, so this one counts only if the new button is not
    // held back by the old entry.
    click(next);
    EXPECT_EQ(taps, 2);
    // The pending timer of the first finds nothing and leaves the new entry alone.
    clock.advanceMs(300);
    EXPECT_EQ(table.size(), 0);
}

TEST_F(Throttle, TheJoinButtonAcceptsOneTapEveryThreeSeconds)
{
    ThrottleButton *join = button(ThrottleButton::kJoinRoomDurationMs);
    click(join);
    clock.advanceMs(1000);
    click(join);
    // 1000 + 1999 = 2999 ms since the accepted tap, so the next one is still dropped; one more
    // millisecond lets it through.
    clock.advanceMs(1999);
    click(join);
    EXPECT_EQ(taps, 1);
    clock.advanceMs(1);
    click(join);
    EXPECT_EQ(taps, 2);
}

TEST_F(Throttle, EachEngineHasItsOwnTable)
{
    AppEngine first(AppEngine::Role::subWindow), second(AppEngine::Role::subWindow);
    int a = 0, b = 0;
    auto *one = new ThrottleButton(new QLabel, [&] { ++a; });
    auto *two = new ThrottleButton(new QLabel, [&] { ++b; });
    // Placing a button in an engine's content is what ties it to that engine: the taps below are
    // entered in the table of the engine it sits in.
    first.setContent(one);
    second.setContent(two);
    EXPECT_EQ(WindowContext::of(one), &first);
    one->onTap();
    two->onTap();
    EXPECT_TRUE(first.throttle().contains(one->key()));
    EXPECT_FALSE(second.throttle().contains(one->key()));
    EXPECT_TRUE(second.throttle().contains(two->key()));
    EXPECT_EQ(a + b, 2);
}

TEST_F(Throttle, ThePressEffectDimsWhilePressedAndClears50msAfterRelease)
{
    auto *b = new ThrottleButton(new QLabel(QStringLiteral("x")), [this] { ++taps; }, 300,
                                 ThrottleButton::HitTestBehavior::translucent, true);
    layout->addWidget(b);
    window.show();
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_TRUE(b->pressed());
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    // The release has already run the tap, but the dimming outlasts it until the clock moves 50
    // ms.
    EXPECT_TRUE(b->pressed());
    EXPECT_EQ(taps, 1);
    clock.advanceMs(50);
    EXPECT_FALSE(b->pressed());
    // Without the effect nothing dims.
    ThrottleButton *plain = button();
    QTest::mousePress(plain, Qt::LeftButton, {}, plain->rect().center());
    EXPECT_FALSE(plain->pressed());
}

TEST(Buttons, DisabledPillsStillRunTheirCallback)
{
    int taps = 0;
    // Here `enabled` changes the look, such as the label colour checked below, and does not block
    // the click. A caller that wants no action has to see to that in its callback.
    MyButton my(QStringLiteral("tab"), [&] { ++taps; }, {.enabled = false});
    MyLiquidButton liquid(QStringLiteral("go"), [&] { ++taps; }, {.enabled = false, .iconName = QStringLiteral("icon_close")});
    my.show();
    liquid.show();
    QTest::mouseClick(&my, Qt::LeftButton, {}, my.rect().center());
    QTest::mouseClick(&liquid, Qt::LeftButton, {}, liquid.rect().center());
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(my.size(), QSize(116, 49));
    EXPECT_EQ(my.label()->palette().color(QPalette::WindowText), AppColors::divider);
    ASSERT_NE(liquid.icon(), nullptr);
    EXPECT_EQ(liquid.icon()->color(), QColor(Qt::white));
}

TEST(Buttons, CommonButtonDefaultsToAWhiteLabelOfSize15Weight500)
{
    // By default QLabel guesses from the text whether it is markup. Without the plain format this
    // string would show as a bold x with its tags gone.
    CommonButton button(QStringLiteral("<b>x</b>"), {}, 100, 40);
    QLabel *label = button.button()->label();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label->font().pixelSize(), 15);
    EXPECT_EQ(label->font().weight(), QFont::Medium);
    // Outside text is never markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(button.size(), QSize(100, 40));
}

TEST(Buttons, HoverTextColourFollowsThePointer)
{
    ButtonWithTextAliment button(QStringLiteral("hi"), [] {}, 100, 40,
                                 IMTextStyle::textStyle(Qt::black, 14), {.hoverTextColor = QColor(Qt::red)});
    EXPECT_EQ(button.hoverColor(), ButtonWithTextAliment::kDefaultHoverTextFill);
    // The events are sent straight to the button, so the result does not depend on where the real
    // pointer is. sendEvent returns after they are handled, and the colour can be read at once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.label()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(button.label()->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST(Buttons, ReadyMadeSizesAndThrottledWrappers)
{
    // Never advanced in this test, so the second tap of each pair below falls inside the period:
    // four calls to onTap add up to two taps.
    fendal::ManualClock clock;
    int taps = 0;
    QWidget desk, tablet;
    desk.resize(830, 556);
    // The button takes its width from the window it is given: 120 * 980 / 1199 is about 98.08, cut
    // to 98, while the desk window gives 116.
    tablet.resize(980, 710);
    CommonLiquidButton primary(QStringLiteral("ok"), [&] { ++taps; }, {}, &desk);
    EXPECT_EQ(primary.fillColor(), QColor(Qt::white));
    EXPECT_EQ(primary.width(), 116);
    // 120 scaled font units in a tablet-sized window.
    EXPECT_EQ(CommonLiquidButton(QStringLiteral("ok"), {}, {}, &tablet).width(), int(120 * 980 / 1199.0));
    // Built without a parent, since only the fill is compared: the secondary kind has translucent
    // white where the primary one has solid white.
    CommonLiquidButton secondary(QStringLiteral("no"), {}, {.isPrimary = false});
    EXPECT_EQ(secondary.fillColor(), AppColors::white(0.26));

    ImLiquidIconTextButton icon(QStringLiteral("icon_close"), QStringLiteral("text"), [&] { ++taps; }, {});
    EXPECT_EQ(icon.behavior(), ThrottleButton::HitTestBehavior::opaque);
    icon.onTap();
    icon.onTap();
    PcCommonDeleteWidget clear([&] { ++taps; });
    clear.onTap();
    clear.onTap();
    EXPECT_EQ(taps, 2);

    RightArrow arrow;
    EXPECT_TRUE(arrow.icon()->isLoaded());
    // An empty colour means that no tint was set on the arrow, unlike the icon of the liquid
    // button above, which is expected to be white.
    EXPECT_FALSE(arrow.icon()->color().has_value());
}

} // namespace
