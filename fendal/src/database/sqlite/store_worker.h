#pragma once

#include "database/sqlite/connection.h"
#include "database/sqlite/migrations.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace fendal::sqlite {

namespace detail {
template<typename F>
using WorkResult = std::decay_t<std::invoke_result_t<F &, Connection &>>;

template<typename R>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};
} // namespace detail

// One store's own thread and connection. Every operation is a closure run on that thread and
// awaited from the caller's event loop, where the awaiting coroutine resumes; what the closure
// throws is rethrown to the awaiting caller. Operations run one at a time in the order given.
//
//   auto count = co_await worker.run([](Connection &db) { return *db.queryInt64("SELECT count(*) FROM t"); });
//
// GCC 12 destroys a lambda (or any brace-initialised aggregate) that is a temporary inside a co_await
// expression twice when it owns data (captures a QString, a shared_ptr, ...). Give such a closure a
// name first and move it in:
//   auto insert = [text](Connection &db) { db.execute("INSERT INTO t (s) VALUES (?)", text); };
//   co_await worker.run(std::move(insert));
// Closures without captures, or capturing only references and plain numbers, are safe inline.
//
// The connection is only ever touched on the worker thread. Destroying the worker finishes the
// work already queued, then closes the connection.
class StoreWorker {
public:
    explicit StoreWorker(const QString &name = {});
    ~StoreWorker();
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // Opens the file and brings its schema up to date (see migrate()). A connection held before is
    // replaced only when the new one opened; on failure the worker keeps what it had.
    // `prepare` runs on the new connection right after, in the same hand-over to the worker; when
    // it throws, the opening fails.
    QCoro::Task<> open(QString path, OpenOptions options = {}, std::vector<MigrationStep> migrations = {},
                       std::function<void(Connection &)> prepare = {});
    // Closes after the work queued before; never fails.
    QCoro::Task<> close();
    // The same, waiting here until the work queued before has run and the file is let go;
    // `last` runs on the worker just before the connection closes.
    void closeAndWait(std::function<void()> last = {});
    // True between a successful open and close (readable from any thread).
    bool isOpen() const { return m_open.load(); }

    // Runs `fn` on the worker with the connection, or with null when nothing is open; the future
    // finishes when it has run. `fn` must not throw.
    QFuture<void> post(std::function<void(Connection *)> fn);

    // Runs `fn(Connection &)` on the worker in one transaction (committed when it returns, rolled back
    // when it throws). Fails with SqliteError "database is not open" when nothing is open.
    template<typename F>
    auto run(F fn) -> QCoro::Task<detail::WorkResult<F>>
    {
        return submit<true>(std::move(fn));
    }

    // The same without the transaction, for statements that cannot run inside one (VACUUM, some pragmas).
    template<typename F>
    auto runWithoutTransaction(F fn) -> QCoro::Task<detail::WorkResult<F>>
    {
        return submit<false>(std::move(fn));
    }

private:
    template<bool InTransaction, typename F>
    QCoro::Task<detail::WorkResult<F>> submit(F fn)
    {
        using R = detail::WorkResult<F>;
        auto out = std::make_shared<detail::Outcome<R>>();
        // The job only touches the worker's state on the worker thread; after the await only `out` is used,
        // so a worker destroyed meanwhile (which first finishes this job) is no harm.
        QFuture<void> done = QtConcurrent::run(&m_pool, [this, out, fn = std::move(fn)]() mutable {
            try {
                Connection &db = connection();
                if constexpr (InTransaction) {
                    if constexpr (std::is_void_v<R>) {
                        db.transaction(fn);
                        out->value = true;
                    } else {
                        out->value.emplace(db.transaction(fn));
                    }
                } else {
                    if constexpr (std::is_void_v<R>) {
                        fn(db);
                        out->value = true;
                    } else {
                        out->value.emplace(fn(db));
                    }
                }
            } catch (...) {
                out->error = std::current_exception();
            }
        });
        co_await done;
        if (out->error)
            std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*out->value);
    }

    // Worker thread only.
    Connection &connection();
    void takeOver(Connection fresh);
    static int onWalCommit(void *self, sqlite3 *db, const char *schema, int frames);

    QThreadPool m_pool;
    Connection m_db;
    std::atomic<bool> m_open{false};
    bool m_checkpointQueued = false; // worker thread only
};

} // namespace fendal::sqlite
