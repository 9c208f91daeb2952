#include "database/sqlite/store_worker.h"
#include "exception/im_error.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>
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
