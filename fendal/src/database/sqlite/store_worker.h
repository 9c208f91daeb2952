#pragma once

#include "database/sqlite/connection.h"
#include "database/sqlite/migrations.h"

#include <QCoroTask>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class QThread;

namespace fendal::sqlite {

namespace detail {
template<typename F>
using WorkResult = std::decay_t<std::invoke_result_t<F &, Connection &>>;

template<typename R>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

// Work finished on another thread: resumes every coroutine that awaits it on its own thread's
// event loop, with one event per thread (no future, no watcher object per operation).
class Completion {
public:
    // Any thread, once.
    void finish();

    bool await_ready() const noexcept;
    bool await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    mutable std::mutex m_mutex;
    bool m_finished = false;
    std::vector<std::pair<std::coroutine_handle<>, QThread *>> m_waiters;
};

// co_await on a shared completion.
struct CompletionAwaiter {
    std::shared_ptr<Completion> completion;
    bool await_ready() const noexcept { return completion->await_ready(); }
    bool await_suspend(std::coroutine_handle<> awaiting) { return completion->await_suspend(awaiting); }
    void await_resume() const noexcept {}
};

struct WorkerCore;

// One piece of work for the worker's thread; `core` is null when the worker has stopped.
struct WorkerJob {
    virtual ~WorkerJob() = default;
    virtual void run(WorkerCore *core) = 0;
};
template<typename F>
struct TypedWorkerJob final : WorkerJob {
    explicit TypedWorkerJob(F fn) : fn(std::move(fn)) {}
    void run(WorkerCore *core) override { fn(core); }
    F fn;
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
// The thread lives as long as the worker (or until stop()), across any number of openings and
// closings of its connection: opening a store again pays no thread start, and closing it no join.
// Each successful opening is a new generation of the connection; work and closings meant for one
// generation never touch a later one. The connection is only ever touched on the worker thread.
// Destroying the worker finishes the work already queued, closes the connection and joins the
// thread.
class StoreWorker {
public:
    explicit StoreWorker(const QString &name = {});
    ~StoreWorker();
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // Opens the file and brings its schema up to date (see migrate()). A connection held before is
    // replaced only when the new one opened; on failure the worker keeps what it had.
    // `prepare` runs on the new connection right after, in the same hand-over to the worker; when
    // it throws, the opening fails. `before` runs first, on the worker (folders, permissions).
    // Returns the new connection's generation.
    QCoro::Task<quint64> open(QString path, OpenOptions options = {}, std::vector<MigrationStep> migrations = {},
                              std::function<void(Connection &)> prepare = {}, std::function<void()> before = {});
    // Closes after the work queued before; never fails.
    QCoro::Task<> close();
    // The same, waiting here until the work queued before has run and the file is let go;
    // `last` runs on the worker just before the connection closes.
    void closeAndWait(std::function<void()> last = {});
    // Closes the connection of `generation` after the work queued before, when it is still the
    // open one; `last` runs on the worker first in any case. `wait` waits here until done.
    void closeGeneration(quint64 generation, std::function<void()> last, bool wait);
    // True between a successful open and close (readable from any thread).
    bool isOpen() const;

    // Runs `fn` on the worker with the connection, or with null when nothing is open; `fn` must
    // not throw. The generation form gives null unless that generation is the open connection.
    void post(std::function<void(Connection *)> fn);
    void post(quint64 generation, std::function<void(Connection *)> fn);

    // Finishes the work queued so far, closes the connection and ends the thread (joined here).
    // Work given later runs at once on the caller's thread and finds nothing open.
    void stop();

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
        auto done = std::make_shared<detail::Completion>();
        enqueue([out, done, fn = std::move(fn)](detail::WorkerCore *core) mutable {
            try {
                Connection &db = connectionOf(core);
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
            done->finish();
        });
        // Named: GCC 12 destroys an owning temporary inside a co_await expression twice.
        detail::CompletionAwaiter waiting{done};
        co_await waiting;
        if (out->error)
            std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*out->value);
    }

    template<typename F>
    void enqueue(F fn)
    {
        enqueueJob(std::make_unique<detail::TypedWorkerJob<F>>(std::move(fn)));
    }
    void enqueueJob(std::unique_ptr<detail::WorkerJob> job);
    // The open connection; throws "database is not open" without one. Worker thread only.
    static Connection &connectionOf(detail::WorkerCore *core);

    std::shared_ptr<detail::WorkerCore> m_core;
    std::thread m_thread;
};

} // namespace fendal::sqlite
