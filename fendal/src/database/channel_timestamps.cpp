// The catch-up's progress per channel, a table of the message store: a row per channel, so that
// saving one channel's time token writes one row.
//   timeToken  up to where the channel's messages have been fetched (NULL: never, a first sync);
//   dueMark    set while a catch-up that listed the channel has not caught it up (NULL or 0: not
//              due). Each listing marks its channels with a number above every mark before, so
//              that a page asked for under an older mark never clears a newer one.
// Earlier versions kept an account's time tokens in one preference, rewritten whole at every
// message; an account's entry there is taken over once.
#include "database/message_database.h"

#include "database/channel_timestamps.h"
#include "storage/message_timestamp_manager.h"
#include "storage/storage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcTimestamps, "fendal.database.timestamps")

using sqlite::Connection;

// Sets the channel's token, keeping its mark; adds the row when there is none.
void writeToken(Connection &db, const QString &channel, qint64 token)
{
    CachedStatement update(db, QStringLiteral("UPDATE ChannelTimestamp SET timeToken = ?2 WHERE channel = ?1"));
    if (update.execute(channel, token) == 0)
        CachedStatement(db, QStringLiteral("INSERT INTO ChannelTimestamp (channel, timeToken) VALUES (?1, ?2)")).execute(channel, token);
}

// The preference's entry of one account: {"<channel>": token}; nothing when it has none. A
// preference that is no JSON object of objects, or a token that is no integer, is skipped.
QList<QPair<QString, qint64>> preferenceEntry(const QString &user)
{
    QList<QPair<QString, qint64>> tokens;
    const QJsonObject all = QJsonDocument::fromJson(Storage::getString(MessageTimestampManager::kPreferenceKey).toUtf8()).object();
    const QJsonObject entry = all.value(user).toObject();
    tokens.reserve(entry.size());
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        const QJsonValue v = it.value();
        if (!it.key().isEmpty() && v.isDouble() && v.toDouble() == double(v.toInteger()))
            tokens.append(qMakePair(it.key(), v.toInteger()));
    }
    return tokens;
}

void removePreferenceEntry(const QString &user)
{
    const QString &key = MessageTimestampManager::kPreferenceKey;
    QJsonObject all = QJsonDocument::fromJson(Storage::getString(key).toUtf8()).object();
    all.remove(user);
    // Written without waiting: should the write not reach the file, the next start takes the
    // entry over again, which changes nothing.
    if (all.isEmpty())
        Storage::remove(key);
    else
        Storage::putString(key, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}
} // namespace

const StoreTable &channelTimestampTable()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("ChannelTimestamp");
        t.primaryKey = QStringLiteral("channel");
        t.columns = {StoreColumn{QStringLiteral("channel"), true, true}, StoreColumn{QStringLiteral("timeToken"), false, false},
                     StoreColumn{QStringLiteral("dueMark"), false, false}};
        t.indexes = {{QStringLiteral("ChannelTimestamp_due"), QStringLiteral("(dueMark) WHERE dueMark > 0")}};
        return t;
    }();
    return table;
}

QCoro::Task<> MessageDatabase::takeOverPreferenceTimestamps(OpenStore store)
{
    co_await Storage::getInstance();
    if (!Storage::contains(MessageTimestampManager::kPreferenceKey))
        co_return;
    // One at a time, and every reader after it: a token read before the old ones are in would
    // send its channel back to a first sync, past what it had not fetched yet.
    // (The store outlives this: `store` holds it.)
    auto guard = co_await m_takeOverLock.lock();
    if (!Storage::contains(MessageTimestampManager::kPreferenceKey))
        co_return;
    const QString user = QString::number(store->userId());
    const QList<QPair<QString, qint64>> tokens = preferenceEntry(user);
    if (!tokens.isEmpty()) {
        auto work = [tokens](Connection &db) {
            // What the table holds was saved after the preference's copy: it stays.
            CachedStatement fill(db, QStringLiteral("UPDATE ChannelTimestamp SET timeToken = ?2 WHERE channel = ?1 AND timeToken IS NULL"));
            CachedStatement insert(db, QStringLiteral("INSERT OR IGNORE INTO ChannelTimestamp (channel, timeToken) VALUES (?1, ?2)"));
            for (const auto &[channel, token] : tokens) {
                fill.execute(channel, token);
                fill->reset();
                insert.execute(channel, token);
                insert->reset();
            }
        };
        co_await store->run(std::move(work));
        qCInfo(lcTimestamps, "took over %lld channel time tokens of account %s from the preferences", qlonglong(tokens.size()),
               qPrintable(user));
    }
    removePreferenceEntry(user);
}

QCoro::Task<std::optional<qint64>> MessageDatabase::channelTimestamp(qint64 account, QString channel)
{
    auto store = co_await acquire(account);
    co_await takeOverPreferenceTimestamps(store);
    auto work = [channel](Connection &db) {
        return CachedStatement(db, QStringLiteral("SELECT timeToken FROM ChannelTimestamp WHERE channel = ?1")).queryInt64(channel);
    };
    co_return co_await store->read(std::move(work));
}

QCoro::Task<> MessageDatabase::saveChannelTimestamps(qint64 account, QList<QPair<QString, qint64>> tokens)
{
    tokens.removeIf([](const QPair<QString, qint64> &t) { return t.first.isEmpty(); });
    if (tokens.isEmpty())
        co_return;
    auto store = co_await acquire(account);
    co_await takeOverPreferenceTimestamps(store);
    auto work = [tokens = std::move(tokens)](Connection &db) {
        for (const auto &[channel, token] : tokens)
            writeToken(db, channel, token);
    };
    co_await store->runRepeatable(std::move(work));
}

QCoro::Task<MessageDatabase::DueChannels> MessageDatabase::markChannelsDue(qint64 account, QStringList channels)
{
    auto store = co_await acquire(account);
    co_await takeOverPreferenceTimestamps(store);
    auto work = [channels = std::move(channels)](Connection &db) {
        DueChannels due;
        due.mark = db.queryInt64(QStringLiteral("SELECT coalesce(max(dueMark), 0) + 1 FROM ChannelTimestamp")).value_or(1);
        sqlite::Statement earlier = db.prepare(QStringLiteral("SELECT channel, dueMark FROM ChannelTimestamp WHERE dueMark > 0"));
        while (earlier.step())
            due.earlier.append(qMakePair(earlier.columnText(0), earlier.columnInt64(1)));
        CachedStatement update(db, QStringLiteral("UPDATE ChannelTimestamp SET dueMark = ?2 WHERE channel = ?1"));
        CachedStatement insert(db, QStringLiteral("INSERT INTO ChannelTimestamp (channel, dueMark) VALUES (?1, ?2)"));
        for (const QString &channel : channels) {
            if (channel.isEmpty())
                continue;
            const int changed = update.execute(channel, due.mark);
            update->reset();
            if (changed == 0) {
                insert.execute(channel, due.mark);
                insert->reset();
            }
        }
        return due;
    };
    // On the disk before the listing's sync time is saved in the preferences.
    co_return co_await store->runDurable(std::move(work));
}

QCoro::Task<> MessageDatabase::channelCaughtUp(qint64 account, QString channel, qint64 dueMark, std::optional<qint64> timeToken)
{
    auto store = co_await acquire(account);
    co_await takeOverPreferenceTimestamps(store);
    auto work = [channel, dueMark, timeToken](Connection &db) {
        if (timeToken)
            writeToken(db, channel, *timeToken);
        CachedStatement(db, QStringLiteral("UPDATE ChannelTimestamp SET dueMark = NULL WHERE channel = ?1 AND dueMark <= ?2"))
            .execute(channel, dueMark);
    };
    co_await store->runRepeatable(std::move(work));
}

} // namespace fendal
