#include "database/encrypted_store.h"
#include "database/sqlite/store_worker.h"
#include "exception/im_error.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <future>
#include <sqlcipher/sqlite3.h>

using namespace fendal;
using namespace fendal::sqlite;

namespace {

std::vector<MigrationStep> schema()
{
    return {{1, [](Connection &db) { db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT)")); }}};
}

QCoro::Task<StoreWorker *> opened(StoreWorker &worker)
{
    co_await worker.open(QDir(testkit::home()).filePath(QStringLiteral("w.db")), {}, schema());
    co_return &worker;
}

QCoro::Task<quint64> openedGeneration(StoreWorker &worker)
{
    co_return co_await worker.open(QDir(testkit::home()).filePath(QStringLiteral("w.db")), {}, schema());
}

struct Seen {
    QThread *closure = nullptr;
    QThread *resumed = nullptr;
    qint64 value = 0;
};

QCoro::Task<Seen> insertAndCount(StoreWorker &worker, QString text)
{
    Seen seen;
    auto insert = [&seen, text](Connection &db) {
        seen.closure = QThread::currentThread();
        db.execute(QStringLiteral("INSERT INTO t (s) VALUES (?)"), text);
        return *db.queryInt64(QStringLiteral("SELECT count(*) FROM t"));
    };
    seen.value = co_await worker.run(std::move(insert));
    seen.resumed = QThread::currentThread();
    co_return seen;
}

QCoro::Task<QThread *> failingWrite(StoreWorker &worker)
{
    try {
        co_await worker.run([](Connection &db) {
            db.execute(QStringLiteral("INSERT INTO t (s) VALUES ('lost')"));
            throw IMError(42, QStringLiteral("refused"));
        });
    } catch (const IMError &) {
        co_return QThread::currentThread();
    }
    co_return nullptr;
}

} // namespace

TEST(StoreWorkerTest, ReturnsValuesOnTheCallersThreadAfterRunningOnItsOwn)
{
    StoreWorker worker(QStringLiteral("test"));
    testkit::await(opened(worker));
    EXPECT_TRUE(worker.isOpen());

    const Seen first = testkit::await(insertAndCount(worker, QStringLiteral("a")));
    const Seen second = testkit::await(insertAndCount(worker, QStringLiteral("b")));
    EXPECT_EQ(first.value, 1);
    EXPECT_EQ(second.value, 2);
    EXPECT_EQ(first.resumed, QThread::currentThread());
    EXPECT_NE(first.closure, QThread::currentThread());
    EXPECT_EQ(first.closure, second.closure); // one thread owns the connection

    const QString text = testkit::await(worker.run([](Connection &db) {
        auto st = db.prepare(QStringLiteral("SELECT group_concat(s, ',') FROM t"));
        st.step();
        return st.columnText(0);
    }));
    EXPECT_EQ(text, QStringLiteral("a,b"));
}

TEST(StoreWorkerTest, ExceptionReachesTheCallerAndTheTransactionRollsBack)
{
    StoreWorker worker;
    testkit::await(opened(worker));
    EXPECT_EQ(testkit::await(failingWrite(worker)), QThread::currentThread());
    EXPECT_EQ(testkit::await(worker.run([](Connection &db) { return *db.queryInt64(QStringLiteral("SELECT count(*) FROM t")); })), 0);

    try {
        testkit::await(worker.run([](Connection &db) { db.exec(QStringLiteral("INSERT INTO nowhere VALUES (1)")); }));
        FAIL() << "no error";
    } catch (const SqliteError &e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("no such table")));
    }
}

TEST(StoreWorkerTest, QueuedOperationsRunInOrder)
{
    StoreWorker worker;
    testkit::await(opened(worker));
    std::vector<QCoro::Task<Seen>> tasks;
    for (int i = 0; i < 20; ++i)
        tasks.push_back(insertAndCount(worker, QString::number(i)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(testkit::await(std::move(tasks[i])).value, i + 1);
}

TEST(StoreWorkerTest, NothingRunsWithoutAnOpenConnection)
{
    StoreWorker worker;
    auto count = [](Connection &db) { return *db.queryInt64(QStringLiteral("SELECT 1")); };
    try {
        testkit::await(worker.run(count));
        FAIL() << "ran without a connection";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_MISUSE);
    }

    testkit::await(opened(worker));
    EXPECT_EQ(testkit::await(worker.run(count)), 1);
    testkit::await(worker.close());
    EXPECT_FALSE(worker.isOpen());
    EXPECT_THROW(testkit::await(worker.run(count)), SqliteError);

    // A failed opening reports the file's error and leaves the worker closed.
    QDir(testkit::home()).mkpath(QStringLiteral("dir.db"));
    EXPECT_THROW(testkit::await(worker.open(QDir(testkit::home()).filePath(QStringLiteral("dir.db")))), SqliteError);
    EXPECT_FALSE(worker.isOpen());
}

namespace {
QCoro::Task<QThread *> threadOf(StoreWorker &worker)
{
    co_return co_await worker.runWithoutTransaction([](Connection &) { return QThread::currentThread(); });
}

// Runs a read through the handle: true when it found its connection open.
QCoro::Task<bool> readsThrough(StoreHandle &handle)
{
    try {
        co_await handle.read([](Connection &db) { return *db.queryInt64(QStringLiteral("SELECT count(*) FROM t")); });
        co_return true;
    } catch (const SqliteError &) {
        co_return false;
    }
}
} // namespace

// One thread for every opening of the worker's file; work and a closing meant for an earlier
// opening never reach a later one, also when they are queued before it opens.
TEST(StoreWorkerTest, LaterOpeningsKeepTheThreadAndAreNotTouchedByEarlierHandles)
{
    auto worker = std::make_shared<StoreWorker>(QStringLiteral("test"));
    const quint64 first = testkit::await(openedGeneration(*worker));
    QThread *const thread = testkit::await(threadOf(*worker));
    StoreHandle earlier(worker, first, 1, QStringLiteral("w.db"));
    EXPECT_TRUE(testkit::await(readsThrough(earlier)));

    // The earlier handle closes without waiting; the next opening is queued behind its closing.
    earlier.close();
    const quint64 second = testkit::await(openedGeneration(*worker));
    EXPECT_NE(second, first);
    EXPECT_TRUE(worker->isOpen());
    EXPECT_EQ(testkit::await(threadOf(*worker)), thread);

    // Work given for the earlier opening finds nothing open, and its closing leaves the later one.
    StoreHandle stale(worker, first, 1, QStringLiteral("w.db"));
    EXPECT_FALSE(testkit::await(readsThrough(stale)));
    stale.closeAndWait();
    EXPECT_TRUE(worker->isOpen());
    StoreHandle current(worker, second, 1, QStringLiteral("w.db"));
    EXPECT_TRUE(testkit::await(readsThrough(current)));
    current.closeAndWait();
    EXPECT_FALSE(worker->isOpen());
}

// Stopping finishes the work queued before, lets go of the file and ends the thread; what comes
// later fails at once instead of waiting for a thread that is gone.
TEST(StoreWorkerTest, StopFinishesQueuedWorkAndLaterWorkFailsAtOnce)
{
    StoreWorker worker(QStringLiteral("test"));
    testkit::await(opened(worker));
    auto insert = [](Connection &db) { db.execute(QStringLiteral("INSERT INTO t (s) VALUES ('kept')")); };
    auto inserting = worker.run(insert);
    worker.stop();
    EXPECT_FALSE(worker.isOpen());
    EXPECT_NO_THROW(testkit::await(std::move(inserting)));
    EXPECT_THROW(testkit::await(worker.run(insert)), SqliteError);
    EXPECT_THROW(testkit::await(worker.open(QDir(testkit::home()).filePath(QStringLiteral("w.db")), {}, schema())), SqliteError);
    worker.closeAndWait();

    auto db = Connection::open(QDir(testkit::home()).filePath(QStringLiteral("w.db")));
    EXPECT_EQ(db.queryInt64(QStringLiteral("SELECT count(*) FROM t WHERE s = 'kept'")), 1);
}

// The journal's pages still reach the main file once enough were written, after the commits
// that wrote them, without anyone asking for it.
TEST(StoreWorkerTest, CommittedPagesAreCopiedIntoTheFileLater)
{
    StoreWorker worker;
    testkit::await(opened(worker));
    const QString path = QDir(testkit::home()).filePath(QStringLiteral("w.db"));
    const qint64 before = QFileInfo(path).size();
    auto fill = [](Connection &db) {
        for (int i = 0; i < 500; ++i)
            db.execute(QStringLiteral("INSERT INTO t (s) VALUES (?)"), QString(1000, QLatin1Char('x')));
    };
    for (int i = 0; i < 12; ++i)
        testkit::await(worker.run(fill));
    // Runs after everything queued by those commits.
    testkit::await(worker.run([](Connection &) {}));
    EXPECT_GT(QFileInfo(path).size(), before + 3 * 1024 * 1024);
}

namespace {

// One row to insert; `bytes` long text. A row with `clash` inserts itself twice, so its failure
// comes after a write of its own.
struct Row {
    int id;
    int bytes;
    bool clash = false;
};

void insert(Connection &db, const Row &row)
{
    db.execute(QStringLiteral("INSERT INTO t (id, s) VALUES (?, ?)"), row.id, QString(row.bytes, QLatin1Char('x')));
    if (row.clash)
        db.execute(QStringLiteral("INSERT INTO t (id, s) VALUES (?, 'again')"), row.id);
}

// SQLITE_OK when the operation reported success, else its primary error code.
QCoro::Task<int> insertedOneByOne(StoreHandle &handle, Row row)
{
    try {
        co_await handle.run([row](Connection &db) { insert(db, row); });
        co_return SQLITE_OK;
    } catch (const SqliteError &e) {
        co_return e.primaryCode();
    }
}

// How the rows are handed over: each with StoreHandle::run, all with StoreHandle::queue
// (repeatable operations), or the first with run and the others queued.
enum class HandOver { oneByOne, queued, firstOneByOne };

struct BatchCase {
    const char *name;
    HandOver handOver;
    std::vector<Row> rows;
    int failure; // the failing row's error
};

void PrintTo(const BatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoreBatchTest : public ::testing::TestWithParam<BatchCase> {};

} // namespace

// Operations queued together share one transaction. When one of them fails (a constraint, or
// filling the disk, which may make SQLite roll back that whole transaction), each operation still
// reports exactly whether it was kept, and what was kept is what a fresh read finds.
TEST_P(StoreBatchTest, EveryOperationReportsWhetherItWasKept)
{
    const BatchCase &c = GetParam();
    auto worker = std::make_shared<StoreWorker>();
    const quint64 generation = testkit::await(openedGeneration(*worker));
    StoreHandle handle(worker, generation, 1, QStringLiteral("w.db"));
    // Room for small rows in the page the table has, none for a large one.
    testkit::await(worker->runWithoutTransaction([](Connection &db) {
        db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(*db.queryInt64(QStringLiteral("PRAGMA page_count"))));
    }));

    // The store's thread is held until every operation is queued, so that one turn runs them all.
    std::promise<void> gate;
    std::shared_future<void> released = gate.get_future().share();
    auto hold = [released](Connection &) { released.wait(); };
    QCoro::Task<> held = worker->runWithoutTransaction(std::move(hold));
    std::vector<std::optional<QCoro::Task<int>>> oneByOne;
    std::vector<std::shared_ptr<fendal::detail::TypedStoreJob<std::function<int(Connection &)>>>> queued;
    StoreHandle::Done done;
    auto isQueued = [&](std::size_t i) {
        return c.handOver == HandOver::queued || (c.handOver == HandOver::firstOneByOne && i > 0);
    };
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const Row &row = c.rows[i];
        oneByOne.emplace_back();
        queued.emplace_back();
        if (isQueued(i)) {
            std::function<int(Connection &)> work = [row](Connection &db) {
                insert(db, row);
                return row.id;
            };
            queued.back() = handle.queue(std::move(work), done);
        } else {
            oneByOne.back() = insertedOneByOne(handle, row);
        }
    }
    gate.set_value();
    testkit::await(std::move(held));
    testkit::await([](StoreHandle::Done d) -> QCoro::Task<> { co_await d; }(done));

    QSet<int> reportedKept;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        int code = SQLITE_OK;
        if (isQueued(i)) {
            auto result = handle.resultOf(*queued[i]);
            if (result.error) {
                try {
                    std::rethrow_exception(result.error);
                } catch (const SqliteError &e) {
                    code = e.primaryCode();
                }
            } else {
                EXPECT_EQ(*result.value, c.rows[i].id);
            }
        } else {
            code = testkit::await(std::move(*oneByOne[i]));
        }
        if (code == SQLITE_OK)
            reportedKept.insert(c.rows[i].id);
        else
            EXPECT_EQ(code, c.failure) << "row " << c.rows[i].id;
    }
    const QSet<int> kept = testkit::await(worker->run([](Connection &db) {
        QSet<int> ids;
        auto st = db.prepare(QStringLiteral("SELECT id FROM t"));
        while (st.step())
            ids.insert(int(st.columnInt64(0)));
        return ids;
    }));
    EXPECT_EQ(reportedKept, kept);
    EXPECT_FALSE(kept.contains(3));
    // Those after the failure are not given up with it.
    EXPECT_TRUE(kept.contains(4) && kept.contains(5));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StoreBatchTest,
    ::testing::Values(
        BatchCase{"DiskFullOneByOne", HandOver::oneByOne, {{1, 10}, {2, 10}, {3, 200000}, {4, 10}, {5, 10}}, SQLITE_FULL},
        BatchCase{"DiskFullQueued", HandOver::queued, {{1, 10}, {2, 10}, {3, 200000}, {4, 10}, {5, 10}}, SQLITE_FULL},
        BatchCase{"ConstraintOneByOne", HandOver::oneByOne, {{1, 10}, {2, 10}, {3, 10, true}, {4, 10}, {5, 10}}, SQLITE_CONSTRAINT},
        BatchCase{"ConstraintQueued", HandOver::queued, {{1, 10}, {2, 10}, {3, 10, true}, {4, 10}, {5, 10}}, SQLITE_CONSTRAINT},
        BatchCase{"ConstraintFirstQueued", HandOver::queued, {{3, 10, true}, {4, 10}, {5, 10}}, SQLITE_CONSTRAINT},
        BatchCase{"ConstraintQueuedAfterOneByOne", HandOver::firstOneByOne, {{1, 10}, {2, 10}, {3, 10, true}, {4, 10}, {5, 10}},
                  SQLITE_CONSTRAINT},
        BatchCase{"DiskFullQueuedAfterOneByOne", HandOver::firstOneByOne, {{1, 10}, {2, 10}, {3, 200000}, {4, 10}, {5, 10}},
                  SQLITE_FULL}),
    [](const auto &info) { return std::string(info.param.name); });
