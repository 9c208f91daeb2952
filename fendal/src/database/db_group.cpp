/*
 * Maps a group and its members to SQLite rows and to extended JSON. Each schema() builds its table
 * description once, columnList() is derived from it, and read() and bindAll() walk the columns in
 * that same order: `id` first, then the header's property list. The member list takes no part in
 * the row functions; it has a link table of its own and is carried along in the JSON form.
 */
#include "database/db_group.h"

namespace fendal {

using namespace rowfields;

// The lambda runs on the first call, once even when several threads make that call together. The
// two flags of a StoreColumn are isText and required, so `id` becomes an INTEGER NOT NULL primary
// key, which in SQLite is the rowid itself and needs no index.
const StoreTable &DbGroupMember::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbGroupMember");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), false, true};
        appendColumns<DbGroupMember>(t);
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

// With `first` at 0, `id` is column 0 and the 18 properties fill columns 1 to 18. Behind a group's
// 20 columns in the same row, a member starts at `first` = 20.
DbGroupMember DbGroupMember::read(const sqlite::Statement &st, int first)
{
    DbGroupMember row;
    int column = first;
    row.id = st.columnInt64(column++);
    readProperties(st, column, row);
    return row;
}

void DbGroupMember::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
    bindProperties(st, index, *this);
}

QJsonObject DbGroupMember::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    propertiesToJson(o, *this);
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
    propertiesFromJson(o, row, kClass);
    return row;
}

const StoreTable &DbGroup::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbGroup");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), false, true};
        appendColumns<DbGroup>(t);
        t.indexes = {
            {QStringLiteral("DbGroup_name"), QStringLiteral("(name)")},
            {QStringLiteral("DbGroup_groupChannel"), QStringLiteral("(groupChannel)")},
        };
        return t;
    }();
    return table;
}

// No primary key is named and the index is not unique, so the table does not refuse a repeated
// position or member.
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
    readProperties(st, column, row);
    return row;
}

void DbGroup::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
    bindProperties(st, index, *this);
}

QJsonObject DbGroup::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    propertiesToJson(o, *this);
    // An empty list is written too, as an empty array.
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
    propertiesFromJson(o, row, kClass);
    const QJsonValue members = o.value(QLatin1String("groupMember"));
    if (members.isArray()) {
        // A rejected member throws out of this loop, so one bad entry rejects the whole group.
        for (const QJsonValue &m : members.toArray())
            row.groupMember << DbGroupMember::fromEJson(m);
    } else if (!isAbsent(members)) {
        // A value such as "groupMember": 5 is an error, not an empty list.
        invalid(kClass);
    }
    return row;
}

} // namespace fendal
