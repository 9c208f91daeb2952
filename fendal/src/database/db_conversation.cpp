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
#define FENDAL_DBCONVERSATION_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_COLUMN)
#undef FENDAL_DBCONVERSATION_COLUMN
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
    if (st.columnCount() < first + int(schema().columns.size()))
        throw Exception(QStringLiteral("DbConversation: the statement has too few columns"));
    DbConversation row;
    int column = first;
    row.channel = st.columnText(column++);
    sqlite3_stmt *raw = st.handle();
#define FENDAL_DBCONVERSATION_READ(kind, name) readRaw(raw, column++, row.name);
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_READ)
#undef FENDAL_DBCONVERSATION_READ
    return row;
}

void DbConversation::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, channel);
#define FENDAL_DBCONVERSATION_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_BIND)
#undef FENDAL_DBCONVERSATION_BIND
}

QJsonObject DbConversation::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("channel"), channel);
#define FENDAL_DBCONVERSATION_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_EJSON)
#undef FENDAL_DBCONVERSATION_EJSON
    return o;
}

DbConversation DbConversation::fromEJson(const QJsonValue &value)
{
    if (!value.isObject())
        invalid("DbConversation");
    const QJsonObject o = value.toObject();
    if (!o.value(QLatin1String("channel")).isString())
        invalid("DbConversation");
    DbConversation row(o.value(QLatin1String("channel")).toString());
#define FENDAL_DBCONVERSATION_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, "DbConversation");
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_DEJSON)
#undef FENDAL_DBCONVERSATION_DEJSON
    return row;
}

} // namespace fendal
