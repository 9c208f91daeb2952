/*
 * Maps a conversation row to SQLite and to a JSON map. The channel is the key and comes first,
 * followed by the property list, in schema, read and bindAll alike, so a change of order must
 * reach all three. read takes the listed properties through the raw SQLite handle, after checking
 * once that the statement is wide enough.
 */
#include "database/db_conversation.h"

#include "database/row_fields.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"

#include <sqlcipher/sqlite3.h>

namespace fendal {

using namespace rowfields;

const StoreTable &DbConversation::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbConversation");
        t.primaryKey = QStringLiteral("channel");
        t.columns << StoreColumn{QStringLiteral("channel"), true, true};
        appendColumns<DbConversation>(t);
        // The group lookups and the friend removal find rows by fromId.
        t.indexes = {{QStringLiteral("DbConversation_fromId"), QStringLiteral("(fromId)")}};
        return t;
    }();
    return table;
}

const QString &DbConversation::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DbConversation DbConversation::read(const sqlite::Statement &st, int first)
{
    // The schema has 19 columns, so with first 0 a statement of 18 is refused and a wider one
    // passes. SQLite leaves reading past the last column undefined, so the width is settled before
    // the raw reads below.
    if (st.columnCount() < first + int(schema().columns.size()))
        throw Exception(QStringLiteral("DbConversation: the statement has too few columns"));
    DbConversation row;
    int column = first;
    row.channel = st.columnText(column++);
    sqlite3_stmt *raw = st.handle();
    readPropertiesRaw(raw, column, row);
    return row;
}

void DbConversation::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, channel);
    bindProperties(st, index, *this);
}

QJsonObject DbConversation::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("channel"), channel);
    propertiesToJson(o, *this);
    return o;
}

DbConversation DbConversation::fromEJson(const QJsonValue &value)
{
    if (!value.isObject())
        invalid("DbConversation");
    const QJsonObject o = value.toObject();
    // A missing key yields an undefined value, which is no string, so it is rejected here; an
    // empty channel passes.
    if (!o.value(QLatin1String("channel")).isString())
        invalid("DbConversation");
    DbConversation row(o.value(QLatin1String("channel")).toString());
    propertiesFromJson(o, row, "DbConversation");
    return row;
}

} // namespace fendal
