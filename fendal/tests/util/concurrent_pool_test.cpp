/*
 * Checks the request pool, the digest that tells its requests apart, and the text that digest is
 * made from. A put starts at once in an idle pool; otherwise it becomes the pending request and
 * moves the previous pending one into the reservoir. When a running request ends, the pending one
 * and then the reservoir's newest fill the free places. Time is a manual clock, so a request ends
 * only when a test advances it and lets the event loop run.
 */
#include "exception/im_error.h"
#include "testkit/await.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/concurrent_pool.h"
#include "util/md5_util.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace fendal;

TEST(MD5Util, DigestsTheLowByteOfEachCodeUnit)
{
    EXPECT_EQ(MD5Util::generateMd5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5Util::generateMd5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // U+4E2D counts as its low byte 0x2D, "-".
    EXPECT_EQ(MD5Util::generateMd5(QStringLiteral("中")), MD5Util::generateMd5(QStringLiteral("-")));
    // The text a pool key is made from: function text "x" followed by the parameters. The PoolData
    // test below expects the same digest.
    EXPECT_EQ(MD5Util::generateMd5(QStringLiteral("x{from: 0}")), QStringLiteral("5f2c66ff2899fb9579bc54e339b4a979"));
}

namespace {

// Requests that take 10 ms of the manual clock and record their start; their outcomes are recorded.
class ConcurrentPoolTest : public ::testing::Test {
protected:
    // The pool is one object for the whole process, so a test's leftovers would reach the next
    // one. The reset in TearDown comes while the fixture's members, which the queued callbacks use
    // through this, still exist.
    void SetUp() override { pool().resetForTests(); }
    void TearDown() override { pool().resetForTests(); }

    static ConcurrentPool &pool() { return ConcurrentPool::instance(); }

    // The owner goes into the function text and the name into the parameters, so two puts are
    // duplicates only when both match. The name also comes back as the reply, which lets started
    // and succeeded be compared directly.
    void put(const QString &name, const QString &owner = QStringLiteral("instance-1"), int priority = 0)
    {
        pool().putDataServicePool<QString>(
            QStringLiteral("request#") + owner,
            [this, name](QJsonObject params, CancelHandlePtr) -> QCoro::Task<QString> {
                // Recorded before the first suspension, so the list shows the order of starts, not
                // of ends.
                started << name;
                co_await sleepMs(10);
                co_return params.value(QStringLiteral("channel")).toString();
            },
            PoolParams{{QStringLiteral("channel"), name}, {QStringLiteral("from"), 0}}, std::make_shared<CancelHandle>(),
            [this](QString reply, PoolParams) -> QCoro::Task<> {
                succeeded << reply;
                co_return;
            },
            [this, name](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const IMError &e) {
                    // Keeps name and error code together: a dropped request C shows up as "C:5".
                    failed << QStringLiteral("%1:%2").arg(name).arg(e.code);
                }
            },
            priority);
    }
    // Lets each started request finish in turn.
    void runAll()
    {
        // Each round can end what is running and start what waits; ten rounds are more than the
        // six requests of the largest test need.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            clock.advanceMs(10);
            QCoreApplication::processEvents();
        }
    }

    ManualClock clock;
    QStringList started, succeeded, failed;
};

} // namespace

TEST_F(ConcurrentPoolTest, RunsTheNewestFirstOneAtATimeAndAnswersADroppedDuplicateWithAnError)
{
    put(QStringLiteral("A"));
    put(QStringLiteral("B"));
    put(QStringLiteral("C"));
    put(QStringLiteral("C")); // the same as the pending request
    EXPECT_EQ(started, QStringList{QStringLiteral("A")});
    // A runs, C is pending and B alone sits in the reservoir; the second C never got that far.
    EXPECT_EQ(pool().requestReservoir().length(), 1);
    runAll();
    EXPECT_EQ(started, (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(succeeded, started);
    EXPECT_EQ(failed, QStringList{QStringLiteral("C:5")}) << "the dropped request is answered, once";
    EXPECT_EQ(pool().runningCount(), 0);
    EXPECT_FALSE(pool().isRunning());
}

TEST_F(ConcurrentPoolTest, KeysTellInstancesApartAndAMovedRequestReplacesItsOlderTwin)
{
    put(QStringLiteral("A"));                          // running
    put(QStringLiteral("B"));                          // pending
    put(QStringLiteral("B"), QStringLiteral("instance-2")); // another instance: not a duplicate
    put(QStringLiteral("C"));                          // moves B of instance 2 into the reservoir
    put(QStringLiteral("B"));                          // C moves; B pending again while B waits: not compared
    put(QStringLiteral("D"));                          // B moves and replaces its older twin in the reservoir
    // The reservoir holds B of instance 2, C and the newer B of instance 1, in that order, with D
    // pending. Taken from the newest end, this gives the D, B, C, B expected below.
    EXPECT_EQ(pool().requestReservoir().length(), 3);
    runAll();
    EXPECT_EQ(started, (QStringList{QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("C"),
                                    QStringLiteral("B")}));
    EXPECT_EQ(failed, QStringList{QStringLiteral("B:5")}) << "the replaced twin is answered";
}

TEST_F(ConcurrentPoolTest, AFinishedRequestFillsEveryFreePlaceAndRetriesWaitBehindTheOthers)
{
    put(QStringLiteral("A"));
    put(QStringLiteral("B"));
    put(QStringLiteral("R"), QStringLiteral("instance-1"), -1); // a retry: B goes into the reservoir
    // The reservoir is now R, B: the retry goes to the far end from which it is taken last. After
    // E it reads R, B, C, D with E pending.
    put(QStringLiteral("C"));                                   // the retry moves behind it
    put(QStringLiteral("D"));
    put(QStringLiteral("E"));
    EXPECT_EQ(started, QStringList{QStringLiteral("A")}) << "a put into a running pool starts nothing";
    QCoreApplication::processEvents();
    clock.advanceMs(10);
    QCoreApplication::processEvents();
    // A's end fills the four places: the newest first, the retry only once none of the others waits.
    EXPECT_EQ(started, (QStringList{QStringLiteral("A"), QStringLiteral("E"), QStringLiteral("D"), QStringLiteral("C"),
                                    QStringLiteral("B")}));
    EXPECT_EQ(pool().runningCount(), 4);
    runAll();
    EXPECT_EQ(started.last(), QStringLiteral("R"));
    EXPECT_EQ(succeeded.size(), 6);
    EXPECT_EQ(pool().runningCount(), 0);
}

// At the clear A runs, B is in the reservoir and C is pending. B is answered with error 5, C
// stays, and the running count drops to zero although A has not finished.
TEST_F(ConcurrentPoolTest, ClearAnswersWhatWaitedAndKeepsThePendingRequest)
{
    put(QStringLiteral("A"));
    put(QStringLiteral("B"));
    put(QStringLiteral("C"));
    pool().clear();
    EXPECT_EQ(pool().runningCount(), 0);
    EXPECT_EQ(pool().requestReservoir().length(), 0);
    ASSERT_TRUE(pool().pendingData());
    runAll();
    EXPECT_EQ(failed, QStringList{QStringLiteral("B:5")});
    EXPECT_EQ(started, (QStringList{QStringLiteral("A"), QStringLiteral("C")})) << "A's end starts the pending C";
    EXPECT_EQ(pool().runningCount(), 0) << "A, started before the clear, does not count below zero";
}

// The key digests "x" and "{from: 0}" joined together. Parameters keep the order they were given
// in, and strings are written without quotes, so listing the same values in another order gives
// another text.
TEST(PoolData, KeyIsTheDigestOfTheFunctionAndTheParametersInOrder)
{
    PoolData data;
    data.functionText = QStringLiteral("x");
    data.params = {{QStringLiteral("from"), 0}};
    EXPECT_EQ(data.getKey(), QStringLiteral("5f2c66ff2899fb9579bc54e339b4a979"));
    EXPECT_EQ(poolParamsText({{QStringLiteral("from"), 0}, {QStringLiteral("channel"), QStringLiteral("g1")},
                              {QStringLiteral("limit"), 15}, {QStringLiteral("offset"), 0}, {QStringLiteral("asc"), false}}),
              QStringLiteral("{from: 0, channel: g1, limit: 15, offset: 0, asc: false}"));
}
