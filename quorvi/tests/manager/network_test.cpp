/*
 * Checks which instance FendalManager treats as current, and how CheckNetwork mirrors the device's
 * network, the realtime link and the message catch-up. The tests feed a fake connectivity and the
 * main instance's status values, then read the mirrors. Delays run on a manual clock, so the 100
 * ms and 1500 ms limits are tested one millisecond early and exactly on time.
 */
#include "config/fendal.h"
#include "manager/check_network.h"
#include "../fake_connectivity.h"
#include "manager/connectivity.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "util/clock.h"
#include "util/clock_timer.h"

#include <gtest/gtest.h>

using namespace quorvi;
using fendal::IMConnectionStatus;
using fendal::IMMessageReceivedStatus;
using Kind = ConnectivityResult;

namespace {

// No test here serves the configured local port; the instance is made without a server to answer
// it.
std::unique_ptr<fendal::Fendal> makeInstance()
{
    return testkit::await(fendal::Fendal::initialize({}, fendal::PubNubConfig{},
                                                     fendal::ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
}

TEST(FendalManager, CurrentFendalFallsBackToTheMainInstance)
{
    FendalManager manager;
    // Without a main instance there is nothing to fall back to, so the call throws instead of
    // returning a reference.
    EXPECT_THROW(manager.currentFendal(), std::exception);

    manager.setMain(makeInstance());
    fendal::Fendal *main = manager.main();
    EXPECT_EQ(&manager.currentFendal(), main);
    // The refused second instance does not replace the first, as the comparison with `main`
    // further down shows.
    EXPECT_THROW(manager.setMain(makeInstance()), std::exception);

    // A selected child without an instance yet reads the main instance.
    manager.currentChildUserId.set(7);
    EXPECT_EQ(&manager.currentFendal(), main);

    // Child 7 is already selected, so its instance becomes current as soon as it is put in, with
    // no new selection.
    manager.putChildInstance(7, makeInstance());
    fendal::Fendal *child = manager.childInstance(7);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(&manager.currentFendal(), child);

    // Children dropped (as at logout): the main instance again.
    EXPECT_NE(manager.takeChildInstance(7), nullptr);
    // The selection is still 7 here: the missing instance alone brings the main one back.
    EXPECT_EQ(&manager.currentFendal(), main);
    EXPECT_TRUE(manager.childInstances().empty());
}

class CheckNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connectivity = std::make_unique<FakeConnectivity>();
        instances.setMain(makeInstance());
        main = instances.main();
    }

    // Made and started at the first call.
    CheckNetwork &checkNetwork()
    {
        // Made late so that a test can first set the answer's delay or the main instance's status,
        // which must be in place before start().
        if (!network) {
            network = std::make_unique<CheckNetwork>(instances, *connectivity);
            network->start();
        }
        return *network;
    }

    // Declared first, so the clock is there before anything that reads time and outlives it.
    // `network` comes after the connectivity and the instances it refers to, so it is destroyed
    // before them.
    fendal::ManualClock clock;
    std::unique_ptr<FakeConnectivity> connectivity;
    FendalManager instances;
    fendal::Fendal *main = nullptr;
    std::unique_ptr<CheckNetwork> network;
    QObject context;
};

TEST_F(CheckNetworkTest, TheFirstAnswerCountsAtOnceAndChangesAfter100Ms)
{
    // The first answer takes 30 ms, and the status changes at exactly 30 ms, without the 100 ms
    // wait of later changes.
    connectivity->answerDelayMs = 30;
    CheckNetwork &network = checkNetwork();
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::connecting);
    clock.advanceMs(30);
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::connected);

    // Bluetooth alone counts as no network, while a VPN alone, further down, counts as one.
    connectivity->change({Kind::bluetooth});
    clock.advanceMs(99);
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::connected);
    clock.advanceMs(1);
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::disconnected);

    connectivity->change({Kind::vpn});
    clock.advanceMs(100);
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::connected);
}

TEST_F(CheckNetworkTest, ABurstOfChangesCountsOnlyItsLastResult)
{
    CheckNetwork &network = checkNetwork();
    // The first answer must be in before the subscription, or its change would be counted in
    // `notified`.
    testkit::waitUntil([&] { return network.networkStatus().value() != NetworkStatus::connecting; });
    int notified = 0;
    network.networkStatus().subscribe(&context, [&](NetworkStatus) { ++notified; });

    // The second change restarts the wait: "none" would count at 100 ms, but Wi-Fi replaces it at
    // 50 ms and counts at 150 ms. The status was connected all along, so nobody is notified.
    connectivity->change({Kind::none});
    clock.advanceMs(50);
    connectivity->change({Kind::wifi});
    clock.advanceMs(100);
    EXPECT_EQ(network.networkStatus().value(), NetworkStatus::connected);
    EXPECT_EQ(notified, 0);

    for (const QList<Kind> &kinds : {QList<Kind>{}, QList<Kind>{Kind::other}, QList<Kind>{Kind::none}}) {
        // Each round goes back to connected first; otherwise the second and third lists would pass
        // on the disconnected state left by the round before.
        connectivity->change({Kind::ethernet, Kind::mobile});
        clock.advanceMs(100);
        connectivity->change(kinds);
        clock.advanceMs(100);
        EXPECT_EQ(network.networkStatus().value(), NetworkStatus::disconnected);
    }
}

TEST_F(CheckNetworkTest, MirrorsTheConnectionAtOnce)
{
    main->connectionStatus().set(IMConnectionStatus::disconnected);
    CheckNetwork &network = checkNetwork();
    EXPECT_EQ(network.imConnectionStatus().value(), IMConnectionStatus::disconnected);
    main->connectionStatus().set(IMConnectionStatus::connected);
    EXPECT_EQ(network.imConnectionStatus().value(), IMConnectionStatus::connected);
}

TEST_F(CheckNetworkTest, AShortCatchUpNeverShowsAsSyncing)
{
    CheckNetwork &network = checkNetwork();
    QList<IMMessageReceivedStatus> shown;
    network.messageReceivedStatus().subscribe(&context, [&](IMMessageReceivedStatus s) { shown << s; });

    main->messageReceivedStatus().set(IMMessageReceivedStatus::syncing);
    clock.advanceMs(1000);
    main->messageReceivedStatus().set(IMMessageReceivedStatus::completed);
    // The end is copied at once (the mirror did not show syncing).
    EXPECT_EQ(network.messageReceivedStatus().value(), IMMessageReceivedStatus::completed);
    // Brings the total to 1500 ms, when syncing would have shown, and so proves that the pending
    // change was dropped.
    clock.advanceMs(500);
    EXPECT_EQ(shown, QList<IMMessageReceivedStatus>{IMMessageReceivedStatus::completed});
}

TEST_F(CheckNetworkTest, ALongCatchUpShowsAsSyncingFrom1500MsUntilItEnds)
{
    CheckNetwork &network = checkNetwork();
    main->messageReceivedStatus().set(IMMessageReceivedStatus::syncing);
    clock.advanceMs(1499);
    EXPECT_EQ(network.messageReceivedStatus().value(), IMMessageReceivedStatus::idle);
    clock.advanceMs(1);
    EXPECT_EQ(network.messageReceivedStatus().value(), IMMessageReceivedStatus::syncing);
    // Syncing has now lasted 3000 ms in all; its end is read without another step of the clock, so
    // it is mirrored without delay.
    clock.advanceMs(1500);
    main->messageReceivedStatus().set(IMMessageReceivedStatus::completed);
    EXPECT_EQ(network.messageReceivedStatus().value(), IMMessageReceivedStatus::completed);
}

} // namespace
