#include "database/db_message.h"

#include "database/row_fields.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"
#include "model/stored_enums.h"

#include <sqlcipher/sqlite3.h>

namespace fendal {

using namespace rowfields;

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
            {QStringLiteral("DBMessage_transaction"), QStringLiteral("(channel, text) WHERE type = ") + sqlValue(MessageType::clubTransfer)},
            {QStringLiteral("DBMessage_reaction"), QStringLiteral("(channel, refPubToken) WHERE type = ") + sqlValue(MessageType::emojiReply)},
            {QStringLiteral("DBMessage_translated"), QStringLiteral("(translatedLanguage) WHERE translatedLanguage IS NOT NULL")},
        };
        return t;
    }();
    return table;
}

const QString &DBMessage::columnList()
{
    static const QString list = rowfields::columnList(schema());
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
#define FENDAL_DBMESSAGE_READ(kind, name) readRaw(raw, column++, row.name);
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
#define FENDAL_DBMESSAGE_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, "DBMessage");
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_DBMESSAGE_DEJSON)
#undef FENDAL_DBMESSAGE_DEJSON
    return row;
}

} // namespace fendal
