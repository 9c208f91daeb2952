/*
 * Keeps groups in four SQLite tables: the group rows, the member rows, a link table that gives a
 * group's members by position, and a table that remembers in which order groups were first stored.
 * The public operations are coroutines: they acquire the open store, pass it a lambda that does
 * the SQL, and convert between models and rows with DatabaseConverter. The lambdas capture their
 * inputs by value, because they run on the store's thread. Whole groups are written through
 * writeGroup, whichever operation asks for it. Single groups are read back through loadGroup,
 * while queryAll joins rows and members itself.
 */
#include "database/group_database.h"

#include "database/database_converter.h"
#include "database/keyword_match.h"
#include "database/message_database.h"
#include "util/dropped_failure.h"

#include <QHash>
#include <map>

namespace fendal {

using sqlite::Connection;
using sqlite::Statement;

namespace {

// `where` is whatever follows the table name, so it may also be just an ORDER BY, as in queryAll.
// The table is not aliased, which GROUP_ORDER_SQL relies on when it names DbGroup.id.
QString selectGroups(const QString &where)
{
    return QStringLiteral("SELECT ") + DbGroup::columnList() + QStringLiteral(" FROM DbGroup ") + where;
}

// The members of one group, in list order.
const QString &selectMembersOfGroup()
{
    // Built once from the schema, in schema order, because DbGroupMember::read takes the columns
    // by position. The "m." prefix keeps them apart from the link table's columns in the join.
    static const QString sql = [] {
        QStringList columns;
        for (const StoreColumn &c : DbGroupMember::schema().columns)
            columns << QStringLiteral("m.") + c.name;
        return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
            + QStringLiteral(" FROM DbGroup_groupMember l JOIN DbGroupMember m ON m.id = l.memberId"
                             " WHERE l.groupId = ?1 ORDER BY l.position");
    }();
    return sql;
}

// Every list entry of every group: the group id, then the member's columns.
const QString &selectAllMembers()
{
    static const QString sql = [] {
        QStringList columns;
        for (const StoreColumn &c : DbGroupMember::schema().columns)
            columns << QStringLiteral("m.") + c.name;
        // The group id takes column 0, so the member's own columns start at 1; queryAll passes
        // that offset to DbGroupMember::read.
        return QStringLiteral("SELECT l.groupId, ") + columns.join(QStringLiteral(", "))
            + QStringLiteral(" FROM DbGroup_groupMember l JOIN DbGroupMember m ON m.id = l.memberId"
                             " ORDER BY l.groupId, l.position");
    }();
    return sql;
}

// Appends to the group's list, so it must run once on a freshly read group; a second call would
// double the members.
void loadMembers(Connection &db, DbGroup &group)
{
    Statement st = db.prepare(selectMembersOfGroup());
    st.bind(1, group.id);
    while (st.step())
        group.groupMember << DbGroupMember::read(st);
}

// Gives nullopt when no group has this id; a group without members comes back with an empty list.
std::optional<DbGroup> loadGroup(Connection &db, qint64 id)
{
    Statement st = db.prepare(selectGroups(QStringLiteral("WHERE id = ?1")));
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    DbGroup group = DbGroup::read(st);
    loadMembers(db, group);
    return group;
}

// The store's own order is the order in which groups were first stored; a group written again
// (replaced on its key) keeps its place. Rows without a place (stored before places were kept) come
// first, by id.
const StoreTable &groupOrderTable()
{
    // The table holds just the group id; the place is SQLite's implicit rowid. A new row gets a
    // rowid above the largest present, so ascending rowid stays the order of first storing even
    // after deletions.
    static const StoreTable table{QStringLiteral("DbGroup_order"), QString(), {StoreColumn{QStringLiteral("groupId"), false, true}},
                                  {StoreIndex{QStringLiteral("DbGroup_order_groupId"), QStringLiteral("(groupId)")}}};
    return table;
}
// The subquery gives NULL for a group without an entry, and SQLite sorts NULL before any number.
// With entries for groups 30 and then 10, and none for 7 and 5, the result is 5, 7, 30, 10. It is
// a macro so that it can be joined to the string literals around it.
#define GROUP_ORDER_SQL " ORDER BY (SELECT o.rowid FROM DbGroup_order o WHERE o.groupId = DbGroup.id), id"

// The group row with its member rows and its list, replacing what is stored under the same keys.
void writeGroup(Connection &db, const DbGroup &group)
{
    static const QString insertGroup = QStringLiteral("INSERT OR REPLACE INTO DbGroup (") + DbGroup::columnList()
        + QStringLiteral(") VALUES (") + rowfields::placeholders(1, int(DbGroup::schema().columns.size())) + QLatin1Char(')');
    // A member row is keyed by its own id, not by group: replacing it changes what any other group
    // linking to that id shows.
    static const QString insertMember = QStringLiteral("INSERT OR REPLACE INTO DbGroupMember (") + DbGroupMember::columnList()
        + QStringLiteral(") VALUES (") + rowfields::placeholders(1, int(DbGroupMember::schema().columns.size())) + QLatin1Char(')');

    Statement g = db.prepare(insertGroup);
    group.bindAll(g);
    g.exec();
    // Inserted only when absent, so a group written again keeps its first rowid and with it its
    // place.
    db.execute(QStringLiteral("INSERT INTO DbGroup_order (groupId) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM DbGroup_order WHERE groupId = ?1)"),
               group.id);
    // The list is rebuilt from position 0, so the old links have to go first; otherwise members
    // dropped from the list would stay linked.
    db.execute(QStringLiteral("DELETE FROM DbGroup_groupMember WHERE groupId = ?1"), group.id);
    Statement m = db.prepare(insertMember);
    Statement link = db.prepare(QStringLiteral("INSERT INTO DbGroup_groupMember (groupId, position, memberId) VALUES (?1, ?2, ?3)"));
    qint64 position = 0;
    for (const DbGroupMember &member : group.groupMember) {
        // Both statements are prepared once and reused; SQLite accepts new bindings only after a
        // reset.
        m.reset();
        member.bindAll(m);
        m.exec();
        link.reset();
        link.bindAll(group.id, position++, member.id);
        link.exec();
    }
}

// The group's own row and list entries; its member rows stay.
void unlinkAndDelete(Connection &db, qint64 groupId)
{
    db.execute(QStringLiteral("DELETE FROM DbGroup_groupMember WHERE groupId = ?1"), groupId);
    db.execute(QStringLiteral("DELETE FROM DbGroup WHERE id = ?1"), groupId);
    // With its order entry gone, a group stored again later goes to the end instead of its former
    // place.
    db.execute(QStringLiteral("DELETE FROM DbGroup_order WHERE groupId = ?1"), groupId);
}

std::optional<qint64> groupIdByChannel(Connection &db, const QString &channel)
{
    // If several groups share a channel, the one first in store order is taken.
    return db.queryInt64(QStringLiteral("SELECT id FROM DbGroup WHERE groupChannel = ?1" GROUP_ORDER_SQL " LIMIT 1"), channel);
}

QList<GroupModel> toGroups(const QList<DbGroup> &rows)
{
    QList<GroupModel> out;
    out.reserve(rows.size());
    for (const DbGroup &row : rows)
        out << DatabaseConverter::toGroup(row);
    return out;
}

} // namespace

GroupDatabase::GroupDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion)
    : EncryptedStore(context, stores, describe(schemaVersion))
{
}

// Static because the constructor passes the result to the base class before this object is built.
StoreDescription GroupDatabase::describe(int schemaVersion)
{
    StoreDescription d;
    d.fileName = QStringLiteral("group_db.realm");
    d.keyText = StoreKeyText::user;
    d.schemaVersion = schemaVersion;
    d.tables = {DbGroup::schema(), DbGroupMember::schema(), DbGroup::memberLinkSchema(), groupOrderTable()};
    // searchGroupByKeyword's SQL calls keyword_match, which must be registered on the connection
    // before that statement can be prepared.
    d.onOpen = &registerKeywordMatch;
    return d;
}

QCoro::Task<GroupModel> GroupDatabase::save(GroupModel group)
{
    co_return co_await _saveKeepingStoredMembers(std::move(group));
}

// Takes the same path as save, so updating a group that is not stored yet adds it.
QCoro::Task<GroupModel> GroupDatabase::update(GroupModel group)
{
    co_return co_await _saveKeepingStoredMembers(std::move(group));
}

QCoro::Task<GroupModel> GroupDatabase::_saveKeepingStoredMembers(GroupModel group)
{
    // Acquired outside the try, so a failure to open reaches the caller, while later ones are
    // dropped.
    auto store = co_await acquire();
    try {
        // The lookup and the write are one transaction, so a member page merged meanwhile is
        // neither lost nor overwritten.
        auto work = [group](Connection &db) mutable {
            // If three members are stored and the model brings one, the three are written and
            // returned. If the stored list is empty, the model's own list stands.
            if (const std::optional<DbGroup> stored = loadGroup(db, group.id.value_or(0)); stored && !stored->groupMember.isEmpty())
                group.list = DatabaseConverter::toGroup(*stored).list;
            writeGroup(db, DatabaseConverter::toDbGroup(group));
            return group;
        };
        co_return co_await store->run(std::move(work));
    } catch (...) {
        // Dropped, as the cache's writes are.
        dropFailure("GroupDatabase::_saveKeepingStoredMembers");
    }
    // Reached only after a failure. The lambda changed its own copy, so this is the model as it
    // was passed in, without the stored members.
    co_return group;
}

QCoro::Task<> GroupDatabase::saveAll(QList<GroupModel> groups)
{
    auto store = co_await acquire();
    QList<DbGroup> rows;
    rows.reserve(groups.size());
    for (const GroupModel &group : groups)
        rows << DatabaseConverter::toDbGroup(group);
    auto work = [rows](Connection &db) {
        for (const DbGroup &row : rows) {
            // A savepoint per group: a failing one leaves nothing half written.
            sqlite::Transaction one(db);
            // Only SQLite errors are caught per group; any other exception leaves the loop and
            // reaches the caller through run.
            try {
                writeGroup(db, row);
                one.commit();
            } catch (const sqlite::SqliteError &) {
                dropFailure("GroupDatabase::saveAll");
            }
        }
    };
    co_await store->run(std::move(work));
}

QCoro::Task<> GroupDatabase::saveMemberList(QList<GroupMemberModel> members, qint64 groupId)
{
    auto store = co_await acquire();
    try {
        auto work = [members, groupId](Connection &db) {
            const std::optional<DbGroup> stored = loadGroup(db, groupId);
            if (!stored)
                return;
            GroupModel group = DatabaseConverter::toGroup(*stored);
            QList<GroupMemberModel> list = group.list.value_or(QList<GroupMemberModel>());
            // Positions by user id as the list stood before the merge; a later duplicate wins.
            std::map<std::optional<qint64>, qsizetype> index;
            // Members without a user id share one key, the empty optional. For user ids 10, 20, 10
            // the index holds 10 at 2 and 20 at 1, so a page with 10 and 30 replaces the third
            // entry and appends 30 as the fourth. Appending never moves earlier entries, so the
            // positions stay valid during the merge.
            for (qsizetype i = 0; i < list.size(); ++i)
                index[list.at(i).userId] = i;
            for (const GroupMemberModel &member : members) {
                const auto at = index.find(member.userId);
                if (at != index.end())
                    list[at->second] = member;
                else
                    list << member;
            }
            group.list = std::move(list);
            writeGroup(db, DatabaseConverter::toDbGroup(group));
        };
        co_await store->run(std::move(work));
    } catch (...) {
        // Dropped: the member page was already handed to its caller.
        dropFailure("GroupDatabase::saveMemberList");
    }
}

QCoro::Task<std::optional<GroupModel>> GroupDatabase::query(qint64 groupId)
{
    auto store = co_await acquire();
    auto work = [groupId](Connection &db) { return loadGroup(db, groupId); };
    // There is no try here: unlike in the saving operations, a failed read reaches the caller
    // instead of looking like an unknown group.
    const std::optional<DbGroup> row = co_await store->run(std::move(work));
    if (!row)
        co_return std::nullopt;
    co_return DatabaseConverter::toGroup(*row);
}

QCoro::Task<QList<GroupModel>> GroupDatabase::queryAll()
{
    auto store = co_await acquire();
    auto work = [](Connection &db) {
        QList<DbGroup> rows;
        // Maps a group id to its position in `rows`; a position stays right while the list grows,
        // where a pointer to an element might not.
        QHash<qint64, qsizetype> at;
        Statement st = db.prepare(selectGroups(QStringLiteral(GROUP_ORDER_SQL)));
        while (st.step()) {
            rows << DbGroup::read(st);
            at.insert(rows.last().id, rows.size() - 1);
        }
        // One query reads the members of all groups, instead of one query per group. It is sorted
        // by position within each group, so appending gives the list order.
        Statement members = db.prepare(selectAllMembers());
        while (members.step()) {
            const auto it = at.constFind(members.columnInt64(0));
            // List entries whose group has no row are passed over.
            if (it != at.constEnd())
                rows[*it].groupMember << DbGroupMember::read(members, 1);
        }
        return rows;
    };
    co_return toGroups(co_await store->run(std::move(work)));
}

QCoro::Task<QList<GroupModel>> GroupDatabase::searchGroupByKeyword(QString keyword)
{
    auto store = co_await acquire();
    const QString cleaned = MessageDatabase::cleanKeyword(keyword);
    // A keyword of ignored characters only would match every name: it finds nothing.
    if (cleaned.isEmpty())
        co_return {};
    try {
        auto work = [cleaned](Connection &db) {
            QList<DbGroup> rows;
            Statement st = db.prepare(selectGroups(QStringLiteral("WHERE name IS NOT NULL AND keyword_match(name, ?1)" GROUP_ORDER_SQL)));
            st.bind(1, cleaned);
            while (st.step())
                rows << DbGroup::read(st);
            // Members are loaded only for the groups that matched, with one query for each.
            for (DbGroup &row : rows)
                loadMembers(db, row);
            return rows;
        };
        co_return toGroups(co_await store->run(std::move(work)));
    } catch (...) {
        dropFailure("GroupDatabase::searchGroupByKeyword");
    }
    co_return {};
}

QCoro::Task<> GroupDatabase::deleteMembers(QString groupChannel, QList<qint64> userIds)
{
    auto store = co_await acquire();
    try {
        auto work = [groupChannel, userIds](Connection &db) {
            const std::optional<qint64> groupId = groupIdByChannel(db, groupChannel);
            if (!groupId)
                return;
            // Links hold member row ids while callers give user ids, so the subquery translates;
            // the groupId condition leaves the same user's links in other groups alone. Positions
            // are not renumbered: removing the middle of 0, 1, 2 leaves 0 and 2, which still sort
            // correctly, and the next writeGroup closes the gap.
            Statement unlink = db.prepare(QStringLiteral(
                "DELETE FROM DbGroup_groupMember WHERE groupId = ?1 AND memberId IN (SELECT id FROM DbGroupMember WHERE userId = ?2)"));
            for (qint64 userId : userIds) {
                unlink.reset();
                unlink.bindAll(*groupId, userId);
                unlink.exec();
            }
        };
        co_await store->run(std::move(work));
    } catch (...) {
        dropFailure("GroupDatabase::deleteMembers");
    }
}

QCoro::Task<> GroupDatabase::deleteByChannel(QString groupChannel)
{
    try {
        auto store = co_await acquire();
        auto work = [groupChannel](Connection &db) {
            // An unknown channel deletes nothing and is not an error.
            if (const std::optional<qint64> groupId = groupIdByChannel(db, groupChannel))
                unlinkAndDelete(db, *groupId);
        };
        co_await store->run(std::move(work));
    } catch (...) {
        // Every failure is dropped here, the opening's included.
        dropFailure("GroupDatabase::deleteByChannel");
    }
}

} // namespace fendal
