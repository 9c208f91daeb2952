#include "database/sqlite/store_worker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <pthread.h>
#include <sqlcipher/sqlite3.h>

namespace fendal::sqlite {

namespace {
// SQLite's own automatic checkpoint threshold, in pages written to the journal.
constexpr int kCheckpointFrames = 1000;
} // namespace

// ---- Completion ----

void detail::Completion::finish()
{
    std::vector<std::pair<std::coroutine_handle<>, QThread *>> woken;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        woken.swap(m_waiters);
    }
    // One event per awaiting thread (in practice the event loop's own), resuming in order.
    while (!woken.empty()) {
        QThread *const thread = woken.front().second;
        std::vector<std::coroutine_handle<>> handles;
        std::vector<std::pair<std::coroutine_handle<>, QThread *>> others;
        for (const auto &waiter : woken) {
            if (waiter.second == thread)
                handles.push_back(waiter.first);
            else
                others.push_back(waiter);
        }
        woken.swap(others);
        QObject *home = QAbstractEventDispatcher::instance(thread);
        if (auto *app = QCoreApplication::instance(); app && app->thread() == thread)
            home = app;
        if (!home)
            continue; // no event loop left there to go on in
        QMetaObject::invokeMethod(
            home,
            [handles = std::move(handles)] {
                for (const auto handle : handles)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }
}

bool detail::Completion::await_ready() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool detail::Completion::await_suspend(std::coroutine_handle<> awaiting)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return false; // finished meanwhile: go on at once
    m_waiters.emplace_back(awaiting, QThread::currentThread());
    return true;
}

// ---- the thread and its state ----

namespace detail {
struct WorkerCore {
    QByteArray name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<WorkerJob>> jobs; // guarded by mutex
    bool stopping = false;                       // guarded by mutex
    bool exited = false;                         // guarded by mutex: later work runs on the caller

    // Worker thread only.
    Connection db;
    quint64 generation = 0;
    bool checkpointQueued = false;
    std::atomic<bool> open{false};

    void takeOver(Connection fresh);
    void closeConnection()
    {
        db.close();
        open = false;
    }
    static int onWalCommit(void *self, sqlite3 *db, const char *schema, int frames);
    static void loop(std::shared_ptr<WorkerCore> core);
};

void WorkerCore::takeOver(Connection fresh)
{
    db = std::move(fresh);
    ++generation;
    open = true;
    // Replaces SQLite's automatic checkpoint, which runs inside the commit that crosses the
    // threshold: the commit's waiters would wait for the copy into the main file too.
    sqlite3_wal_hook(db.handle(), &WorkerCore::onWalCommit, this);
}

int WorkerCore::onWalCommit(void *self, sqlite3 *, const char *, int frames)
{
    auto *core = static_cast<WorkerCore *>(self);
    if (frames < kCheckpointFrames || core->checkpointQueued)
        return SQLITE_OK;
    // After the work queued so far, before what is queued later: the same passive checkpoint,
    // once the commit's result has been handed back.
    core->checkpointQueued = true;
    auto checkpoint = [](WorkerCore *c) {
        if (!c)
            return;
        c->checkpointQueued = false;
        if (c->db.isOpen())
            sqlite3_wal_checkpoint_v2(c->db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    };
    std::lock_guard lock(core->mutex);
    core->jobs.push_back(std::make_unique<TypedWorkerJob<decltype(checkpoint)>>(checkpoint));
    return SQLITE_OK;
}

void WorkerCore::loop(std::shared_ptr<WorkerCore> core)
{
    if (!core->name.isEmpty())
        pthread_setname_np(pthread_self(), core->name.left(15).constData());
    for (;;) {
        std::unique_ptr<WorkerJob> job;
        {
            std::unique_lock lock(core->mutex);
            core->wake.wait(lock, [&] { return core->stopping || !core->jobs.empty(); });
            if (core->jobs.empty()) {
                core->exited = true;
                break;
            }
            job = std::move(core->jobs.front());
            core->jobs.pop_front();
        }
        job->run(core.get());
        // The job's captures go here, outside the lock.
        job.reset();
    }
    core->closeConnection();
}
} // namespace detail

StoreWorker::StoreWorker(const QString &name) : m_core(std::make_shared<detail::WorkerCore>())
{
    m_core->name = (name.isEmpty() ? QStringLiteral("store") : name).toUtf8();
    m_thread = std::thread(&detail::WorkerCore::loop, m_core);
}

StoreWorker::~StoreWorker()
{
    stop();
}

void StoreWorker::stop()
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->stopping = true;
    }
    m_core->wake.notify_one();
    if (!m_thread.joinable())
        return;
    // The last owner may let go from a job on the worker itself: the thread then ends on its own,
    // after that job (it keeps its state alive).
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void StoreWorker::enqueueJob(std::unique_ptr<detail::WorkerJob> job)
{
    bool queued = false;
    {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->exited) {
            m_core->jobs.push_back(std::move(job));
            queued = true;
        }
    }
    // Woken after the lock is let go: a thread woken while it is held would at once wait for it.
    if (queued) {
        m_core->wake.notify_one();
        return;
    }
    // Stopped: nothing is open any more.
    job->run(nullptr);
}

Connection &StoreWorker::connectionOf(detail::WorkerCore *core)
{
    if (!core || !core->db.isOpen())
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    return core->db;
}

bool StoreWorker::isOpen() const
{
    return m_core->open.load();
}

QCoro::Task<quint64> StoreWorker::open(QString path, OpenOptions options, std::vector<MigrationStep> migrations,
                                       std::function<void(Connection &)> prepare, std::function<void()> before)
{
    auto out = std::make_shared<detail::Outcome<quint64>>();
    auto done = std::make_shared<detail::Completion>();
    enqueue([out, done, path, options, migrations, prepare, before](detail::WorkerCore *core) {
        try {
            if (!core)
                throw SqliteError(SQLITE_MISUSE, QStringLiteral("the store's worker has stopped (%1)").arg(path));
            if (before)
                before();
            Connection fresh = Connection::open(path, options);
            migrate(fresh, migrations);
            if (prepare)
                prepare(fresh);
            core->takeOver(std::move(fresh));
            out->value = core->generation;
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
    co_return *out->value;
}

QCoro::Task<> StoreWorker::close()
{
    auto done = std::make_shared<detail::Completion>();
    enqueue([done](detail::WorkerCore *core) {
        if (core)
            core->closeConnection();
        done->finish();
    });
    // Named: GCC 12 destroys an owning temporary inside a co_await expression twice.
    detail::CompletionAwaiter waiting{done};
    co_await waiting;
}

namespace {
// Waits on this thread for a job of the worker.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    void set()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done; });
    }
};
} // namespace

void StoreWorker::closeAndWait(std::function<void()> last)
{
    auto signal = std::make_shared<Signal>();
    enqueue([signal, last = std::move(last)](detail::WorkerCore *core) {
        if (last)
            last();
        if (core)
            core->closeConnection();
        signal->set();
    });
    signal->wait();
}

void StoreWorker::closeGeneration(quint64 generation, std::function<void()> last, bool wait)
{
    auto signal = std::make_shared<Signal>();
    enqueue([signal, generation, last = std::move(last)](detail::WorkerCore *core) {
        if (last)
            last();
        if (core && core->generation == generation)
            core->closeConnection();
        signal->set();
    });
    if (wait)
        signal->wait();
}

void StoreWorker::post(std::function<void(Connection *)> fn)
{
    enqueue([fn = std::move(fn)](detail::WorkerCore *core) { fn(core && core->db.isOpen() ? &core->db : nullptr); });
}

void StoreWorker::post(quint64 generation, std::function<void(Connection *)> fn)
{
    enqueue([generation, fn = std::move(fn)](detail::WorkerCore *core) {
        fn(core && core->db.isOpen() && core->generation == generation ? &core->db : nullptr);
    });
}

} // namespace fendal::sqlite
