#include "analytics/log_store_manager.h"
#include "util/clip_text.h"

#include "util/settings.h"
#include "database/encrypted_store.h"
#include "database/sqlite/store_worker.h"
#include "exception/im_error.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcAnalytics, "fendal.analytics")
}

using sqlite::Connection;
using sqlite::StoreWorker;

namespace {

const QString kFileName = QStringLiteral("log.db");
const QString kNotInitialised = QStringLiteral("日志数据库未初始化");
const QString kPlatform = QStringLiteral("macos");

// Commits do not wait for the disk: a power cut may lose the last lines (a crash loses none).
// A log line is written with nearly every stored message; a flush each would cost more than the
// message's own durable commit.
void prepareLog(Connection &db)
{
    db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

std::vector<sqlite::MigrationStep> logSchema()
{
    return {
        {1, [](Connection &db) {
             // AUTOINCREMENT: keys keep increasing even after the newest entries were deleted.
             db.exec(QStringLiteral("CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT NOT NULL)"));
         }},
    };
}

} // namespace

// The number of entries as the last write left it, used only on the store's thread: counting a
// full store before every write cost more than the write (a line is written with nearly every
// stored message). Trusted only while the oldest and newest keys are still those that write left
// (entries go only from the oldest end): a rolled-back write, a deletion or a writer from outside
// changes one of them, and the entries are counted again.
struct LogStoreManager::EntryCount {
    qint64 entries = -1;
    qint64 oldestId = -1;
    qint64 newestId = -1;
};

namespace {

// One write: trims the store to 999 entries when it is full, then adds the value. The statements
// are the connection's cached ones when it runs queued.
void insertCapped(Connection &db, const QString &value, LogStoreManager::EntryCount &known)
{
    // Two queries: SQLite reads min() or max() from the end of the key only when it is alone.
    CachedStatement oldestQuery(db, QStringLiteral("SELECT min(id) FROM log"));
    CachedStatement newestQuery(db, QStringLiteral("SELECT max(id) FROM log"));
    const qint64 oldest = oldestQuery.queryInt64().value_or(-1);
    const qint64 newest = newestQuery.queryInt64().value_or(-1);
    oldestQuery->reset();
    newestQuery->reset();
    qint64 count = known.entries;
    if (count < 0 || oldest != known.oldestId || newest != known.newestId)
        count = db.queryInt64(QStringLiteral("SELECT count(*) FROM log")).value_or(0);
    known.entries = -1; // until this write is done
    const bool trims = count >= LogStoreManager::kMaxEntries;
    if (trims) {
        CachedStatement(db, QStringLiteral("DELETE FROM log WHERE id IN (SELECT id FROM log ORDER BY id ASC LIMIT ?)"))
            .execute(count - (LogStoreManager::kMaxEntries - 1));
        count = LogStoreManager::kMaxEntries - 1;
    }
    CachedStatement(db, QStringLiteral("INSERT INTO log (value) VALUES (?)")).execute(value);
    known.newestId = db.lastInsertRowId();
    if (trims)
        known.oldestId = oldestQuery.queryInt64().value_or(-1);
    else
        known.oldestId = count == 0 ? known.newestId : oldest;
    known.entries = count + 1;
}

void removeStoreFiles(const QString &path)
{
    // A leftover journal of the damaged file must not be applied to the new one.
    // Failures are ignored: opening again reports what is wrong.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

// A failure of a detached task, written through the store. Never throws: a failure here must not
// come back to the sink.
QCoro::Task<> writeFailure(QString text)
{
    try {
        if (!LogFile::isExcluded(text))
            co_await LogStoreManager::instance().addLog(text);
    } catch (...) {
        qCWarning(lcAnalytics).noquote() << text << "(not logged:" << describeException(std::current_exception()) << ")";
    }
}

void logFailure(const QString &text)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcAnalytics).noquote() << text;
        return;
    }
    // The store is used from the main loop only; failures elsewhere are handed to it.
    if (QThread::currentThread() == app->thread()) {
        runDetached(writeFailure(text));
        return;
    }
    QMetaObject::invokeMethod(app, [text] { runDetached(writeFailure(text)); }, Qt::QueuedConnection);
}

} // namespace

LogStoreManager &LogStoreManager::instance()
{
    static LogStoreManager m;
    return m;
}

void LogStoreManager::resetForTests()
{
    auto &m = instance();
    ++m.m_generation;
    // Work already queued finishes on the old store, which closes with its last user.
    m.database.reset();
    m.m_entries.reset();
    m.m_count.reset();
    setDetachedFailureSink({});
}

bool LogStoreManager::isOpen() const
{
    return database && database->isOpen();
}

QString LogStoreManager::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(TESSBON_VERSION) : version;
}

QString LogStoreManager::platformLine()
{
    return QStringLiteral("Platform = ") + kPlatform + QStringLiteral("  app-version= ") + appVersion();
}

QString LogStoreManager::versionLine()
{
    return QStringLiteral("log-version= 2024-06-25  ") + platformLine();
}

QCoro::Task<> LogStoreManager::openDataBase()
{
    // One opening at a time: a write that needs the store waits for the opening under way.
    auto guard = co_await m_openLock.lock();
    const quint64 generation = m_generation;
    std::shared_ptr<StoreWorker> worker = database;
    if (!worker || !worker->isOpen()) {
        const QString path = QDir(documentsDir()).filePath(kFileName);
        auto fresh = std::make_shared<StoreWorker>(kFileName);
        bool damaged = false;
        quint64 opened = 0;
        try {
            opened = co_await fresh->open(path, {}, logSchema(), &prepareLog);
        } catch (...) {
            dropFailure("LogStoreManager::openDataBase");
            damaged = true;
        }
        if (damaged) {
            // A damaged log is not worth keeping: start a new one. A second failure is passed on.
            removeStoreFiles(path);
            opened = co_await fresh->open(path, {}, logSchema(), &prepareLog);
        }
        if (generation != m_generation)
            co_return; // reset while opening: this store is already forgotten
        database = fresh;
        m_entries = std::make_shared<StoreHandle>(fresh, opened, 0, path);
        m_count = std::make_shared<EntryCount>();
        worker = fresh;
        setDetachedFailureSink(&logFailure);
    }
    // Named, not a temporary in the co_await: see StoreWorker about closures that own data.
    auto addVersionLine = [line = versionLine(), count = m_count](Connection &db) { insertCapped(db, line, *count); };
    co_await worker->run(std::move(addVersionLine));
}

QCoro::Task<LogEntry> LogStoreManager::addLog(QString text)
{
    LogEntry entry = LogEntry::now(clipText(text, kMaxEntryChars));
    if (!isOpen()) {
        co_await openDataBase();
        if (!isOpen())
            co_return entry;
    }
    // The local reference keeps the store alive to the end of this write.
    std::shared_ptr<StoreHandle> entries = m_entries;
    // Repeatable: the count is checked against the store's keys before every use.
    auto addEntry = [value = entry.toString(), count = m_count](Connection &db) { insertCapped(db, value, *count); };
    co_await entries->runRepeatable(std::move(addEntry));
    co_return entry;
}

QCoro::Task<QString> LogStoreManager::findLog()
{
    if (!isOpen()) {
        try {
            co_await openDataBase();
        } catch (...) {
            dropFailure("LogStoreManager::findLog");
        }
        if (!isOpen())
            co_return kNotInitialised;
    }
    std::shared_ptr<StoreWorker> worker = database;
    QString text = co_await worker->run([](Connection &db) {
        QString lines;
        auto st = db.prepare(QStringLiteral(
            "SELECT value FROM (SELECT id, value FROM log ORDER BY id DESC LIMIT ?) ORDER BY id ASC"));
        st.bind(1, kMaxEntries);
        while (st.step()) {
            lines += QLatin1Char('\n');
            lines += st.columnText(0);
        }
        return lines;
    });
    text += QLatin1Char('\n') + platformLine();
    co_return text;
}

QCoro::Task<> LogStoreManager::deleteLog()
{
    if (!isOpen())
        co_return;
    std::shared_ptr<StoreWorker> worker = database;
    co_await worker->run([](Connection &db) { db.execute(QStringLiteral("DELETE FROM log")); });
}

} // namespace fendal
