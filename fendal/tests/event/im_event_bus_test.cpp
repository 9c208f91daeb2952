/*
 * Drives the event bus on a hand-moved clock to pin when and in what order listeners hear an
 * event, then runs real main and child instances to check the unread total a child writes to the
 * shared account store. The bus tests note deliveries with their time and compare the whole list,
 * so an extra, missing or early event fails them. The instance tests replace the unread-counts
 * source, emit a conversation event on the child and wait until the main instance announces the
 * changed child account. Those announcements are counted in one running number, so the waits in a
 * test build on each other.
 */
#include "config/fendal.h"
#include "event/im_event_bus.h"
#include "storage/child_account_storage.h"
#include "testkit/await.h"
#include "testkit/fake_realtime_server.h"
#include "util/settings.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace fendal;

namespace {

// Messages made here share one fixed id, so a test can tell them apart only by their text.
MessageModelPtr message(const QString &text)
{
    MessageFields fields;
    fields.text = text;
    return MessageModel::create(QStringLiteral("0123456789abcdef01234567"), fields);
}

// A bus on the manual clock, with every delivery noted as (ms after the start, payload).
class BusOnClock : public ::testing::Test {
protected:
    // The clock has to stay the first member: members are built in this order, so t0 and the bus
    // already see manual time.
    ManualClock clock;
    const qint64 t0 = Clock::nowMs();
    ImEventBus bus;
    QList<QPair<qint64, QString>> seen;

    void note(const QString &what) { seen.append({Clock::nowMs() - t0, what}); }
    // Takes a time since the start, not a step: at(1150) after at(1100) moves the clock by 50.
    // Times must therefore rise within a test.
    void at(qint64 ms) { clock.advanceMs(ms - (Clock::nowMs() - t0)); }
};

} // namespace

// Five events from four streams are emitted in a row without returning to the event loop. Nothing
// may be noted until the loop runs, and then the order of emission holds across streams, not just
// within one.
TEST_F(BusOnClock, EventsReachListenersOnlyAfterTheEmittingCallReturned)
{
    QObject ctx;
    bus.onMessageReceived().listen(&ctx, [this](MessageModelPtr m) { note(QStringLiteral("received ") + *m->text); });
    bus.onMessageSend().listen(&ctx, [this](MessageModelPtr m) { note(QStringLiteral("sent ") + *m->text); });
    bus.onNotificationReceived().listen(&ctx, [this](const im::message::pb::NotifyMessage &n) {
        note(QStringLiteral("notice ") + QString::fromStdString(n.text()));
    });
    bus.onChildAccountUpdate().listen(&ctx, [this] { note(QStringLiteral("children")); });

    im::message::pb::NotifyMessage notice;
    notice.set_text("pcLogin");
    bus.emitNewMessage(message(QStringLiteral("a")));
    bus.emitMessageSend(message(QStringLiteral("b")));
    bus.emitNewNotification(notice);
    bus.emitChildAccountUpdate();
    bus.emitNewMessage(message(QStringLiteral("c")));
    EXPECT_TRUE(seen.isEmpty());
    QCoreApplication::processEvents();
    // Unthrottled streams deliver every event, in order.
    EXPECT_EQ(seen, (QList<QPair<qint64, QString>>{{0, QStringLiteral("received a")},
                                                   {0, QStringLiteral("sent b")},
                                                   {0, QStringLiteral("notice pcLogin")},
                                                   {0, QStringLiteral("children")},
                                                   {0, QStringLiteral("received c")}}));
}

// The second message comes 100 ms after the first, within the period, so it is held and its own
// timer ends at 100 + 300 = 400.
TEST_F(BusOnClock, MessageUpdatesAreThrottledTo300ms)
{
    QObject ctx;
    bus.onMessageUpdate().listen(&ctx, [this](MessageModelPtr m) { note(*m->text); });
    bus.emitMessageUpdate(message(QStringLiteral("first")));
    at(100);
    bus.emitMessageUpdate(message(QStringLiteral("second")));
    at(1000);
    // One event for each, the second once the timer its arrival started has run out.
    EXPECT_EQ(seen, (QList<QPair<qint64, QString>>{{0, QStringLiteral("first")}, {400, QStringLiteral("second")}}));

    // Three changes in one held window: one deferred event carrying the last.
    seen.clear();
    // The last delivery was at 400, so at 1000 the period is long over and x goes at once. y1 at
    // 1100 then starts a timer to 1400, and y2 and y3 replace the held value without moving that
    // end.
    bus.emitMessageUpdate(message(QStringLiteral("x")));
    at(1100);
    bus.emitMessageUpdate(message(QStringLiteral("y1")));
    at(1150);
    bus.emitMessageUpdate(message(QStringLiteral("y2")));
    at(1200);
    bus.emitMessageUpdate(message(QStringLiteral("y3")));
    at(2000);
    EXPECT_EQ(seen, (QList<QPair<qint64, QString>>{{1000, QStringLiteral("x")}, {1400, QStringLiteral("y3")}}));
}

// The throttle holds one value for the stream, whatever the channel. A, held at 450, is due at 450
// + 500 = 950; B at 520 passes it because the last delivery was at 0. The listener so hears B
// before the older A.
TEST_F(BusOnClock, ConversationWorkedExampleWith500ms)
{
    QObject ctx;
    bus.onConversationUpdate().listen(&ctx, [this](const QString &c) { note(c); });
    bus.emitConversationUpdate(QStringLiteral("c0"));
    at(450);
    bus.emitConversationUpdate(QStringLiteral("A")); // held, timer to 950
    at(520);
    bus.emitConversationUpdate(QStringLiteral("B")); // more than 500 since the last: at once
    at(2000);
    EXPECT_EQ(seen, (QList<QPair<qint64, QString>>{
                        {0, QStringLiteral("c0")}, {520, QStringLiteral("B")}, {950, QStringLiteral("A")}}));
}

// Emits at 0, 50 and so on up to 850. The first goes at once, the one at 50 starts the timer, and
// the rest fall into that wait. The second delivery at 950 is 50 + 900, so no emit of this burst
// comes late enough to pass directly.
TEST_F(BusOnClock, UserListBurstGivesAtMostTwoEvents)
{
    QObject ctx;
    bus.onUserListUpdate().listen(&ctx, [this] { note(QStringLiteral("users")); });
    for (int ms = 0; ms < 900; ms += 50) {
        at(ms);
        bus.emitUserListUpdate();
    }
    at(3000);
    EXPECT_EQ(seen, (QList<QPair<qint64, QString>>{{0, QStringLiteral("users")}, {950, QStringLiteral("users")}}));
}

// ---- the child account's unread total ---------------------------------------------------------

namespace {

// The realtime keyset of the instances: a child's stored token resumes its login, which connects.
PubNubConfig g_keys;

// Blocks until the instance is ready. Without a model it is a main instance, with one a child. The
// keys are read from g_keys at this moment, so they must be set before the call.
std::unique_ptr<Fendal> makeInstance(std::optional<ChildAccountModel> child = std::nullopt)
{
    return testkit::await(Fendal::initialize({}, g_keys, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")},
                                             std::move(child)));
}

ChildAccountModel childModel(qint64 id)
{
    ChildAccountModel c;
    c.userId = id;
    c.userUUid = QStringLiteral("child-%1").arg(id);
    c.token = QStringLiteral("token-%1").arg(id);
    return c;
}

// Children made in a test are locals of its body, so they are gone before TearDown destroys the
// main instance and resets the account store they write to.
class ChildUnreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server needs its keys and must be listening before its origin and keys are copied
        // into the settings and g_keys, and both must be in place before the first instance is
        // made.
        realtime.setKeys(QStringLiteral("pub"), QStringLiteral("sub"), QStringLiteral("0123456789abcdef"));
        ASSERT_TRUE(realtime.listen());
        m_savedOrigin = Settings::current().pubnubOrigin;
        Settings::current().pubnubOrigin = realtime.origin();
        g_keys = PubNubConfig{realtime.publishKey(), realtime.subscribeKey(), realtime.cipherKey()};
        main = makeInstance();
        main->user().loginUser().setUserId(5);
        watch(*main);
    }
    void TearDown() override
    {
        main.reset();
        ChildAccountStorage::resetForTests();
        g_keys = PubNubConfig{};
        Settings::current().pubnubOrigin = m_savedOrigin;
    }

    // The instance's unread counts come from `counts`; each request is noted in `asked`.
    void watch(Fendal &f)
    {
        f.setUnreadCountsSource([this](Fendal *asking) -> QCoro::Task<QList<std::optional<qint64>>> {
            asked << asking;
            co_return counts;
        });
    }
    // The source is replaced only after the instance is made, so the total a child tells on
    // creation does not come from counts and leaves no entry in asked.
    std::unique_ptr<Fendal> makeWatched(std::optional<ChildAccountModel> child)
    {
        auto f = makeInstance(std::move(child));
        watch(*f);
        return f;
    }

    // Waits until the main bus has announced `n` child-account changes.
    void waitForAnnouncements(int n)
    {
        // A fatal assertion in a helper leaves only the helper. After a timeout the test body goes
        // on, and its own checks fail as well.
        ASSERT_TRUE(testkit::waitUntil([&] { return announced >= n; })) << announced;
    }

    // Child 77 in the store and its instance, once it has told the total its own stores hold:
    // two announcements, the record's and the total's.
    std::unique_ptr<Fendal> madeChild77(QObject &ctx)
    {
        // Listening starts before the save, or the first announcement would be missed. Waiting for
        // it before the child is made keeps the two announcements from being mixed up.
        main->onChildAccountUpdate().listen(&ctx, [this] { ++announced; });
        testkit::await(ChildAccountStorage::saveUser(childModel(77)));
        waitForAnnouncements(1);
        auto child = makeWatched(childModel(77));
        waitForAnnouncements(2);
        return child;
    }

    testkit::FakeRealtimeServer realtime;
    QString m_savedOrigin;
    std::unique_ptr<Fendal> main;
    QList<Fendal *> asked;
    // Copied when a request runs, not when the source is set, so a test assigns it before it
    // emits.
    QList<std::optional<qint64>> counts;
    int announced = 0;
};

} // namespace

TEST_F(ChildUnreadTest, ChildInstanceStoresItsUnreadTotalAfterEachConversationEvent)
{
    ManualClock clock;
    QObject ctx;
    // Made, the child tells at once what its own stores hold (nothing yet).
    auto child = madeChild77(ctx);
    ASSERT_TRUE(child->isChild());
    const auto stored = [] { return testkit::await(ChildAccountStorage::getAllUsers()); };
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].unreadCount, 0);
    QStringList channels;
    child->onConversationUpdate().listen(&ctx, [&](const QString &c) { channels << c; });

    // A count that is absent adds nothing: 3 + 4 = 7.
    counts = {3, std::nullopt, 4};
    child->eventBus().emitConversationUpdate(QStringLiteral("c1"));
    waitForAnnouncements(3);
    EXPECT_EQ(channels, QStringList{QStringLiteral("c1")});
    EXPECT_EQ(asked, QList<Fendal *>{child.get()});
    EXPECT_EQ(stored()[0].unreadCount, 7);

    // Each delivered event rewrites the total.
    clock.advanceMs(600);
    counts = {1};
    child->eventBus().emitConversationUpdate(QStringLiteral("c2"));
    waitForAnnouncements(4);
    EXPECT_EQ(stored()[0].unreadCount, 1);
}

// Two updates in flight: the one that read the stores first but answers last writes nothing over
// the newer total.
TEST_F(ChildUnreadTest, ASlowerEarlierReadDoesNotOverwriteANewerTotal)
{
    ManualClock clock;
    QObject ctx;
    auto child = madeChild77(ctx);

    // The first read answers only when the gate opens.
    QTimer gate;
    // A real Qt timer that stays idle until started, so the first read hangs for as long as the
    // test needs, whatever the manual clock does.
    gate.setSingleShot(true);
    int reads = 0;
    child->setUnreadCountsSource([&](Fendal *) -> QCoro::Task<QList<std::optional<qint64>>> {
        if (++reads == 1) {
            co_await qCoro(&gate, &QTimer::timeout);
            co_return QList<std::optional<qint64>>{9};
        }
        co_return QList<std::optional<qint64>>{1};
    });
    child->eventBus().emitConversationUpdate(QStringLiteral("c1"));
    // The second event may go out only once the first read is waiting at the gate; otherwise it
    // would not be certain which read came first.
    ASSERT_TRUE(testkit::waitUntil([&] { return reads == 1; }));
    clock.advanceMs(600);
    child->eventBus().emitConversationUpdate(QStringLiteral("c2"));
    // The third announcement belongs to the second read, which stored 1 while the first was still
    // waiting.
    waitForAnnouncements(3);
    gate.start(0);
    // That nothing is written cannot be waited for, so the late answer of 9 gets 50 ms to do its
    // harm before the checks.
    testkit::settle(50);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(testkit::await(ChildAccountStorage::getAllUsers())[0].unreadCount, 1);
}

// The listener hearing c1 proves the event was delivered. One more turn of the loop then gives a
// wrongly started count or write the chance to show.
TEST_F(ChildUnreadTest, MainInstanceWritesNoUnreadCount)
{
    QObject ctx;
    QStringList channels;
    main->onConversationUpdate().listen(&ctx, [&](const QString &c) { channels << c; });
    main->onChildAccountUpdate().listen(&ctx, [this] { ++announced; });
    main->eventBus().emitConversationUpdate(QStringLiteral("c1"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !channels.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(announced, 0);
}

// Child 88 has an instance but was never saved, so storing its total fails. That failure ends in
// the detached-failure sink and must not keep the event from the listener or announce a change.
TEST_F(ChildUnreadTest, ChildMissingFromTheStoreStillGetsItsConversationEvent)
{
    QObject ctx;
    QStringList channels;
    QStringList failures;
    setDetachedFailureSink([&](const QString &line) { failures << line; });
    auto child = makeWatched(childModel(88));
    child->onConversationUpdate().listen(&ctx, [&](const QString &c) { channels << c; });
    main->onChildAccountUpdate().listen(&ctx, [this] { ++announced; });
    counts = {2};
    child->eventBus().emitConversationUpdate(QStringLiteral("c9"));
    // Other work of the instance (its pinned-channel load against no server) may fail first.
    const auto missingChild = [&] {
        return std::any_of(failures.cbegin(), failures.cend(),
                           [](const QString &line) { return line.contains(QStringLiteral("用户 88 不存在")); });
    };
    // Not a fatal assertion: the sink refers to the local failures list and has to be cleared on
    // the next line even when the wait times out.
    EXPECT_TRUE(testkit::waitUntil(missingChild)) << failures.join(QLatin1Char('\n')).toStdString();
    setDetachedFailureSink({});
    EXPECT_EQ(channels, QStringList{QStringLiteral("c9")});
    EXPECT_EQ(announced, 0);
}

// The streams an instance hands out must point to the same bus object that eventBus() returns, so
// an event emitted on the bus reaches a listener that registered through the instance.
TEST(FendalEventBusTest, MadeOnceAtFirstUseAndItsStreamsAreTheBus)
{
    auto f = makeInstance();
    ImEventBus &bus = f->eventBus();
    EXPECT_EQ(&f->eventBus(), &bus);
    EXPECT_EQ(f->onMessageReceived().bus(), &bus);
    EXPECT_EQ(f->onUserListUpdate().bus(), &bus);

    QObject ctx;
    int received = 0;
    f->onMessageReceived().listen(&ctx, [&](MessageModelPtr) { ++received; });
    bus.emitNewMessage(message(QStringLiteral("hi")));
    ASSERT_TRUE(testkit::waitUntil([&] { return received == 1; }));
}
