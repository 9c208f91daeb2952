// Journal writes handed on a transaction at a time: whatever a transaction's size and the
// store's settings, another connection sees exactly what was committed, the moment it is.
#include "database/sqlite/connection.h"
#include "testkit/test_env.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace fendal::sqlite;

namespace {

struct WalCase {
    const char *name;
    const char *synchronous;
    bool encrypted;
    int rowsPerCommit; // rows of about 1,000 bytes
    int cacheKiB;      // small: pages spill into the journal before the commit
};

void PrintTo(const WalCase &c, std::ostream *os)
{
    *os << c.name;
}

const QByteArray kKey(32, '\x3c');

// A reader through SQLite's own file system, as another process would read.
class Reader {
public:
    Reader(const QString &path, bool encrypted)
    {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
        if (encrypted) {
            const QByteArray sql = "PRAGMA key = \"x'" + kKey.toHex() + "'\";";
            EXPECT_EQ(sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    ~Reader() { sqlite3_close(m_db); }

    // count(*) and the sum of the ids, or -1s when the read failed.
    std::pair<qint64, qint64> rows()
    {
        sqlite3_stmt *st = nullptr;
        std::pair<qint64, qint64> out{-1, -1};
        if (sqlite3_prepare_v2(m_db, "SELECT count(*), total(id) FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = {sqlite3_column_int64(st, 0), qint64(sqlite3_column_double(st, 1))};
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

class WalWriteTest : public ::testing::TestWithParam<WalCase> {
protected:
    OpenOptions options() const
    {
        OpenOptions o;
        if (GetParam().encrypted)
            o.rawKey = kKey;
        return o;
    }

    Connection open()
    {
        Connection db = Connection::open(path, options());
        db.exec(QStringLiteral("PRAGMA synchronous = %1").arg(QLatin1String(GetParam().synchronous)));
        db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(GetParam().cacheKiB));
        return db;
    }

    // Inserts rows [from, from + n) in one transaction.
    static void insert(Connection &db, qint64 from, int n)
    {
        db.transaction([&](Connection &c) {
            for (qint64 id = from; id < from + n; ++id)
                c.execute(QStringLiteral("INSERT INTO t (id, s) VALUES (?, ?)"), id, QString(500, QChar(char16_t(u'a' + id % 26))));
        });
    }

    static std::pair<qint64, qint64> expected(qint64 rows) { return {rows, rows * (rows - 1) / 2}; }

    const QString path = QDir(testkit::home()).filePath(QStringLiteral("wal.db"));
};

} // namespace

TEST_P(WalWriteTest, EveryCommitIsSeenByAnotherConnectionAndSurvivesReopening)
{
    const int n = GetParam().rowsPerCommit;
    {
        Connection db = open();
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT)"));
        Reader reader(path, GetParam().encrypted);
        qint64 rows = 0;
        for (int commit = 0; commit < 4; ++commit) {
            insert(db, rows, n);
            rows += n;
            ASSERT_EQ(reader.rows(), expected(rows)) << "after commit " << commit;
        }

        // A transaction given up after writing: neither this connection nor the other sees it,
        // and the next commit is whole.
        EXPECT_THROW(db.transaction([&](Connection &c) {
            insert(c, rows, n);
            throw SqliteError(SQLITE_ABORT, QStringLiteral("given up"));
        }),
                     SqliteError);
        EXPECT_EQ(reader.rows(), expected(rows));
        EXPECT_EQ(*db.queryInt64(QStringLiteral("SELECT count(*) FROM t")), rows);
        insert(db, rows, n);
        rows += n;
        EXPECT_EQ(reader.rows(), expected(rows));
    }
    Connection again = open();
    EXPECT_EQ(*again.queryInt64(QStringLiteral("SELECT count(*) FROM t")), 5 * n);
    auto check = again.prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalWriteTest,
    ::testing::Values(WalCase{"FewRows", "FULL", false, 3, 2048},
                      WalCase{"FewRowsEncrypted", "NORMAL", true, 3, 2048},
                      // Several writes of the largest size the file system takes at once.
                      WalCase{"HalfAMegabyteEncrypted", "FULL", true, 500, 2048},
                      // More than is ever held back before handing it on.
                      WalCase{"ThreeMegabytes", "NORMAL", false, 3000, 8192},
                      // Pages leave the cache mid-transaction and are read back from the journal.
                      WalCase{"SpillingEncrypted", "FULL", true, 2000, 64}),
    [](const auto &info) { return std::string(info.param.name); });
