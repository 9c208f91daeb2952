#include "database/db_message.h"

#include "database/sqlite/connection.h"
#include "exception/im_error.h"

#include <sqlcipher/sqlite3.h>

namespace fendal {

namespace {
constexpr bool isTextKind(const char *kind) { return kind[0] == 'T'; }

// Straight from the prepared statement: one type test and one read per column.
void readInto(sqlite3_stmt *st, int column, dbrow::Text &out)
{
    if (sqlite3_column_type(st, column) == SQLITE_NULL) {
        out.reset();
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    out = QString::fromUtf8(text, sqlite3_column_bytes(st, column));
}
void readInto(sqlite3_stmt *st, int column, dbrow::Int &out)
{
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        out.reset();
    else
        out = sqlite3_column_int64(st, column);
}

QJsonValue toJsonValue(const dbrow::Text &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue toJsonValue(const dbrow::Int &v) { return v ? QJsonValue(*v) : QJsonValue(); }

void fromJsonValue(const QJsonValue &v, dbrow::Text &out)
{
    if (v.isString())
        out = v.toString();
    else if (v.isUndefined() || v.isNull())
        out.reset();
    else
        throw Exception(QStringLiteral("invalid extended JSON for DBMessage"));
}

void fromJsonValue(const QJsonValue &v, dbrow::Int &out)
{
    if (v.isDouble())
        out = v.toInteger();
    else if (v.isUndefined() || v.isNull())
        out.reset();
    else
        throw Exception(QStringLiteral("invalid extended JSON for DBMessage"));
}
} // namespace

const StoreTable &DBMessage::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBMessage");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), true, true} << StoreColumn{QStringLiteral("channel"), true, true};
#define FENDAL_DBMESSAGE_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_COLUMN)
#undef FENDAL_DBMESSAGE_COLUMN
        // The page order (channel, message time) also finds a row by a positive server token, which
        // is its message time; then the sequence check, and small partial indexes for the
        // transaction, reaction and translation lookups. Every index is written with each message.
        t.indexes = {
            {QStringLiteral("DBMessage_channel_time"), QStringLiteral("(channel, " FENDAL_DBMESSAGE_TIME_SQL ")")},
            {QStringLiteral("DBMessage_channel_sequence"), QStringLiteral("(channel, sequence)")},
            {QStringLiteral("DBMessage_transaction"), QStringLiteral("(channel, text) WHERE type = 15")},
            {QStringLiteral("DBMessage_reaction"), QStringLiteral("(channel, refPubToken) WHERE type = 16")},
            {QStringLiteral("DBMessage_translated"), QStringLiteral("(translatedLanguage) WHERE translatedLanguage IS NOT NULL")},
        };
        return t;
    }();
    return table;
}

const QString &DBMessage::columnList()
{
    static const QString list = [] {
        QStringList names;
        for (const StoreColumn &c : schema().columns)
            names << c.name;
        return names.join(QStringLiteral(", "));
    }();
    return list;
}

DBMessage DBMessage::read(const sqlite::Statement &st, int first)
{
    if (st.columnCount() < first + int(schema().columns.size()))
        throw Exception(QStringLiteral("DBMessage: the statement has too few columns"));
    DBMessage row;
    int column = first;
    row.id = st.columnText(column++);
    row.channel = st.columnText(column++);
    sqlite3_stmt *raw = st.handle();
#define FENDAL_DBMESSAGE_READ(kind, name) readInto(raw, column++, row.name);
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_READ)
#undef FENDAL_DBMESSAGE_READ
    return row;
}

void DBMessage::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
    st.bind(index++, channel);
#define FENDAL_DBMESSAGE_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_BIND)
#undef FENDAL_DBMESSAGE_BIND
}

QJsonObject DBMessage::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("channel"), channel);
#define FENDAL_DBMESSAGE_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_EJSON)
#undef FENDAL_DBMESSAGE_EJSON
    return o;
}

DBMessage DBMessage::fromEJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("channel")).isString())
        throw Exception(QStringLiteral("invalid extended JSON for DBMessage"));
    DBMessage row(o.value(QLatin1String("id")).toString(), o.value(QLatin1String("channel")).toString());
#define FENDAL_DBMESSAGE_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name);
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_DEJSON)
#undef FENDAL_DBMESSAGE_DEJSON
    return row;
}

} // namespace fendal
