#pragma once

#include "database/db_message.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <sqlcipher/sqlite3.h>

// Shared pieces of the row classes of the user, group and common stores: each row lists its
// optional properties in an X-macro X(kind, name) with kind Text, Int (64-bit) or Bool (kept as
// 0/1), and these helpers read, bind and map every kind the same way.

namespace fendal {

namespace dbrow {
using Bool = std::optional<bool>;
} // namespace dbrow

namespace rowfields {

constexpr bool isTextKind(const char *kind) { return kind[0] == 'T'; }

inline void readInto(const sqlite::Statement &st, int column, dbrow::Text &out) { out = st.optText(column); }
inline void readInto(const sqlite::Statement &st, int column, dbrow::Int &out) { out = st.optInt64(column); }
inline void readInto(const sqlite::Statement &st, int column, dbrow::Bool &out)
{
    const std::optional<qint64> v = st.optInt64(column);
    out = v ? std::optional<bool>(*v != 0) : std::nullopt;
}

// Straight from a prepared statement, for the hot row classes: one type test and one read per column.
inline void readRaw(sqlite3_stmt *st, int column, dbrow::Text &out)
{
    if (sqlite3_column_type(st, column) == SQLITE_NULL) {
        out.reset();
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    out = QString::fromUtf8(text, sqlite3_column_bytes(st, column));
}
inline void readRaw(sqlite3_stmt *st, int column, dbrow::Int &out)
{
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        out.reset();
    else
        out = sqlite3_column_int64(st, column);
}

inline QJsonValue toJsonValue(const dbrow::Text &v) { return v ? QJsonValue(*v) : QJsonValue(); }
inline QJsonValue toJsonValue(const dbrow::Int &v) { return v ? QJsonValue(*v) : QJsonValue(); }
inline QJsonValue toJsonValue(const dbrow::Bool &v) { return v ? QJsonValue(*v) : QJsonValue(); }

[[noreturn]] inline void invalid(const char *rowClass)
{
    throw Exception(QStringLiteral("invalid extended JSON for %1").arg(QLatin1String(rowClass)));
}

inline bool isAbsent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

inline void fromJsonValue(const QJsonValue &v, dbrow::Text &out, const char *rowClass)
{
    if (v.isString())
        out = v.toString();
    else if (isAbsent(v))
        out.reset();
    else
        invalid(rowClass);
}

inline void fromJsonValue(const QJsonValue &v, dbrow::Int &out, const char *rowClass)
{
    if (v.isDouble())
        out = v.toInteger();
    else if (isAbsent(v))
        out.reset();
    else
        invalid(rowClass);
}

inline void fromJsonValue(const QJsonValue &v, dbrow::Bool &out, const char *rowClass)
{
    if (v.isBool())
        out = v.toBool();
    else if (isAbsent(v))
        out.reset();
    else
        invalid(rowClass);
}

// A required member of a map form.
inline QString requiredText(const QJsonObject &o, const char *key, const char *rowClass)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        invalid(rowClass);
    return v.toString();
}

inline qint64 requiredInt(const QJsonObject &o, const char *key, const char *rowClass)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        invalid(rowClass);
    return v.toInteger();
}

// "a, b, c": the column names of a table, in schema order.
inline QString columnList(const StoreTable &table)
{
    QStringList names;
    for (const StoreColumn &c : table.columns)
        names << c.name;
    return names.join(QStringLiteral(", "));
}

// "?1, ?2, ..., ?n"
inline QString placeholders(int first, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("?%1").arg(first + i);
    return out.join(QStringLiteral(", "));
}

} // namespace rowfields
} // namespace fendal
