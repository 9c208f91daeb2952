#include "storage/storage.h"

#include "util/settings.h"
#include "util/async_lock.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <coroutine>
#include <map>
#include <vector>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcStorage, "fendal.storage")

// The writes of one flush: every caller waiting for the file to hold its change.
struct Batch {
    bool done = false;
    bool ok = false;
    std::vector<std::coroutine_handle<>> waiters;

    void complete(bool result, bool resumeWaiters)
    {
        done = true;
        ok = result;
        auto waiting = std::exchange(waiters, {});
        if (resumeWaiters) {
            for (auto h : waiting)
                h.resume();
        }
    }
};

// Holds a plain pointer: the coroutine's parameter keeps the batch alive. (GCC 12 destroys
// aggregate temporaries of a co_await expression twice, so the awaiter is also a named local.)
struct BatchAwaiter {
    Batch *batch;
    bool await_ready() const noexcept { return batch->done; }
    void await_suspend(std::coroutine_handle<> h) { batch->waiters.push_back(h); }
    bool await_resume() const noexcept { return batch->ok; }
};

QCoro::Task<bool> persisted(std::shared_ptr<Batch> batch)
{
    BatchAwaiter awaiter{batch.get()};
    const bool ok = co_await awaiter;
    co_return ok;
}

// The in-memory copy. Not a QJsonObject: replacing a value there keeps the replaced one's bytes
// inside the object (Qt 6.4), so a value rewritten often would grow it without end.
using Values = std::map<QString, QJsonValue>;

// The file's text of the values: a JSON object, made for the write and let go after it.
QByteArray fileBytes(const Values &values)
{
    QJsonObject object;
    for (const auto &[key, value] : values)
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The loaded preferences: the in-memory copy, the file it is written to, and the writes that
// the next flush will carry to it.
struct Prefs {
    QString path;
    Values values;
    std::shared_ptr<Batch> pending;
    bool flushScheduled = false;
    bool writing = false;
};

std::atomic<int> g_fileWrites{0};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStorage, "preferences: cannot open %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    const bool ok = file.commit();
    if (!ok)
        qCWarning(lcStorage, "preferences: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
    ++g_fileWrites;
    return ok;
}

Values readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return {};
    const auto doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        Values values;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            values.emplace(it.key(), it.value());
        return values;
    }
    // The next write would replace the file: keep the unreadable one aside instead of losing it.
    const QString aside = path + QStringLiteral(".bad");
    QFile::remove(aside);
    QFile::copy(path, aside);
    qCWarning(lcStorage, "preferences: %s is not a JSON object; kept as %s and starting empty", qPrintable(path), qPrintable(aside));
    return {};
}

// Process-wide state. Its destructor writes what is still pending when the process ends.
struct State {
    std::shared_ptr<Prefs> prefs;
    Storage *instance = nullptr;
    AsyncLock creationLock;
    // One writer thread keeps the file writes in order and off the event loop.
    QThreadPool writer;

    State() { writer.setMaxThreadCount(1); }
    ~State();
};

State &state()
{
    static State s;
    return s;
}

// Writes everything pending now, on the calling thread (reset and exit).
void flushNow(const std::shared_ptr<Prefs> &prefs, bool resumeWaiters)
{
    state().writer.waitForDone();
    if (!prefs || !prefs->pending)
        return;
    auto batch = std::exchange(prefs->pending, {});
    batch->complete(writeFile(prefs->path, fileBytes(prefs->values)), resumeWaiters);
}

State::~State()
{
    // Too late to resume anyone; only make sure the file holds the last changes.
    writer.waitForDone();
    if (prefs && prefs->pending)
        writeFile(prefs->path, fileBytes(prefs->values));
}

QCoro::Task<> flushLoop(std::shared_ptr<Prefs> prefs)
{
    prefs->flushScheduled = false;
    prefs->writing = true;
    // Changes made while a write runs go out together in the next one.
    while (prefs->pending) {
        auto batch = std::exchange(prefs->pending, {});
        const QByteArray bytes = fileBytes(prefs->values);
        const bool ok = co_await QtConcurrent::run(&state().writer, writeFile, prefs->path, bytes);
        batch->complete(ok, true);
    }
    prefs->writing = false;
}

void scheduleFlush(const std::shared_ptr<Prefs> &prefs)
{
    if (prefs->flushScheduled || prefs->writing)
        return;
    prefs->flushScheduled = true;
    // The writes of one event-loop turn (a login stores some twenty keys) become one file write.
    QTimer::singleShot(0, [prefs] {
        if (prefs->flushScheduled)
            runDetached(flushLoop(prefs), nullptr, QStringLiteral("preferences write"));
    });
}

std::optional<QCoro::Task<bool>> write(const QString &key, const std::optional<QJsonValue> &value)
{
    const auto &prefs = state().prefs;
    if (!prefs)
        return std::nullopt;
    if (value)
        prefs->values.insert_or_assign(key, *value);
    else
        prefs->values.erase(key);
    if (!prefs->pending)
        prefs->pending = std::make_shared<Batch>();
    auto batch = prefs->pending;
    scheduleFlush(prefs);
    return persisted(std::move(batch));
}

QJsonValue lookup(const QString &key)
{
    const auto &prefs = state().prefs;
    if (!prefs)
        return QJsonValue::Undefined;
    const auto it = prefs->values.find(key);
    return it == prefs->values.end() ? QJsonValue(QJsonValue::Undefined) : it->second;
}

} // namespace

QCoro::Task<Storage *> Storage::getInstance()
{
    State &s = state();
    if (s.instance)
        co_return s.instance;
    auto guard = co_await s.creationLock.lock();
    if (!s.instance) {
        auto prefs = std::make_shared<Prefs>();
        prefs->path = QDir(documentsDir()).filePath(QStringLiteral("preferences.json"));
        prefs->values = co_await QtConcurrent::run(&s.writer, readFile, prefs->path);
        s.prefs = std::move(prefs);
        if (auto *app = QCoreApplication::instance()) {
            static const bool hooked = [app] {
                QObject::connect(app, &QCoreApplication::aboutToQuit, [] { flushNow(state().prefs, true); });
                return true;
            }();
            (void)hooked;
        }
        static Storage storage;
        s.instance = &storage;
    }
    co_return s.instance;
}

bool Storage::isLoaded() { return state().prefs != nullptr; }

QString Storage::getString(const QString &key)
{
    const auto v = lookup(key);
    return v.isString() ? v.toString() : QString();
}

qint64 Storage::getInt(const QString &key)
{
    const auto v = lookup(key);
    return v.isDouble() ? v.toInteger() : 0;
}

bool Storage::getBool(const QString &key, bool defValue)
{
    const auto v = lookup(key);
    return v.isBool() ? v.toBool() : defValue;
}

bool Storage::contains(const QString &key)
{
    const auto &prefs = state().prefs;
    return prefs && prefs->values.count(key) > 0;
}

std::optional<QCoro::Task<bool>> Storage::putString(const QString &key, const QString &value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::putInt(const QString &key, qint64 value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::putBool(const QString &key, bool value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::remove(const QString &key) { return write(key, std::nullopt); }

int Storage::fileWritesForTests() { return g_fileWrites.load(); }

void Storage::resetForTests()
{
    State &s = state();
    // What the previous user of the store changed still reaches its own file; nobody from
    // before the reset is resumed.
    flushNow(s.prefs, false);
    s.prefs.reset();
    s.instance = nullptr;
}

QString LoginUserStorage::key(const QString &k) const
{
    return prefix.isEmpty() ? k : prefix + QLatin1Char('_') + k;
}

} // namespace fendal
