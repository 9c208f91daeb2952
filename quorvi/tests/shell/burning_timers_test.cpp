/*
 * Checks how BurningMessageTimerManager turns the start time stored in a message into a countdown,
 * and when it asks the server to delete the message. A message is built with its start some
 * seconds in the past and handed to addMessage, which counts it, deletes it or ignores it. Time
 * moves only when a test advances the manual clock, so the remaining seconds can be compared
 * exactly. Deletions travel over HTTP to a fake server and are therefore waited for. The last test
 * adds a second server to show which account a deletion goes through.
 */
#include "shell_fixture.h"

#include "manager/burning_message_timer_manager.h"
#include "network/api/message_api.h"
#include "util/clock.h"

namespace shelltest {
namespace {

using fendal::MessageFields;
using fendal::MessageModel;
using fendal::MessageModelPtr;

class BurningTimersTest : public ShellTest {
protected:
    void SetUp() override
    {
        // Nothing passes the clock on, so creating it is what puts it into effect; it comes before
        // the base SetUp so that whatever is built there already runs on it.
        clock = std::make_unique<fendal::ManualClock>();
        ShellTest::SetUp();
        // Forgets the requests of the setup, so that the counts cover only what the test causes.
        server.clearRequests();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the shell goes first, while the clock it runs on still exists.
        ShellTest::TearDown();
        clock.reset();
    }
    // Whole seconds, the unit in which burnExpireTime is stored.
    qint64 now() const { return clock->micros() / 1'000'000; }
    // A burn message of `type` whose countdown started `secondsAgo` seconds ago.
    MessageModelPtr opened(qint64 type, qint64 secondsAgo, qint64 token = 5000)
    {
        // Despite its name, burnExpireTime holds the moment the countdown started, so 8 seconds
        // ago is written as now() - 8. The id is the same for each message built here; a test that
        // wants a separate countdown passes another token, while two messages with the default
        // token share one.
        return MessageModel::create(
            QStringLiteral("0123456789abcdef01234567"),
            MessageFields{.channel = QStringLiteral("c1"),
                          .extraInfo = QStringLiteral("{\"w\":1,\"burnExpireTime\":%1}").arg(now() - secondsAgo),
                          .type = type,
                          .pubTimeServer = token,
                          .status = 1,
                          .isBurn = 1});
    }
    // Counts the main account's server only; the child account's test keeps a count of its own.
    int deletions() const { return server.count(fendal::MessageApi::removePath); }
    BurningMessageTimerManager &timers() { return owner->burningTimers(); }

    std::unique_ptr<fendal::ManualClock> clock;
};

struct LoadCase {
    const char *name;
    qint64 type;
    qint64 secondsAgo;
    qint64 status;
    // A value of 0 is not the same as nullopt: the message is still registered, with no seconds
    // left.
    std::optional<qint64> left; // counting with these seconds; nullopt: not counting
    bool deleted;
};

class BurnLoadTest : public BurningTimersTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BurnLoadTest, RegistersOrDeletes)
{
    const LoadCase &c = GetParam();
    MessageModelPtr message = opened(c.type, c.secondsAgo);
    message->status = c.status;
    timers().addMessage(message);

    EXPECT_EQ(timers().isCounting(*message), c.left.has_value());
    if (c.left) {
        EXPECT_EQ(message->burnSecondsLeft().value(), *c.left);
        EXPECT_TRUE(message->isBurnCounting().value());
        EXPECT_TRUE(timers().isTimerRunning());
    }
    if (c.deleted) {
        // Ends the test if no request arrives, since first() on the next line needs one.
        ASSERT_TRUE(testkit::waitUntil([&] { return deletions() == 1; }));
        const QJsonObject body = server.requests(fendal::MessageApi::removePath).first().jsonObject();
        EXPECT_EQ(body.value(QStringLiteral("channel")).toString(), QStringLiteral("c1"));
    } else {
        settle(30);
        EXPECT_EQ(deletions(), 0);
    }
}

// The time allowed depends on the type: type 1 gets 60 seconds (60 - 8 = 52), types 3 and 11 get 6
// (6 - 5 = 1), and type 4 is over after 8. Exactly 0 left still counts as running; only a start
// further back is expired. A start in the future is deleted at once instead of counting down from
// 70. With status 2 an expired message is neither counted nor deleted again.
INSTANTIATE_TEST_SUITE_P(
    Table, BurnLoadTest,
    ::testing::Values(LoadCase{"FileOpenedEightSecondsAgo", 4, 8, 1, std::nullopt, true},
                      LoadCase{"TextOpenedEightSecondsAgo", 1, 8, 1, 52, false},
                      LoadCase{"VoiceOpenedFiveSecondsAgo", 11, 5, 1, 1, false},
                      LoadCase{"VideoAtItsEnd", 3, 6, 1, 0, false},
                      LoadCase{"StartInTheFuture", 1, -10, 1, std::nullopt, true},
                      LoadCase{"ExpiredAndAlreadyDeleted", 1, 61, 2, std::nullopt, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BurningTimersTest, NothingHappensWithoutAStartOrAServerToken)
{
    MessageModelPtr unopened = opened(1, 0);
    unopened->extraInfo = QStringLiteral("{\"w\":1}");
    MessageModelPtr notJson = opened(1, 0);
    notJson->extraInfo = QStringLiteral("{oops");
    // 100 seconds is past the 60 of a text, so only the missing server token keeps this one from
    // being deleted.
    MessageModelPtr unsent = opened(1, 100);
    unsent->pubTimeServer.reset();
    for (const auto &m : {unopened, notJson, unsent})
        timers().addMessage(m);
    EXPECT_EQ(timers().countingSize(), 0);
    EXPECT_FALSE(timers().isTimerRunning());
    settle(30);
    EXPECT_EQ(deletions(), 0);
}

TEST_F(BurningTimersTest, CountdownsExpireAndTheTimerStopsWhenNoneIsLeft)
{
    // Started 58 of 60 seconds ago, which leaves two ticks.
    MessageModelPtr message = opened(1, 58);
    timers().addMessage(message);
    ASSERT_EQ(message->burnSecondsLeft().value(), 2);

    clock->advanceMs(1000);
    EXPECT_EQ(message->burnSecondsLeft().value(), 1);
    EXPECT_TRUE(timers().isTimerRunning());

    // The tick that reaches 0 ends the countdown: the message is unregistered, marked and deleted,
    // and the timer stops because nothing else is counting.
    clock->advanceMs(1000);
    EXPECT_EQ(message->burnSecondsLeft().value(), 0);
    EXPECT_TRUE(message->isBurnStarted);
    EXPECT_FALSE(timers().isCounting(*message));
    EXPECT_FALSE(timers().isTimerRunning());
    EXPECT_TRUE(testkit::waitUntil([&] { return deletions() == 1; }));

    // The next registration starts a new timer.
    timers().addMessage(opened(1, 0, 6000));
    EXPECT_TRUE(timers().isTimerRunning());
}

TEST_F(BurningTimersTest, ACopyContinuesTheRunningCountdownAndPausesResume)
{
    MessageModelPtr first = opened(1, 8);
    timers().addMessage(first);
    // Set to a value the start time cannot give (60 - 8 = 52), so the 30 found in the copy must
    // come from the running countdown.
    first->burnSecondsLeft().set(30);
    MessageModelPtr reloaded = opened(1, 8);
    timers().addMessage(reloaded);
    EXPECT_EQ(reloaded->burnSecondsLeft().value(), 30);
    // The copy takes the place of the first message instead of being counted beside it.
    EXPECT_EQ(timers().countingSize(), 1);

    // Paused while a voice message plays: the seconds stay.
    timers().stopCountdown(*reloaded);
    clock->advanceMs(3000);
    EXPECT_EQ(reloaded->burnSecondsLeft().value(), 30);
    // The message still reads as counting during the pause; only the timer behind it has stopped.
    EXPECT_TRUE(reloaded->isBurnCounting().value());
    EXPECT_FALSE(timers().isTimerRunning());

    timers().resumeCountdown(reloaded);
    clock->advanceMs(2000);
    // 30 - 2: the three seconds that passed during the pause are not taken off.
    EXPECT_EQ(reloaded->burnSecondsLeft().value(), 28);
}

TEST_F(BurningTimersTest, ACountdownResumesFromItsStoredStartAfterARestart)
{
    MessageModelPtr message = opened(1, 0);
    message->extraInfo = QStringLiteral("{\"keep\":\"me\"}");
    // Writes the start time into the existing JSON and has to keep the keys already there.
    BurningMessageTimerManager::updateBurningMessageExtraInfo(*message);
    EXPECT_TRUE(message->extraInfo->contains(QStringLiteral("\"keep\":\"me\"")));
    timers().addMessage(message);
    EXPECT_EQ(message->burnSecondsLeft().value(), 60);
    clock->advanceMs(10'000);

    // A new run of the application: a fresh manager and a copy read back from the store.
    BurningMessageTimerManager restarted(*manager());
    auto stored = std::make_shared<MessageModel>(*message);
    // Clears the running value, so that the 50 can only be worked out from the stored start: 60 -
    // 10.
    stored->burnSecondsLeft().set(0);
    restarted.addMessage(stored);
    EXPECT_EQ(stored->burnSecondsLeft().value(), 50);
    EXPECT_TRUE(restarted.isTimerRunning());
}

// A child account's chat: its countdowns delete through the child's instance (here talking to a
// server of its own), never the main one; once that instance has gone (the account left), nothing
// is deleted.
TEST_F(BurningTimersTest, CountdownsDeleteThroughTheInstanceOfTheirChat)
{
    testkit::FakeApiServer childServer;
    ASSERT_TRUE(childServer.start());
    testkit::FakeApiCatalogue childCatalogue(childServer);
    auto child = testkit::signedInInstance(
        {.userId = 2002, .uuid = QStringLiteral("child-uuid"), .token = QStringLiteral("child-token")},
        {.apiBaseUrl = childServer.baseUrl(), .pubNubConfig = pubNub});
    const auto childDeletions = [&] { return childServer.count(fendal::MessageApi::removePath); };

    // 120 seconds is past the limit, so the deletion goes out at once, without a tick.
    timers().addMessage(opened(1, 120), child.get()); // already expired
    ASSERT_TRUE(testkit::waitUntil([&] { return childDeletions() == 1; }));

    // One second is left here, so this deletion comes from the tick and shows that the countdown
    // remembers its instance.
    timers().addMessage(opened(1, 59, 6000), child.get());
    clock->advanceMs(1000);
    ASSERT_TRUE(testkit::waitUntil([&] { return childDeletions() == 2; }));

    timers().addMessage(opened(1, 59, 7000)); // the main account's chat
    clock->advanceMs(1000);
    ASSERT_TRUE(testkit::waitUntil([&] { return deletions() == 1; }));
    EXPECT_EQ(childDeletions(), 2);

    timers().addMessage(opened(1, 59, 8000), child.get());
    // Destroyed while its countdown still has a second to go.
    testkit::destroyInstance(child);
    clock->advanceMs(1000);
    settle(50);
    // Two by the child and one by the main account, as before: the last message is dropped from
    // counting without a request to either server.
    EXPECT_EQ(deletions() + childDeletions(), 3);
    EXPECT_EQ(timers().countingSize(), 0);
}

} // namespace
} // namespace shelltest
