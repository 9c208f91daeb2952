/*
 * Wraps SQLite's C handles in owning types and turns failures of opening, preparing, binding,
 * stepping and executing into thrown SqliteError values. A Connection is opened in a fixed order:
 * folder and file, handle, key, busy timeout, then a first read of the schema. A Statement borrows
 * that raw handle, has its parameters bound, is stepped, and is read column by column while a row
 * is current. A Transaction keeps a reference to its Connection, which must outlive it, and uses
 * the connection's savepoint depth to name nested levels.
 */
#include "database/sqlite/connection.h"
#include "database/sqlite/wal_write_vfs.h"

#include "util/secret_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlcipher/sqlite3.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace fendal::sqlite {

namespace {

// Before the library's first use: its allocation statistics take one process-wide mutex on every
// allocation, which the stores' threads would otherwise contend for. Nothing here reads them.
void configureLibraryOnce()
{
    // sqlite3_config is not thread-safe and is refused once the library is initialized, so threads
    // opening their first connection together wait here until the one call has returned.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Tells whether the text left after the first statement holds nothing more to run. "SELECT 1; ;"
// leaves " ;" and passes; "SELECT 1; -- x" leaves " -- x" and does not, as comments count as text.
// A null pointer passes.
bool onlyBlanks(const char *text)
{
    for (; text && *text; ++text) {
        // Where char is signed, a UTF-8 byte above 0x7F is negative and would become a huge code
        // point without the cast.
        if (!QChar::isSpace(static_cast<unsigned char>(*text)) && *text != ';')
            return false;
    }
    return true;
}

// Runs SQL on a bare handle; `shownSql` is what an error may show (empty for secrets).
void execRaw(sqlite3 *db, const QByteArray &sql, const QString &shownSql, const QString &context = {})
{
    char *errmsg = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &errmsg);
    if (rc == SQLITE_OK)
        return;
    // SQLite allocates errmsg, so its text is copied before it is freed; when it is null the
    // generic text of the code stands in and the free does nothing.
    QString message = QString::fromUtf8(errmsg ? errmsg : sqlite3_errstr(rc));
    sqlite3_free(errmsg);
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    // The extended code is used only if it refines the same primary code: with rc 5 and extended
    // 261, 261 & 0xff is 5, so 261 is reported.
    const int extended = sqlite3_extended_errcode(db);
    throw SqliteError((extended & 0xff) == (rc & 0xff) ? extended : rc, message, shownSql);
}

} // namespace

// ---- Statement ----

Statement::Statement(Connection &db, const QString &sql)
    : m_db(db.handle()), m_sql(sql)
{
    if (!m_db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"), m_sql);
    // Named so that its bytes outlive the call: tail points into them until the check for a second
    // statement.
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw SqliteError::fromConnection(m_db, rc, m_sql);
    }
    // Empty text or a lone comment prepares without an error but yields no statement.
    if (!m_stmt)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("no statement in the SQL text"), m_sql);
    if (!onlyBlanks(tail)) {
        // The destructor does not run when a constructor throws, so the statement is finalized by
        // hand.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        // A second statement would be silently ignored: refuse it.
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("more than one statement in a prepared statement"), m_sql);
    }
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_sql(std::move(other.m_sql))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

// Uses the generic text of the code and adds the position, so a failure on the third parameter
// ends in "(binding parameter 3)".
void Statement::check(int rc, const char *what, int index) const
{
    if (rc == SQLITE_OK)
        return;
    // Only the parameter's position is named, never its value.
    QString message = QString::fromUtf8(sqlite3_errstr(rc));
    message += QStringLiteral(" (%1 parameter %2)").arg(QString::fromLatin1(what)).arg(index);
    throw SqliteError(rc, message, m_sql);
}

void Statement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index), "binding", index);
}

void Statement::bindInt64(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value), "binding", index);
}

void Statement::bindDouble(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value), "binding", index);
}

void Statement::bindText(int index, QStringView value)
{
    const QByteArray utf8 = value.toUtf8();
    // Tested before the size is narrowed to int; check() throws for this code, so the bind below
    // is not reached.
    if (utf8.size() > INT_MAX)
        check(SQLITE_TOOBIG, "binding", index);
    // constData() is never null, so an empty text binds as '' and not as NULL.
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT), "binding", index);
}

void Statement::bindBlob(int index, const QByteArray &value)
{
    if (value.size() > INT_MAX)
        check(SQLITE_TOOBIG, "binding", index);
    // Binds a zero-length blob explicitly, so that an empty array, even a null one, is stored as
    // x'' and not as NULL.
    if (value.isEmpty()) {
        check(sqlite3_bind_zeroblob(m_stmt, index, 0), "binding", index);
        return;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's array may change or go
    // before the statement runs.
    check(sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT), "binding", index);
}

int Statement::parameterIndex(const char *name) const
{
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    if (index == 0)
        throw SqliteError(SQLITE_RANGE, QStringLiteral("no parameter named %1").arg(QString::fromUtf8(name)), m_sql);
    return index;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is read before the reset, which can change the connection's error state. The reset
    // ends the failed run but keeps the bindings.
    SqliteError error = SqliteError::fromConnection(m_db, rc, m_sql);
    sqlite3_reset(m_stmt);
    throw error;
}

int Statement::exec()
{
    while (step()) {
    }
    // SQLite counts the rows of the connection's latest INSERT, UPDATE or DELETE, so the number is
    // meaningful only after one of those.
    return sqlite3_changes(m_db);
}

// Needed between a step and the next bind, which SQLite refuses on a statement already stepped.
// The result of sqlite3_reset only repeats a failure that step() has thrown.
void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        throw SqliteError(SQLITE_RANGE, QStringLiteral("column %1 out of range").arg(column), m_sql);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool Statement::isNull(int column) const
{
    // sqlite3_data_count is 0 before the first row and after the last, so this one test also
    // refuses column 0 when no row is current. The value readers all pass through here first.
    if (column < 0 || column >= sqlite3_data_count(m_stmt))
        throw SqliteError(SQLITE_RANGE, QStringLiteral("column %1 out of range or no row").arg(column), m_sql);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::columnText(int column) const
{
    if (isNull(column))
        return {};
    // The text is fetched before its length, because the fetch may convert the value to UTF-8 and
    // change the byte count. Passing the length keeps embedded zero characters.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

qint64 Statement::columnInt64(int column) const
{
    if (isNull(column))
        return 0;
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::columnDouble(int column) const
{
    if (isNull(column))
        return 0.0;
    return sqlite3_column_double(m_stmt, column);
}

QByteArray Statement::columnBlob(int column) const
{
    if (isNull(column))
        return {};
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob, so it reads the same as NULL here;
    // isNull() tells them apart.
    return data ? QByteArray(data, bytes) : QByteArray();
}

std::optional<QString> Statement::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return columnText(column);
}

std::optional<qint64> Statement::optInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return columnInt64(column);
}

std::optional<double> Statement::optDouble(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return columnDouble(column);
}

// ---- Connection ----

Connection::~Connection()
{
    close();
}

// Prepared statements stay usable after a move, since they hold the raw handle and not this
// object. The savepoint depth travels with the handle it describes.
Connection::Connection(Connection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path)),
      m_savepointDepth(std::exchange(other.m_savepointDepth, 0))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_savepointDepth = std::exchange(other.m_savepointDepth, 0);
    }
    return *this;
}

Connection Connection::open(const QString &path, const OpenOptions &options)
{
    using Mode = OpenOptions::Mode;
    // Refused before any folder or file is made.
    if (options.rawKey && options.rawKey->size() != 32 && options.rawKey->size() != 48)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("a raw key must be 32 or 48 bytes"));

    // SQLite opens a private temporary database for an empty path, so, as with ":memory:", there
    // is no folder to make, no file mode to set and no journal to switch.
    const bool inMemory = path.isEmpty() || path == QLatin1String(":memory:");
    if (options.createFolders && options.mode == Mode::ReadWriteCreate && !inMemory)
        QDir().mkpath(QFileInfo(path).absolutePath());

    // Stores hold account data and tokens: a new file is readable by its user alone. SQLite gives
    // the -wal and -shm files the mode of the main file.
    if (options.mode == Mode::ReadWriteCreate && !inMemory && !QFileInfo::exists(path)) {
        // SQLite accepts a zero-length file as a new database. If creating it fails, nothing is
        // reported here and the open below has to fail or succeed by itself.
        QFile created(path);
        if (created.open(QIODevice::WriteOnly))
            created.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    int flags = 0;
    switch (options.mode) {
    case Mode::ReadWriteCreate: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags = SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags = SQLITE_OPEN_READONLY; break;
    }
    if (!options.serialized)
        flags |= SQLITE_OPEN_NOMUTEX;

    configureLibraryOnce();
    Connection c;
    c.m_path = path;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, walWriteVfsName());
    c.m_db = db; // closed by `c` on every failure below, also when opening failed
    if (rc != SQLITE_OK) {
        // A null handle means SQLite could not allocate one; fromConnection then falls back on the
        // generic text. The error is rebuilt to add the path.
        const SqliteError e = SqliteError::fromConnection(db, rc);
        throw SqliteError(e.code, e.message + QStringLiteral(" (") + path + QStringLiteral(")"));
    }
    sqlite3_extended_result_codes(db, 1);

    // The key must be set before anything reads the file. 32 bytes become 64 hex digits and 48
    // become 96, inside the x'...' form that SQLCipher takes as raw key material.
    if (options.rawKey) {
        QByteArray hex = options.rawKey->toHex();
        QByteArray sql = QByteArrayLiteral("PRAGMA key = \"x'") + hex + QByteArrayLiteral("'\";");
        // The digits now live in sql as well; that copy is wiped on both the failing and the
        // normal way out.
        wipe(hex);
        try {
            // The statement holds the key: it never appears in an error.
            execRaw(db, sql, {}, QStringLiteral("setting the key failed"));
        } catch (...) {
            wipe(sql);
            throw;
        }
        wipe(sql);
    }

    // Set ahead of the first read, so that a lock held by another connection can already be waited
    // for there.
    sqlite3_busy_timeout(db, options.busyTimeoutMs);

    // Reading the schema is the first access to the file: a damaged file or a wrong key fails here.
    // Switching to the write-ahead log reads it first too (the pragma needs the schema): a file
    // opened for writing takes that one statement for both.
    const QString context = QStringLiteral("cannot read %1").arg(path);
    if (options.wal && options.mode != Mode::ReadOnly && !inMemory)
        execRaw(db, QByteArrayLiteral("PRAGMA journal_mode=WAL;"), QStringLiteral("PRAGMA journal_mode=WAL"), context);
    else
        execRaw(db, QByteArrayLiteral("SELECT count(*) FROM sqlite_master;"), QStringLiteral("SELECT count(*) FROM sqlite_master"), context);
    return c;
}

void Connection::close() noexcept
{
    if (m_db) {
        // v2 defers the close until any statement still alive is finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_savepointDepth = 0;
}

sqlite3 *Connection::requireHandle() const
{
    if (!m_db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    return m_db;
}

// Statements run one after another, so a failure in the third leaves the first two applied unless
// a transaction is open. The text appears in errors, so secrets do not belong in it.
void Connection::exec(const QString &sql)
{
    execRaw(requireHandle(), sql.toUtf8(), sql);
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(requireHandle());
}

int Connection::changes() const
{
    return sqlite3_changes(requireHandle());
}

bool Connection::inTransaction() const
{
    // SQLite switches autocommit off from BEGIN, or an outermost SAVEPOINT, until the transaction
    // ends.
    return sqlite3_get_autocommit(requireHandle()) == 0;
}

int Connection::userVersion()
{
    return int(queryInt64(QStringLiteral("PRAGMA user_version")).value_or(0));
}

void Connection::setUserVersion(int version)
{
    // A pragma takes no parameters; the value is our own integer, not outside input.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// ---- Transaction ----

Transaction::Transaction(Connection &db, Mode mode)
    : m_db(db)
{
    // Immediate takes the write lock at once, so a conflict shows up here and not halfway through
    // the work. The mode has no effect on a nested scope.
    if (!db.inTransaction()) {
        db.exec(mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN DEFERRED"));
    } else {
        // The outer BEGIN leaves the depth at 0, so the first nested scope is tx_1 and one inside
        // it tx_2. The depth rises only once SAVEPOINT has succeeded.
        m_savepoint = QStringLiteral("tx_%1").arg(db.m_savepointDepth + 1);
        db.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
        ++db.m_savepointDepth;
    }
    m_active = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    if (!m_active)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("transaction is no longer active"));
    if (m_savepoint.isEmpty()) {
        // A failed COMMIT leaves the transaction open: the destructor rolls it back.
        m_db.exec(QStringLiteral("COMMIT"));
    } else {
        // RELEASE folds the work into the enclosing transaction, whose rollback would still undo
        // it.
        m_db.exec(QStringLiteral("RELEASE ") + m_savepoint);
        --m_db.m_savepointDepth;
    }
    // Cleared last, so a commit that throws leaves the scope active for the destructor.
    m_active = false;
}

void Transaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    // The handle is null if the connection was closed or moved from while this scope was alive.
    sqlite3 *db = m_db.handle();
    if (!db)
        return;
    // Errors are ignored: SQLite may already have rolled back on its own (e.g. disk full).
    if (m_savepoint.isEmpty()) {
        if (sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray name = m_savepoint.toUtf8();
        // ROLLBACK TO undoes the changes but keeps the savepoint on SQLite's stack; the RELEASE
        // after it removes the savepoint, so its name can be used again.
        sqlite3_exec(db, QByteArray("ROLLBACK TO " + name).constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, QByteArray("RELEASE " + name).constData(), nullptr, nullptr, nullptr);
        // Closing the connection sets the depth to 0, and this keeps it from going negative.
        if (m_db.m_savepointDepth > 0)
            --m_db.m_savepointDepth;
    }
}

} // namespace fendal::sqlite
