#include "database/common_database.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/database_converter.h"
#include "exception/im_error.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "fendal.database")
}

using sqlite::Connection;
using sqlite::Statement;

namespace {

// SQLite keeps a file's newest commits in "<file>-wal" until they are checkpointed, and an index
// of that log in "<file>-shm": a database file moves with its log, and a file that is replaced
// takes its own log and index with it, or they would be replayed into the file moved in.
const QString kWal = QStringLiteral("-wal");
const QString kShm = QStringLiteral("-shm");

void removeIfThere(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw Exception(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

void moveFile(const QString &from, const QString &to)
{
    QFile file(from);
    if (!file.rename(to))
        throw Exception(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, file.errorString()));
}

// ---- pins ----

const QString &selectPins()
{
    static const QString sql = QStringLiteral("SELECT ") + DBPinMessage::columnList() + QStringLiteral(" FROM DBPinMessage ");
    return sql;
}

const QString &insertPin(bool replace)
{
    static const QString values = QStringLiteral(" INTO DBPinMessage (") + DBPinMessage::columnList() + QStringLiteral(") VALUES (")
        + rowfields::placeholders(1, int(DBPinMessage::schema().columns.size())) + QLatin1Char(')');
    static const QString insert = QStringLiteral("INSERT") + values;
    static const QString insertOrReplace = QStringLiteral("INSERT OR REPLACE") + values;
    return replace ? insertOrReplace : insert;
}

enum class PinMerge { inserted, raised, deleted, ignoredUpdate, ignoredRemoval, nothing };

// ---- meeting records ----

void writeRecord(Connection &db, Statement &record, Statement &user, Statement &link, const DBMeetingRecord &row)
{
    record.reset();
    row.bindAll(record);
    record.exec();
    db.execute(QStringLiteral("DELETE FROM DBMeetingRecord_userList WHERE summaryId = ?1"), row.summaryId);
    qint64 position = 0;
    for (const DBVoiceRoomUser &participant : row.userList) {
        user.reset();
        participant.bindAll(user);
        user.exec();
        link.reset();
        link.bindAll(row.summaryId, position++, participant.userId);
        link.exec();
    }
}

QString insertOrReplace(const StoreTable &table, const QString &columns)
{
    return QStringLiteral("INSERT OR REPLACE INTO ") + table.name + QStringLiteral(" (") + columns + QStringLiteral(") VALUES (")
        + rowfields::placeholders(1, int(table.columns.size())) + QLatin1Char(')');
}

const QString &selectRecordUsers()
{
    static const QString sql = [] {
        QStringList columns;
        for (const StoreColumn &c : DBVoiceRoomUser::schema().columns)
            columns << QStringLiteral("u.") + c.name;
        return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
            + QStringLiteral(" FROM DBMeetingRecord_userList l JOIN DBVoiceRoomUser u ON u.userId = l.userId"
                             " WHERE l.summaryId = ?1 ORDER BY l.position");
    }();
    return sql;
}

} // namespace

CommonDatabaseManager::CommonDatabaseManager(InstanceContext *context, InstanceStores *stores, int version)
    : EncryptedStore(context, stores, describe(version))
{
}

StoreDescription CommonDatabaseManager::describe(int version)
{
    StoreDescription d;
    d.fileName = QStringLiteral("common_db.realm");
    d.keyText = StoreKeyText::message;
    d.schemaVersion = version;
    d.tables = {DBPinMessage::schema(), DBMeetingRecord::schema(), DBMeetingRecordContent::schema(), DBVoiceRoomUser::schema(),
                DBMeetingRecord::userLinkSchema()};
    return d;
}

void CommonDatabaseManager::log(const QString &text) const
{
    if (context())
        runDetached(context()->logFile().writeToLogFile(text), context(), QStringLiteral("CommonDatabaseManager log"));
}

bool CommonDatabaseManager::needsOpening() const
{
    const std::shared_ptr<StoreHandle> h = handle();
    if (!h || h->isClosed())
        return true;
    try {
        return h->userId() != currentUserId();
    } catch (...) {
        dropFailure("CommonDatabaseManager::needsOpening");
        return true;
    }
}

void CommonDatabaseManager::moveOldPinFile()
{
    qint64 userId = 0;
    try {
        userId = currentUserId();
    } catch (...) {
        dropFailure("CommonDatabaseManager::moveOldPinFile");
        return; // the opening fails on its own, before any file is touched
    }
    if (userId <= 0)
        return;
    const QString newPath = storeFilePath(userId, description().fileName);
    const QString oldPath = QFileInfo(newPath).dir().filePath(oldPinFileName);
    if (!QFileInfo::exists(oldPath))
        return;
    try {
        removeIfThere(newPath + kWal);
        removeIfThere(newPath + kShm);
        removeIfThere(newPath);
        moveFile(oldPath, newPath);
        if (QFileInfo::exists(oldPath + kWal))
            moveFile(oldPath + kWal, newPath + kWal);
        removeIfThere(oldPath + kShm);
        log(QStringLiteral("CommonDatabaseManager 文件已成功迁移到: ") + newPath);
    } catch (...) {
        log(QStringLiteral("CommonDatabaseManager 文件迁移失败: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<> CommonDatabaseManager::init()
{
    moveOldPinFile();
    co_await EncryptedStore::init();
}

QCoro::Task<> CommonDatabaseManager::checkDatabase()
{
    if (needsOpening())
        moveOldPinFile();
    co_await EncryptedStore::checkDatabase();
}

QCoro::Task<> CommonDatabaseManager::openForOperation()
{
    co_await checkDatabase();
}

// ---- PinMessageDatabase ----

QCoro::Task<> CommonDatabaseManager::update(PinMessageModel pin)
{
    if (!pin.channel || pin.channel->isEmpty())
        co_return;
    auto store = co_await acquire();
    try {
        const DBPinMessage row = DatabaseConverter::toDbPinMessage(pin);
        auto work = [row](Connection &db) {
            Statement st = db.prepare(insertPin(true));
            row.bindAll(st);
            st.exec();
        };
        co_await store->run(std::move(work));
    } catch (...) {
        // Dropped: the next synchronisation writes the pin again.
        dropFailure("CommonDatabaseManager::update");
    }
}

QCoro::Task<QList<PinMessageModel>> CommonDatabaseManager::queryByChannel(QString channel)
{
    auto store = co_await acquire();
    // Made into models and sorted on the store's thread: a channel may hold thousands of pins,
    // each with its message to read.
    auto work = [channel](Connection &db) {
        QList<PinMessageModel> pins;
        Statement st = db.prepare(selectPins() + QStringLiteral("WHERE channel = ?1"));
        st.bind(1, channel);
        while (st.step())
            pins << DatabaseConverter::toPinMessageModel(DBPinMessage::read(st));
        std::stable_sort(pins.begin(), pins.end(), [](const PinMessageModel &a, const PinMessageModel &b) {
            return a.updateTime.value_or(0) > b.updateTime.value_or(0);
        });
        return pins;
    };
    co_return co_await store->run(std::move(work));
}

QCoro::Task<> CommonDatabaseManager::saveAll(QList<PinMessageModel> pins)
{
    if (pins.isEmpty())
        co_return;
    auto store = co_await acquire();
    // The whole page in one job on the store's thread, converted there too: a channel may hold
    // thousands of pins, and one round trip each kept the event loop busy for as long. Each
    // pin's lookup and write still share the job's transaction: overlapping merges keep one row
    // per pin.
    auto merge = [pins = std::move(pins)](Connection &db) {
        QList<PinMerge> outcomes;
        outcomes.reserve(pins.size());
        Statement find = db.prepare(QStringLiteral("SELECT id, updateTime FROM DBPinMessage"
                                                   " WHERE channel IS ?1 AND pubTimeServer IS ?2 LIMIT 1"));
        for (const PinMessageModel &pin : pins) {
            const DBPinMessage incoming = DatabaseConverter::toDbPinMessage(pin);
            find.bindAll(incoming.channel, incoming.pubTimeServer);
            const bool found = find.step();
            const QString storedId = found ? find.columnText(0) : QString();
            const qint64 storedTime = found ? find.columnInt64(1) : 0; // NULL reads 0
            find.reset();
            const qint64 incomingTime = incoming.updateTime.value_or(0);
            if (incoming.isDeleted.value_or(0) != 1) {
                if (!found) {
                    Statement insert = db.prepare(insertPin(false));
                    incoming.bindAll(insert);
                    insert.exec();
                    outcomes << PinMerge::inserted;
                } else if (storedTime < incomingTime) {
                    db.execute(QStringLiteral("UPDATE DBPinMessage SET updateTime = ?2 WHERE id = ?1"), storedId, incoming.updateTime);
                    outcomes << PinMerge::raised;
                } else {
                    outcomes << PinMerge::ignoredUpdate;
                }
            } else if (!found) {
                outcomes << PinMerge::nothing;
            } else if (storedTime < incomingTime) {
                db.execute(QStringLiteral("DELETE FROM DBPinMessage WHERE id = ?1"), storedId);
                outcomes << PinMerge::deleted;
            } else {
                outcomes << PinMerge::ignoredRemoval;
            }
        }
        return outcomes;
    };
    const QList<PinMerge> outcomes = co_await store->run(std::move(merge));
    for (const PinMerge outcome : outcomes) {
        if (outcome == PinMerge::ignoredUpdate)
            qCDebug(lcDatabase).noquote() << QStringLiteral("忽略更新操作：本地数据已更新");
        else if (outcome == PinMerge::ignoredRemoval)
            qCDebug(lcDatabase).noquote() << QStringLiteral("忽略删除操作：本地数据已更新");
    }
}

// ---- MeetingRecordDatabase ----

QCoro::Task<> CommonDatabaseManager::saveMeetingRecords(QList<MeetingRecordModel> records)
{
    if (records.isEmpty())
        co_return;
    auto store = co_await acquire();
    QList<DBMeetingRecord> rows;
    rows.reserve(records.size());
    for (const MeetingRecordModel &record : records)
        rows << DatabaseConverter::toDbMeetingRoomRecord(record);
    auto work = [rows](Connection &db) {
        Statement record = db.prepare(insertOrReplace(DBMeetingRecord::schema(), DBMeetingRecord::columnList()));
        Statement user = db.prepare(insertOrReplace(DBVoiceRoomUser::schema(), DBVoiceRoomUser::columnList()));
        Statement link = db.prepare(QStringLiteral("INSERT INTO DBMeetingRecord_userList (summaryId, position, userId) VALUES (?1, ?2, ?3)"));
        for (const DBMeetingRecord &row : rows)
            writeRecord(db, record, user, link, row);
    };
    co_await store->run(std::move(work));
}

QCoro::Task<> CommonDatabaseManager::saveMeetingRecordContents(QList<MeetingRecordContentModel> items)
{
    if (items.isEmpty())
        co_return;
    auto store = co_await acquire();
    QList<DBMeetingRecordContent> rows;
    rows.reserve(items.size());
    for (const MeetingRecordContentModel &item : items)
        rows << DatabaseConverter::toDbMeetingRecordContent(item);
    auto work = [rows](Connection &db) {
        Statement st = db.prepare(insertOrReplace(DBMeetingRecordContent::schema(), DBMeetingRecordContent::columnList()));
        for (const DBMeetingRecordContent &row : rows) {
            st.reset();
            row.bindAll(st);
            st.exec();
        }
    };
    co_await store->run(std::move(work));
}

QCoro::Task<> CommonDatabaseManager::deleteMeetingRecord(qint64 summaryId)
{
    auto store = co_await acquire();
    auto work = [summaryId](Connection &db) {
        db.execute(QStringLiteral("DELETE FROM DBMeetingRecord_userList WHERE summaryId = ?1"), summaryId);
        db.execute(QStringLiteral("DELETE FROM DBMeetingRecordContent WHERE summaryId = ?1"), summaryId);
        db.execute(QStringLiteral("DELETE FROM DBMeetingRecord WHERE summaryId = ?1"), summaryId);
    };
    co_await store->run(std::move(work));
}

QCoro::Task<> CommonDatabaseManager::deleteMeetingRecordContent(qint64 itemId)
{
    auto store = co_await acquire();
    auto work = [itemId](Connection &db) {
        db.execute(QStringLiteral("DELETE FROM DBMeetingRecordContent WHERE itemId = ?1"), itemId);
    };
    co_await store->run(std::move(work));
}

QCoro::Task<QList<MeetingRecordModel>> CommonDatabaseManager::queryMeetingRecords(qint64 offset)
{
    auto store = co_await acquire();
    if (offset < 0)
        co_return {};
    try {
        auto work = [offset](Connection &db) {
            QList<DBMeetingRecord> rows;
            Statement st = db.prepare(QStringLiteral("SELECT ") + DBMeetingRecord::columnList()
                                      + QStringLiteral(" FROM DBMeetingRecord ORDER BY createTime DESC, summaryId DESC LIMIT ?1 OFFSET ?2"));
            st.bindAll(meetingRecordPageSize, offset);
            while (st.step())
                rows << DBMeetingRecord::read(st);
            Statement users = db.prepare(selectRecordUsers());
            for (DBMeetingRecord &row : rows) {
                users.reset();
                users.bind(1, row.summaryId);
                while (users.step())
                    row.userList << DBVoiceRoomUser::read(users);
            }
            return rows;
        };
        const QList<DBMeetingRecord> rows = co_await store->run(std::move(work));
        QList<MeetingRecordModel> out;
        out.reserve(rows.size());
        for (const DBMeetingRecord &row : rows)
            out << DatabaseConverter::toMeetingRecordModel(row);
        co_return out;
    } catch (...) {
        dropFailure("CommonDatabaseManager::queryMeetingRecords");
    }
    co_return {};
}

QCoro::Task<QList<MeetingRecordContentModel>> CommonDatabaseManager::queryMeetingRecordContents(qint64 summaryId, qint64 offset)
{
    auto store = co_await acquire();
    if (offset < 0)
        co_return {};
    try {
        auto work = [summaryId, offset](Connection &db) {
            QList<DBMeetingRecordContent> rows;
            Statement st = db.prepare(QStringLiteral("SELECT ") + DBMeetingRecordContent::columnList()
                                      + QStringLiteral(" FROM DBMeetingRecordContent WHERE summaryId = ?1"
                                                       " ORDER BY createTime DESC, itemId DESC LIMIT ?2 OFFSET ?3"));
            st.bindAll(summaryId, meetingContentPageSize, offset);
            while (st.step())
                rows << DBMeetingRecordContent::read(st);
            return rows;
        };
        const QList<DBMeetingRecordContent> rows = co_await store->run(std::move(work));
        QList<MeetingRecordContentModel> out;
        out.reserve(rows.size());
        for (const DBMeetingRecordContent &row : rows)
            out << DatabaseConverter::toMeetingRoomRecordContentModel(row);
        co_return out;
    } catch (...) {
        dropFailure("CommonDatabaseManager::queryMeetingRecordContents");
    }
    co_return {};
}

} // namespace fendal
