#include "database/db_conversation.h"

#include "database/sqlite/connection.h"
#include "exception/im_error.h"

namespace fendal {

namespace {
constexpr bool isTextKind(const char *kind) { return kind[0] == 'T'; }

void readInto(const sqlite::Statement &st, int column, dbrow::Text &out) { out = st.optText(column); }
void readInto(const sqlite::Statement &st, int column, dbrow::Int &out) { out = st.optInt64(column); }

QJsonValue toJsonValue(const dbrow::Text &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue toJsonValue(const dbrow::Int &v) { return v ? QJsonValue(*v) : QJsonValue(); }

[[noreturn]] void invalid()
{
    throw Exception(QStringLiteral("invalid extended JSON for DbConversation"));
}

void fromJsonValue(const QJsonValue &v, dbrow::Text &out)
{
    if (v.isString())
        out = v.toString();
    else if (v.isUndefined() || v.isNull())
        out.reset();
    else
        invalid();
}

void fromJsonValue(const QJsonValue &v, dbrow::Int &out)
{
    if (v.isDouble())
        out = v.toInteger();
    else if (v.isUndefined() || v.isNull())
        out.reset();
    else
        invalid();
}
} // namespace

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
    static const QString list = [] {
        QStringList names;
        for (const StoreColumn &c : schema().columns)
            names << c.name;
        return names.join(QStringLiteral(", "));
    }();
    return list;
}

DbConversation DbConversation::read(const sqlite::Statement &st, int first)
{
    DbConversation row;
    int column = first;
    row.channel = st.columnText(column++);
#define FENDAL_DBCONVERSATION_READ(kind, name) readInto(st, column++, row.name);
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
        invalid();
    const QJsonObject o = value.toObject();
    if (!o.value(QLatin1String("channel")).isString())
        invalid();
    DbConversation row(o.value(QLatin1String("channel")).toString());
#define FENDAL_DBCONVERSATION_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name);
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_DBCONVERSATION_DEJSON)
#undef FENDAL_DBCONVERSATION_DEJSON
    return row;
}

} // namespace fendal
