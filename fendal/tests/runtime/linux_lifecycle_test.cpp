// The Linux desktop's lifecycle: logind's sleep and session lock on a private system bus, a
// screen saver on a private session bus and the main window's showing, feeding the instance's
// lifecycle observer.
#include "runtime_fixture.h"

#include "config/linux_lifecycle_source.h"
#include "testkit/fake_logind.h"
#include "testkit/fake_screen_saver.h"
#include "testkit/private_session_bus.h"
#include "testkit/private_system_bus.h"
#include "util/detached.h"

using namespace runtime_test;

namespace {

const QString kTopListPath = QStringLiteral("core/channel/top/list");
// Also logged for a resume that brings no catch-up, so its count can exceed catchUps.
const QString kResumedLine = QStringLiteral("LifecycleUtil: AppLifecycleState.resumed 应用回到前台");

// Signals of the fake services and calls of setMainWindowShown() enter the source, which turns
// them into lifecycle states. Each stateChanged goes to `states` and to the instance's observer,
// which decides whether the third catch-up callback runs. Only the manual clock moves between
// going away and coming back, so a minute away takes no real minute.
class LinuxLifecycleTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        // The base comes first: it saves the timings overwritten below, so its TearDown can
        // restore them, and starts the API server that make() connects to.
        RuntimeTest::SetUp();
        ASSERT_TRUE(systemBus.isRunning() && sessionBus.isRunning()) << "dbus-daemon did not start";
        // Only the resume's own probes: the connection's checks are far away.
        Timings::current().pubnubFirstProbeDelayMs = 3600000;
        // 3600000 ms is one hour on the manual clock, while no test here advances it by more than
        // 65 seconds in all.
        Timings::current().pubnubCheckDisconnectedMs = 3600000;
        Timings::current().pubnubCheckConnectedMs = 3600000;
        storeLogin();
        instance = make();
        // Only the third callback is filled, the one a handled resume runs. It is installed after
        // make(), so nothing done during initialize is counted.
        instance->config().setCatchUp({{}, {}, [this]() -> QCoro::Task<> {
                                           ++catchUps;
                                           co_return;
                                       }});
    }

    void TearDown() override
    {
        // Destroyed while the instance still exists. Left to the member destructors it would
        // outlive `states`, which is declared after it and which its stateChanged handler appends
        // to.
        source.reset();
        RuntimeTest::TearDown();
    }

    // The source on `buses` (none: the window alone), followed by the signed-in instance.
    void follow(std::optional<SessionBuses> buses)
    {
        // Becomes null when the instance is destroyed, so a late log line is dropped instead of
        // reaching a dead object.
        QPointer<Fendal> f(instance.get());
        source = std::make_unique<LinuxAppLifecycleSource>(std::move(buses), [f](const QString &line) {
            if (f)
                runDetached(f->logFile().writeToLogFile(line), f, QStringLiteral("lifecycle log"));
        });
        // Connected before readiness, so a state reported during start-up would be counted too.
        // The observer handles a state within the same emission, so once reported() succeeds
        // catchUps needs no further wait.
        QObject::connect(source.get(), &AppLifecycleSource::stateChanged, source.get(),
                         [this](AppLifecycleState state) { states << state; });
        ASSERT_TRUE(testkit::waitUntil([&] { return source->isReady(); }));
        instance->config().setLifecycleSource(source.get());
    }
    void followBothBuses() { follow(SessionBuses{systemBus.connect(), sessionBus.connect()}); }

    // Waits until the source reported `count` states in all.
    bool reported(int count) { return testkit::waitUntil([&] { return states.size() >= count; }); }

    // Declared before the fakes and the source, so the buses are destroyed after everything
    // connected to them.
    testkit::PrivateSystemBus systemBus;
    testkit::PrivateSessionBus sessionBus;
    std::unique_ptr<testkit::FakeLogind> logind;
    std::unique_ptr<testkit::FakeScreenSaver> screenSaver;
    std::unique_ptr<LinuxAppLifecycleSource> source;
    // Not cleared during a test, so reported() takes running totals: one absence and return gives
    // 2, the next 4.
    QList<AppLifecycleState> states;
    int catchUps = 0;
};

// One way of going away and coming back, and how long the application was away.
struct AwayCase {
    const char *name;
    // Called with true to go away and false to come back; a case uses whichever of the three
    // objects its cause needs.
    std::function<void(testkit::FakeLogind &, testkit::FakeScreenSaver &, LinuxAppLifecycleSource &, bool away)> toggle;
    int awayMs;
    int catchUps;
};

class AwayTest : public LinuxLifecycleTest, public ::testing::WithParamInterface<AwayCase> {};

} // namespace

TEST_P(AwayTest, ComingBackCatchesUpOnlyAfterMoreThanTenSecondsAway)
{
    logind = std::make_unique<testkit::FakeLogind>(systemBus.connect());
    screenSaver = std::make_unique<testkit::FakeScreenSaver>(sessionBus.connect());
    ASSERT_TRUE(logind->isRegistered() && screenSaver->isRegistered());
    followBothBuses();
    EXPECT_EQ(source->sessionPath(), testkit::FakeLogind::kSessionPath);
    // The window's first showing is no resume.
    source->setMainWindowShown(true);

    GetParam().toggle(*logind, *screenSaver, *source, true);
    // The signal travels through the bus daemon, so the clock may move only once the state has
    // arrived. Advanced earlier, the absence would start late and 30000 ms away could measure as
    // 0.
    ASSERT_TRUE(reported(1));
    clock.advanceMs(GetParam().awayMs);
    GetParam().toggle(*logind, *screenSaver, *source, false);
    ASSERT_TRUE(reported(2));
    EXPECT_EQ(states.last(), AppLifecycleState::resumed);
    EXPECT_EQ(catchUps, GetParam().catchUps);
    EXPECT_EQ(instance->config().lifecycleUtil().lastResumeTime(), Clock::now());
    if (GetParam().catchUps) {
        EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kTopListPath) >= 1; }));
    }
}

// The limit is ten seconds: 8000 ms locked expects 0 catch-ups, 20000 ms hidden expects 1. The
// last lambda makes the case name the test's suffix, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Causes, AwayTest, ::testing::Values(
    AwayCase{"sleepThirtySeconds", [](auto &l, auto &, auto &, bool away) { l.prepareForSleep(away); }, 30000, 1},
    AwayCase{"lockedEightSeconds", [](auto &l, auto &, auto &, bool away) { away ? l.lock() : l.unlock(); }, 8000, 0},
    AwayCase{"lockedOneMinute", [](auto &l, auto &, auto &, bool away) { away ? l.lock() : l.unlock(); }, 60000, 1},
    AwayCase{"screenSaverOneMinute", [](auto &, auto &s, auto &, bool away) { s.setActive(away); }, 60000, 1},
    AwayCase{"windowHiddenTwentySeconds", [](auto &, auto &, auto &src, bool away) { src.setMainWindowShown(!away); }, 20000, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinuxLifecycleTest, AWakeFiveSecondsAfterTheLastHandledResumeDoesNotCatchUpAgain)
{
    logind = std::make_unique<testkit::FakeLogind>(systemBus.connect());
    followBothBuses();
    logind->lock();
    ASSERT_TRUE(reported(1));
    clock.advanceMs(60000);
    logind->unlock();
    ASSERT_TRUE(reported(2));
    ASSERT_EQ(catchUps, 1);

    // This wake comes 5 seconds after the handled unlock and ends an absence of only 5 seconds, so
    // the total stays at 1.
    logind->prepareForSleep(true);
    ASSERT_TRUE(reported(3));
    clock.advanceMs(5000);
    logind->prepareForSleep(false);
    ASSERT_TRUE(reported(4));
    EXPECT_EQ(catchUps, 1);
    EXPECT_TRUE(waitForLog(kResumedLine, 2));
}

TEST_F(LinuxLifecycleTest, SignalsFromAnotherSenderOrWithOtherArgumentsAreLoggedAndIgnored)
{
    logind = std::make_unique<testkit::FakeLogind>(systemBus.connect());
    screenSaver = std::make_unique<testkit::FakeScreenSaver>(sessionBus.connect());
    followBothBuses();

    // Someone else on the system bus claims the machine sleeps and the session locks.
    testkit::FakeBusService impostor(systemBus.connect(), QStringLiteral("org.example.Impostor"), QStringLiteral("/x"),
                                     QStringLiteral("org.example.Impostor"));
    // Path, interface and member equal logind's own signal; only the sending connection differs,
    // so the sender has to decide.
    impostor.sendSignal(testkit::FakeLogind::kManagerPath, testkit::FakeLogind::kManagerInterface,
                        QStringLiteral("PrepareForSleep"), {true});
    impostor.sendSignal(testkit::FakeLogind::kSessionPath, testkit::FakeLogind::kSessionInterface, QStringLiteral("Lock"));
    // The session bus too, for the screen saver.
    testkit::FakeBusService sessionImpostor(sessionBus.connect(), QStringLiteral("org.example.Impostor"), QStringLiteral("/x"),
                                            QStringLiteral("org.example.Impostor"));
    sessionImpostor.sendSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("ActiveChanged"), {true});
    // logind itself, with a text where the flag belongs.
    logind->sendSignal(testkit::FakeLogind::kManagerPath, testkit::FakeLogind::kManagerInterface,
                       QStringLiteral("PrepareForSleep"), {QStringLiteral("true")});

    // Four signals must be refused: two on the system bus, one on the session bus, one from logind
    // itself. Waiting for their four log lines proves the source has seen them, which gives the
    // empty `states` below its meaning.
    EXPECT_TRUE(testkit::waitUntil([] {
        int ignored = 0;
        for (const QString &line : testkit::logLines())
            ignored += line.startsWith(QStringLiteral("LinuxAppLifecycleSource: ignored"));
        return ignored == 4;
    }));
    EXPECT_TRUE(states.isEmpty());
    const QStringList lines = logLines();
    // In D-Bus signatures s is a string and b a boolean.
    EXPECT_TRUE(lines.contains(QStringLiteral("LinuxAppLifecycleSource: ignored org.freedesktop.login1.Manager.PrepareForSleep "
                                              "with arguments \"s\", not \"b\"")));

    // The real ones still count.
    logind->prepareForSleep(true);
    ASSERT_TRUE(reported(1));
    clock.advanceMs(30000);
    logind->prepareForSleep(false);
    ASSERT_TRUE(reported(2));
    EXPECT_EQ(catchUps, 1);
}

TEST_F(LinuxLifecycleTest, WithoutAnyBusTheWindowStillCatchesUpAndOneLineSaysWhy)
{
    // No socket is expected at this path, so Qt returns a connection object that is not connected.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tessbon-bus"),
                                                         QStringLiteral("linux-lifecycle-none"));
    ASSERT_FALSE(none.isConnected());
    follow(SessionBuses{none, none});
    source->setMainWindowShown(false);
    clock.advanceMs(20000);
    source->setMainWindowShown(true);
    // No wait is needed: setMainWindowShown() reports its state before it returns, and 20 seconds
    // hidden is over the limit.
    EXPECT_EQ(catchUps, 1);
    EXPECT_EQ(states, (QList<AppLifecycleState>{AppLifecycleState::hidden, AppLifecycleState::resumed}));

    EXPECT_TRUE(testkit::waitUntil([] {
        return testkit::logLines().filter(QStringLiteral("LinuxAppLifecycleSource")).size() == 1;
    }));
    const QString line = logLines().filter(QStringLiteral("LinuxAppLifecycleSource")).value(0);
    EXPECT_TRUE(line.startsWith(QStringLiteral("LinuxAppLifecycleSource: not followed: system bus (")));
    EXPECT_TRUE(line.contains(QStringLiteral("; session bus (")));
    // Qt keeps named connections process-wide until they are disconnected, so the name is released
    // for a repeated run.
    QDBusConnection::disconnectFromBus(QStringLiteral("linux-lifecycle-none"));
}

TEST_F(LinuxLifecycleTest, MissingServicesAreLoggedOnceAndAScreenSaverThatComesLaterIsHeard)
{
    followBothBuses();
    EXPECT_TRUE(source->sessionPath().isEmpty());
    EXPECT_TRUE(testkit::waitUntil([] {
        const QStringList lines = testkit::logLines().filter(QStringLiteral("LinuxAppLifecycleSource"));
        return lines.size() == 1 && lines[0].contains(QStringLiteral("logind session ("))
            && lines[0].contains(QStringLiteral("screen saver (no org.freedesktop.ScreenSaver or org.gnome.ScreenSaver"));
    }));

    // Registered only after follow() returned, so the source must still be listening for a service
    // that appears later.
    testkit::FakeScreenSaver gnome(sessionBus.connect(), testkit::FakeScreenSaver::Flavour::gnome);
    gnome.setActive(true);
    ASSERT_TRUE(reported(1));
    clock.advanceMs(60000);
    gnome.setActive(false);
    ASSERT_TRUE(reported(2));
    EXPECT_EQ(catchUps, 1);
}
