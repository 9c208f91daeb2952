/*
 * Checks the life cycle that ControllerRegistry gives its controllers: init, ready and close
 * calls, lazy creation, replacement, and removal by type, by route or all at once. Probe writes
 * its callbacks to a log that the test owns, and can start a task that sleeps on the library
 * clock. nextLoopTurn() lets posted work and pending deletions run, which lets the tests tell a
 * closed controller from a deleted one. Logs are declared before the registry, because controllers
 * closed at its end still write to them.
 */
#include "engine/controller_registry.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

void nextLoopTurn()
{
    QCoreApplication::processEvents();
    // processEvents() alone does not carry out deleteLater() when no event loop is running, so
    // these events are sent explicitly; the null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Probe : public Controller {
public:
    explicit Probe(QStringList *log) : log(log) {}

    // Waits 100 ms on the library clock, then counts one step on this controller.
    void startWork(int *touched) { fendal::runDetached(work(touched), this); }
    int steps = 0;

protected:
    void onInit() override { *log << QStringLiteral("init"); }
    void onReady() override { *log << QStringLiteral("ready"); }
    void onClose() override { *log << QStringLiteral("close"); }

private:
    QCoro::Task<> work(int *touched)
    {
        // Taken before the first suspension and kept in the coroutine itself, because after the
        // sleep the controller may be gone and its members must not be read to find out.
        const auto alive = liveness();
        co_await fendal::sleepMs(100);
        if (!alive)
            co_return;
        // Members may be used only past the check above; a task that resumes after removal leaves
        // both counters as they were.
        ++steps;
        ++*touched;
    }

    QStringList *log;
};

// A second type, so that the tests can show that entries are looked up and removed by type.
class Other : public Controller {};

TEST(ControllerRegistry, CallsInitAtOnceReadyOnTheNextTurnAndCloseOnRemoval)
{
    QStringList log;
    ControllerRegistry registry;
    // The QPointer becomes null when the object is deleted, which the last check of this test
    // relies on.
    QPointer<Probe> probe = registry.put<Probe>(std::make_unique<Probe>(&log));
    EXPECT_EQ(log, QStringList{QStringLiteral("init")});
    EXPECT_EQ(registry.find<Probe>(), probe.data());
    EXPECT_EQ(registry.find<Other>(), nullptr);

    nextLoopTurn();
    EXPECT_EQ(log, (QStringList{QStringLiteral("init"), QStringLiteral("ready")}));

    EXPECT_TRUE(registry.remove<Probe>());
    EXPECT_EQ(log.last(), QStringLiteral("close"));
    EXPECT_EQ(registry.find<Probe>(), nullptr);
    EXPECT_FALSE(registry.remove<Probe>());
    // remove() has already called onClose(), but the object is deleted only in a later turn.
    nextLoopTurn();
    EXPECT_TRUE(probe.isNull());
}

TEST(ControllerRegistry, AControllerRemovedBeforeItsFirstTurnIsNeverReady)
{
    QStringList log;
    ControllerRegistry registry;
    // No loop turn runs between this and the removal, so the pending ready call must be dropped:
    // the log goes from init straight to close.
    registry.put<Probe>(std::make_unique<Probe>(&log));
    registry.remove<Probe>();
    nextLoopTurn();
    EXPECT_EQ(log, (QStringList{QStringLiteral("init"), QStringLiteral("close")}));
}

TEST(ControllerRegistry, ALazyControllerIsMadeAtItsFirstLookUpOnly)
{
    QStringList log;
    int made = 0;
    ControllerRegistry registry;
    registry.lazyPut<Probe>([&] {
        ++made;
        return std::make_unique<Probe>(&log);
    });
    // Asking whether the type is registered must not run the factory; only find() does.
    EXPECT_TRUE(registry.isRegistered<Probe>());
    EXPECT_EQ(made, 0);
    Probe *probe = registry.find<Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(registry.find<Probe>(), probe);
    EXPECT_EQ(made, 1);
    // A second lazy registration of a registered type changes nothing.
    registry.lazyPut<Probe>([&] { return std::make_unique<Probe>(&log); });
    EXPECT_EQ(registry.find<Probe>(), probe);
    // Removing a lazy entry that was never made closes nothing.
    registry.remove<Probe>();
    registry.lazyPut<Probe>([&] { return std::make_unique<Probe>(&log); });
    // The Probe removed earlier had been made and logged its close, so the log is emptied to leave
    // only what the unmade entry would write.
    log.clear();
    registry.remove<Probe>();
    EXPECT_TRUE(log.isEmpty());
}

TEST(ControllerRegistry, PutReplacesTheControllerOfTheSameType)
{
    // One log for each instance, so that the close can be traced to the first Probe and not to its
    // replacement.
    QStringList first, second;
    ControllerRegistry registry;
    registry.put<Probe>(std::make_unique<Probe>(&first));
    Probe *replacement = registry.put<Probe>(std::make_unique<Probe>(&second));
    EXPECT_EQ(first.last(), QStringLiteral("close"));
    EXPECT_EQ(registry.find<Probe>(), replacement);
}

// Removes the controller it made (registered before itself) when it closes.
class Owner : public Controller {
public:
    explicit Owner(ControllerRegistry &registry) : registry(registry) { registry.put<Other>(std::make_unique<Other>()); }

protected:
    // In the test below this runs inside clear(), so another entry disappears while the registry
    // is being emptied.
    void onClose() override { registry.remove<Other>(); }

private:
    ControllerRegistry &registry;
};

TEST(ControllerRegistry, ClearingSurvivesACloseThatRemovesAnOlderController)
{
    ControllerRegistry registry;
    registry.put<Owner>(std::make_unique<Owner>(registry));
    QPointer<Controller> made = registry.find<Other>();
    ASSERT_NE(made, nullptr);
    registry.clear();
    EXPECT_EQ(registry.find<Owner>(), nullptr);
    EXPECT_EQ(registry.find<Other>(), nullptr);
    // Leaving the registry is not yet deletion; after this turn the QPointer shows that the older
    // controller was freed too.
    nextLoopTurn();
    EXPECT_EQ(made, nullptr);
}

TEST(ControllerRegistry, RemovingARouteRemovesOnlyItsControllers)
{
    QStringList log;
    ControllerRegistry registry;
    // The second argument ties the controller to a route, and removeRoute() selects by it.
    registry.put<Probe>(std::make_unique<Probe>(&log), QStringLiteral("/a"));
    registry.put<Other>(std::make_unique<Other>(), QStringLiteral("/b"));
    registry.removeRoute(QStringLiteral("/a"));
    EXPECT_EQ(registry.find<Probe>(), nullptr);
    EXPECT_NE(registry.find<Other>(), nullptr);
}

TEST(ControllerRegistry, ATaskOfARemovedControllerNeverTouchesItAfterResuming)
{
    // With this clock the 100 ms sleep ends when the test calls advanceMs(100), so the test
    // decides whether a task resumes before or after the deletion.
    fendal::ManualClock clock;
    QStringList log;
    int touched = 0;
    ControllerRegistry registry;

    Probe *kept = registry.put<Probe>(std::make_unique<Probe>(&log));
    kept->startWork(&touched);
    clock.advanceMs(100);
    EXPECT_EQ(touched, 1);

    QPointer<Probe> removed = registry.find<Probe>();
    removed->startWork(&touched);
    registry.remove<Probe>();
    // Resumes while the controller still exists (deletion waits for a later turn) ...
    clock.advanceMs(100);
    EXPECT_EQ(touched, 1);
    // Both counters still hold the 1 from the first task; a 2 would mean that the second task got
    // past its liveness check.
    EXPECT_EQ(removed->steps, 1);
    // ... and after it is gone.
    QPointer<Probe> deleted = registry.put<Probe>(std::make_unique<Probe>(&log));
    deleted->startWork(&touched);
    registry.remove<Probe>();
    nextLoopTurn();
    EXPECT_TRUE(deleted.isNull());
    clock.advanceMs(100);
    EXPECT_EQ(touched, 1);
}

TEST(ControllerRegistry, TheRegistryEndClosesNewestFirst)
{
    QStringList log;
    struct Named : Controller {
        Named(QStringList *log, QString name) : log(log), name(std::move(name)) {}
        void onClose() override { *log << name; }
        QStringList *log;
        QString name;
    };
    // Two types are needed because a second put() of the same type would replace the first
    // controller.
    struct A : Named { using Named::Named; };
    struct B : Named { using Named::Named; };
    {
        // The inner scope ends the registry while the log is still there to be read.
        ControllerRegistry registry;
        registry.put<A>(std::make_unique<A>(&log, QStringLiteral("a")));
        registry.put<B>(std::make_unique<B>(&log, QStringLiteral("b")));
    }
    EXPECT_EQ(log, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

} // namespace
