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
        appendColumns<DBMessage>(t);
        // The page order (channel, message time) also finds a row by a positive server token, which
        // is its message time; then the sequence check, and small partial indexes for the
        // transaction, reaction and translation lookups. The local token finds the copies of an own
        // message. Every index is written with each message (the partial ones only for their rows).
        t.indexes = {
            {QStringLiteral("DBMessage_channel_time"), QStringLiteral("(channel, " FENDAL_DBMESSAGE_TIME_SQL ")")},
            {QStringLiteral("DBMessage_channel_sequence"), QStringLiteral("(channel, sequence)")},
            {QStringLiteral("DBMessage_channel_local_time"), QStringLiteral("(channel, pubTimeLocal)")},
            {QStringLiteral("DBMessage_transaction"), QStringLiteral("(channel, text) WHERE type = ") + sqlValue(MessageType::clubTransfer)},
            {QStringLiteral("DBMessage_reaction"), QStringLiteral("(channel, refPubToken) WHERE type = ") + sqlValue(MessageType::emojiReply)},
            {QStringLiteral("DBMessage_translated"), QStringLiteral("(translatedLanguage) WHERE translatedLanguage IS NOT NULL")},
            // Whether a file a deleted message recorded is still another message's.
            {QStringLiteral("DBMessage_recorded_file"), QStringLiteral("(recordedLocalPath) WHERE recordedLocalPath IS NOT NULL")},
            {QStringLiteral("DBMessage_recorded_thumb"),
             QStringLiteral("(recordedVideoThumbLocalPath) WHERE recordedVideoThumbLocalPath IS NOT NULL")},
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
    readPropertiesRaw(raw, column, row);
    return row;
}

void DBMessage::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
    st.bind(index++, channel);
    bindProperties(st, index, *this);
}

QJsonObject DBMessage::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("channel"), channel);
    propertiesToJson(o, *this);
    return o;
}

DBMessage DBMessage::fromEJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("channel")).isString())
        throw Exception(QStringLiteral("invalid extended JSON for DBMessage"));
    DBMessage row(o.value(QLatin1String("id")).toString(), o.value(QLatin1String("channel")).toString());
    propertiesFromJson(o, row, "DBMessage");
    return row;
}

} // namespace fendal
