/*
 * Tests the log database from writing to reading back. Entries go in through `LogFile` or the
 * `LogStoreManager` singleton and are read by a separate SQLite connection, so the checks see the
 * file itself and not the manager's memory. The tests rely on starting with a closed store and no
 * log file. Opening the store writes a version line, so expected counts are often one above the
 * number of messages written. The last tests compare the date-time text with fixed strings and
 * with Qt's own formatting.
 */
#include "analytics/log_file.h"
#include "analytics/log_store_manager.h"
#include "analytics/log_util.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

QString logPath()
{
    return QDir(testkit::home()).filePath(QStringLiteral("log.db"));
}

// The stored values in key order, read through a connection of the test's own.
QStringList records()
{
    sqlite::OpenOptions options;
    options.mode = sqlite::OpenOptions::Mode::ReadWrite;
    sqlite::Connection db = sqlite::Connection::open(logPath(), options);
    // The checks take key order as the order of writing, which is why they can use `first` and
    // `last` for the oldest and newest entry.
    auto st = db.prepare(QStringLiteral("SELECT value FROM log ORDER BY id"));
    QStringList values;
    while (st.step())
        values << st.columnText(0);
    return values;
}

LogStoreManager &logs()
{
    return LogStoreManager::instance();
}

QCoro::Task<> writeAll(LogFile &file, int from, int to)
{
    // Each write is awaited before the next one starts, in contrast to `writeOverlapping`.
    for (int i = from; i < to; ++i)
        co_await file.writeToLogFile(QStringLiteral("msg %1").arg(i));
}

QCoro::Task<> writeOverlapping(int n)
{
    // QCoro tasks start running when they are created, so all n writes are under way before the
    // first is awaited. The vector keeps them alive, and awaiting each one brings out any
    // exception.
    std::vector<QCoro::Task<LogEntry>> writes;
    for (int i = 0; i < n; ++i)
        writes.push_back(logs().addLog(QStringLiteral("msg %1").arg(i)));
    for (auto &w : writes)
        co_await w;
}

QCoro::Task<> failSoon()
{
    // The pause makes the task fail after `runDetached` has taken it over, not while it is being
    // created.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw IMError(7, QStringLiteral("boom"));
}

} // namespace

TEST(LogStoreTest, VersionLineHasTheLogFormatsText)
{
    EXPECT_EQ(LogStoreManager::versionLine(),
              QStringLiteral("log-version= 2024-06-25  Platform = macos  app-version= ") + QStringLiteral(TESSBON_VERSION));
    // The application version is global to the process. Once set, it replaces the built-in version
    // in the line, and it has to be cleared again below or later tests would see 3.2.1.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1"));
    EXPECT_EQ(LogStoreManager::versionLine(), QStringLiteral("log-version= 2024-06-25  Platform = macos  app-version= 3.2.1"));
    QCoreApplication::setApplicationVersion(QString());
}

TEST(LogStoreTest, EveryOpeningAddsAVersionLineToTheSameStore)
{
    EXPECT_FALSE(logs().isOpen());
    testkit::await(logs().openDataBase());
    // Opening a store that is already open keeps its contents and adds a second version line,
    // hence two equal records.
    testkit::await(logs().openDataBase());
    EXPECT_TRUE(logs().isOpen());
    EXPECT_EQ(records(), QStringList({LogStoreManager::versionLine(), LogStoreManager::versionLine()}));
}

TEST(LogStoreTest, FirstWriteOpensTheStore)
{
    ManualClock clock;
    const LogEntry entry = testkit::await(logs().addLog(QStringLiteral("hello")));
    EXPECT_EQ(entry.text, QStringLiteral("hello"));
    // The manual clock supplies the time for both the entry and the expected text, so the two can
    // be compared exactly.
    EXPECT_EQ(entry.toString(), QStringLiteral("hello time=") + logDateTimeText(clock.micros()));
    EXPECT_EQ(records(), QStringList({LogStoreManager::versionLine(), entry.toString()}));
}

// One entry can never fill the store: a long message is cut, with its whole length noted.
TEST(LogStoreTest, LongMessageIsCutToTheCeilingOfAnEntry)
{
    ManualClock clock;
    const QString atCeiling(LogStoreManager::kMaxEntryChars, QLatin1Char('a'));
    // A message of exactly the maximum length is kept whole; only a longer one is cut.
    EXPECT_EQ(testkit::await(logs().addLog(atCeiling)).text, atCeiling);

    const QString huge(8 * 1024 * 1024, QLatin1Char('h'));
    const LogEntry entry = testkit::await(logs().addLog(huge));
    // 8 * 1024 * 1024 is the 8388608 in the note. The note is added after the kept characters, so
    // the stored text is somewhat longer than the ceiling.
    EXPECT_EQ(entry.text, QString(LogStoreManager::kMaxEntryChars, QLatin1Char('h')) + QStringLiteral(" …[8388608 characters in all]"));
    EXPECT_EQ(records().last(), entry.toString());
}

// Each parameter pairs a text with whether it should be stored.
class LogFilterTest : public ::testing::TestWithParam<std::pair<const char *, bool>> {};

TEST_P(LogFilterTest, ExcludedTextsAreNotWritten)
{
    const auto [text, stored] = GetParam();
    testkit::await(logs().openDataBase());
    LogFile file(nullptr);
    testkit::await(file.writeToLogFile(QString::fromUtf8(text)));
    const QStringList values = records();
    // Two records are the version line and the text; one is the version line alone.
    ASSERT_EQ(values.size(), stored ? 2 : 1);
    if (stored) {
        EXPECT_TRUE(values.last().startsWith(QString::fromUtf8(text) + QStringLiteral(" time=")));
    }
}

// Matching is by substring and case: "PCLive" is caught inside "handlePCLiveNotice", while
// "pcLive" and "PC Live" pass. Likewise "input_status" is caught, but "input status" with a space
// is stored.
INSTANTIATE_TEST_SUITE_P(Texts, LogFilterTest,
                         ::testing::Values(std::pair{"收到 input_status 通知", false},
                                           std::pair{"mobileCheckPCLive ok", false},
                                           std::pair{"PCLive", false},
                                           std::pair{"handlePCLiveNotice done", false},
                                           std::pair{"pcLive is another word", true},
                                           std::pair{"PC Live", true},
                                           std::pair{"input status", true}));

TEST(LogStoreTest, ReportFlagDoesNotChangeWhatIsStored)
{
    // With the clock fixed both entries get the same time, so any difference between them could
    // come only from the flag.
    ManualClock clock(1'719'280'862'123'456);
    LogFile file(nullptr);
    testkit::await(file.writeToLogFile(QStringLiteral("same"), true));
    testkit::await(file.writeToLogFile(QStringLiteral("same"), false));
    const QStringList values = records();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[1], values[2]);
    EXPECT_EQ(values[1], QStringLiteral("same time=") + logDateTimeText(1'719'280'862'123'456));
}

TEST(LogStoreTest, ThousandFiveHundredWritesKeepTheNewestThousand)
{
    LogFile file(nullptr);
    testkit::await(writeAll(file, 0, 1500), 120000);
    const QStringList values = records();
    // The version line and 1500 messages make 1501 records. Trimming to 1000 removes the version
    // line and messages 0 to 499, which leaves 500 to 1499.
    ASSERT_EQ(values.size(), LogStoreManager::kMaxEntries);
    EXPECT_TRUE(values.first().startsWith(QStringLiteral("msg 500 time=")));
    EXPECT_TRUE(values.last().startsWith(QStringLiteral("msg 1499 time=")));
    // Every position is checked, so a gap or a swapped pair in the middle would show up too.
    for (int i = 0; i < values.size(); ++i)
        ASSERT_TRUE(values[i].startsWith(QStringLiteral("msg %1 time=").arg(500 + i))) << values[i].toStdString();
}

// Entries taken away behind the store's back (or all of them, by deleteLog) are counted again
// before the next write trims: nothing more than the overflow goes.
TEST(LogStoreTest, AWriteAfterEntriesWentTrimsOnlyWhatIsOver)
{
    testkit::await(logs().openDataBase());
    testkit::await(writeOverlapping(1000));
    // The version line and 1000 messages are one over the cap, so the version line has already
    // been trimmed.
    ASSERT_EQ(records().size(), LogStoreManager::kMaxEntries);
    {
        // The inner scope closes this connection before the store writes again.
        sqlite::Connection db = sqlite::Connection::open(logPath());
        db.execute(QStringLiteral("DELETE FROM log WHERE id IN (SELECT id FROM log ORDER BY id LIMIT 500)"));
    }
    testkit::await(logs().addLog(QStringLiteral("after")));
    QStringList values = records();
    // 500 records remained and one was added. Trimming by the old count of 1000 would have removed
    // one more and left 500.
    ASSERT_EQ(values.size(), 501);
    EXPECT_TRUE(values.last().startsWith(QStringLiteral("after time=")));

    testkit::await(logs().deleteLog());
    testkit::await(logs().addLog(QStringLiteral("alone")));
    values = records();
    // `deleteLog` leaves the store open, so the next write adds no version line and stands alone.
    ASSERT_EQ(values.size(), 1);
    EXPECT_TRUE(values.first().startsWith(QStringLiteral("alone time=")));
}

TEST(LogStoreTest, OverlappingWritesNeverExceedTheCap)
{
    testkit::await(logs().openDataBase());
    testkit::await(writeOverlapping(1100), 120000);
    const QStringList values = records();
    ASSERT_EQ(values.size(), LogStoreManager::kMaxEntries);
    // The write started last is also stored last, although all 1100 were under way together.
    EXPECT_TRUE(values.last().startsWith(QStringLiteral("msg 1099 time=")));
}

TEST(LogStoreTest, FindLogListsRecordsAfterLineFeedsThenThePlatformLine)
{
    testkit::await(logs().addLog(QStringLiteral("one")));
    testkit::await(logs().addLog(QStringLiteral("two")));
    const QString text = testkit::await(logs().findLog());
    ASSERT_TRUE(text.startsWith(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The text starts with a line feed, so the split gives an empty first piece, then the version
    // line, the two entries and the platform line: five in all.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], LogStoreManager::versionLine());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("one time=")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("two time=")));
    EXPECT_EQ(lines[4], QStringLiteral("Platform = macos  app-version= ") + LogStoreManager::appVersion());
}

TEST(LogStoreTest, FindLogGivesOnlyTheNewestThousand)
{
    testkit::await(logs().openDataBase());
    {
        // More records than a write ever leaves, put there from outside.
        sqlite::Connection db = sqlite::Connection::open(logPath());
        // One transaction means one commit for the 1200 rows, where separate inserts would each
        // commit on their own.
        db.transaction([](sqlite::Connection &c) {
            for (int i = 0; i < 1200; ++i)
                c.execute(QStringLiteral("INSERT INTO log (value) VALUES (?)"), QStringLiteral("r%1").arg(i));
        });
    }
    const QStringList lines = testkit::await(logs().findLog()).split(QLatin1Char('\n'));
    // An empty first piece, 1000 records and the platform line make 1002. Of r0 to r1199 the
    // newest thousand begin at r200.
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines[1], QStringLiteral("r200"));
    EXPECT_EQ(lines[1000], QStringLiteral("r1199"));
}

TEST(LogStoreTest, DeleteLogEmptiesAnOpenStoreOnly)
{
    // On a store that is not open, deleting neither opens it nor creates the file.
    testkit::await(logs().deleteLog());
    EXPECT_FALSE(logs().isOpen());
    EXPECT_FALSE(QFile::exists(logPath()));

    testkit::await(logs().addLog(QStringLiteral("a")));
    testkit::await(logs().deleteLog());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(logs().isOpen());
    testkit::await(logs().addLog(QStringLiteral("b")));
    // Only "b" is there: the store stayed open after the deletion, so no new version line was
    // written.
    ASSERT_EQ(records().size(), 1);
    EXPECT_TRUE(records().first().startsWith(QStringLiteral("b time=")));
}

TEST(LogStoreTest, GarbageFileIsReplacedAndGetsTheVersionLine)
{
    QFile garbage(logPath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // These bytes lack the header of an SQLite file, so the store cannot be opened as it stands.
    garbage.write(QByteArray(8192, '\x7f'));
    garbage.close();

    testkit::await(logs().openDataBase());
    EXPECT_TRUE(logs().isOpen());
    EXPECT_EQ(records(), QStringList({LogStoreManager::versionLine()}));
}

TEST(LogStoreTest, StoreThatCannotBeOpenedFailsWritesButNotFindLog)
{
    // A folder in place of the file: it cannot be deleted, so the second opening fails too.
    QDir(testkit::home()).mkpath(QStringLiteral("log.db/inside"));

    EXPECT_THROW(testkit::await(logs().openDataBase()), sqlite::SqliteError);
    EXPECT_FALSE(logs().isOpen());
    // `addLog` tries to open the store itself, so the opening error reaches the writer and the
    // entry is not silently lost.
    EXPECT_THROW(testkit::await(logs().addLog(QStringLiteral("lost"))), sqlite::SqliteError);
    // Reading does not throw here; it returns a fixed text saying that the log database is not
    // initialised. The `deleteLog` that follows must get by without a store as well.
    EXPECT_EQ(testkit::await(logs().findLog()), QStringLiteral("日志数据库未初始化"));
    testkit::await(logs().deleteLog());
}

TEST(LogStoreTest, FailedDetachedTasksAreWrittenOnceTheStoreIsOpen)
{
    testkit::await(logs().openDataBase());
    runDetached(failSoon(), nullptr, QStringLiteral("refresh"));
    // A detached task cannot be awaited, so the test polls until the version line is joined by the
    // failure record. That record combines the task's name with the error's code and message.
    ASSERT_TRUE(testkit::waitUntil([] { return records().size() == 2; }));
    EXPECT_TRUE(records().last().startsWith(QStringLiteral("refresh failed: imerr(7:boom) time=")));
}

TEST(LogStoreTest, ConsoleWarningsNeverReachTheStore)
{
    testkit::await(logs().openDataBase());
    // Static because the message handler has to be a plain function pointer, so its lambda cannot
    // capture a local. It is cleared in case the test runs more than once in a process.
    static QStringList printed;
    printed.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { printed << m; });
    LogUtil::w(QStringLiteral("当前fendal是 主账号"));
    // The previous handler is restored before the checks, so a failing check cannot leave the
    // capturing one installed.
    qInstallMessageHandler(previous);
#ifdef NDEBUG
    // A build with NDEBUG prints nothing at all; otherwise the warning is printed once. In both
    // cases the store holds only its version line.
    EXPECT_TRUE(printed.isEmpty());
#else
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().contains(QStringLiteral("当前fendal是 主账号")));
#endif
    EXPECT_EQ(records().size(), 1);
}

// ---- date-time text ----

class LogDateTimeTextTest : public ::testing::TestWithParam<std::pair<int, const char *>> {};

TEST_P(LogDateTimeTextTest, MicrosecondsOnlyWhenNotZero)
{
    const auto [micros, expected] = GetParam();
    // Built as local time because the text shows local time, so the expected strings hold in any
    // time zone.
    const QDateTime local(QDate(2024, 6, 25), QTime(10, 1, 2));
    EXPECT_EQ(logDateTimeText(local.toMSecsSinceEpoch() * 1000 + micros), QString::fromLatin1(expected));
}

// The value is the part below one second. 123000 has no odd microseconds and gives three digits,
// 123456 gives six, 5 is padded to 000005, and 999999 is not rounded up to the next second.
INSTANTIATE_TEST_SUITE_P(Times, LogDateTimeTextTest,
                         ::testing::Values(std::pair{0, "2024-06-25 10:01:02.000"},
                                           std::pair{123000, "2024-06-25 10:01:02.123"},
                                           std::pair{123456, "2024-06-25 10:01:02.123456"},
                                           std::pair{5, "2024-06-25 10:01:02.000005"},
                                           std::pair{999999, "2024-06-25 10:01:02.999999"}));

// The text is built without Qt's formatter: it must agree with it at every kind of time (both
// sides of a daylight-saving change, before 1970, the last millisecond of a day and a leap day).
TEST(LogDateTimeText, AgreesWithTheLocalTimeFormatting)
{
    QList<qint64> times;
    for (int month = 1; month <= 12; ++month)
        times << QDateTime(QDate(2024, month, 15), QTime(12, 30, 45, 678)).toMSecsSinceEpoch();
    times << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)).toMSecsSinceEpoch();
    times << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 1)).toMSecsSinceEpoch();
    times << QDateTime(QDate(1960, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    // 2100 is not a leap year, so 1 March directly follows 28 February.
    times << QDateTime(QDate(2100, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (const qint64 ms : std::as_const(times)) {
        const QString expected = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        EXPECT_EQ(logDateTimeText(ms * 1000), expected) << ms;
        // Before 1970 the count is negative and has to be split by rounding down. For -999 ms the
        // input is -998958 µs, which must give -999 ms and 42 µs; rounding toward zero would give
        // -998 ms and -958 µs.
        EXPECT_EQ(logDateTimeText(ms * 1000 + 42), expected + QStringLiteral("042")) << ms;
    }
}
