#include "database/db_user.h"

namespace fendal {

using namespace rowfields;

const StoreTable &DbUser::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbUser");
        t.primaryKey = QStringLiteral("userID");
        t.columns << StoreColumn{QStringLiteral("userID"), false, true} << StoreColumn{QStringLiteral("userUUID"), true, true}
                  << StoreColumn{QStringLiteral("randomNo"), true, true} << StoreColumn{QStringLiteral("nickname"), true, true};
#define FENDAL_DBUSER_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBUSER_PROPERTIES(FENDAL_DBUSER_COLUMN)
#undef FENDAL_DBUSER_COLUMN
        // Lookups by uuid (profiles, group members), the public number, and the friend queries.
        t.indexes = {
            {QStringLiteral("DbUser_userUUID"), QStringLiteral("(userUUID)")},
            {QStringLiteral("DbUser_randomNo"), QStringLiteral("(randomNo)")},
            {QStringLiteral("DbUser_friendType"), QStringLiteral("(friendType)")},
        };
        return t;
    }();
    return table;
}

const QString &DbUser::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DbUser DbUser::read(const sqlite::Statement &st, int first)
{
    DbUser row;
    int column = first;
    row.userID = st.columnInt64(column++);
    row.userUUID = st.columnText(column++);
    row.randomNo = st.columnText(column++);
    row.nickname = st.columnText(column++);
#define FENDAL_DBUSER_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBUSER_PROPERTIES(FENDAL_DBUSER_READ)
#undef FENDAL_DBUSER_READ
    return row;
}

void DbUser::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, userID);
    st.bind(index++, userUUID);
    st.bind(index++, randomNo);
    st.bind(index++, nickname);
#define FENDAL_DBUSER_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBUSER_PROPERTIES(FENDAL_DBUSER_BIND)
#undef FENDAL_DBUSER_BIND
}

QJsonObject DbUser::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("userID"), userID);
    o.insert(QStringLiteral("userUUID"), userUUID);
    o.insert(QStringLiteral("randomNo"), randomNo);
    o.insert(QStringLiteral("nickname"), nickname);
#define FENDAL_DBUSER_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBUSER_PROPERTIES(FENDAL_DBUSER_EJSON)
#undef FENDAL_DBUSER_EJSON
    return o;
}

DbUser DbUser::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DbUser";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DbUser row;
    row.userID = requiredInt(o, "userID", kClass);
    row.userUUID = requiredText(o, "userUUID", kClass);
    row.randomNo = requiredText(o, "randomNo", kClass);
    row.nickname = requiredText(o, "nickname", kClass);
#define FENDAL_DBUSER_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBUSER_PROPERTIES(FENDAL_DBUSER_DEJSON)
#undef FENDAL_DBUSER_DEJSON
    return row;
}

} // namespace fendal
