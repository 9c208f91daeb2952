/*
 * Keeps users as rows of a DbUser table in an encrypted store, with a second table that remembers
 * the order in which they were first stored. Queries and writes first await acquire() and then
 * hand the store a closure that holds copies of the arguments and works on the connection. Rows
 * are inserted or replaced through writeRow, and the writing methods end in announce() so that
 * listeners can reload. Queries for users turn the rows into UserModel objects.
 */
#include "database/user_database.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/conversation_database.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/keyword_match.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace fendal {

using sqlite::Connection;
using sqlite::Statement;

namespace {

const QString &insertOrReplaceSql()
{
    static const QString sql = QStringLiteral("INSERT OR REPLACE INTO DbUser (") + DbUser::columnList() + QStringLiteral(") VALUES (")
        + rowfields::placeholders(1, int(DbUser::schema().columns.size())) + QLatin1Char(')');
    return sql;
}

// The condition goes into the SQL as it stands, so callers pass fixed text and bind values through
// ?1. It may end in ORDER BY and LIMIT, since nothing follows it.
QString selectUsers(const QString &where)
{
    return QStringLiteral("SELECT ") + DbUser::columnList() + QStringLiteral(" FROM DbUser WHERE ") + where;
}

// The store's own order is the order in which users were first stored; a row written again
// (replaced on its key) keeps its place. Rows without a place (stored before places were kept) come
// first, by id.
const StoreTable &userOrderTable()
{
    // The rowid is the place itself. The index serves the lookups by userID in USER_ORDER_SQL and
    // writeRow.
    static const StoreTable table{QStringLiteral("DbUser_order"), QString(), {StoreColumn{QStringLiteral("userID"), false, true}},
                                  {StoreIndex{QStringLiteral("DbUser_order_userID"), QStringLiteral("(userID)")}}};
    return table;
}
// A macro, so that it joins the neighbouring literals inside QStringLiteral. If user 7 was stored
// first and user 3 second, their rowids 1 and 2 give the order 7, 3. A user without a place yields
// NULL, which SQLite sorts before numbers.
#define USER_ORDER_SQL " ORDER BY (SELECT o.rowid FROM DbUser_order o WHERE o.userID = DbUser.userID), userID"

// The caller prepares `insert` once and reuses it for many rows; the reset at the start also
// clears the state a failed row left behind. A userID that already has a place adds no second one.
void writeRow(Connection &db, Statement &insert, const DbUser &row)
{
    insert.reset();
    row.bindAll(insert);
    insert.exec();
    CachedStatement(db, QStringLiteral("INSERT INTO DbUser_order (userID) SELECT ?1 WHERE NOT EXISTS "
                                       "(SELECT 1 FROM DbUser_order WHERE userID = ?1)"))
        .execute(row.userID);
}

QList<DbUser> readAll(Statement &st)
{
    QList<DbUser> rows;
    while (st.step())
        rows << DbUser::read(st);
    return rows;
}

QList<UserModel> toUsers(const QList<DbUser> &rows)
{
    QList<UserModel> out;
    out.reserve(rows.size());
    for (const DbUser &row : rows)
        out << DatabaseConverter::toUser(row);
    return out;
}

} // namespace

UserDatabase::UserDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion)
    : EncryptedStore(context, stores, describe(schemaVersion))
{
}

StoreDescription UserDatabase::describe(int schemaVersion)
{
    StoreDescription d;
    d.fileName = QStringLiteral("user_db.realm");
    d.keyText = StoreKeyText::user;
    d.schemaVersion = schemaVersion;
    d.tables = {DbUser::schema(), userOrderTable()};
    // keyword_match is not built into SQLite, and a function belongs to the connection it was
    // registered on. searchFriendsByKeyword depends on it.
    d.onOpen = &registerKeywordMatch;
    return d;
}

void UserDatabase::announce() const
{
    if (context())
        context()->eventBus().emitUserListUpdate();
}

// acquire() stands outside the try, so its failure reaches the caller and nothing is announced,
// while a failure to convert or write is dropped.
QCoro::Task<> UserDatabase::save(UserModel user)
{
    auto store = co_await acquire();
    try {
        const DbUser row = DatabaseConverter::toDbUser(user);
        auto work = [row](Connection &db) {
            Statement insert = db.prepare(insertOrReplaceSql());
            writeRow(db, insert, row);
        };
        co_await store->run(std::move(work));
    } catch (...) {
        // Dropped: the listeners reload from the store either way.
        dropFailure("UserDatabase::save");
    }
    announce();
}

// Only a friendType that is present and 0 starts the log entry and the deletion of the
// conversation; the user's row is written all the same. A row that fails with SqliteError is
// skipped, but an error from the run as a whole reaches the caller, and announce() is not called.
QCoro::Task<> UserDatabase::saveFriends(QList<UserModel> users)
{
    auto store = co_await acquire();
    QList<DbUser> rows;
    rows.reserve(users.size());
    for (const UserModel &user : users) {
        if (user.friendType && *user.friendType == 0) {
            if (context()) {
                const QString line = QStringLiteral("UserDatabase saveFriends:") + user.nickName + QStringLiteral(", ") + user.userUUid
                    + QStringLiteral(",") + QString::number(user.userId) + QStringLiteral(",这个用户不是好友 friendType:")
                    + QString::number(*user.friendType) + QStringLiteral(" 删除对应的消息数据");
                // Both tasks are detached: this method does not wait for them, and their outcome
                // does not affect the rows saved below.
                runDetached(context()->logFile().writeToLogFile(line), context(), QStringLiteral("UserDatabase log"));
                runDetached(stores().conversationDatabase().deleteByUUID(user.userUUid), context(),
                            QStringLiteral("ConversationDatabase deleteByUUID"));
            }
        }
        rows << DatabaseConverter::toDbUser(user);
    }
    auto work = [rows](Connection &db) {
        Statement insert = db.prepare(insertOrReplaceSql());
        for (const DbUser &row : rows) {
            try {
                writeRow(db, insert, row);
            } catch (const sqlite::SqliteError &) {
                // One bad entry does not cost the page.
                dropFailure("UserDatabase::saveFriends");
            }
        }
    };
    co_await store->run(std::move(work));
    announce();
}

// A given userUUID wins over userID, even when it is an empty string. Should several rows carry
// the same UUID, the order with LIMIT 1 makes the choice repeatable.
QCoro::Task<std::optional<UserModel>> UserDatabase::queryUser(std::optional<qint64> userID, std::optional<QString> userUUID)
{
    auto store = co_await acquire();
    auto work = [userID, userUUID](Connection &db) -> std::optional<DbUser> {
        Statement st = userUUID ? db.prepare(selectUsers(QStringLiteral("userUUID = ?1" USER_ORDER_SQL " LIMIT 1")))
                                : db.prepare(selectUsers(QStringLiteral("userID = ?1 LIMIT 1")));
        if (userUUID)
            st.bind(1, *userUUID);
        else
            st.bind(1, userID); // no id either: NULL matches nothing
        if (!st.step())
            return std::nullopt;
        return DbUser::read(st);
    };
    const std::optional<DbUser> row = co_await store->run(std::move(work));
    if (!row)
        co_return std::nullopt;
    co_return DatabaseConverter::toUser(*row);
}

QCoro::Task<QList<UserModel>> UserDatabase::queryAllFriends()
{
    auto store = co_await acquire();
    auto work = [](Connection &db) {
        Statement st = db.prepare(selectUsers(QStringLiteral("friendType = 1" USER_ORDER_SQL)));
        // Made into models here: thousands of friends would hold the caller's thread.
        QList<UserModel> out;
        while (st.step())
            out << DatabaseConverter::toUser(DbUser::read(st));
        return out;
    };
    // A plain read: handed over at once, without a savepoint.
    co_return co_await store->read(std::move(work));
}

QCoro::Task<qint64> UserDatabase::queryFriendCount()
{
    auto store = co_await acquire();
    auto work = [](Connection &db) { return db.queryInt64(QStringLiteral("SELECT count(*) FROM DbUser WHERE friendType = 1")).value_or(0); };
    co_return co_await store->run(std::move(work));
}

// A keyword that is empty after cleaning gives an empty list without a query. ?1 stands in both
// matches, so one bind serves nickname and remark, and a hit in either is enough.
QCoro::Task<QList<UserModel>> UserDatabase::searchFriendsByKeyword(QString keyword)
{
    auto store = co_await acquire();
    const QString cleaned = MessageDatabase::cleanKeyword(keyword);
    if (cleaned.isEmpty())
        co_return {};
    auto work = [cleaned](Connection &db) {
        Statement st = db.prepare(selectUsers(
            QStringLiteral("friendType = 1 AND (keyword_match(nickname, ?1) OR keyword_match(remark, ?1))" USER_ORDER_SQL)));
        st.bind(1, cleaned);
        return readAll(st);
    };
    co_return toUsers(co_await store->run(std::move(work)));
}

// Looks each member up by UUID. A known user gets only nickname, remark and avatar changed, since
// replacing the row would lose its other columns, such as friendType; an unknown one is inserted.
// If a member with a UUID comes twice in the list, the second finds the row the first inserted and
// updates it.
QCoro::Task<> UserDatabase::updateByGroupMembers(QList<GroupMemberModel> members)
{
    auto store = co_await acquire();
    auto work = [members](Connection &db) {
        Statement find = db.prepare(QStringLiteral("SELECT userID FROM DbUser WHERE userUUID = ?1" USER_ORDER_SQL " LIMIT 1"));
        Statement insert = db.prepare(insertOrReplaceSql());
        Statement update = db.prepare(QStringLiteral("UPDATE DbUser SET nickname = ?2, remark = ?3, avatar = ?4 WHERE userID = ?1"));
        for (const GroupMemberModel &member : members) {
            try {
                find.reset();
                find.bind(1, member.userUUid); // a member without uuid matches no row
                if (find.step()) {
                    // Read before the reset, which ends access to the column. This stored id, not
                    // the member's own, picks the row to update.
                    const qint64 userID = find.columnInt64(0);
                    find.reset();
                    update.reset();
                    update.bindAll(userID, member.nickName.value_or(QString()), member.friendRemark.value_or(QString()),
                                   member.avatar.value_or(QString()));
                    update.exec();
                } else {
                    find.reset();
                    DbUser row;
                    row.userID = member.userId.value_or(0);
                    row.userUUID = member.userUUid.value_or(QString());
                    row.randomNo = member.randomNo.value_or(QString());
                    row.nickname = member.nickName.value_or(QString());
                    row.avatar = member.avatar;
                    row.remark = member.friendRemark;
                    row.sex = 0;
                    writeRow(db, insert, row);
                }
            } catch (const sqlite::SqliteError &) {
                // One bad member does not cost the list.
                dropFailure("UserDatabase::updateByGroupMembers");
            }
        }
    };
    co_await store->run(std::move(work));
    announce();
}

} // namespace fendal
