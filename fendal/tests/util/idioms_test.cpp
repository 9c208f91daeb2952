/*
 * Pins down the behaviour of the small asynchronous building blocks: detached tasks, the lock,
 * cancel tokens, observables, the clock with its timers, and the runner that allows one job at a
 * time. Tests with real delays run the event loop through testkit::await or testkit::waitUntil.
 * Tests on a ManualClock move the time by hand and check the outcome straight after advanceMs.
 * Many cases turn on lifetime, so the scopes and the order of declarations in them matter.
 */
#include "exception/im_error.h"
#include "testkit/await.h"
#include "util/async_lock.h"
#include "util/cancel_token.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/observable.h"
#include "util/one_at_a_time.h"

#include <QCoroTimer>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace fendal;
using namespace std::chrono_literals;

TEST(IMErrorTest, TextFormAndWhat)
{
    const IMError e(2005, QStringLiteral("x"));
    EXPECT_EQ(e.toString(), QStringLiteral("imerr(2005:x)"));
    EXPECT_STREQ(e.what(), "imerr(2005:x)");
    EXPECT_EQ(IMError(-1, QStringLiteral("登录失败")).toString(), QStringLiteral("imerr(-1:登录失败)"));
}

namespace {
// The wait comes before the throw, so the failure arises after the caller has got its task back.
// The text is taken by value because the coroutine still needs it after the suspension.
QCoro::Task<> failAfter(std::chrono::milliseconds delay, QString why)
{
    co_await QCoro::sleepFor(delay);
    throw IMError(7, why);
}

// Redirects the process-wide failure sink into a list for the length of a scope. The sink captures
// this, so the destructor has to remove it before lines is destroyed.
struct SinkCapture {
    QStringList lines;
    SinkCapture() { setDetachedFailureSink([this](const QString &l) { lines << l; }); }
    ~SinkCapture() { setDetachedFailureSink({}); }
};
}

TEST(RunDetachedTest, EscapedFailureIsWrittenToTheLog)
{
    SinkCapture sink;
    runDetached(failAfter(1ms, QStringLiteral("boom")), nullptr, QStringLiteral("refresh"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !sink.lines.isEmpty(); }));
    EXPECT_TRUE(sink.lines.first().startsWith(QStringLiteral("refresh")));
    EXPECT_TRUE(sink.lines.first().contains(QStringLiteral("imerr(7:boom)")));
}

TEST(RunDetachedTest, NothingHappensOnceTheOwnerIsGone)
{
    SinkCapture sink;
    auto owner = std::make_unique<QObject>();
    // The owner goes away while the task still sleeps, 5 ms before the failure.
    runDetached(failAfter(5ms, QStringLiteral("late")), owner.get());
    owner.reset();
    bool finished = false;
    // Waiting 40 ms gives the failure at 5 ms time to happen; without the wait the empty list
    // would prove nothing.
    QTimer::singleShot(40, [&] { finished = true; });
    testkit::waitUntil([&] { return finished; });
    EXPECT_TRUE(sink.lines.isEmpty());
}

namespace {
// The guard lives in the coroutine frame and keeps the lock across the sleep, so a second entry
// between the plus and the minus would show in the trace.
QCoro::Task<> critical(AsyncLock &lock, QStringList &trace, QString name, std::chrono::milliseconds hold)
{
    auto guard = co_await lock.lock();
    trace << name + QStringLiteral("+");
    co_await QCoro::sleepFor(hold);
    trace << name + QStringLiteral("-");
}

// QCoro tasks start running when they are called, so a takes the lock before b and c ask for it.
// The hold times fall from 10 ms to 0 ms, so without the lock c would finish first and a last.
QCoro::Task<> all(AsyncLock &lock, QStringList &trace)
{
    auto a = critical(lock, trace, QStringLiteral("a"), 10ms);
    auto b = critical(lock, trace, QStringLiteral("b"), 1ms);
    auto c = critical(lock, trace, QStringLiteral("c"), 0ms);
    co_await a;
    co_await b;
    co_await c;
}

// The exception unwinds the frame and with it the guard, which is what frees the lock.
QCoro::Task<> throwingInside(AsyncLock &lock)
{
    auto guard = co_await lock.lock();
    throw IMError(1, QStringLiteral("inside"));
}
}

TEST(AsyncLockTest, SerialisesInArrivalOrder)
{
    AsyncLock lock;
    QStringList trace;
    testkit::await(all(lock, trace));
    EXPECT_EQ(trace, (QStringList{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLockTest, ReleasedWhenTheHolderFails)
{
    AsyncLock lock;
    EXPECT_THROW(testkit::await(throwingInside(lock)), IMError);
    EXPECT_FALSE(lock.isLocked());
}

TEST(CancelTokenTest, EachTokenIsIndependent)
{
    ImCancelToken a, b;
    QSignalSpy spy(a.cancelToken.get(), &CancelHandle::cancelled);
    EXPECT_NE(a.cancelToken, b.cancelToken);
    // Cancelling twice must still emit the signal once.
    a.cancel();
    a.cancel();
    EXPECT_TRUE(a.isCancelled());
    EXPECT_FALSE(b.isCancelled());
    EXPECT_EQ(spy.count(), 1);
}

namespace {
// Like a service call whose request keeps the caller's handle after the call has returned.
QCoro::Task<> handOver(CancelHandlePtr &request, QPointer<CancelHandle> &watch, ImCancelToken cancelToken = {})
{
    // The request shares ownership of the handle, while the QPointer merely watches it and turns
    // null when the object is deleted.
    request = cancelToken.cancelToken;
    watch = request.get();
    co_await QCoro::sleepFor(0ms);
}

QCoro::Task<> awaitWithTheDefaultToken(CancelHandlePtr &request, QPointer<CancelHandle> &watch)
{
    co_await handOver(request, watch);
}
}

// The default token is made inside the caller's co_await expression, where GCC 12 destroyed an
// aggregate temporary twice: the handle was freed while the request still held it.
TEST(CancelTokenTest, ADefaultTokenMadeInsideAnAwaitStaysWithItsLastHolder)
{
    CancelHandlePtr request;
    QPointer<CancelHandle> watch;
    testkit::await(awaitWithTheDefaultToken(request, watch));
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(watch.data(), request.get());
    // A count of one shows that the temporary token and the parameter copy have both let go, so
    // the reset below deletes the handle.
    EXPECT_EQ(request.use_count(), 1);
    request.reset();
    EXPECT_TRUE(watch.isNull());
}

// Subscribing does not report the current value, and setting 1 over 1 is silent. The two entries
// come from set(2) and from refresh, which repeats the value without a change. After close the
// value can still be changed, but nobody is told.
TEST(ObservableTest, NotifiesOnlyOnChangeUnlessRefreshedAndStopsWhenClosed)
{
    Observable<int> value(1);
    QList<int> seen;
    QObject context;
    value.subscribe(&context, [&](const int &v) { seen << v; });
    value.set(1);
    value.set(2);
    value.refresh();
    EXPECT_EQ(seen, (QList<int>{2, 2}));
    value.close();
    value.set(3);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(value.value(), 3);
}

TEST(ObservableTest, SubscriptionEndsWithItsContext)
{
    Observable<QString> value;
    int calls = 0;
    {
        QObject context;
        value.subscribe(&context, [&](const QString &) { ++calls; });
        value.set(QStringLiteral("a"));
    }
    value.set(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
}

TEST(ClockTest, ManualClockReplacesNowUntilDestroyed)
{
    {
        ManualClock clock(1'000'000);
        EXPECT_EQ(Clock::nowMicros(), 1'000'000);
        // The start of 1,000,000 microseconds is 1000 ms, so 1500 ms more make 2500.
        clock.advanceMs(1500);
        EXPECT_EQ(Clock::nowMs(), 2500);
    }
    EXPECT_GT(Clock::nowMs(), 1'600'000'000'000);
}

#include "util/clock_timer.h"

// Inside a callback the clock shows the deadline being served, not the end of the advance. Moving
// to 299 serves 100, 200 and 250 in that order and stops 1 ms short of the third period.
TEST(ClockTimerTest, ManualClockFiresTimersInDeadlineOrderWithoutSleeping)
{
    ManualClock clock(0);
    QStringList fired;
    QObject context;
    ClockTimer periodic;
    periodic.setInterval(100);
    QObject::connect(&periodic, &ClockTimer::timeout, [&] { fired << QStringLiteral("p@%1").arg(Clock::nowMs()); });
    periodic.start();
    ClockTimer::singleShot(250, &context, [&] { fired << QStringLiteral("s@%1").arg(Clock::nowMs()); });
    clock.advanceMs(299);
    EXPECT_EQ(fired, (QStringList{"p@100", "p@200", "s@250"}));
    EXPECT_EQ(Clock::nowMs(), 299);
    periodic.stop();
    clock.advanceMs(1000);
    EXPECT_EQ(fired.size(), 3);
}

namespace {
QCoro::Task<> sleeper(QStringList &trace)
{
    co_await sleepMs(20000);
    trace << QStringLiteral("woke@%1").arg(Clock::nowMs());
}
}

TEST(ClockTimerTest, SleepOnTheManualClock)
{
    ManualClock clock(0);
    QStringList trace;
    // The task runs up to its sleep at once, so its deadline is set at 20000 before the clock
    // moves.
    auto task = sleeper(trace);
    clock.advanceMs(19999);
    EXPECT_TRUE(trace.isEmpty());
    clock.advanceMs(1);
    EXPECT_EQ(trace, QStringList{"woke@20000"});
}

TEST(OneAtATimeTest, AsksDuringARunMakeOneMoreRunAndAFailedRunStopsNothing)
{
    QObject owner;
    OneAtATime runs;
    int started = 0;
    // The captures belong to the lambda object and not to the coroutine frame, so job has to
    // outlive each suspended run.
    const auto job = [&]() -> QCoro::Task<> {
        ++started;
        co_await QCoro::sleepFor(5ms);
        if (started == 1)
            throw IMError(7, QStringLiteral("first"));
    };
    // The first ask starts a run immediately. The three that follow during it merge into a single
    // further run, which takes place although the first one throws, so started ends at 2. An ask
    // made while idle then starts the third.
    runs.ask(&owner, job, "test");
    EXPECT_TRUE(runs.running());
    for (int i = 0; i < 3; ++i)
        runs.ask(&owner, job, "test");
    ASSERT_TRUE(testkit::waitUntil([&] { return !runs.running(); }));
    EXPECT_EQ(started, 2);

    runs.ask(&owner, job, "test");
    ASSERT_TRUE(testkit::waitUntil([&] { return !runs.running(); }));
    EXPECT_EQ(started, 3);
}
