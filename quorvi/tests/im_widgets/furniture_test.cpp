/*
 * Drives the page bar, the expansion tile, the reorderable list and the size-measuring widget. The
 * main-window tests feed a fake connectivity and hand-set connection values into the network
 * check, then step a manual clock to just before and just after each delay to see how the widgets
 * follow. The list tests need no engine: they send mouse events to a row or its handle and record
 * the reported moves. The measuring test compares the reported sizes before and after events are
 * processed.
 */
#include "config/fendal.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "im_widgets/custom_reorderable_list_view.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/m_expansion_tile.h"
#include "im_widgets/measure_size.h"
#include "manager/check_network.h"
#include "../fake_connectivity.h"
#include "manager/connectivity.h"
#include "manager/fendal_manager.h"
#include "routing/page.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "util/clock.h"
#include "util/clock_timer.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvi;
using Kind = ConnectivityResult;

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is taken before the move, so the tests can still change the network once
        // the window app owns the fake.
        auto fake = std::make_unique<FakeConnectivity>();
        connectivity = fake.get();
        owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.connectivity = std::move(fake)});
        engine = &owner->engine();
        // Awaited, because the status values the tests set are reached through this instance.
        owner->fendalManager().setMain(testkit::await(fendal::Fendal::initialize(
            {}, fendal::PubNubConfig{}, fendal::ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")})));
        main = owner->fendalManager().main();
        // Set by hand, since network() waits for the connected state.
        main->connectionStatus().set(fendal::IMConnectionStatus::connected);
        // The base route: going back from a page opened later must land here.
        engine->router()->toNamed(RoutePages::pcMain);
        engine->root()->resize(830, 556);
        engine->root()->show();
    }
    // Starts the check and returns it once it reports connected, or when the wait reaches its
    // limit. Tests thus begin from a settled state.
    CheckNetwork &network()
    {
        // Watching from the first call on.
        CheckNetwork &n = owner->checkNetwork();
        n.start();
        testkit::waitUntil([&] { return n.networkStatus().value() == NetworkStatus::connected; }, 2000);
        return n;
    }
    Page *page() { return engine->router()->currentPage(); }

    // Declared first and so destroyed last, after the window app that runs on its time.
    fendal::ManualClock clock;
    // Does not own the fake; it was moved into the options of the window app.
    FakeConnectivity *connectivity = nullptr;
    std::unique_ptr<MainWindowApp> owner;
    AppEngine *engine = nullptr;
    fendal::Fendal *main = nullptr;
};

// ---- the page bar ----

TEST_F(MainWindow, TheBarTurnsRedWhenTheNetworkDropsAndClearsWhenItReturns)
{
    CheckNetwork &n = network();
    IMAppBar *bar = imAppBar(QStringLiteral("Language"), &n, {}, page());
    // Alpha 0 means a clear bar; the trouble colour fades in from there.
    EXPECT_EQ(bar->currentColor().alpha(), 0);
    // 55 scaled units, never lower than its round back button.
    EXPECT_EQ(bar->height(), std::max(int(ScreenUtil::h(page(), 55)), 36));

    connectivity->change({Kind::none});
    // A change reaches the status only after the debounce time, so the colour is checked from this
    // point on.
    clock.advanceMs(CheckNetwork::kDebounceMs);
    ASSERT_EQ(n.networkStatus().value(), NetworkStatus::disconnected);
    // The fade takes 500 ms: half way the bar is partly coloured, and the second 250 ms bring it
    // to the full colour.
    clock.advanceMs(250);
    EXPECT_GT(bar->currentColor().alpha(), 0);
    clock.advanceMs(250);
    EXPECT_EQ(bar->currentColor(), IMAppBar::kTroubleColor);

    connectivity->change({Kind::wifi});
    clock.advanceMs(CheckNetwork::kDebounceMs);
    // Clearing starts 350 ms after the return. At 349 the bar is still fully red, 251 ms later it
    // is half way through the fade, and at 850 it is clear.
    clock.advanceMs(349);
    EXPECT_EQ(bar->currentColor(), IMAppBar::kTroubleColor);
    clock.advanceMs(1 + 250);
    EXPECT_GT(bar->currentColor().alpha(), 0);
    EXPECT_LT(bar->currentColor().alpha(), 255);
    clock.advanceMs(250);
    EXPECT_EQ(bar->currentColor().alpha(), 0);
}

TEST_F(MainWindow, ACatchUpKeepsTheBarRedAndARelapseWithinTheDelayKeepsItRed)
{
    CheckNetwork &n = network();
    // This bar lives on the stack with the page as parent. It is destroyed at the end of the test,
    // before the fixture's page, and so detaches itself in time.
    IMAppBar bar({.title = QStringLiteral("x")}, &n, page());
    main->messageReceivedStatus().set(fendal::IMMessageReceivedStatus::syncing);
    // A catch-up counts as trouble only after its own delay; the further 500 ms let the fade
    // finish.
    clock.advanceMs(CheckNetwork::kSyncingDelayMs + 500);
    EXPECT_EQ(bar.currentColor(), IMAppBar::kTroubleColor);

    // The catch-up ends and the connection drops again before the bar began to clear.
    main->messageReceivedStatus().set(fendal::IMMessageReceivedStatus::completed);
    // 200 ms is less than the 350 ms after which clearing starts. The 1000 ms that follow go well
    // past that point, so a clearing that was not cancelled would show.
    clock.advanceMs(200);
    main->connectionStatus().set(fendal::IMConnectionStatus::disconnected);
    clock.advanceMs(1000);
    EXPECT_EQ(bar.currentColor(), IMAppBar::kTroubleColor);

    // A fixed background does not follow the connection.
    IMAppBar fixed({.backgroundColor = QColor(Qt::blue)}, &n, page());
    // The connection is down at this moment, so a bar that followed it would be red.
    EXPECT_EQ(fixed.currentColor(), QColor(Qt::blue));
}

TEST_F(MainWindow, TheBarsBackButtonGoesBackOneRoute)
{
    // Opened on top of the main route. page() is asked afterwards and so returns the language
    // page.
    engine->router()->toNamed(RoutePages::language);
    IMAppBar *bar = imAppBar(QStringLiteral("Language"), &network(), {}, page());
    auto *back = bar->findChild<TapBox *>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_EQ(engine->router()->currentRoute(), RoutePages::pcMain);

    // The plain bar's default leading is a NavBackButton doing the same.
    engine->router()->toNamed(RoutePages::language);
    IMAppBar plain({.title = QStringLiteral("<b>x</b>")}, nullptr, page());
    // A title that looks like markup must be shown letter by letter, which the plain text format
    // ensures.
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(plain.titleLabel()->textFormat(), Qt::PlainText);
    // The cast gives null for any other type, so the assertion below also checks the kind of the
    // leading widget.
    auto *nav = qobject_cast<NavBackButton *>(plain.leading());
    ASSERT_NE(nav, nullptr);
    QTest::mouseClick(nav, Qt::LeftButton, {}, nav->rect().center());
    EXPECT_EQ(engine->router()->currentRoute(), RoutePages::pcMain);
}

struct StyleCase {
    // Empty means that no colour is given, which must lead to the dark style just like the light
    // and transparent colours.
    std::optional<QColor> color;
    SystemOverlayStyle style;
};
class BarStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(BarStyle, DarkOnLightColoursLightOnOthers)
{
    // Built without a parent, so the test has to own the bar.
    std::unique_ptr<IMAppBar> bar(imAppBar(QStringLiteral("t"), nullptr, {.color = GetParam().color}));
    EXPECT_EQ(bar->systemOverlayStyle(), GetParam().style);
}

INSTANTIATE_TEST_SUITE_P(Colours, BarStyle,
                         ::testing::Values(StyleCase{std::nullopt, SystemOverlayStyle::dark},
                                           StyleCase{QColor(0xF5, 0xF5, 0xF5), SystemOverlayStyle::dark},
                                           StyleCase{QColor(Qt::transparent), SystemOverlayStyle::dark},
                                           StyleCase{QColor(Qt::white), SystemOverlayStyle::dark},
                                           StyleCase{QColor(0x12, 0x34, 0x56), SystemOverlayStyle::light}));

// ---- the expansion tile ----

TEST_F(MainWindow, TheTileTogglesOncePerThrottleAndRemembersItsStatePerRoute)
{
    // Collects each reported change, so a tap that was ignored shows as a missing entry.
    QList<bool> changes;
    // Every tile gets the same storage key but the page that is current at the call, which is why
    // the remembered state can differ by route.
    auto make = [&](bool initiallyExpanded) {
        return new MExpansionTile({.title = new QLabel(QStringLiteral("Friends")),
                                   .children = {new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b"))},
                                   .initiallyExpanded = initiallyExpanded,
                                   .onExpansionChanged = [&](bool open) { changes << open; },
                                   .storageKey = QStringLiteral("friends")},
                                  page());
    };
    MExpansionTile *tile = make(false);
    EXPECT_FALSE(tile->childrenShown());
    tile->header()->onTap();
    // The second tap comes within the throttle and is dropped: the tile stays open and one change
    // is recorded, not two.
    clock.advanceMs(100);
    tile->header()->onTap();
    EXPECT_TRUE(tile->isExpanded());
    EXPECT_TRUE(tile->childrenShown());
    EXPECT_EQ(changes, QList<bool>{true});

    // Rebuilt on the same page: open as it was, whatever its initial flag says.
    delete tile;
    // The flag says closed, so being open can come only from the remembered state.
    tile = make(false);
    EXPECT_TRUE(tile->isExpanded());
    EXPECT_TRUE(tile->childrenShown());

    // Closing: the children go when the 200 ms run ends.
    clock.advanceMs(300);
    // The state flips at once, but the children stay shown while the closing animation runs.
    tile->header()->onTap();
    EXPECT_FALSE(tile->isExpanded());
    EXPECT_TRUE(tile->childrenShown());
    clock.advanceMs(MExpansionTile::kAnimationMs);
    EXPECT_FALSE(tile->childrenShown());

    // Another route has its own memory; open at first without animation.
    engine->router()->toNamed(RoutePages::language);
    // The tile on the first page was left closed, so neither its state nor an animation explains
    // this one being open at once.
    MExpansionTile *other = make(true);
    EXPECT_TRUE(other->isExpanded());
    EXPECT_TRUE(other->childrenShown());
}

// ---- the reorderable list ----

class Reorder : public ::testing::Test {
protected:
    QStringList items{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // Moves are recorded but not applied to the items, so every drag in a test starts from the
    // order a, b, c, d.
    QList<std::pair<int, int>> moves;
    std::unique_ptr<CustomReorderableListView> list;

    void SetUp() override
    {
        list = std::make_unique<CustomReorderableListView>(CustomReorderableListView::Options{
            .itemBuilder = [this](int i) {
                auto *row = new QLabel(items[i]);
                // A fixed height gives the drop points a meaning: y 5 lies in the upper half of a
                // row and y 35 in the lower half.
                row->setFixedHeight(40);
                return ReorderableItem{items[i], row};
            },
            .itemCount = int(items.size()),
            .onReorder = [this](int from, int to) { moves.append({from, to}); }});
        list->resize(300, 400);
        list->show();
        // Lets the pending layout run, so rows and handles have their positions before a test uses
        // them.
        QCoreApplication::processEvents();
    }
    // Presses, moves and releases, with the end point given in the coordinates of the target. The
    // move and the release go to the pressed widget, as they do while a real button is held.
    void drag(QWidget *from, QPoint start, QWidget *to, QPoint end)
    {
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        // The local position is mapped into the pressed widget. A move names no button as its
        // cause but reports the left one as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(from->mapFromGlobal(to->mapToGlobal(end))),
                         QPointF(to->mapToGlobal(end)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(from, &move);
        // The other way round for a release: the left button is the cause and none is held any
        // more.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from->mapFromGlobal(to->mapToGlobal(end))),
                            QPointF(to->mapToGlobal(end)), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(from, &release);
    }
};

TEST_F(Reorder, DraggingByTheHandleReportsIndicesCountedBeforeTheMove)
{
    QWidget *handle = list->handleAt(1);
    // The handle stands 18 from the item's end edge, vertically centred.
    EXPECT_EQ(handle->geometry().right() + 1, list->itemAt(1)->width() - CustomReorderableListView::kHandleEndInset);
    const QPoint grip = handle->rect().center();
    // One place down: the old index plus 2.
    drag(handle, grip, list->itemAt(2), QPoint(10, 35));
    // One place up: the old index minus 1.
    drag(handle, grip, list->itemAt(0), QPoint(10, 5));
    // The target is an insertion place in the old order. Dropping b in the lower half of c means
    // before index 3, which is index 2 once b is taken out; the upper half of a means index 0.
    EXPECT_EQ(moves, (QList<std::pair<int, int>>{{1, 3}, {1, 0}}));
    EXPECT_FALSE(list->isDragging());
}

TEST_F(Reorder, PressingElsewhereOnTheItemDoesNotDrag)
{
    // Pressed near the left edge, away from the handle at the other end.
    QWidget *item = list->itemAt(1);
    drag(item, QPoint(10, 20), list->itemAt(3), QPoint(10, 35));
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(Reorder, EveryItemNeedsAKey)
{
    const auto keys = list->keys();
    ASSERT_EQ(keys.size(), 4);
    // A key joins the item's own key with the list it belongs to.
    EXPECT_EQ(keys[0], (ReorderableListViewChildGlobalKey{QStringLiteral("a"), list.get()}));
    EXPECT_NE(keys[0], keys[1]);
    // Equal keys must give equal hashes, or a lookup in a hash container would miss them.
    EXPECT_EQ(qHash(keys[0]), qHash(ReorderableListViewChildGlobalKey{QStringLiteral("a"), list.get()}));
    // A null key is refused by the constructor itself, so the builder is already run there.
    EXPECT_THROW(CustomReorderableListView({.itemBuilder = [](int) { return ReorderableItem{QString(), new QLabel}; },
                                            .itemCount = 1}),
                 std::invalid_argument);
}

// ---- measuring ----

TEST(MeasureSize, ReportsEachChangeOnceAfterTheFrame)
{
    QList<QSize> sizes;
    auto *child = new QLabel(QStringLiteral("x"));
    MeasureSize measure([&](QSize s) { sizes << s; }, child);
    measure.resize(100, 50);
    measure.show();
    // Nothing is reported during resizing or showing; the callback waits until events are
    // processed.
    EXPECT_TRUE(sizes.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes, QList<QSize>{QSize(100, 50)});
    // The size is the same, and update() asks for another paint. Neither may cause a second
    // report.
    measure.resize(100, 50);
    measure.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes.size(), 1);
    measure.resize(120, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes, (QList<QSize>{QSize(100, 50), QSize(120, 60)}));
}

} // namespace
