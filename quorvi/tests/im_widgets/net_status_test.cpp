/*
 * Follows two network banners through outages and returns. A fake connectivity changes the
 * device's network, the network check applies the change after its debounce, and the manual clock
 * is then stepped through the slide and hide delays. Each banner sits above a list in a layout
 * without gaps, so the top of the list shows how much room the banner takes. The last test opens
 * the line dialog from the banner's link and closes it through the mask.
 */
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "im_widgets/net_status_widgets.h"
#include "im_widgets/throttle_button.h"
#include "manager/check_network.h"
#include "../fake_connectivity.h"
#include "manager/connectivity.h"
#include "manager/fendal_manager.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "theme/animation.h"
#include "util/clock.h"
#include "util/clock_timer.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvi;
using Kind = ConnectivityResult;

namespace {

class Banners : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Storage has to be ready because the dialog test asks it for keys.
        testkit::await(fendal::Storage::getInstance());
        auto fake = std::make_unique<FakeConnectivity>();
        // Kept so that the tests can steer the fake after it has moved into the window app.
        connectivity = fake.get();
        owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.connectivity = std::move(fake)});
        engine = &owner->engine();
        owner->fendalManager().setMain(testkit::await(fendal::Fendal::initialize(
            {}, fendal::PubNubConfig{}, fendal::ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")})));
        // Fixes the language, since some checks compare whole English texts.
        engine->translations().setLocale(AppLocale::fromName(QStringLiteral("en_US")));
        page = new QWidget;
        column = new QVBoxLayout(page);
        // Margins and spacing are zero so that the list's y equals the height of the banner above
        // it.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        engine->setContent(page);
        engine->root()->resize(1000, 700);
        engine->root()->show();
    }
    // Watching from the first call on.
    CheckNetwork &network()
    {
        owner->checkNetwork().start();
        return owner->checkNetwork();
    }
    // Waits until the first answer has made the status connected, so a later change starts from a
    // known state.
    void settle()
    {
        testkit::waitUntil([&] { return network().networkStatus().value() == NetworkStatus::connected; }, 2000);
    }
    // The device's network changes; the state applies it 100 ms later.
    void setNetwork(bool up)
    {
        connectivity->change({up ? Kind::wifi : Kind::none});
        // Without this step the assertion below would still see the old status. Each call
        // therefore also uses up the debounce time, which counts in the tests' timings.
        clock.advanceMs(CheckNetwork::kDebounceMs);
        ASSERT_EQ(network().networkStatus().value(), up ? NetworkStatus::connected : NetworkStatus::disconnected);
    }
    // Places `banner` above a list as the pages do.
    QWidget *withListBelow(QWidget *banner)
    {
        column->addWidget(banner);
        // Shown with the page unless it hid itself.
        if (!banner->testAttribute(Qt::WA_WState_ExplicitShowHide))
            banner->show();
        // Stands in for the page content. It takes all the room left over, so it moves up when the
        // banner gives up its height.
        list = new QWidget;
        list->setMinimumHeight(200);
        column->addWidget(list, 1);
        list->show();
        return banner;
    }
    // Layout changes are normally applied later through the event loop. Activating the layout
    // first makes y current.
    int listTop()
    {
        page->layout()->activate();
        return list->y();
    }

    fendal::ManualClock clock;
    FakeConnectivity *connectivity = nullptr;
    std::unique_ptr<MainWindowApp> owner;
    AppEngine *engine = nullptr;
    QWidget *page = nullptr;
    QVBoxLayout *column = nullptr;
    QWidget *list = nullptr;
};

TEST_F(Banners, TheDesktopBarShowsWhileConnectingOrDisconnectedAndTakesNoRoomOtherwise)
{
    // Before the first connectivity answer the status is connecting: the bar shows.
    connectivity->answerDelayMs = 50;
    // network() starts the check here, so the answer delay has to be set before this line.
    auto *bar = new PcPubnubNetStatusWidget(network(), engine->translations());
    withListBelow(bar);
    EXPECT_TRUE(bar->isVisibleTo(page));
    EXPECT_EQ(listTop(), PcPubnubNetStatusWidget::kHeight);

    // Releases the delayed answer; until then the status would stay at connecting.
    clock.advanceMs(50);
    settle();
    EXPECT_FALSE(bar->isVisibleTo(page));
    EXPECT_EQ(listTop(), 0);

    setNetwork(false);
    EXPECT_TRUE(bar->isVisibleTo(page));
    EXPECT_EQ(listTop(), PcPubnubNetStatusWidget::kHeight);
    // The route text is a link with nothing bound to it.
    EXPECT_FALSE(bar->routeButton()->hasOnTap());
    auto *text = bar->findChild<QLabel *>(QStringLiteral("unavailable"));
    ASSERT_NE(text, nullptr);
    // Compared with the translation table, so a new wording does not break the test.
    EXPECT_EQ(text->text(), engine->translations().tr(QStringLiteral("network_unavailable")));

    setNetwork(true);
    EXPECT_FALSE(bar->isVisibleTo(page));
}

TEST_F(Banners, TheAnimatedBannerSlidesInWhileDownAndOutOnlyAfterAReturnThatLasts)
{
    settle();
    auto *banner = new PubnubNetStatusAniViewOld(network(), engine->translations());
    withListBelow(banner);
    // Opened with the network up: nothing shown, no room taken.
    clock.advanceMs(1000);
    EXPECT_EQ(banner->height(), 0);
    EXPECT_EQ(listTop(), 0);
    EXPECT_FALSE(banner->hasBackground());
    // The tip stays empty until the first outage, so opening a page with a working network
    // announces nothing.
    EXPECT_TRUE(banner->successTip().value().isEmpty());

    setNetwork(false);
    EXPECT_TRUE(banner->showsWarningRow());
    // The success text is already set when the network is lost, while the warning row is what
    // shows.
    EXPECT_EQ(banner->successTip().value(), QStringLiteral("Connection successful"));
    // Half of the 500 ms slide: both the height and the offset must lie strictly between their end
    // values, which rules out a jump.
    clock.advanceMs(250);
    EXPECT_GT(banner->height(), 0);
    EXPECT_LT(banner->height(), PubnubNetStatusAniViewOld::kTipBoxHeight);
    EXPECT_GT(banner->offset().y(), -96);
    EXPECT_LT(banner->offset().y(), -1);
    clock.advanceMs(250);
    EXPECT_EQ(banner->height(), PubnubNetStatusAniViewOld::kTipBoxHeight);
    EXPECT_EQ(banner->offset().y(), -1);
    EXPECT_EQ(listTop(), PubnubNetStatusAniViewOld::kTipBoxHeight);
    EXPECT_TRUE(banner->hasBackground());

    // Back, then lost again within 350 ms: the warning row returns and the banner stays.
    setNetwork(true);
    EXPECT_FALSE(banner->showsWarningRow());
    EXPECT_EQ(banner->successLabel()->text(), QStringLiteral("Connection successful"));
    EXPECT_TRUE(banner->successLabel()->isVisibleTo(banner));
    // The debounce inside setNetwork() adds 100 ms, so the loss is applied 300 ms after the
    // return, 50 ms before hiding would start.
    clock.advanceMs(200);
    setNetwork(false);
    EXPECT_TRUE(banner->showsWarningRow());
    // Longer than the 350 ms delay and the 500 ms slide together, so a hiding that was not
    // cancelled would have finished.
    clock.advanceMs(2000);
    EXPECT_EQ(banner->height(), PubnubNetStatusAniViewOld::kTipBoxHeight);

    // A return that lasts: 350 ms later the banner slides up over 500 ms.
    setNetwork(true);
    // One millisecond before the delay ends nothing has moved yet. The next step crosses that
    // point and goes half way into the slide.
    clock.advanceMs(PubnubNetStatusAniViewOld::kHideDelayMs - 1);
    EXPECT_EQ(banner->height(), PubnubNetStatusAniViewOld::kTipBoxHeight);
    clock.advanceMs(1 + 250);
    EXPECT_LT(banner->height(), PubnubNetStatusAniViewOld::kTipBoxHeight);
    EXPECT_GT(banner->height(), 0);
    clock.advanceMs(250);
    EXPECT_EQ(banner->height(), 0);
    // The offset is back at its hidden position, so the next outage slides in from the same place.
    EXPECT_EQ(banner->offset().y(), -96);
    EXPECT_FALSE(banner->hasBackground());
    // The tip is never emptied again.
    EXPECT_EQ(banner->successTip().value(), QStringLiteral("Connection successful"));
}

TEST_F(Banners, TheBannersLinkOpensTheLineDialogWhichOnlyAClickOutsideCloses)
{
    settle();
    auto *banner = new PubnubNetStatusAniViewOld(network(), engine->translations());
    withListBelow(banner);
    setNetwork(false);
    // Lets the 500 ms slide finish before the link is used.
    clock.advanceMs(600);
    // Calls the handler directly, so this step does not depend on where the link lies.
    banner->routeButton()->onTap();
    OverlayHost &overlay = engine->overlay();
    // Stops here if no dialog opened, because first() must not be called on an empty list.
    ASSERT_EQ(overlay.dialogs().size(), 1);
    OverlayDialog *dialog = overlay.dialogs().first();
    EXPECT_EQ(dialog->content()->size(), QSize(321, 100));
    auto *title = dialog->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Switch line"));

    // A click on the panel itself keeps it; a click on the mask closes it.
    QWidget *panel = dialog->content();
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rect().center());
    EXPECT_EQ(overlay.dialogs().size(), 1);
    // The dialog widget covers the area around the panel too, so a point near its corner hits the
    // mask.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(overlay.dialogs().isEmpty());
    // Closing without a choice must leave no trace: neither the line nor its label is stored.
    EXPECT_FALSE(fendal::Storage::contains(QStringLiteral("pubnub_origin_key")));
    EXPECT_FALSE(fendal::Storage::contains(QStringLiteral("pubnub_origin_label_key")));
}

} // namespace
