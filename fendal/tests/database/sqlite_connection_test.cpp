/*
 * Runs the SQLite wrapper and its schema migrations against real database files placed under
 * testkit::home(). Statements are prepared, bound, stepped and read back; transactions and
 * migrations are then judged by the rows, tables and version left behind, and failures by the
 * SqliteError they raise. Many tests share the default file name and create table t without IF NOT
 * EXISTS, so they need a home where that file does not exist yet. The encryption and permission
 * tests go past the wrapper and look at the files on disk.
 */
#include "database/sqlite/connection.h"
#include "database/sqlite/migrations.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <limits>

using namespace fendal::sqlite;

namespace {

QString dbPath(const QString &name = QStringLiteral("test.db"))
{
    return QDir(testkit::home()).filePath(name);
}

class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = Connection::open(dbPath());
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT, i INTEGER, d REAL, b BLOB)"));
    }

    // An aggregate without GROUP BY returns one row even when the table is empty, so there is a
    // value to dereference.
    qint64 count() { return *db.queryInt64(QStringLiteral("SELECT count(*) FROM t")); }

    // Starts out default-constructed; SetUp move-assigns the opened connection before the test
    // body runs.
    Connection db;
};

} // namespace

TEST_F(SqliteConnectionTest, EveryBoundTypeReadsBackTheSame)
{
    // The explicit length is needed because the data begins with a zero byte; measured as a C
    // string it would be empty.
    const QByteArray blob("\0\1\2\xff", 4);
    // The smallest qint64 shows that integers are bound and read at full 64-bit width; a 32-bit
    // step on the way would change it.
    db.execute(QStringLiteral("INSERT INTO t (id, s, i, d, b) VALUES (?, ?, ?, ?, ?)"),
               1, QStringLiteral("héllo 你好"), std::numeric_limits<qint64>::min(), 2.5, blob);
    db.execute(QStringLiteral("INSERT INTO t (id, s, i, d, b) VALUES (?, ?, ?, ?, ?)"),
               2, QString(), std::optional<qint64>(), nullptr, QByteArray());
    // Columns d and b are left out, so they become NULL. The plain char literal has to be taken as
    // UTF-8, and true is stored in the integer column.
    db.execute(QStringLiteral("INSERT INTO t (id, s, i) VALUES (:id, :s, :i)"), 3, "utf8 ü", true);

    // ORDER BY id ties the three steps below to rows 1, 2 and 3 in that order.
    auto st = db.prepare(QStringLiteral("SELECT s, i, d, b FROM t ORDER BY id"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), QStringLiteral("héllo 你好"));
    EXPECT_EQ(st.columnInt64(1), std::numeric_limits<qint64>::min());
    EXPECT_DOUBLE_EQ(st.columnDouble(2), 2.5);
    EXPECT_EQ(st.columnBlob(3), blob);

    ASSERT_TRUE(st.step());
    // A QString, even a null one, is text; NULL comes only from optional or nullptr.
    EXPECT_EQ(st.optText(0), std::optional<QString>(QString()));
    EXPECT_FALSE(st.optInt64(1).has_value());
    EXPECT_FALSE(st.optDouble(2).has_value());
    EXPECT_FALSE(st.isNull(3)); // an empty blob is not NULL
    EXPECT_TRUE(st.columnBlob(3).isEmpty());

    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), QStringLiteral("utf8 ü"));
    EXPECT_TRUE(st.columnBool(1));
    EXPECT_TRUE(st.isNull(2));
    // Reading NULL as an integer gives 0, so only isNull or the opt readers can tell it from a
    // stored zero.
    EXPECT_EQ(st.columnInt64(2), 0);
    EXPECT_FALSE(st.step());
}

TEST_F(SqliteConnectionTest, NamedParametersBindByName)
{
    auto ins = db.prepare(QStringLiteral("INSERT INTO t (id, s) VALUES (:id, :s)"));
    // The binding order is the reverse of the order in the SQL, so this would store the wrong
    // values if names were ignored and position counted.
    ins.bind(":s", QStringLiteral("named")).bind(":id", 7).exec();
    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT id FROM t WHERE s = ?"), QStringLiteral("named")), 7);
    EXPECT_THROW(ins.bind(":missing", 1), SqliteError);
}

class SqlInjectionTextTest : public ::testing::TestWithParam<const char *> {};

TEST_P(SqlInjectionTextTest, TextIsStoredVerbatimAndMatchedExactly)
{
    Connection db = Connection::open(dbPath());
    db.exec(QStringLiteral("CREATE TABLE t (s TEXT)"));
    // This second row makes the exact match meaningful: if the bound text could widen the WHERE
    // clause, as x' OR '1'='1 would when pasted into the SQL, the final step would return this row
    // too.
    db.execute(QStringLiteral("INSERT INTO t VALUES ('other')"));
    const QString text = QString::fromUtf8(GetParam());
    db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), text);

    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT count(*) FROM t")), 2);
    auto st = db.prepare(QStringLiteral("SELECT s FROM t WHERE s = ?"));
    // Parameter positions start at 1, while the column indexes used for reading start at 0.
    st.bind(1, text);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), text);
    EXPECT_FALSE(st.step());
}

INSTANTIATE_TEST_SUITE_P(Texts, SqlInjectionTextTest,
                         ::testing::Values("it's", "say \"hi\"", "'); DROP TABLE t; --", "x' OR '1'='1",
                                           "%_ wildcard", "", "line\nbreak", "x'00'"));

TEST_F(SqliteConnectionTest, ErrorsCarryCodeAndMessageButNoBoundValues)
{
    db.exec(QStringLiteral("CREATE TABLE u (token TEXT UNIQUE NOT NULL)"));
    db.execute(QStringLiteral("INSERT INTO u VALUES (?)"), QStringLiteral("secret-token-123"));
    try {
        db.execute(QStringLiteral("INSERT INTO u VALUES (?)"), QStringLiteral("secret-token-123"));
        FAIL() << "no error";
    } catch (const SqliteError &e) {
        // SQLite's extended code for a UNIQUE failure is 2067, whose low byte is 19,
        // SQLITE_CONSTRAINT. Comparing the primary code leaves the finer reason out.
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(e.message.contains(QStringLiteral("UNIQUE")));
        // The message quotes the SQL text, which holds only a question mark where the value goes.
        // A value written straight into the SQL would show up here, so sensitive data has to be
        // bound.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("secret-token-123")));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("INSERT INTO u")));
    }

    try {
        // SQLite resolves table names while compiling, so the error comes from prepare, before any
        // step.
        db.prepare(QStringLiteral("SELECT * FROM nowhere"));
        FAIL() << "no error";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_ERROR);
        EXPECT_TRUE(e.message.contains(QStringLiteral("no such table")));
    }

    // The statement has a single parameter, so position 2 is out of range.
    auto st = db.prepare(QStringLiteral("SELECT ?"));
    EXPECT_THROW(st.bind(2, 1), SqliteError);
    // A second statement would be ignored silently: it is refused instead.
    EXPECT_THROW(db.prepare(QStringLiteral("SELECT 1; DELETE FROM t")), SqliteError);
}

TEST_F(SqliteConnectionTest, TransactionRollsBackUnlessCommitted)
{
    {
        // Leaving the block without commit destroys tx, and that undoes the insert.
        Transaction tx(db);
        db.execute(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
    }
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(db.inTransaction());

    {
        Transaction tx(db);
        db.execute(QStringLiteral("INSERT INTO t (id) VALUES (2)"));
        tx.commit();
    }
    EXPECT_EQ(count(), 1);

    // A constraint failure in SQLite undoes only the failing statement, so row 3 would survive by
    // itself. It disappears because the exception leaving the callback rolls back the whole
    // transaction, and the count stays at 1.
    EXPECT_THROW(db.transaction([](Connection &c) {
        c.execute(QStringLiteral("INSERT INTO t (id) VALUES (3)"));
        c.execute(QStringLiteral("INSERT INTO t (id) VALUES (2)")); // duplicate key
    }),
                 SqliteError);
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(db.inTransaction());

    // The callback's return value is passed through. Column id is an INTEGER PRIMARY KEY and so an
    // alias of the rowid, which is why the last insert reports 4.
    EXPECT_EQ(db.transaction([](Connection &c) {
        c.execute(QStringLiteral("INSERT INTO t (id) VALUES (4)"));
        return c.lastInsertRowId();
    }),
              4);
    EXPECT_EQ(count(), 2);
}

TEST_F(SqliteConnectionTest, NestedTransactionRollsBackOnlyItsOwnWork)
{
    db.transaction([](Connection &c) {
        c.execute(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
        // The exception is caught inside the outer callback, so the outer transaction carries on
        // and commits; escaping from here, it would undo row 1 as well.
        try {
            c.transaction([](Connection &inner) {
                inner.execute(QStringLiteral("INSERT INTO t (id) VALUES (2)"));
                throw std::runtime_error("inner fails");
            });
        } catch (const std::runtime_error &) {
        }
        c.transaction([](Connection &inner) { inner.execute(QStringLiteral("INSERT INTO t (id) VALUES (3)")); });
    });
    EXPECT_EQ(count(), 2);
    // Rows 1 and 3 add up to 4. Had row 2 survived, the sum would be 6.
    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT sum(id) FROM t")), 4);
}

TEST(SqliteOpenTest, DamagedFileFailsAtOpening)
{
    QFile f(dbPath(QStringLiteral("garbage.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        // SQLite does not read the header when it merely opens a file, so failing here requires
        // Connection::open to touch the content itself.
        Connection::open(f.fileName());
        FAIL() << "garbage opened";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_NOTADB);
    }
}

TEST(SqliteOpenTest, MakesFoldersAndUsesWal)
{
    // SQLite does not create missing directories, so a and a/b have to be made by
    // Connection::open.
    const QString path = dbPath(QStringLiteral("a/b/c.db"));
    Connection db = Connection::open(path);
    EXPECT_TRUE(QFile::exists(path));
    auto st = db.prepare(QStringLiteral("PRAGMA journal_mode"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), QStringLiteral("wal"));
    // The statement st still exists at this point, so closing has to cope with an unfinished
    // statement. The second close must do no harm.
    db.close();
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_THROW(db.exec(QStringLiteral("SELECT 1")), SqliteError);

    OpenOptions readOnly;
    // ReadWrite expects the file to exist already, whereas the default options used above create
    // it.
    readOnly.mode = OpenOptions::Mode::ReadWrite;
    EXPECT_THROW(Connection::open(dbPath(QStringLiteral("missing.db")), readOnly), SqliteError);
}

TEST(SqliteOpenTest, EncryptedFileOpensOnlyWithItsKey)
{
    const QString path = dbPath(QStringLiteral("secret.db"));
    OpenOptions keyed;
    keyed.rawKey = QByteArray(32, '\x5a');
    {
        // The block ends the connection before the raw read. In WAL mode the last close moves the
        // log into the main file, so the row is really in the bytes searched below.
        Connection db = Connection::open(path, keyed);
        db.exec(QStringLiteral("CREATE TABLE t (s TEXT)"));
        db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), QStringLiteral("plain words"));
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.contains("plain words"));
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));

    OpenOptions wrong;
    wrong.rawKey = QByteArray(32, '\x5b');
    try {
        Connection::open(path, wrong);
        FAIL() << "wrong key opened";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_NOTADB);
        // The wrong key's bytes are 0x5b, so a key quoted as hex in the error text would contain
        // 5b5b.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("5b5b")));
    }
    EXPECT_THROW(Connection::open(path), SqliteError);

    // The failed attempts must leave the file intact: the right key still finds the row.
    Connection db = Connection::open(path, keyed);
    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT count(*) FROM t WHERE s = ?"), QStringLiteral("plain words")), 1);

    OpenOptions badLength;
    // A 64-byte key is refused, while 32 bytes were accepted above. The file is new, so existing
    // content cannot be the cause.
    badLength.rawKey = QByteArray(64, '\x01');
    EXPECT_THROW(Connection::open(dbPath(QStringLiteral("other.db")), badLength), SqliteError);
}

// ---- schema versions ----

namespace {

struct MigrationFixture : ::testing::Test {
    // Records which steps were entered, in order. It lives in memory, so a database rollback does
    // not erase an entry.
    std::vector<int> ran;

    // The steps capture this and write to ran, so they must not outlive the fixture.
    std::vector<MigrationStep> steps(bool thirdFails)
    {
        return {
            {1, [this](Connection &db) { ran.push_back(1); db.exec(QStringLiteral("CREATE TABLE a (x INTEGER)")); }},
            {2, [this](Connection &db) { ran.push_back(2); db.exec(QStringLiteral("ALTER TABLE a ADD COLUMN y TEXT")); }},
            {3, [this, thirdFails](Connection &db) {
                 ran.push_back(3);
                 db.exec(QStringLiteral("CREATE TABLE b (z INTEGER)"));
                 db.execute(QStringLiteral("INSERT INTO a (x, y) VALUES (1, 'kept?')"));
                 // Throwing after both writes gives the rollback something to undo: a new table
                 // and a row in a table from an earlier step.
                 if (thirdFails)
                     throw std::runtime_error("step three fails");
             }},
        };
    }

    static bool hasTable(Connection &db, const char *name)
    {
        return *db.queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), name) == 1;
    }
};

} // namespace

TEST_F(MigrationFixture, NewFileRunsEveryStepOnceAndKeepsItsVersion)
{
    Connection db = Connection::open(dbPath());
    // The return value is the version found before migrating: 0 for a new file, and 3 on the
    // second run below.
    EXPECT_EQ(migrate(db, steps(false)), 0);
    EXPECT_EQ(db.userVersion(), 3);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    db.close();

    ran.clear();
    db = Connection::open(dbPath());
    EXPECT_EQ(migrate(db, steps(false)), 3);
    EXPECT_TRUE(ran.empty());
}

TEST_F(MigrationFixture, FailingStepRollsBackWholeAndKeepsEarlierSteps)
{
    Connection db = Connection::open(dbPath());
    EXPECT_THROW(migrate(db, steps(true)), std::runtime_error);
    // Steps 1 and 2 stay although step 3 failed, so each step has to be committed together with
    // its version number.
    EXPECT_EQ(db.userVersion(), 2);
    EXPECT_TRUE(hasTable(db, "a"));
    EXPECT_FALSE(hasTable(db, "b"));
    EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT count(*) FROM a")), 0);
    EXPECT_FALSE(db.inTransaction());

    // The next opening resumes with the step that failed.
    ran.clear();
    migrate(db, steps(false));
    EXPECT_EQ(ran, (std::vector<int>{3}));
    EXPECT_EQ(db.userVersion(), 3);
}

TEST_F(MigrationFixture, NewerFileAndBadStepListsAreRefused)
{
    Connection db = Connection::open(dbPath());
    // Version 9 is above the highest known step, 3, so the file must be refused without running a
    // step or changing its version.
    db.setUserVersion(9);
    EXPECT_THROW(migrate(db, steps(false)), SqliteError);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(db.userVersion(), 9);

    std::vector<MigrationStep> unordered{{2, [](Connection &) {}}, {1, [](Connection &) {}}};
    EXPECT_THROW(migrate(db, unordered), std::exception);
}

TEST_F(SqliteConnectionTest, NewFilesAndTheirJournalAreReadableByTheirUserAlone)
{
    // A write makes the -wal file appear, and it is checked while db is still open because the
    // last close normally removes it.
    db.execute(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt also reports separate flags for the current user, such as ReadUser. Masking them out
    // keeps the comparison with the owner flags exact.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(dbPath()) & mask, privateMode);
    ASSERT_TRUE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    EXPECT_EQ(QFile::permissions(dbPath() + QStringLiteral("-wal")) & mask, privateMode);
}
