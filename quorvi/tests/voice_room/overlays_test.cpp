// The floating call window, the incoming-call banner and the screen-source picker.
#include "voice_fixture.h"

#include "../show_through.h"

#include "features/voice_room/call_banner/voice_call_notification_view.h"
#include "features/voice_room/float_window/voice_call_float_view.h"
#include "features/voice_room/screen_share/screen_share_lise_view.h"
#include "features/voice_room/screen_share/screen_sharing_logic.h"

#include <QLabel>

#include <QTest>

using namespace voicetest;
namespace fp = quorvi::float_placement;

namespace {

// Matches by prefix, so whatever a log line carries after the given text does not matter.
bool logHas(const QString &line)
{
    const QStringList lines = testkit::logLines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(line); });
}

// A user who is in the room (status 5) with an open microphone (voice status 2), which are the
// values the tests mostly need. The uuid is derived from the id, so different ids never share one.
VoiceRoomUserModel user(qint64 id, qint64 status = 5, std::optional<QString> avatar = std::nullopt)
{
    return VoiceRoomUserModel{.nickName = QStringLiteral("u%1").arg(id), .avatar = avatar, .userId = id,
                              .userUuid = QStringLiteral("uuid-%1").arg(id), .status = status, .voiceStatus = 2};
}

} // namespace

// ---- placement ----

struct SnapCase {
    // Becomes the suffix of the generated test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char *name;
    QPoint dropped;
    // Selects the body to place: it is wider during a call, which moves both the middle line and
    // the right-hand stop.
    bool calling;
    QPoint expected;
};

class FloatSnapTest : public ::testing::TestWithParam<SnapCase> {};

// The centre of the dropped body picks the side, and the body then rests 15 px from that edge. In
// a window of 1000 the right-hand stop is 1000 - 62 - 15 = 923 while waiting and 1000 - 176 - 15 =
// 809 in a call. The height is kept, apart from clamping.
TEST_P(FloatSnapTest, SnapsToTheNearerSideAndKeepsInside)
{
    const SnapCase &c = GetParam();
    EXPECT_EQ(fp::snap(c.dropped, QSize(1000, 800), c.calling), c.expected);
}

// In a call the middle is reached at 412 + 176 / 2 = 500, which goes right. A y of -40 is raised
// to 0, and 790 is lowered to 800 - 88 = 712 so that the body stays inside.
INSTANTIATE_TEST_SUITE_P(
    Drops, FloatSnapTest,
    ::testing::Values(
        // 469 + 62 / 2 = 500: the middle snaps right.
        SnapCase{"MiddleSnapsRight", {469, 300}, false, {923, 300}},
        SnapCase{"LeftOfMiddle", {468, 300}, false, {15, 300}},
        SnapCase{"CallingMiddle", {412, 300}, true, {809, 300}},
        SnapCase{"AboveTheTop", {900, -40}, false, {923, 0}},
        SnapCase{"BelowTheBottomLine", {10, 790}, true, {15, 712}}),
    [](const auto &info) { return std::string(info.param.name); });

// The first corner is computed without knowing the call state, so its x of 929 lies past both
// right-hand stops. place() brings it to 923 or 809, and an x of -50 to the left margin of 15,
// while the y values here pass unchanged.
TEST(FloatPlacement, TheFirstCornerIsClampedByTheCallState)
{
    const QPoint first = fp::initialPosition(QSize(1000, 800));
    EXPECT_EQ(first, QPoint(929, 638));
    EXPECT_EQ(fp::place(first, QSize(1000, 800), false), QPoint(923, 638));
    EXPECT_EQ(fp::place(first, QSize(1000, 800), true), QPoint(809, 638));
    EXPECT_EQ(fp::place(QPoint(-50, 10), QSize(1000, 800), true), QPoint(15, 10));
}

// ---- the floating window ----

class FloatTest : public VoiceTest {
protected:
    // The base goes first because it creates `call`. The overlay is passed as a lambda instead of
    // a widget, so a test can change `given` after the view has been built.
    void SetUp() override
    {
        VoiceTest::SetUp();
        area.resize(1000, 800);
        area.show();
        floats = std::make_unique<VoiceCallFloatView>(*call, [this] { return given; });
    }
    // The view works on `*call`, so it is destroyed before the base takes the fixture down.
    void TearDown() override
    {
        floats.reset();
        VoiceTest::TearDown();
    }
    MoveView *view() const { return floats->view(); }
    QWidget area;
    // What the lambda answers when the view asks for its parent. Null means there is no overlay at
    // the moment.
    QWidget *given = &area;
    std::unique_ptr<VoiceCallFloatView> floats;
    int taps = 0;
};

// Before the call is running the body takes the waiting size and the clamped first corner. A press
// and release at one spot counts as a tap and runs the callback given to show().
TEST_F(FloatTest, WaitingItIsSmallWithThePhoneAndTheWaitingText)
{
    floats->show([this] { ++taps; });
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->pos(), QPoint(923, 638));
    EXPECT_EQ(view()->size(), QSize(70, 80));
    EXPECT_EQ(view()->waitingText(), tr(QStringLiteral("await_accept")));
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
}

// show() is called once. Everything after it comes from the view following the call state, so each
// check reads the result of the change just before it.
TEST_F(FloatTest, InACallItShowsTheSpeakerAndTheOthersCount)
{
    floats->show([] {});
    // Entering the call alone makes the body taller and moves it from 923 to 809, the stop for the
    // wide body, although it is still 70 wide with no users listed.
    state().isCalling.set(true);
    EXPECT_EQ(view()->pos(), QPoint(809, 638));
    EXPECT_EQ(view()->size(), QSize(70, 88));
    // One listed user: the narrow body still has its two half cells, each avatar inside its own.
    state().userList.assign({user(kMainUserId)});
    EXPECT_EQ(view()->size(), QSize(70, 88));
    QList<QRectF> cells = view()->avatarRects();
    ASSERT_EQ(cells.size(), 2);
    // The body is 70 wide, so 35 is the border between its two halves: the first avatar must end
    // before it and the second must start after it.
    EXPECT_LE(cells.at(0).right(), 35);
    EXPECT_GE(cells.at(1).left(), 35);
    EXPECT_LE(cells.at(1).right(), 70);
    // The second listed user is what widens the body to 176. Each half is then 88 wide, which puts
    // the centre of the second avatar at 132.
    state().userList.assign({user(kMainUserId), user(kPeerId)});
    EXPECT_EQ(view()->size(), QSize(176, 88));
    cells = view()->avatarRects();
    EXPECT_EQ(cells.at(0).size(), QSizeF(46, 46));
    EXPECT_EQ(cells.at(1).center().x(), 176 * 3 / 4.0);
    // Two users fit into the two cells, so there is no badge. The third one appended below is the
    // first to be counted, as "+1".
    EXPECT_EQ(view()->badgeText(), QString());
    EXPECT_TRUE(view()->showsDefaultSpeaker());
    state().userList.append(user(3003));
    EXPECT_EQ(view()->badgeText(), QStringLiteral("+1"));
    // Until somebody speaks the first cell shows the default picture. Setting a speaker replaces
    // it without another show().
    state().speakingUser.set(user(kPeerId));
    EXPECT_FALSE(view()->showsDefaultSpeaker());
    // A new call's state is followed too.
    call->resetState();
    EXPECT_EQ(view()->size(), QSize(70, 80));
}

// Both calls must be harmless when repeated: hide() on a hidden window does nothing, not even log,
// and a second show() must not add another body to the overlay.
TEST_F(FloatTest, ShowingTwiceLeavesOneAndHidingWhenHiddenLogsNothing)
{
    floats->hide();
    // Gives a late log line time to arrive, since a check for absence made at once could pass too
    // early.
    settle(50);
    EXPECT_FALSE(logHas(QStringLiteral("VoiceCallFloatView.hide")));
    floats->show([] {});
    floats->show([] {});
    EXPECT_EQ(area.findChildren<MoveView *>().size(), 1);
    floats->hide();
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallFloatView.hide")));
    EXPECT_FALSE(floats->isShown());
}

// A show() that finds no overlay must not leave the view marked as shown, or the later call with
// an overlay would be taken for a repeat and display nothing.
TEST_F(FloatTest, WithoutAnOverlayNothingShowsAndALaterShowTriesAgain)
{
    given = nullptr;
    floats->show([] {});
    EXPECT_FALSE(floats->isShown());
    given = &area;
    floats->show([] {});
    EXPECT_TRUE(floats->isShown());
}

// A drag must not count as a tap, and the snapped corner has to outlive the body, because hide()
// and show() come between the two position checks.
TEST_F(FloatTest, ADropSnapsAndTheCornerIsKeptForTheNextShowing)
{
    floats->show([this] { ++taps; });
    const QPoint grab = view()->rect().center();
    QTest::mousePress(view(), Qt::LeftButton, {}, grab);
    // Positions are the body's own: it follows the pointer.
    QTest::mouseMove(view(), grab + QPoint(-600, -300));
    // Released at the same local point as the press: the body has moved along, so the pointer is
    // again over `grab`.
    QTest::mouseRelease(view(), Qt::LeftButton, {}, grab);
    EXPECT_EQ(taps, 0);
    // From (923, 638) the move leads to (323, 338). The centre, 323 + 31 = 354, is left of 500, so
    // x becomes 15 and y stays 338.
    EXPECT_EQ(view()->pos(), QPoint(15, 338));
    floats->hide();
    floats->show([] {});
    EXPECT_EQ(view()->pos(), QPoint(15, 338));
}

// ---- the banner ----

class BannerTest : public VoiceTest {
protected:
    // Each callback raises its own counter, so a test can tell which one ran and whether it ran
    // more than once.
    VoiceCallInvite invite(const QString &nick, bool isGroup = false)
    {
        VoiceCallInvite i;
        i.nickName = nick;
        i.isGroup = isGroup;
        i.onAnswer = [this] { ++answered; };
        i.onOpen = [this] { ++opened; };
        i.onReject = [this] { ++rejected; };
        return i;
    }
    VoiceCallBannerLayer *layer() const { return bannerView->layer(); }
    // A negative `dy` drags upwards. The move alone may open the room and remove the layer, so the
    // layer is held in a QPointer, which turns null on deletion, and the release is sent only if
    // the layer is still there and visible.
    void drag(int dy)
    {
        // The layer goes once it has opened the room.
        const QPointer<VoiceCallBannerLayer> target = layer();
        const QPoint start = target->panelRect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        QTest::mouseMove(target, start + QPoint(0, dy));
        if (target && target->isVisible())
            QTest::mouseRelease(target, Qt::LeftButton, {}, start + QPoint(0, dy));
    }
    // The window gets its size and is shown before any invitation, because the layer's geometry is
    // compared with that of the overlay.
    void SetUp() override
    {
        VoiceTest::SetUp();
        engine->root()->resize(1199, 857);
        engine->root()->show();
        bannerView = std::make_unique<VoiceCallNotificationView>(*engine, *call);
    }
    // The view was built on the engine and the call, so it goes before the base releases them.
    void TearDown() override
    {
        bannerView.reset();
        VoiceTest::TearDown();
    }
    std::unique_ptr<VoiceCallNotificationView> bannerView;
    int answered = 0, opened = 0, rejected = 0;
};

// show() marks the banner as shown at once but builds the layer on the next turn of the event
// loop, hence the null layer before settle(). While one invitation is up, another is dropped,
// neither replacing it nor stacking on top.
TEST_F(BannerTest, ShownOnTheNextTurnAndASecondInvitationKeepsTheFirst)
{
    bannerView->show(invite(QStringLiteral("First")));
    EXPECT_TRUE(bannerView->isShown());
    EXPECT_EQ(layer(), nullptr);
    settle(10);
    ASSERT_NE(layer(), nullptr);
    bannerView->show(invite(QStringLiteral("Second")));
    settle(10);
    EXPECT_EQ(layer()->nickName(), QStringLiteral("First"));
    EXPECT_EQ(engine->overlay().findChildren<VoiceCallBannerLayer *>().size(), 1);
    // Over the whole window, taking every click, the panel in the right column.
    EXPECT_EQ(layer()->geometry(), engine->overlay().rect());
    // The overlay lets clicks through while it is empty. It has to stop doing so here, or the
    // window underneath would receive them.
    EXPECT_FALSE(engine->overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_GE(layer()->panelRect().left(), layer()->width() - VoiceCallBannerLayer::kColumnWidth);
    // It slides down from one window height above.
    EXPECT_LT(layer()->slideOffset(), -layer()->height() / 2);
    // The slide runs on the test clock, so it stands still until advanced. Going 20 ms past its
    // length makes sure that the end position has been reached.
    clock.advanceMs(VoiceCallBannerLayer::kSlideMs + 20);
    EXPECT_EQ(layer()->slideOffset(), 0);
    // It stops below the main window's top bar (its tab's margin and the chat pane's bar): an open
    // chat's header stays in view.
    EXPECT_GE(layer()->panelRect().top(), 10 + 90);
}

// Closing has to cancel the layer that is still waiting for the next turn. Otherwise a banner
// would appear for an invitation that is already over.
TEST_F(BannerTest, ClosedBeforeTheNextTurnItNeverShows)
{
    bannerView->show(invite(QStringLiteral("Gone")));
    bannerView->handleClose();
    settle(20);
    EXPECT_EQ(layer(), nullptr);
    EXPECT_TRUE(engine->overlay().findChildren<VoiceCallBannerLayer *>().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallNotificationView.handleClose")));
}

// The button is used again after its first click, so the layer must not be deleted inside its own
// click handler. layer() is null by then, and the second click must not answer again.
TEST_F(BannerTest, AnsweringRunsOnceAndRemovesTheBanner)
{
    bannerView->show(invite(QStringLiteral("Caller")));
    settle(10);
    QWidget *answer = layer()->answerButton();
    QTest::mouseClick(answer, Qt::LeftButton, {}, answer->rect().center());
    QTest::mouseClick(answer, Qt::LeftButton, {}, answer->rect().center());
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(bannerView->isShown());
    EXPECT_EQ(layer(), nullptr);
    // Clicks pass through the overlay again only after the event loop has run, so this check has
    // to wait.
    settle(10);
    EXPECT_TRUE(engine->overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The direction decides, not the distance: 30 px down does nothing, while 2 px up is enough to
// open the room.
TEST_F(BannerTest, AnUpwardDragOpensTheRoomADownwardOneDoesNot)
{
    bannerView->show(invite(QStringLiteral("Caller")));
    settle(10);
    // Lets the slide move on first, because drag() starts at the centre of the panel as it stands
    // at that moment.
    clock.advanceMs(400);
    drag(30);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(bannerView->isShown());
    drag(-2);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(bannerView->isShown());
}

// Of the three listed users the two with status 5 are counted and the one with status 1 is not.
// The text follows the list while the banner is up.
TEST_F(BannerTest, AGroupCallCountsWhoIsInTheRoomAndAOneToOneCallDoesNot)
{
    bannerView->show(invite(QStringLiteral("Group"), true));
    settle(10);
    EXPECT_EQ(layer()->joinedCount(), 0);
    EXPECT_EQ(layer()->countText(), tr(QStringLiteral("left")) + QStringLiteral("0") + tr(QStringLiteral("chat_with_people")));
    EXPECT_EQ(layer()->hintText(), tr(QStringLiteral("multi_voice_tips")));
    state().userList.assign({user(kPeerId, 5), user(3003, 1), user(3004, 5)});
    EXPECT_EQ(layer()->joinedCount(), 2);
    // Needed before the next invitation, which would be ignored while this one is still shown.
    bannerView->handleClose();

    bannerView->show(invite(QStringLiteral("Peer")));
    settle(10);
    EXPECT_EQ(layer()->countText(), QString());
    EXPECT_EQ(layer()->hintText(), tr(QStringLiteral("voice_tips")));
    EXPECT_EQ(layer()->panelRect().height(), 88);
}

// ---- the source picker ----

namespace {
// Left at -1, `bytes` gives the buffer its full size of four bytes per pixel. Another value makes
// a buffer that does not fit the stated width and height. The cast keeps the product from
// overflowing an int.
fendal::rtc::ScreenCaptureSourceInfo source(const QString &name, int w, int h, qsizetype bytes = -1, bool window = false)
{
    fendal::rtc::ScreenCaptureSourceInfo s;
    s.type = window ? fendal::rtc::ScreenCaptureSourceType::screenCaptureSourceTypeWindow
                    : fendal::rtc::ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    s.sourceId = 1;
    s.sourceName = name;
    s.thumbImage = {QByteArray(bytes < 0 ? qsizetype(w) * h * 4 : bytes, char(0x40)), w, h};
    if (window)
        s.iconImage = {QByteArray(16 * 16 * 4, char(0x20)), 16, 16};
    return s;
}
} // namespace

class PickerTest : public VoiceTest {
protected:
    ScreenSharingLogic logic;
};

// Three pictures must be refused before they are read: one without width, one with 100 of the
// 40000 bytes it needs, and one claiming 2^40 pixels with 64 bytes. Each still keeps its cell,
// with an empty box of 50 by 50.
TEST_F(PickerTest, UnreadablePicturesAreAnEmptyBoxAndNamesArePlainAndCut)
{
    logic.setSources({source(QStringLiteral("Zero width"), 0, 10), source(QStringLiteral("Short"), 100, 100, 100),
                      source(QStringLiteral("Absurd"), 1 << 20, 1 << 20, 64), source(QStringLiteral("Fine"), 40, 20),
                      source(QStringLiteral("<b>") + QString(10000, QLatin1Char('w')), 32, 18, -1, true)});
    ScreenShareLiseView view(logic, engine->translations());
    view.resize(760, 560);
    view.show();
    settle(10);
    ASSERT_EQ(view.cells().size(), 5);
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(view.cells().at(i)->thumbnail().isNull()) << i;
        EXPECT_EQ(view.cells().at(i)->pictureRect().size(), QSizeF(50, 50)) << i;
    }
    EXPECT_EQ(view.cells().at(3)->thumbnail().size(), QSize(40, 20));
    EXPECT_FALSE(view.cells().at(3)->isWindow());
    const ScreenSourceCell *window = view.cells().at(4);
    EXPECT_TRUE(window->isWindow());
    EXPECT_NEAR(window->pictureRect().width() / window->pictureRect().height(), 130.0 / 73.0, 0.01);
    // The tag is kept as typed, so the name is treated as plain text. One character beyond the
    // limit is allowed for the mark that shows the cut.
    EXPECT_TRUE(window->name().startsWith(QStringLiteral("<b>")));
    EXPECT_LE(window->name().size(), ScreenSourceCell::kMaxNameChars + 1);
    // Three columns of cells of 160:137.
    const QRect first = view.cells().at(0)->geometry();
    EXPECT_NEAR(double(first.width()) / first.height(), 160.0 / 137.0, 0.02);
    // The fourth cell opens the second row, 14 px below the first. QRect::bottom() is the last row
    // inside the rectangle, hence the extra 1.
    EXPECT_EQ(view.cells().at(3)->geometry().top(), first.bottom() + 1 + 14);
    // The panel is opaque: under the grid's empty part the room's tiles do not show through.
    const QRect empty(view.cells().at(3)->mapTo(&view, QPoint(0, view.cells().at(3)->height() + 30)), QSize(200, 60));
    EXPECT_LT(testkit::showThrough(view, empty), 0.02);
}

// showPicker() returns a pending result, which run() collects after the click. The first source
// counts as selected from the start, so confirming without touching a cell yields "One", and
// cancelling yields no value.
TEST_F(PickerTest, SureUntouchedGivesTheFirstSourceAndCancelGivesNone)
{
    engine->root()->resize(1199, 857);
    engine->root()->show();
    logic.setSources({source(QStringLiteral("One"), 4, 4), source(QStringLiteral("Two"), 4, 4)});
    auto picking = ScreenShareLiseView::showPicker(engine->overlay(), engine->translations(), logic);
    settle(10);
    auto *dialog = engine->overlay().findDialog(ScreenShareLiseView::kTag);
    ASSERT_NE(dialog, nullptr);
    // A click beside the dialog must not close it: the picker ends through its own buttons.
    EXPECT_FALSE(dialog->options().clickMaskDismiss);
    auto *view = qobject_cast<ScreenShareLiseView *>(dialog->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->text(), tr(QStringLiteral("Screen sharing")));
    QTest::mouseClick(view->sureButton(), Qt::LeftButton, {}, view->sureButton()->rect().center());
    const auto picked = run(std::move(picking));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->sourceName, QStringLiteral("One"));

    auto again = ScreenShareLiseView::showPicker(engine->overlay(), engine->translations(), logic);
    settle(10);
    view = qobject_cast<ScreenShareLiseView *>(engine->overlay().findDialog(ScreenShareLiseView::kTag)->content());
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton, {}, view->cancelButton()->rect().center());
    EXPECT_FALSE(run(std::move(again)).has_value());
}
