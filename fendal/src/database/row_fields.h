#pragma once

#include "database/encrypted_store.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <sqlcipher/sqlite3.h>
#include <type_traits>
#include <utility>

// Shared pieces of the row classes of the stores: each row lists its optional properties in an
// X-macro X(kind, name) with kind Text, Int (64-bit) or Bool (kept as 0/1). FENDAL_ROW_FIELDS
// expands the list once, into the members and a list of (name, member) that the helpers below
// walk to build the schema, read, bind and map every property the same way.

namespace fendal {

namespace dbrow {
using Text = std::optional<QString>;
using Int = std::optional<qint64>;
using Bool = std::optional<bool>;
} // namespace dbrow

#define FENDAL_ROW_PROPERTY_MEMBER(kind, name) dbrow::kind name;
#define FENDAL_ROW_PROPERTY_VISIT(kind, name) visit(#name, &RowClass::name);

// Inside a row class: its properties as members, and forEachProperty(visit), which calls
// visit(name, member pointer) for each in schema order.
#define FENDAL_ROW_FIELDS(Row, PROPERTIES)               \
    PROPERTIES(FENDAL_ROW_PROPERTY_MEMBER)               \
    template<typename Visit>                             \
    static constexpr void forEachProperty(Visit &&visit) \
    {                                                    \
        using RowClass = Row;                            \
        PROPERTIES(FENDAL_ROW_PROPERTY_VISIT)            \
    }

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

template<typename Row, typename Member>
using PropertyType = std::remove_cvref_t<decltype(std::declval<Row &>().*std::declval<Member>())>;

// The row's properties as columns of its table, after the columns already there.
template<typename Row>
void appendColumns(StoreTable &table)
{
    Row::forEachProperty([&table](const char *name, auto member) {
        const bool text = std::is_same_v<PropertyType<Row, decltype(member)>, dbrow::Text>;
        table.columns << StoreColumn{QString::fromLatin1(name), text, false};
    });
}

// Reads the properties from consecutive columns, starting at `column` (left after the last).
template<typename Row>
void readProperties(const sqlite::Statement &st, int &column, Row &row)
{
    Row::forEachProperty([&](const char *, auto member) { readInto(st, column++, row.*member); });
}

// The same straight from the statement, for the hot row classes (Text and Int properties only).
template<typename Row>
void readPropertiesRaw(sqlite3_stmt *st, int &column, Row &row)
{
    Row::forEachProperty([&](const char *, auto member) { readRaw(st, column++, row.*member); });
}

// Binds the properties to consecutive parameters, starting at `index` (left after the last).
template<typename Row>
void bindProperties(sqlite::Statement &st, int &index, const Row &row)
{
    Row::forEachProperty([&](const char *, auto member) { st.bind(index++, row.*member); });
}

// The map form: one key per property, null when absent.
template<typename Row>
void propertiesToJson(QJsonObject &o, const Row &row)
{
    Row::forEachProperty([&](const char *name, auto member) { o.insert(QLatin1String(name), toJsonValue(row.*member)); });
}

template<typename Row>
void propertiesFromJson(const QJsonObject &o, Row &row, const char *rowClass)
{
    Row::forEachProperty([&](const char *name, auto member) {
        fromJsonValue(o.value(QLatin1String(name)), row.*member, rowClass);
    });
}

// Inside a function template over `to` and `from`: one property of a row's list copied to the
// field of the same name, where the other side has one that takes it. Fields named differently
// are written out by hand after it.
#define FENDAL_COPY_SAME_NAMED(kind, name)            \
    if constexpr (requires { to.name = from.name; }) \
        to.name = from.name;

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
