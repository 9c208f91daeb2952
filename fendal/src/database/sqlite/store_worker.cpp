#include "database/sqlite/store_worker.h"

#include <QThread>
#include <sqlcipher/sqlite3.h>

namespace fendal::sqlite {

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
            m_db = std::move(fresh);
            m_open = true;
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

Connection &StoreWorker::connection()
{
    if (!m_db.isOpen())
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    return m_db;
}

} // namespace fendal::sqlite
