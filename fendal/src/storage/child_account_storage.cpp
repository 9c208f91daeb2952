/*
 * Stores child accounts as JSON texts in a SQLite table and runs the SQL on a worker, one job per
 * operation. Each operation first awaits _getDatabase, which derives the file path from the main
 * instance's user id and opens or reopens the store when that path changes. A main instance must
 * therefore be set first, or the call throws. The open worker, its path and the lock guarding them
 * are file-level state shared by the whole process. Changes to single children end by announcing
 * an update on the main instance's event bus.
 */
#include "storage/child_account_storage.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "util/settings.h"
#include "database/sqlite/store_worker.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "storage/child_account_store_hooks.h"
#include "util/async_lock.h"
#include "util/detached.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcChildAccountStorage, "fendal.storage")

QPointer<InstanceContext> g_main;
// Null while the store is closed. It owns the worker whose raw pointer _getDatabase hands out.
std::unique_ptr<sqlite::StoreWorker> g_database;
QString g_dbPath;
// Held across the awaits that open, reopen or close the store, so these steps cannot interleave.
AsyncLock g_openLock;

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Step 1 creates the only table. The primary key on key is what lets INSERT OR REPLACE in
// writeValue overwrite a child's row instead of adding a second one.
std::vector<sqlite::MigrationStep> schema()
{
    return {{1, [](sqlite::Connection &db) {
                 db.exec(QStringLiteral("CREATE TABLE records (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
             }}};
}

InstanceContext &mainInstance()
{
    // Without a main instance there is no account data to name the folder.
    if (!g_main)
        throw Exception(QStringLiteral("UserService is not initialized"));
    return *g_main;
}

// Unlike mainInstance(), a missing main instance is no error here: the data is already written and
// there is just nobody to tell.
void announce()
{
    if (g_main)
        g_main->eventBus().emitChildAccountUpdate();
}

// Gives null for bad JSON, for JSON that is not an object and for a map the model rejects by
// throwing, so one damaged row does not stop a caller that loops over all rows.
std::optional<ChildAccountModel> parseRecord(const QString &key, const QString &value)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // The value, which can hold the child's token, is left out of this message.
        qCWarning(lcChildAccountStorage).noquote() << QStringLiteral("ChildAccountStorage: unreadable record ") + key;
        return std::nullopt;
    }
    try {
        return ChildAccountModel::fromJson(doc.object());
    } catch (const std::exception &e) {
        qCWarning(lcChildAccountStorage).noquote() << QStringLiteral("ChildAccountStorage: unreadable record ") + key + QStringLiteral(": ")
                + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<QString> readValue(sqlite::Connection &db, const QString &key)
{
    auto st = db.prepare(QStringLiteral("SELECT value FROM records WHERE key = ?1"));
    st.bind(1, key);
    if (!st.step())
        return std::nullopt;
    return st.columnText(0);
}

void writeValue(sqlite::Connection &db, const QString &key, const QByteArray &value)
{
    db.execute(QStringLiteral("INSERT OR REPLACE INTO records (key, value) VALUES (?1, ?2)"), key,
               QString::fromUtf8(value));
}

// The stored "unread_count" of a record (null when absent or not a number).
std::optional<qint64> storedUnreadCount(const QString &value)
{
    // Text that does not parse gives an empty object here, so a damaged record yields null rather
    // than an error.
    const QJsonValue v = QJsonDocument::fromJson(value.toUtf8()).object().value(QLatin1String("unread_count"));
    if (!v.isDouble())
        return std::nullopt;
    // A number with a fraction, such as 2.5, becomes 0, the default of toInteger.
    return v.toInteger();
}

QList<QPair<QString, QString>> readAll(sqlite::Connection &c)
{
    QList<QPair<QString, QString>> out;
    // Keys are texts: "100" comes before "99".
    auto st = c.prepare(QStringLiteral("SELECT key, value FROM records ORDER BY key ASC"));
    while (st.step())
        out.append({st.columnText(0), st.columnText(1)});
    return out;
}

// Reads, writes and deletes must build the key the same way to reach the same row: user id 100 is
// the text "100".
QString recordKey(qint64 userId) { return QString::number(userId); }

// The file is made before SQLite opens it so that it (and the journal files SQLite derives from it)
// is never readable by others, not even for a moment.
void prepareFile(const QString &folder, const QString &path)
{
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("cannot create ") + folder);
    // The folder is closed to others before the file is created inside it, which covers the short
    // time until the file has its own permissions.
    QFile::setPermissions(folder, kOwnerOnlyFolder);
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // NewOnly makes the open fail if the file has appeared since the check. The file is left
        // empty, which SQLite accepts as a new database.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw Exception(QStringLiteral("cannot create ") + path + QStringLiteral(": ") + file.errorString());
    }
    // Runs for a file that already existed too, so looser permissions from before are narrowed.
    QFile::setPermissions(path, kOwnerOnly);
}

} // namespace

InstanceContext *ChildAccountStorage::mainContext() { return g_main.data(); }

void ChildAccountStorage::setMainContext(InstanceContext *main) { g_main = main; }

// The lambdas only start the static calls below, so taking the hooks opens no database.
ChildAccountStoreHooks ChildAccountStorage::hooks()
{
    return {[] { return clearAll(); }, [](ChildAccountModel model) { return saveUser(std::move(model)); }};
}

QString ChildAccountStorage::_dbPath() { return g_dbPath; }

// The result stays owned by g_database, so it is valid only until the store is reopened for
// another user, logged out or reset. Callers fetch it anew for each operation instead of keeping
// it.
QCoro::Task<sqlite::StoreWorker *> ChildAccountStorage::_getDatabase()
{
    const qint64 userId = mainInstance().userId();
    // Two first uses at once must not open the file twice.
    auto guard = co_await g_openLock.lock();
    const QString folder = documentsDir() + QLatin1Char('/') + QString::number(userId);
    const QString path = folder + QStringLiteral("/child_accounts.db");
    // For main user 7 the path ends in "/7/child_accounts.db". If user 8 signs in, the paths
    // differ and the code below closes the first file and opens the second.
    if (g_database && g_database->isOpen() && g_dbPath == path)
        co_return g_database.get();

    if (g_database) {
        co_await g_database->close();
        g_database.reset();
        // Cleared with the worker, so that _dbPath() reports a closed store if the opening below
        // fails.
        g_dbPath.clear();
    }
    prepareFile(folder, path);
    auto worker = std::make_unique<sqlite::StoreWorker>(QStringLiteral("child_accounts"));
    // Tasks are named before they are awaited: GCC 12 destroys temporaries inside a co_await
    // expression twice.
    auto opening = worker->open(path, sqlite::OpenOptions{}, schema());
    co_await opening;
    QFile::setPermissions(path, kOwnerOnly);
    // The globals are set only after the open has succeeded. If it throws, they still describe a
    // closed store and the next call tries again.
    g_database = std::move(worker);
    g_dbPath = path;
    co_return g_database.get();
}

QCoro::Task<QList<ChildAccountModel>> ChildAccountStorage::getAllUsers()
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    auto reading = db->run(readAll);
    const auto rows = co_await reading;
    QList<ChildAccountModel> users;
    // Rows that cannot be read and children without a token are skipped without failing the whole
    // list.
    for (const auto &[key, value] : rows) {
        auto model = parseRecord(key, value);
        if (model && model->token && !model->token->isEmpty())
            users.append(std::move(*model));
    }
    co_return users;
}

QCoro::Task<> ChildAccountStorage::saveUser(ChildAccountModel model)
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    // Without a user id there is no key to store under, so the call logs, writes nothing and
    // announces nothing.
    if (!model.userId) {
        runDetached(mainInstance().logFile().writeToLogFile(QStringLiteral("ChildAccountStorage saveUser: user.userId is null")));
        co_return;
    }
    const QString key = recordKey(*model.userId);
    // The old count is read and the new row written in the same job. With 5 stored and 0 arriving,
    // 5 is kept; a child not stored yet keeps the count it arrives with. The lambda is mutable
    // because it changes its own copy of the model.
    auto writing = db->run([key, model](sqlite::Connection &c) mutable {
        // The stored unread count wins over the server's (also when it is null).
        if (const auto old = readValue(c, key))
            model.unreadCount = storedUnreadCount(*old);
        writeValue(c, key, model.toJsonText());
    });
    co_await writing;
    announce();
}

// Deleting an id that is not stored changes no row and is still announced.
QCoro::Task<> ChildAccountStorage::deleteUser(qint64 userId)
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    const QString key = recordKey(userId);
    auto deleting = db->run([key](sqlite::Connection &c) { c.execute(QStringLiteral("DELETE FROM records WHERE key = ?1"), key); });
    co_await deleting;
    announce();
}

// If updateUserField throws, for example for an unknown child, the announcement is not reached.
QCoro::Task<> ChildAccountStorage::updateUnreadCount(qint64 userId, std::optional<qint64> count)
{
    co_await updateUserField(userId, count);
    announce();
}

// Makes no announcement itself; updateUnreadCount adds it.
QCoro::Task<> ChildAccountStorage::updateUserField(qint64 userId, std::optional<qint64> value)
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    const QString key = recordKey(userId);
    // Both throws come before writeValue, so a missing or unreadable record is left as it was. A
    // null value is stored as a null count.
    auto writing = db->run([key, value](sqlite::Connection &c) {
        const auto old = readValue(c, key);
        if (!old)
            throw Exception(QStringLiteral("用户 ") + key + QStringLiteral(" 不存在"));
        auto model = parseRecord(key, *old);
        if (!model)
            throw Exception(QStringLiteral("ChildAccountStorage: unreadable record ") + key);
        model->unreadCount = value;
        writeValue(c, key, model->toJsonText());
    });
    co_await writing;
}

// Deletes the rows but keeps the file, the table and the open worker. Callers that need an update
// event must send it themselves.
QCoro::Task<> ChildAccountStorage::clearAll()
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    auto deleting = db->run([](sqlite::Connection &c) { c.exec(QStringLiteral("DELETE FROM records")); });
    co_await deleting;
}

QCoro::Task<> ChildAccountStorage::handleLogout()
{
    // Done before the lock is taken, because clearAll goes through _getDatabase, which takes the
    // same lock. The main instance must still have the leaving account's user id here, since that
    // id selects the file to empty.
    co_await clearAll();
    auto guard = co_await g_openLock.lock();
    if (g_database) {
        co_await g_database->close();
        g_database.reset();
    }
    g_dbPath.clear();
}

QCoro::Task<> ChildAccountStorage::checkChildAccountState(ChildAccountFetcher fetch)
{
    sqlite::StoreWorker *db = co_await _getDatabase();
    // Every stored child, not only those with a token: a child kept without one is the very case
    // that needs fetching again.
    auto reading = db->run(readAll);
    const auto rows = co_await reading;
    InstanceContext *main = &mainInstance();
    // A missing fetcher throws only when a child really needs it; if every child has a token, an
    // empty function is accepted. The id passed on comes from the record's JSON, not from its key.
    for (const auto &[key, value] : rows) {
        const auto model = parseRecord(key, value);
        if (!model || !model->userId || (model->token && !model->token->isEmpty()))
            continue;
        if (!fetch)
            throw Exception(QStringLiteral("UserService.fetchChildAccountInfo is not available"));
        runDetached(fetch(main, *model->userId), main, QStringLiteral("ChildAccountStorage fetchChildAccountInfo"));
    }
}

// Runs without awaiting, so the worker is destroyed directly instead of being closed first as in
// handleLogout.
void ChildAccountStorage::resetForTests()
{
    g_database.reset();
    g_dbPath.clear();
    g_main = nullptr;
}

} // namespace fendal
