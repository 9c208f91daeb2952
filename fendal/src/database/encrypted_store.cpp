#include "database/encrypted_store.h"

#include "context/instance_context.h"
#include "util/secret_bytes.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/safe_path.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <sqlcipher/sqlite3.h>

#include <algorithm>

namespace fendal {

namespace {
constexpr int kKeyBytes = 64;

QString columnType(const StoreColumn &c)
{
    return c.isText ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

// Names in the schema are our own constants, never outside input; they are quoted all the same.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

QByteArray storeKey(const QString &keyText, int fillerByte)
{
    QByteArray key = keyText.toUtf8();
    if (key.size() > kKeyBytes)
        key.truncate(kKeyBytes);
    while (key.size() < kKeyBytes)
        key.append(char(fillerByte & 0xff));
    return key;
}

QByteArray storeRawKey(const QByteArray &key64)
{
    return QCryptographicHash::hash(key64, QCryptographicHash::Sha256);
}

QByteArray storeRawKey(StoreKeyText which)
{
    const Settings &s = Settings::current();
    QByteArray key = storeKey(which == StoreKeyText::message ? s.messageKeyText : s.userKeyText, s.keyFillerByte);
    QByteArray raw = storeRawKey(key);
    wipe(key);
    return raw;
}

sqlite::OpenOptions storeOpenOptions(StoreKeyText which)
{
    sqlite::OpenOptions options;
    options.rawKey = storeRawKey(which);
    return options;
}

namespace {
QString storeFilePathIn(const QString &documents, qint64 userId, const QString &fileName)
{
    return QDir(documents).filePath(QString::number(userId) + QStringLiteral("/database/") + fileName);
}
} // namespace

QString storeFilePath(qint64 userId, const QString &fileName)
{
    return storeFilePathIn(documentsDir(), userId, fileName);
}

void updateSchema(sqlite::Connection &db, const StoreDescription &description)
{
    for (const StoreTable &table : description.tables) {
        QSet<QString> existing;
        {
            auto info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table.name)));
            while (info.step())
                existing.insert(info.columnText(1));
        }
        if (existing.isEmpty()) {
            QStringList columns;
            for (const StoreColumn &c : table.columns) {
                QString def = quoted(c.name) + QLatin1Char(' ') + columnType(c);
                if (c.required)
                    def += QStringLiteral(" NOT NULL");
                if (c.name == table.primaryKey)
                    def += QStringLiteral(" PRIMARY KEY");
                columns << def;
            }
            db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table.name), columns.join(QStringLiteral(", "))));
        } else {
            for (const StoreColumn &c : table.columns) {
                if (existing.contains(c.name))
                    continue;
                // A required property added later gets the empty value on the rows already stored.
                QString def = quoted(c.name) + QLatin1Char(' ') + columnType(c);
                if (c.required)
                    def += c.isText ? QStringLiteral(" NOT NULL DEFAULT ''") : QStringLiteral(" NOT NULL DEFAULT 0");
                db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(table.name), def));
            }
        }
        for (const StoreIndex &index : table.indexes) {
            db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 %3")
                        .arg(quoted(index.name), quoted(table.name), index.definition));
        }
    }
}

namespace {
// True when every table, column and index of the description exists.
bool hasWholeSchema(sqlite::Connection &db, const StoreDescription &description)
{
    QSet<QString> names;
    auto st = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')"));
    while (st.step())
        names.insert(st.columnText(0));
    for (const StoreTable &table : description.tables) {
        if (!names.contains(table.name))
            return false;
        for (const StoreIndex &index : table.indexes) {
            if (!names.contains(index.name))
                return false;
        }
        // Looked up in the schema SQLite has read already: nothing of the file is read again, where
        // a pragma per table would take the file's read lock once more each.
        const QByteArray tableName = table.name.toUtf8();
        for (const StoreColumn &c : table.columns) {
            if (sqlite3_table_column_metadata(db.handle(), "main", tableName.constData(), c.name.toUtf8().constData(), nullptr,
                                              nullptr, nullptr, nullptr, nullptr)
                != SQLITE_OK)
                return false;
        }
    }
    return true;
}
} // namespace

// ---- queued operations ----

namespace {
// The cache of the connection whose operations this thread is running, if any.
thread_local detail::StatementCache *t_activeCache = nullptr;

struct ActiveCache {
    explicit ActiveCache(detail::StatementCache *cache) : previous(t_activeCache) { t_activeCache = cache; }
    ~ActiveCache() { t_activeCache = previous; }
    detail::StatementCache *previous;
};
} // namespace

detail::StatementCache::~StatementCache() = default;

void detail::StatementCache::clear()
{
    m_statements.clear();
    m_db = nullptr;
}

detail::StatementCache::Entry *detail::StatementCache::entry(sqlite::Connection &db, const QString &sql)
{
    if (m_db != db.handle()) {
        m_statements.clear();
        m_db = db.handle();
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, Entry{std::make_unique<sqlite::Statement>(db, sql), false}).first;
    return &it->second;
}

CachedStatement::CachedStatement(sqlite::Connection &db, const QString &sql)
{
    detail::StatementCache::Entry *cached = t_activeCache ? t_activeCache->entry(db, sql) : nullptr;
    if (cached && !cached->busy) {
        cached->busy = true;
        m_busy = &cached->busy;
        m_statement = cached->statement.get();
    } else {
        // No cache here, or the same SQL is already in use further up: a statement of its own.
        m_own.emplace(db, sql);
        m_statement = &*m_own;
    }
}

CachedStatement::~CachedStatement()
{
    m_statement->reset();
    if (m_busy)
        *m_busy = false;
}

bool detail::StoreJobQueue::Done::await_ready() const noexcept
{
    return !m_batch || m_batch->done.await_ready();
}

bool detail::StoreJobQueue::Done::await_suspend(std::coroutine_handle<> awaiting)
{
    return m_batch->done.await_suspend(awaiting);
}

detail::StoreJobQueue::Done detail::StoreJobQueue::add(std::shared_ptr<StoreJob> job, bool now)
{
    bool first = false;
    std::shared_ptr<Batch> batch;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            m_open = std::make_shared<Batch>();
            first = true;
        }
        m_open->jobs.push_back(std::move(job));
        batch = m_open;
    }
    if (now)
        flush();
    else if (first) // what else this turn of the event loop queues goes along
        QTimer::singleShot(0, [self = shared_from_this()] { self->flush(); });
    return Done(std::move(batch));
}

void detail::StoreJobQueue::flush()
{
    std::shared_ptr<Batch> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_open);
    }
    if (!batch)
        return; // handed over already
    m_worker->post(m_generation, [self = shared_from_this(), batch](sqlite::Connection *db) {
        self->drain(db, batch->jobs);
        batch->done.finish();
    });
}

namespace {
using JobList = std::vector<std::shared_ptr<detail::StoreJob>>;

// While it lives, the connection's commits wait for the disk (when `needed` and they did not).
class DurableCommits {
public:
    DurableCommits(sqlite::Connection &db, bool needed) : m_db(db)
    {
        if (!needed)
            return;
        try {
            const qint64 level = db.queryInt64(QStringLiteral("PRAGMA synchronous")).value_or(2);
            if (level < 2) {
                db.exec(QStringLiteral("PRAGMA synchronous = FULL"));
                m_restore = level;
            }
        } catch (...) {
            // The commit then waits as the store's commits do; its own failure reports a broken connection.
        }
    }
    ~DurableCommits()
    {
        if (!m_restore)
            return;
        try {
            // A pragma takes no parameters; the value is SQLite's own small integer.
            m_db.exec(QStringLiteral("PRAGMA synchronous = %1").arg(*m_restore));
        } catch (...) {
        }
    }
    DurableCommits(const DurableCommits &) = delete;
    DurableCommits &operator=(const DurableCommits &) = delete;

private:
    sqlite::Connection &m_db;
    std::optional<qint64> m_restore;
};

// Runs one operation in a savepoint of its own. False when its failure undid the whole
// transaction (`lost` says with what).
bool runAlone(sqlite::Connection &db, detail::StoreJob &job, std::exception_ptr &lost)
{
    try {
        sqlite::Transaction savepoint(db);
        job.run(db);
        savepoint.commit();
    } catch (...) {
        job.error = std::current_exception();
        // Disk full, an I/O error or no memory can make SQLite roll back the whole transaction,
        // and with it what the operations before this one wrote.
        if (!db.inTransaction()) {
            lost = job.error;
            return false;
        }
    }
    return true;
}

// Runs the repeatable operations [begin, end) in one savepoint. When one fails, the savepoint is
// rolled back, that operation fails, those before it run again each alone (their writes were
// undone with it), and the rest go on together. Returns where the transaction stopped: `end`,
// or just after the operation whose failure undid the whole transaction.
std::size_t runTogether(sqlite::Connection &db, JobList &jobs, std::size_t begin, std::size_t end, std::exception_ptr &lost)
{
    while (begin < end) {
        std::size_t failed = begin;
        try {
            sqlite::Transaction together(db);
            for (; failed < end; ++failed)
                jobs[failed]->run(db);
            together.commit();
            return end;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (failed == end) {
                // Releasing the savepoint failed: none of them was kept.
                for (std::size_t i = begin; i < end; ++i)
                    jobs[i]->error = error;
                if (!db.inTransaction())
                    lost = error;
                return end;
            }
            jobs[failed]->error = error;
            if (!db.inTransaction()) {
                lost = error;
                return failed + 1;
            }
            for (std::size_t i = begin; i < failed; ++i) {
                if (!runAlone(db, *jobs[i], lost))
                    return i + 1;
            }
            begin = failed + 1;
        }
    }
    return end;
}

// The same for operations that open their transaction: no savepoint at all (a savepoint copies
// every page it touches into the statement journal, encrypted, on top of the commit's own copy).
// When one fails, true is returned: the caller rolls the transaction back and starts again
// without the failed one.
bool runOpeningTogether(sqlite::Connection &db, JobList &jobs, std::size_t &next, std::size_t end, std::exception_ptr &lost)
{
    try {
        for (; next < end; ++next)
            jobs[next]->run(db);
        return false;
    } catch (...) {
        jobs[next]->error = std::current_exception();
        if (!db.inTransaction()) {
            lost = jobs[next]->error;
            ++next;
            return false;
        }
        return true;
    }
}
} // namespace

void detail::StoreJobQueue::drain(sqlite::Connection *connection, std::vector<std::shared_ptr<StoreJob>> &jobs)
{
    if (!connection) {
        const auto closed = std::make_exception_ptr(sqlite::SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open")));
        for (const auto &job : jobs)
            job->error = closed;
        return;
    }
    sqlite::Connection &db = *connection;
    const ActiveCache active(&m_cache);
    const DurableCommits durable(db, std::any_of(jobs.begin(), jobs.end(), [](const auto &job) { return job->durable; }));
    // An operation that already failed in a lost transaction is not run again.
    auto pending = [&](std::size_t i) { return i < jobs.size() && !jobs[i]->error; };
    const bool readOnly = std::all_of(jobs.begin(), jobs.end(), [](const auto &job) { return job->readOnly; });
    std::size_t next = 0;
    while (next < jobs.size()) {
        if (!pending(next)) {
            ++next;
            continue;
        }
        // The operations from `first` on share this transaction.
        const std::size_t first = next;
        std::exception_ptr lost; // what undid the whole transaction
        bool again = false;      // one of them failed: the transaction starts over without it
        try {
            // Reads alone take no write lock; they still see one state of the file together.
            sqlite::Transaction tx(db, readOnly ? sqlite::Transaction::Mode::Deferred : sqlite::Transaction::Mode::Immediate);
            while (next < jobs.size() && !lost && !again) {
                if (!pending(next)) {
                    ++next;
                } else if (!jobs[next]->repeatable) {
                    runAlone(db, *jobs[next++], lost);
                } else {
                    std::size_t end = next;
                    while (pending(end) && jobs[end]->repeatable)
                        ++end;
                    if (next == first)
                        again = runOpeningTogether(db, jobs, next, end, lost);
                    else
                        next = runTogether(db, jobs, next, end, lost);
                }
            }
            if (again) {
                tx.rollback();
                next = first;
                continue;
            }
            if (!lost)
                tx.commit();
        } catch (...) {
            // Beginning or committing failed: nothing of the transaction was kept.
            lost = std::current_exception();
            // Not even begun (the connection is gone, or busy): nothing of the batch can run.
            if (next == first)
                next = jobs.size();
        }
        // Every operation of a lost transaction fails; those after it run in a transaction of
        // their own.
        for (std::size_t i = first; lost && i < next; ++i) {
            if (!jobs[i]->error)
                jobs[i]->error = lost;
        }
    }
}

bool isDamagedFileError(const sqlite::SqliteError &error)
{
    return error.primaryCode() == SQLITE_CORRUPT || error.primaryCode() == SQLITE_NOTADB;
}

// ---- StoreHandle ----

StoreHandle::StoreHandle(std::shared_ptr<sqlite::StoreWorker> worker, quint64 generation, qint64 userId, QString path)
    : m_worker(std::move(worker)), m_generation(generation),
      m_queue(std::make_shared<detail::StoreJobQueue>(m_worker, generation)), m_userId(userId), m_path(std::move(path))
{
}

StoreHandle::~StoreHandle() = default;

void StoreHandle::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_queue->flush();
    // After the work queued before; the cached statements go first, so that closing really lets
    // go of the file (and folds the write-ahead log back into it). A later opening of the store
    // is queued after this and is never closed by it.
    m_worker->closeGeneration(m_generation, [queue = m_queue] { queue->clearCache(); }, false);
}

void StoreHandle::closeAndWait()
{
    m_closed = true;
    m_queue->flush();
    m_worker->closeGeneration(m_generation, [queue = m_queue] { queue->clearCache(); }, true);
}

void StoreHandle::rethrowFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const sqlite::SqliteError &e) {
        if (!isDamagedFileError(e))
            throw;
        const QString text = e.message + (e.sql.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(e.sql));
        if (!m_damaged) {
            m_damaged = true;
            close();
            if (m_onDamaged)
                m_onDamaged(text);
        }
        throw sqlite::SqliteError(e.code, QStringLiteral("the store file is damaged (%1): %2").arg(m_path, text));
    }
}

std::exception_ptr StoreHandle::failureOf(std::exception_ptr error)
{
    try {
        rethrowFailure(std::move(error));
    } catch (...) {
        return std::current_exception();
    }
}

std::exception_ptr StoreHandle::closedError() const
{
    return std::make_exception_ptr(sqlite::SqliteError(SQLITE_MISUSE, QStringLiteral("database is closed (%1)").arg(m_path)));
}

void StoreHandle::throwIfClosed() const
{
    if (m_closed)
        std::rethrow_exception(closedError());
}

// ---- EncryptedStore ----

EncryptedStore::EncryptedStore(InstanceContext *context, InstanceStores *stores, StoreDescription description)
    : m_context(context), m_stores(stores), m_description(std::move(description)),
      m_worker(std::make_shared<sqlite::StoreWorker>(m_description.fileName))
{
}

EncryptedStore::~EncryptedStore()
{
    close();
}

InstanceContext *EncryptedStore::context() const
{
    return m_context.data();
}

InstanceContext &EncryptedStore::instance() const
{
    if (!m_context)
        throw Exception(QStringLiteral("the library instance is gone"));
    return *m_context;
}

InstanceStores &EncryptedStore::stores() const
{
    if (!m_context || !m_stores)
        throw Exception(QStringLiteral("the library instance is gone"));
    return *m_stores;
}

void EncryptedStore::detach()
{
    m_context = nullptr;
    m_stores = nullptr;
}

qint64 EncryptedStore::currentUserId() const
{
    return instance().userId();
}

QCoro::Task<> EncryptedStore::init()
{
    const QString documents = documentsDir();
    if (documents.isEmpty())
        throw Exception(QStringLiteral("the documents folder cannot be found"));
    const qint64 userId = currentUserId();
    // Without a signed-in account there is no folder to open: nothing of one account may land in
    // a folder another account would share.
    if (userId <= 0)
        throw Exception(QStringLiteral("%1: no signed-in account").arg(m_description.fileName));
    const QString path = storeFilePathIn(documents, userId, m_description.fileName);
    // The account's folder and its database folder hold its data: its user's alone. Made on the
    // store's thread, with the opening: the event loop waits for no file system.
    const QString accountFolder = QDir(documents).filePath(QString::number(userId));
    auto makeFolders = [accountFolder, path] {
        if (!makePrivateFolder(accountFolder) || !makePrivateFolder(accountFolder + QStringLiteral("/database")))
            throw Exception(QStringLiteral("cannot create the folder of ") + path);
    };

    sqlite::OpenOptions options = storeOpenOptions(m_description.keyText);
    // Only the store's own thread touches the connection, one operation at a time.
    options.serialized = false;
    // Made just before, with their permissions.
    options.createFolders = false;
    const StoreDescription description = m_description;
    std::vector<sqlite::MigrationStep> steps{
        {description.schemaVersion, [description](sqlite::Connection &db) { updateSchema(db, description); }}};

    auto prepare = [description, onOpen = m_description.onOpen, cacheKiB = m_description.cacheKiB,
                    durable = m_description.durableCommits](sqlite::Connection &db) {
        // Tables, columns and indexes of our own added since the file was written at this same
        // version (lookups and local records, not properties of the rows): made when missing,
        // nothing else is touched.
        if (!hasWholeSchema(db, description)) {
            sqlite::Transaction tx(db);
            updateSchema(db, description);
            tx.commit();
        }
        db.exec(durable ? QStringLiteral("PRAGMA synchronous = FULL") : QStringLiteral("PRAGMA synchronous = NORMAL"));
        // A pragma takes no parameters; the value is our own integer.
        db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(cacheKiB));
        if (onOpen)
            onOpen(db);
    };
    const std::shared_ptr<sqlite::StoreWorker> worker = m_worker;
    quint64 generation = 0;
    try {
        auto opening = worker->open(path, options, std::move(steps), std::move(prepare), std::move(makeFolders));
        generation = co_await opening;
    } catch (const sqlite::SqliteError &e) {
        if (isDamagedFileError(e) && m_openFailureLogged != path) {
            m_openFailureLogged = path;
            log(QStringLiteral("The store file cannot be read, damaged or encrypted with another key: %1 (%2)").arg(path, e.message));
        }
        throw;
    }
    if (!m_context) {
        // The account went while the file was being opened: let it go at once.
        worker->closeGeneration(generation, {}, true);
        throw Exception(QStringLiteral("the library instance is gone"));
    }
    m_handle = std::make_shared<StoreHandle>(worker, generation, userId, path);
    m_handle->setOnDamaged([weak = weak_from_this(), path](const QString &error) {
        if (const auto self = weak.lock())
            self->noteDamaged(path, error);
    });
}

void EncryptedStore::noteDamaged(const QString &path, const QString &error)
{
    m_damagedPath = path;
    log(QStringLiteral("The store file is damaged and stays closed: %1 (%2)").arg(path, error));
}

void EncryptedStore::log(const QString &text) const
{
    if (InstanceContext *f = context())
        runDetached(f->logFile().writeToLogFile(text), f, QStringLiteral("EncryptedStore log"));
}

QCoro::Task<> EncryptedStore::checkDatabase()
{
    // Open for the signed-in account already: nothing to wait for. Without this, a burst of
    // operations would pass the opening lock one event-loop turn each and never share a commit.
    // Not while operations still wait for the opening: a later one must not overtake them (a
    // message's "sending" save would then overwrite its sent copy).
    if (m_handle && !m_handle->isClosed() && m_handle->userId() == currentUserId() && !m_openLock.isLocked())
        co_return;
    const std::shared_ptr<EncryptedStore> self = weak_from_this().lock();
    auto guard = co_await m_openLock.lock();
    const qint64 userId = currentUserId();
    if (m_handle && !m_handle->isClosed() && m_handle->userId() == userId)
        co_return;
    // A damaged file is not opened again by every operation that follows.
    if (!m_damagedPath.isEmpty() && m_damagedPath == storeFilePath(userId, m_description.fileName))
        throw sqlite::SqliteError(SQLITE_CORRUPT, QStringLiteral("the store file is damaged (%1)").arg(m_damagedPath));
    // Opened for another account: that account's file is closed before anything else happens,
    // so no later operation can reach it.
    if (m_handle && m_handle->userId() != userId)
        m_handle->close();
    co_await init();
}

void EncryptedStore::close()
{
    if (m_handle)
        m_handle->close();
}

void EncryptedStore::closeAndWait()
{
    if (m_handle)
        m_handle->closeAndWait();
}

void EncryptedStore::shutdown()
{
    closeAndWait();
    m_worker->stop();
}

QCoro::Task<> EncryptedStore::openForOperation()
{
    co_await checkDatabase();
}

std::shared_ptr<StoreHandle> EncryptedStore::currentHandle(std::optional<qint64> account) const
{
    const std::shared_ptr<StoreHandle> h = m_handle;
    if (!h || h->isClosed())
        throw sqlite::SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open (%1)").arg(m_description.fileName));
    if (account && h->userId() != *account)
        throw Exception(QStringLiteral("%1 belongs to another account").arg(m_description.fileName));
    return h;
}

QCoro::Task<OpenStore> EncryptedStore::acquire(std::optional<qint64> account)
{
    std::shared_ptr<EncryptedStore> self = weak_from_this().lock();
    co_await openForOperation();
    co_return OpenStore{currentHandle(account ? account : std::optional<qint64>(currentUserId())), std::move(self)};
}

} // namespace fendal
