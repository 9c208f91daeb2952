#include "database/db_group.h"

namespace fendal {

using namespace rowfields;

const StoreTable &DbGroupMember::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbGroupMember");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), false, true};
#define FENDAL_DBGROUPMEMBER_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_DBGROUPMEMBER_COLUMN)
#undef FENDAL_DBGROUPMEMBER_COLUMN
        t.indexes = {
            {QStringLiteral("DbGroupMember_nickName"), QStringLiteral("(nickName)")},
            {QStringLiteral("DbGroupMember_friendRemark"), QStringLiteral("(friendRemark)")},
        };
        return t;
    }();
    return table;
}

const QString &DbGroupMember::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DbGroupMember DbGroupMember::read(const sqlite::Statement &st, int first)
{
    DbGroupMember row;
    int column = first;
    row.id = st.columnInt64(column++);
#define FENDAL_DBGROUPMEMBER_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_DBGROUPMEMBER_READ)
#undef FENDAL_DBGROUPMEMBER_READ
    return row;
}

void DbGroupMember::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
#define FENDAL_DBGROUPMEMBER_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_DBGROUPMEMBER_BIND)
#undef FENDAL_DBGROUPMEMBER_BIND
}

QJsonObject DbGroupMember::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
#define FENDAL_DBGROUPMEMBER_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_DBGROUPMEMBER_EJSON)
#undef FENDAL_DBGROUPMEMBER_EJSON
    return o;
}

DbGroupMember DbGroupMember::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DbGroupMember";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DbGroupMember row;
    row.id = requiredInt(o, "id", kClass);
#define FENDAL_DBGROUPMEMBER_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_DBGROUPMEMBER_DEJSON)
#undef FENDAL_DBGROUPMEMBER_DEJSON
    return row;
}

const StoreTable &DbGroup::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbGroup");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), false, true};
#define FENDAL_DBGROUP_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBGROUP_PROPERTIES(FENDAL_DBGROUP_COLUMN)
#undef FENDAL_DBGROUP_COLUMN
        t.indexes = {
            {QStringLiteral("DbGroup_name"), QStringLiteral("(name)")},
            {QStringLiteral("DbGroup_groupChannel"), QStringLiteral("(groupChannel)")},
        };
        return t;
    }();
    return table;
}

const StoreTable &DbGroup::memberLinkSchema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbGroup_groupMember");
        t.columns << StoreColumn{QStringLiteral("groupId"), false, true} << StoreColumn{QStringLiteral("position"), false, true}
                  << StoreColumn{QStringLiteral("memberId"), false, true};
        t.indexes = {{QStringLiteral("DbGroup_groupMember_list"), QStringLiteral("(groupId, position)")}};
        return t;
    }();
    return table;
}

const QString &DbGroup::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DbGroup DbGroup::read(const sqlite::Statement &st, int first)
{
    DbGroup row;
    int column = first;
    row.id = st.columnInt64(column++);
#define FENDAL_DBGROUP_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBGROUP_PROPERTIES(FENDAL_DBGROUP_READ)
#undef FENDAL_DBGROUP_READ
    return row;
}

void DbGroup::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
#define FENDAL_DBGROUP_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBGROUP_PROPERTIES(FENDAL_DBGROUP_BIND)
#undef FENDAL_DBGROUP_BIND
}

QJsonObject DbGroup::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
#define FENDAL_DBGROUP_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBGROUP_PROPERTIES(FENDAL_DBGROUP_EJSON)
#undef FENDAL_DBGROUP_EJSON
    QJsonArray members;
    for (const DbGroupMember &m : groupMember)
        members.append(m.toEJson());
    o.insert(QStringLiteral("groupMember"), members);
    return o;
}

DbGroup DbGroup::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DbGroup";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DbGroup row;
    row.id = requiredInt(o, "id", kClass);
#define FENDAL_DBGROUP_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBGROUP_PROPERTIES(FENDAL_DBGROUP_DEJSON)
#undef FENDAL_DBGROUP_DEJSON
    const QJsonValue members = o.value(QLatin1String("groupMember"));
    if (members.isArray()) {
        for (const QJsonValue &m : members.toArray())
            row.groupMember << DbGroupMember::fromEJson(m);
    } else if (!isAbsent(members)) {
        invalid(kClass);
    }
    return row;
}

} // namespace fendal
