#include "database/sqlite/store_worker.h"

#include <QThread>
#include <sqlcipher/sqlite3.h>

namespace fendal::sqlite {

namespace {
// SQLite's own automatic checkpoint threshold, in pages written to the journal.
constexpr int kCheckpointFrames = 1000;
} // namespace

StoreWorker::StoreWorker(const QString &name)
{
    // One thread that never expires: the connection always lives on the same thread.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(name.isEmpty() ? QStringLiteral("store") : name);
}

StoreWorker::~StoreWorker()
{
    m_pool.waitForDone();
    m_db.close();
    m_open = false;
}

QCoro::Task<> StoreWorker::open(QString path, OpenOptions options, std::vector<MigrationStep> migrations,
                                std::function<void(Connection &)> prepare)
{
    auto out = std::make_shared<detail::Outcome<void>>();
    QFuture<void> done = QtConcurrent::run(&m_pool, [this, out, path, options, migrations, prepare]() {
        try {
            Connection fresh = Connection::open(path, options);
            migrate(fresh, migrations);
            if (prepare)
                prepare(fresh);
            takeOver(std::move(fresh));
        } catch (...) {
            out->error = std::current_exception();
        }
    });
    co_await done;
    if (out->error)
        std::rethrow_exception(out->error);
}

QCoro::Task<> StoreWorker::close()
{
    QFuture<void> done = QtConcurrent::run(&m_pool, [this]() {
        m_db.close();
        m_open = false;
    });
    co_await done;
}

QFuture<void> StoreWorker::post(std::function<void(Connection *)> fn)
{
    return QtConcurrent::run(&m_pool, [this, fn = std::move(fn)]() { fn(m_db.isOpen() ? &m_db : nullptr); });
}

void StoreWorker::closeAndWait(std::function<void()> last)
{
    (void)QtConcurrent::run(&m_pool, [this, last = std::move(last)]() {
        if (last)
            last();
        m_db.close();
        m_open = false;
    });
    m_pool.waitForDone();
}

void StoreWorker::takeOver(Connection fresh)
{
    m_db = std::move(fresh);
    m_open = true;
    // Replaces SQLite's automatic checkpoint, which runs inside the commit that crosses the
    // threshold: the commit's waiters would wait for the copy into the main file too.
    sqlite3_wal_hook(m_db.handle(), &StoreWorker::onWalCommit, this);
}

int StoreWorker::onWalCommit(void *self, sqlite3 *, const char *, int frames)
{
    auto *worker = static_cast<StoreWorker *>(self);
    if (frames < kCheckpointFrames || worker->m_checkpointQueued)
        return SQLITE_OK;
    // After the work queued so far, before what is queued later: the same passive checkpoint,
    // once the commit's result has been handed back.
    worker->m_checkpointQueued = true;
    (void)QtConcurrent::run(&worker->m_pool, [worker] {
        worker->m_checkpointQueued = false;
        if (worker->m_db.isOpen())
            sqlite3_wal_checkpoint_v2(worker->m_db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
    return SQLITE_OK;
}

Connection &StoreWorker::connection()
{
    if (!m_db.isOpen())
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    return m_db;
}

} // namespace fendal::sqlite
