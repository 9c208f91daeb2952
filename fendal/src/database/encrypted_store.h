#pragma once

#include "database/sqlite/store_worker.h"
#include "util/async_lock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <vector>

class QThread;

namespace fendal {

class InstanceContext;
class InstanceStores;

// Which of the two product key texts (settings) a store is encrypted with.
enum class StoreKeyText { message, user };

// The 64-byte store key: the text's UTF-8 bytes, filled up to 64 bytes with the filler byte,
// or cut to the first 64.
QByteArray storeKey(const QString &keyText, int fillerByte);
// The raw SQLCipher key of a 64-byte store key: its SHA-256 digest (32 bytes). The key text is
// a fixed product value, not a password, so no key-derivation run is paid at every opening.
QByteArray storeRawKey(const QByteArray &key64);
// The raw key of the setting behind `which`.
QByteArray storeRawKey(StoreKeyText which);

// How every store file is opened: with the raw key of its key text.
sqlite::OpenOptions storeOpenOptions(StoreKeyText which);

// "<documents>/<userId>/database/<fileName>"
QString storeFilePath(qint64 userId, const QString &fileName);

// The typed schema of one record class: a table with its columns, primary key and indexes.
struct StoreColumn {
    QString name;
    bool isText = true;     // else a 64-bit integer
    bool required = false;  // NOT NULL
};
struct StoreIndex {
    QString name;
    QString definition; // "(channel, pubTimeServer)", optionally followed by " WHERE ..."
};
struct StoreTable {
    QString name;
    QString primaryKey;
    QList<StoreColumn> columns;
    QList<StoreIndex> indexes;
};

struct StoreDescription {
    QString fileName;
    StoreKeyText keyText = StoreKeyText::message;
    int schemaVersion = 1;
    QList<StoreTable> tables; // in schema order
    // Page cache of the connection: decrypted pages kept in memory, at most this many KiB.
    int cacheKiB = 16 * 1024;
    // Every commit waits for the disk (synchronous FULL): what a commit reports kept survives a
    // power cut. Otherwise a power cut may lose the last commits (a program crash loses nothing).
    bool durableCommits = false;
    // Runs on the store's thread after every opening (SQL functions the queries use).
    std::function<void(sqlite::Connection &)> onOpen;
};

// Brings a file written at a lower schema version to `description`'s schema the way the object
// database does it: missing tables and columns are added (existing rows read null there), indexes
// made; no row is rewritten or removed and columns no longer described are left unread.
void updateSchema(sqlite::Connection &db, const StoreDescription &description);

class CachedStatement;

namespace detail {
// One operation waiting for the store's thread.
struct StoreJob {
    virtual ~StoreJob() = default;
    virtual void run(sqlite::Connection &db) = 0;
    std::exception_ptr error;
    // The closure touches nothing but the connection, so it may run again after a rollback.
    // Such operations queued one after another share one savepoint: a savepoint each would copy
    // every page they touch once per operation (encrypted) into the statement journal.
    bool repeatable = false;
    // The closure only reads: a batch of nothing else needs no write lock.
    bool readOnly = false;
    // Its commit waits for the disk, also in a store whose commits do not.
    bool durable = false;
};

template<typename F>
struct TypedStoreJob final : StoreJob {
    using R = sqlite::detail::WorkResult<F>;
    explicit TypedStoreJob(F fn) : fn(std::move(fn)) {}
    void run(sqlite::Connection &db) override
    {
        if constexpr (std::is_void_v<R>) {
            fn(db);
            value = true;
        } else {
            value.emplace(fn(db));
        }
    }
    F fn;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
};

// Statements prepared once per connection for the SQL that runs with every message.
// Store's thread only.
class StatementCache {
public:
    ~StatementCache();
    void clear();

private:
    struct Entry {
        std::unique_ptr<sqlite::Statement> statement;
        bool busy = false;
    };
    friend class fendal::CachedStatement;
    Entry *entry(sqlite::Connection &db, const QString &sql);

    void *m_db = nullptr; // the connection the statements belong to
    std::unordered_map<QString, Entry> m_statements;
};

// Operations queued for one connection. Those queued in the same turn of the event loop run
// together on the store's thread, in one transaction: a burst of small writes (the messages of one
// subscribe answer, one catch-up page) shares one commit, and each operation still succeeds or
// fails whole (a savepoint of its own, or, for repeatable ones, a shared savepoint that is rolled
// back and replayed without the operation that failed).
class StoreJobQueue : public std::enable_shared_from_this<StoreJobQueue> {
    struct Batch;

public:
    // Awaits the batch a job was queued in: resumes once every job of it has run, on the thread
    // that awaits (through its event loop). All awaiters of a batch are woken by one event, where
    // a future each would cost an object and an event per operation.
    class Done {
    public:
        Done() = default;
        bool await_ready() const noexcept;
        bool await_suspend(std::coroutine_handle<> awaiting);
        void await_resume() const noexcept {}

    private:
        friend class StoreJobQueue;
        explicit Done(std::shared_ptr<Batch> batch) : m_batch(std::move(batch)) {}
        std::shared_ptr<Batch> m_batch;
    };

    // Work goes to the worker's connection of `generation` (none once another has opened).
    StoreJobQueue(std::shared_ptr<sqlite::StoreWorker> worker, quint64 generation)
        : m_worker(std::move(worker)), m_generation(generation)
    {
    }
    // Queues the job; what it returns finishes once the job has run (its outcome is in the job).
    // With `now`, what is queued goes to the store's thread at once (see flush()).
    Done add(std::shared_ptr<StoreJob> job, bool now = false);
    // Hands what is queued to the store's thread now rather than at the end of the turn.
    void flush();
    // Store's thread only: finalizes the cached statements, before the connection closes.
    void clearCache() { m_cache.clear(); }

private:
    struct Batch {
        std::vector<std::shared_ptr<StoreJob>> jobs;
        sqlite::detail::Completion done;
    };
    // Store's thread only; `db` is null when the connection is not open.
    void drain(sqlite::Connection *db, std::vector<std::shared_ptr<StoreJob>> &jobs);

    std::shared_ptr<sqlite::StoreWorker> m_worker;
    quint64 m_generation = 0;
    std::mutex m_mutex;
    std::shared_ptr<Batch> m_open; // queued, not yet handed over
    StatementCache m_cache;
};
} // namespace detail

// A prepared statement for an operation running on a store's thread: the connection's cached
// one when the store keeps a cache, else a fresh one. Reset (bindings cleared) when it goes.
class CachedStatement {
public:
    CachedStatement(sqlite::Connection &db, const QString &sql);
    ~CachedStatement();
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;

    sqlite::Statement *operator->() { return m_statement; }
    sqlite::Statement &operator*() { return *m_statement; }

    // Binds the values in order and returns the first column of the first row (nullopt without
    // a row or for NULL).
    template<typename... Args>
    std::optional<qint64> queryInt64(const Args &...args)
    {
        m_statement->bindAll(args...);
        return m_statement->step() ? m_statement->optInt64(0) : std::nullopt;
    }
    // Binds the values in order and runs to the end; returns the rows changed.
    template<typename... Args>
    int execute(const Args &...args)
    {
        m_statement->bindAll(args...);
        return m_statement->exec();
    }

private:
    std::optional<sqlite::Statement> m_own;
    sqlite::Statement *m_statement = nullptr;
    bool *m_busy = nullptr;
};

// One opened store file of one account: its own worker thread and connection.
class StoreHandle {
public:
    // The worker's connection of `generation`, opened for the account's file at `path`.
    StoreHandle(std::shared_ptr<sqlite::StoreWorker> worker, quint64 generation, qint64 userId, QString path);
    ~StoreHandle();
    StoreHandle(const StoreHandle &) = delete;
    StoreHandle &operator=(const StoreHandle &) = delete;

    qint64 userId() const { return m_userId; }
    const QString &path() const { return m_path; }
    bool isClosed() const { return m_closed; }

    // Marks the handle closed at once; the connection closes after the work queued before it.
    void close();
    // The same, waiting until the work queued before has run and the file is let go.
    void closeAndWait();
    // True once an operation found the file damaged; the handle is closed then.
    bool isDamaged() const { return m_damaged; }
    // Told (on the event loop, once) when an operation finds the file damaged, with the error.
    void setOnDamaged(std::function<void(const QString &error)> onDamaged) { m_onDamaged = std::move(onDamaged); }

    // Runs `fn(Connection &)` on the store's thread, atomically: committed when it returns, rolled
    // back whole when it throws (its failure is rethrown here). Operations queued together may
    // share one commit. Fails when the handle is closed.
    template<typename F>
    auto run(F fn) -> QCoro::Task<sqlite::detail::WorkResult<F>>
    {
        throwIfClosed();
        return runQueued(std::move(fn), false);
    }
    // As run(), and the commit waits for the disk even where the store's commits do not: for a
    // write that a record kept elsewhere (a file that is synced) will rely on.
    template<typename F>
    auto runDurable(F fn) -> QCoro::Task<sqlite::detail::WorkResult<F>>
    {
        throwIfClosed();
        return runQueued(std::move(fn), false, false, true);
    }
    // A read that goes to the store's thread at once, after what is queued already, instead of
    // at the end of this turn of the event loop: nothing queued later in this turn waits for it,
    // and it saves the caller a turn. The closure may run again after a rollback (it reads).
    template<typename F>
    auto read(F fn) -> QCoro::Task<sqlite::detail::WorkResult<F>>
    {
        throwIfClosed();
        return runQueued(std::move(fn), true, true);
    }
    // The same for a closure that may run again after a rollback (see StoreJob::repeatable): it
    // needs no savepoint of its own.
    template<typename F>
    auto runRepeatable(F fn) -> QCoro::Task<sqlite::detail::WorkResult<F>>
    {
        throwIfClosed();
        return runQueued(std::move(fn), true);
    }

    // One closure's outcome in runEach: its value, or its failure.
    template<typename R>
    struct Result {
        std::optional<R> value;
        std::exception_ptr error;
    };

    // Queues the closure as run() would, without waiting: it shares the commit of what else is
    // queued in this turn of the event loop. `done` finishes once it has run (with those queued
    // before it). Fails when the handle is closed. The closure must touch nothing but the
    // connection: it may run again after a rollback (see StoreJob::repeatable).
    using Done = detail::StoreJobQueue::Done;
    template<typename F>
    std::shared_ptr<detail::TypedStoreJob<F>> queue(F fn, Done &done)
    {
        throwIfClosed();
        auto job = std::make_shared<detail::TypedStoreJob<F>>(std::move(fn));
        job->repeatable = true;
        done = m_queue->add(job);
        return job;
    }
    // Hands what is queued to the store's thread now rather than at the end of this turn.
    void flush() { m_queue->flush(); }
    // The outcome of a queued closure that has run.
    template<typename F>
    Result<sqlite::detail::WorkResult<F>> resultOf(detail::TypedStoreJob<F> &job)
    {
        Result<sqlite::detail::WorkResult<F>> out;
        if (job.error)
            out.error = failureOf(job.error);
        else
            out.value = std::move(*job.value);
        return out;
    }

    // Runs each closure as run() would, handed over together: they share one commit (each is
    // kept or undone whole) and are awaited once. The outcomes are in the closures' order; a
    // closed handle fails every one. As for queue(), a closure may run again after a rollback.
    template<typename F>
    auto runEach(std::vector<F> fns) -> QCoro::Task<std::vector<Result<sqlite::detail::WorkResult<F>>>>
    {
        using R = sqlite::detail::WorkResult<F>;
        static_assert(!std::is_void_v<R>, "runEach needs closures that return a value");
        std::vector<Result<R>> out(fns.size());
        if (m_closed) {
            for (Result<R> &r : out)
                r.error = closedError();
            co_return out;
        }
        std::vector<std::shared_ptr<detail::TypedStoreJob<F>>> jobs;
        jobs.reserve(fns.size());
        Done done;
        for (F &fn : fns)
            jobs.push_back(queue(std::move(fn), done));
        // Nothing else is waited for: they go now.
        flush();
        // Jobs run in the order queued: once the last has run, so have the others.
        if (!jobs.empty())
            co_await done;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            out[i] = resultOf(*jobs[i]);
        co_return out;
    }

private:
    template<typename F>
    QCoro::Task<sqlite::detail::WorkResult<F>> runQueued(F fn, bool repeatable, bool now = false, bool durable = false)
    {
        auto job = std::make_shared<detail::TypedStoreJob<F>>(std::move(fn));
        job->repeatable = repeatable;
        job->readOnly = now;
        job->durable = durable;
        Done done = m_queue->add(job, now);
        co_await done;
        if (job->error)
            rethrowFailure(job->error);
        if constexpr (!std::is_void_v<sqlite::detail::WorkResult<F>>)
            co_return std::move(*job->value);
    }

    void throwIfClosed() const;
    std::exception_ptr closedError() const;
    // Rethrows an operation's failure; a damaged file closes the handle and is reported as such.
    [[noreturn]] void rethrowFailure(std::exception_ptr error);
    // The failure rethrowFailure would throw.
    std::exception_ptr failureOf(std::exception_ptr error);

    std::shared_ptr<sqlite::StoreWorker> m_worker;
    quint64 m_generation = 0;
    std::shared_ptr<detail::StoreJobQueue> m_queue;
    qint64 m_userId = 0;
    QString m_path;
    bool m_closed = false;
    bool m_damaged = false;
    std::function<void(const QString &)> m_onDamaged;
};

// True for SQLite's answers to a file that is damaged (or, at opening, encrypted with another key).
bool isDamagedFileError(const sqlite::SqliteError &error);

class EncryptedStore;

// What an operation works on: the open handle, and its store kept alive for as long as the
// operation holds it (the instance may drop its stores while operations are still running).
struct OpenStore {
    std::shared_ptr<StoreHandle> handle;
    std::shared_ptr<EncryptedStore> owner;

    StoreHandle *operator->() const { return handle.get(); }
    StoreHandle &operator*() const { return *handle; }
};

// The opening machinery the five stores share: file and folder by account, key, schema version,
// opening at first use, re-opening after a close or for another account, closing at logout.
// Stores are made with std::make_shared, so that running operations keep them alive.
class EncryptedStore : public std::enable_shared_from_this<EncryptedStore> {
public:
    EncryptedStore(InstanceContext *context, InstanceStores *stores, StoreDescription description);
    virtual ~EncryptedStore();
    EncryptedStore(const EncryptedStore &) = delete;
    EncryptedStore &operator=(const EncryptedStore &) = delete;

    // The account; null once it is gone.
    InstanceContext *context() const;
    // The account; throws Exception("the library instance is gone") once it is gone.
    InstanceContext &instance() const;
    // The account's other stores; throws like instance().
    InstanceStores &stores() const;
    // The account is being dropped: operations still running see it gone from now on.
    void detach();
    const StoreDescription &description() const { return m_description; }
    int schemaVersion() const { return m_description.schemaVersion; }

    // Opens the file of the signed-in account and keeps the new handle (a handle held before is
    // replaced, not closed). Fails without a user service ("UserService is not initialized"),
    // without a signed-in account, or when the database refuses the file (another key, damage).
    QCoro::Task<> init();
    // Runs init when the store was never opened, its handle is closed, or it was opened for
    // another account than the signed-in one; concurrent callers share one opening.
    // Failures reach the caller (a store may drop them in its own checkDatabase).
    QCoro::Task<> checkDatabase();
    // True once a handle has been assigned, also after it was closed.
    bool isReamInitialized() const { return m_handle != nullptr; }
    // Never fails; without a handle does nothing. The handle stays, closed.
    void close();
    // The same, waiting until the store's work queued so far has run and its file is let go:
    // the account's files can then be opened again at once, by another instance too.
    void closeAndWait();
    // The account ends: closes as closeAndWait does and ends the store's thread (joined here).
    // Operations still holding the store find it closed from now on.
    void shutdown();

    std::shared_ptr<StoreHandle> handle() const { return m_handle; }

    // The signed-in account's user id.
    qint64 currentUserId() const;

protected:
    // The handle an operation works on: opened for the signed-in account (checkDatabase first,
    // its failure passed on) and, when `account` is given, belonging to that account. Fails with
    // "database is not open" when no usable handle exists. An operation's first await.
    QCoro::Task<OpenStore> acquire(std::optional<qint64> account = std::nullopt);
    // The current handle without opening; fails like acquire.
    std::shared_ptr<StoreHandle> currentHandle(std::optional<qint64> account = std::nullopt) const;

    // Overridden by stores whose checkDatabase drops failures.
    virtual QCoro::Task<> openForOperation();

private:
    QPointer<InstanceContext> m_context;
    InstanceStores *m_stores;
    StoreDescription m_description;
    // An operation found the file damaged: it stays closed for this instance (reported once in
    // the log) instead of being opened again by every later operation.
    void noteDamaged(const QString &path, const QString &error);
    void log(const QString &text) const;

    // The store's thread, made with the store and kept across its openings and closings.
    std::shared_ptr<sqlite::StoreWorker> m_worker;
    std::shared_ptr<StoreHandle> m_handle;
    AsyncLock m_openLock;
    QString m_damagedPath;
    QString m_openFailureLogged; // the file whose refusal at opening is logged already
};

} // namespace fendal
