#pragma once

#include "database/sqlite/sqlite_error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace fendal::sqlite {

class Connection;

namespace detail {
template<typename T>
struct IsOptional : std::false_type {};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template<typename>
inline constexpr bool kUnsupported = false;
} // namespace detail

// One prepared statement. Values are always bound, never spliced into the SQL text.
// Parameters count from 1 (SQLite's convention); columns count from 0.
class Statement {
public:
    Statement(Connection &db, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds by 1-based index. Text: QString, QStringView, UTF-8 `const char *`; integers (bool as 0/1);
    // floating point; QByteArray as a blob; nullptr / std::nullopt / an empty std::optional as NULL.
    // A QString, even a null one, is text: NULL is asked for with std::optional or nullptr.
    template<typename T>
    Statement &bind(int index, const T &value)
    {
        using V = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
            bindNull(index);
        } else if constexpr (detail::IsOptional<V>::value) {
            if (value)
                bind(index, *value);
            else
                bindNull(index);
        } else if constexpr (std::is_same_v<V, bool>) {
            bindInt64(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<V>) {
            bindInt64(index, static_cast<qint64>(value));
        } else if constexpr (std::is_floating_point_v<V>) {
            bindDouble(index, static_cast<double>(value));
        } else if constexpr (std::is_same_v<V, QByteArray>) {
            bindBlob(index, value);
        } else if constexpr (std::is_convertible_v<const V &, QStringView>) {
            bindText(index, QStringView(value));
        } else if constexpr (std::is_convertible_v<const V &, const char *>) {
            bindText(index, QString::fromUtf8(static_cast<const char *>(value)));
        } else {
            static_assert(detail::kUnsupported<V>, "no SQLite binding for this type");
        }
        return *this;
    }

    // Binds a named parameter (":name", "@name" or "$name", spelled as in the SQL).
    template<typename T>
    Statement &bind(const char *name, const T &value)
    {
        return bind(parameterIndex(name), value);
    }

    // Binds the values to parameters 1..n in order.
    template<typename... Args>
    Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Runs to the next row: true while a row is ready to read, false once the statement is done.
    bool step();
    // Runs to the end, ignoring rows; returns the rows changed.
    int exec();
    // Back to the start with every parameter unbound, ready to run again.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    // A NULL reads as an empty (null) value of the type.
    QString columnText(int column) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    bool columnBool(int column) const { return columnInt64(column) != 0; }
    QByteArray columnBlob(int column) const;
    // A NULL reads as nullopt.
    std::optional<QString> optText(int column) const;
    std::optional<qint64> optInt64(int column) const;
    std::optional<double> optDouble(int column) const;

    const QString &sql() const { return m_sql; }
    // The prepared statement itself, for readers that take many columns per row.
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, QStringView value);
    void bindBlob(int index, const QByteArray &value);
    int parameterIndex(const char *name) const;
    void check(int rc, const char *what, int index) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
};

// How a connection opens its file.
struct OpenOptions {
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };
    Mode mode = Mode::ReadWriteCreate;
    // Raw SQLCipher key: 32 bytes, or 48 (key and salt). Absent for an unencrypted file.
    // Any other length is refused rather than silently treated as a passphrase.
    std::optional<QByteArray> rawKey;
    bool wal = true;
    int busyTimeoutMs = 5000;
    // False opens the connection without its own mutex (SQLITE_OPEN_NOMUTEX): for a connection that
    // only one thread at a time ever touches, such as a store worker's.
    bool serialized = true;
    // Missing parent folders are made first (only when the mode may create the file).
    bool createFolders = true;
};

// One SQLite/SQLCipher connection. Used by one thread at a time (a store's worker).
// Opening reads the schema, so a damaged file or a wrong key fails here and not at the first query.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    static Connection open(const QString &path, const OpenOptions &options = {});

    bool isOpen() const { return m_db != nullptr; }
    // Never fails; closing a closed connection does nothing.
    void close() noexcept;

    // Runs SQL without parameters (several statements allowed), e.g. schema changes.
    void exec(const QString &sql);
    Statement prepare(const QString &sql) { return Statement(*this, sql); }

    // Prepares, binds the values in order, runs to the end; returns the rows changed.
    template<typename... Args>
    int execute(const QString &sql, const Args &...args)
    {
        Statement st(*this, sql);
        st.bindAll(args...);
        return st.exec();
    }

    // The first column of the first row; nullopt when there is no row or the value is NULL.
    template<typename... Args>
    std::optional<qint64> queryInt64(const QString &sql, const Args &...args)
    {
        Statement st(*this, sql);
        st.bindAll(args...);
        if (!st.step())
            return std::nullopt;
        return st.optInt64(0);
    }

    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    // Schema version kept in the file header (PRAGMA user_version); 0 for a new file.
    int userVersion();
    void setUserVersion(int version);

    // Runs `fn(*this)` in a transaction: committed when it returns, rolled back when it throws.
    template<typename F>
    auto transaction(F &&fn);

    sqlite3 *handle() const { return m_db; }
    const QString &path() const { return m_path; }

private:
    friend class Transaction;
    sqlite3 *requireHandle() const;

    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_savepointDepth = 0;
};

// A transaction for the scope: rolled back on scope exit unless committed (so also when an
// exception leaves the scope). Inside another transaction it becomes a savepoint, so nested
// scopes roll back only their own work.
class Transaction {
public:
    enum class Mode { Deferred, Immediate };
    explicit Transaction(Connection &db, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    // Never fails; does nothing once committed or rolled back.
    void rollback() noexcept;
    bool isActive() const { return m_active; }

private:
    Connection &m_db;
    QString m_savepoint; // empty for a top-level transaction
    bool m_active = false;
};

template<typename F>
auto Connection::transaction(F &&fn)
{
    Transaction tx(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<F &, Connection &>>) {
        fn(*this);
        tx.commit();
    } else {
        auto result = fn(*this);
        tx.commit();
        return result;
    }
}

} // namespace fendal::sqlite
