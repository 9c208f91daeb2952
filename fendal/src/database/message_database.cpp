#include "database/message_database.h"

#include "database/channel_timestamps.h"
#include "database/keyword_match.h"

#include "analytics/log_file.h"
#include "analytics/log_util.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/conversation_database.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/row_fields.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "model/stored_enums.h"
#include "storage/login_user_data.h"
#include "util/decimal_text.h"
#include "util/detached.h"
#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/safe_path.h"
#include "util/dropped_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlcipher/sqlite3.h>

#include <algorithm>

namespace fendal {

using sqlite::Connection;
using sqlite::Statement;

namespace {

constexpr int kInChunk = 400; // bound parameters per IN list, well below SQLite's limit of 999

const QString &notDeleted()
{
    static const QString s = QStringLiteral("(status IS NULL OR status <> %1)").arg(sqlValue(MessageStatus::deleted));
    return s;
}
const QString &markDeleted()
{
    static const QString s = QStringLiteral("UPDATE DBMessage SET status = ") + sqlValue(MessageStatus::deleted);
    return s;
}
const QString &notReaction()
{
    static const QString s = QStringLiteral("(type IS NULL OR type <> %1)").arg(sqlValue(MessageType::emojiReply));
    return s;
}

#define TIME_SQL FENDAL_DBMESSAGE_TIME_SQL

// The place of pubTimeServer in DBMessage::columnList().
int pubTimeServerColumn()
{
    static const int column = [] {
        const QList<StoreColumn> &columns = DBMessage::schema().columns;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].name == QLatin1String("pubTimeServer"))
                return i;
        }
        return -1;
    }();
    return column;
}

// Where the rows of a channel (?1) with one server token (?2) are. A positive token is also such
// a row's message time, so the (channel, time) index finds it; any other is looked for along the
// channel.
QString withToken(qint64 token)
{
    return token > 0 ? QStringLiteral("channel = ?1 AND " TIME_SQL " = ?2 AND pubTimeServer = ?2")
                     : QStringLiteral("channel = ?1 AND pubTimeServer = ?2");
}

// The same for a list of tokens bound as ?2..?(n+1), all positive or all not.
QString withTokens(int n, bool positive)
{
    const QString list = QLatin1Char('(') + [n] {
        QStringList p;
        for (int i = 0; i < n; ++i)
            p << QStringLiteral("?%1").arg(2 + i);
        return p.join(QStringLiteral(", "));
    }() + QLatin1Char(')');
    return positive ? QStringLiteral("channel = ?1 AND " TIME_SQL " IN ") + list + QStringLiteral(" AND pubTimeServer IN ") + list
                    : QStringLiteral("channel = ?1 AND pubTimeServer IN ") + list;
}

// Tokens split into the positive ones and the others, each cut into chunks of bound lists.
QList<QPair<bool, QList<qint64>>> tokenChunks(const QList<qint64> &tokens)
{
    QList<qint64> positive;
    QList<qint64> other;
    for (qint64 t : tokens)
        (t > 0 ? positive : other) << t;
    QList<QPair<bool, QList<qint64>>> chunks;
    for (const auto &[isPositive, list] : {qMakePair(true, positive), qMakePair(false, other)}) {
        for (qsizetype start = 0; start < list.size(); start += kInChunk)
            chunks << qMakePair(isPositive, list.mid(start, kInChunk));
    }
    return chunks;
}

QString selectRows(const QString &where)
{
    return QStringLiteral("SELECT ") + DBMessage::columnList() + QStringLiteral(" FROM DBMessage WHERE ") + where;
}

QList<DBMessage> readRows(Statement &st)
{
    QList<DBMessage> rows;
    while (st.step())
        rows << DBMessage::read(st);
    return rows;
}

// The files a message's row records: kept by a write whose model does not know them.
bool isRecordedFileColumn(const QString &name)
{
    return name == QLatin1String("recordedLocalPath") || name == QLatin1String("recordedVideoThumbLocalPath");
}

// Replaces the row with the same id as a whole, or adds it. An update keeps the row's place in
// the store's order, which a delete-and-insert would not.
void upsert(Connection &db, const DBMessage &row)
{
    static const QString updateSql = [] {
        QStringList sets;
        const auto &columns = DBMessage::schema().columns;
        for (int i = 1; i < columns.size(); ++i) {
            if (isRecordedFileColumn(columns[i].name))
                sets << QStringLiteral("%1 = coalesce(?%2, %1)").arg(columns[i].name).arg(i + 1);
            else
                sets << QStringLiteral("%1 = ?%2").arg(columns[i].name).arg(i + 1);
        }
        return QStringLiteral("UPDATE DBMessage SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?1");
    }();
    static const QString insertSql = QStringLiteral("INSERT INTO DBMessage (") + DBMessage::columnList()
        + QStringLiteral(") VALUES (") + rowfields::placeholders(1, int(DBMessage::schema().columns.size())) + QLatin1Char(')');
    CachedStatement update(db, updateSql);
    row.bindAll(*update);
    if (update->exec() > 0)
        return;
    CachedStatement insert(db, insertSql);
    row.bindAll(*insert);
    insert->exec();
}

bool sequenceContinuous(Connection &db, const QString &channel, qint64 sequence)
{
    if (channel.isEmpty() || sequence < 1)
        return true;
    if (!CachedStatement(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE channel = ? LIMIT 1")).queryInt64(channel))
        return sequence == 1;
    const qint64 largest = CachedStatement(db, QStringLiteral("SELECT max(sequence) FROM DBMessage WHERE channel = ?")).queryInt64(channel).value_or(0);
    return sequence == largest + 1;
}

// Rows of the channel whose server token is one of `tokens`, in chunks of bound IN lists.
QList<DBMessage> rowsWithTokens(Connection &db, const QString &channel, const QList<qint64> &tokens, const QString &extraWhere = {})
{
    QList<DBMessage> rows;
    for (const auto &[positive, chunk] : tokenChunks(tokens)) {
        QString where = withTokens(int(chunk.size()), positive);
        if (!extraWhere.isEmpty())
            where += QStringLiteral(" AND ") + extraWhere;
        Statement st = db.prepare(selectRows(where));
        st.bind(1, channel);
        for (qsizetype i = 0; i < chunk.size(); ++i)
            st.bind(int(2 + i), chunk[i]);
        rows << readRows(st);
    }
    return rows;
}

// Runs `sqlPrefix` on the rows of the channel with one of the tokens; returns the rows changed.
int changeWithTokens(Connection &db, const QString &sqlPrefix, const QString &channel, const QList<qint64> &tokens)
{
    int changed = 0;
    for (const auto &[positive, chunk] : tokenChunks(tokens)) {
        Statement st = db.prepare(sqlPrefix + QStringLiteral(" WHERE ") + withTokens(int(chunk.size()), positive));
        st.bind(1, channel);
        for (qsizetype i = 0; i < chunk.size(); ++i)
            st.bind(int(2 + i), chunk[i]);
        changed += st.exec();
    }
    return changed;
}

QList<MessageModelPtr> toModels(const QList<DBMessage> &rows)
{
    QList<MessageModelPtr> out;
    out.reserve(rows.size());
    for (const DBMessage &row : rows)
        out << DatabaseConverter::toMessageModel(row);
    return out;
}

void sortNewestFirst(QList<MessageModelPtr> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const MessageModelPtr &a, const MessageModelPtr &b) {
        return a->showTime() > b->showTime();
    });
}

QJsonObject extraInfoObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    return JsonReader::parseObject(text->toUtf8(), QStringLiteral("extraInfo"));
}

// The system messages that change a conversation's row.
bool isConversationSystemSubType(std::optional<qint64> subType)
{
    return isAnyOf(subType, {SystemType::agreeApply, SystemType::createGroup, SystemType::joinMembers,
                             SystemType::removeMembers, SystemType::updateGroupName, SystemType::dissolveGroup,
                             SystemType::addGroupManager, SystemType::removeGroupManager});
}

MessageModelPtr placeholder(const QString &channel)
{
    MessageFields fields;
    fields.channel = channel;
    return MessageModel::create(QString(), std::move(fields));
}

struct SaveOutcome {
    bool stored = false;
    std::optional<DBMessage> reply;
    std::optional<bool> continuous; // only for live messages with a server token
};


} // namespace

MessageDatabase::MessageDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion)
    : EncryptedStore(context, stores, describe(schemaVersion))
{
}

StoreDescription MessageDatabase::describe(int schemaVersion)
{
    StoreDescription d;
    d.fileName = QStringLiteral("message_db.realm");
    d.keyText = StoreKeyText::message;
    d.schemaVersion = schemaVersion;
    d.tables = {DBMessage::schema(), channelTimestampTable()};
    d.onOpen = &registerKeywordMatch;
    // A searched channel is read whole: keep enough of it decrypted for the next search.
    d.cacheKiB = 64 * 1024;
    // The catch-up's time tokens live in this file beside the messages: a commit that a power
    // cut loses takes the later ones with it (the log is replayed in order), so a token is never
    // kept past messages that were lost. Commits need not wait for the disk; the one write that
    // a record in another file relies on (the channels a catch-up still owes) asks for it.
    return d;
}

QCoro::Task<> MessageDatabase::checkDatabase()
{
    try {
        co_await EncryptedStore::checkDatabase();
    } catch (...) {
        // Dropped: the operation fails, or quietly does nothing, at its first use of the handle.
        dropFailure("MessageDatabase::checkDatabase");
    }
}

QCoro::Task<> MessageDatabase::openForOperation()
{
    co_await checkDatabase();
}

ConversationDatabase &MessageDatabase::conversations() const
{
    return stores().conversationDatabase();
}

void MessageDatabase::announce(const MessageModelPtr &message) const
{
    instance().eventBus().emitMessageUpdate(message);
}

void MessageDatabase::announceChannel(const QString &channel) const
{
    announce(placeholder(channel));
}

bool MessageDatabase::isNeedSaveForMessageType(const MessageModel &message)
{
    switch (message.type.value_or(0)) {
    case storedValue(MessageType::system):
        return isConversationSystemSubType(message.subType) || isValue(message.subType, SystemType::keepDuration);
    case storedValue(MessageType::edit):
    case storedValue(MessageType::clubTransfer):
        return false;
    case storedValue(MessageType::voiceCall):
        return isAnyOf(message.subType, {VoiceCallSubType::invite, VoiceCallSubType::cancel, VoiceCallSubType::reject,
                                         VoiceCallSubType::timeout, VoiceCallSubType::busy, VoiceCallSubType::leave,
                                         VoiceCallSubType::close})
            && message.channel && !message.channel->isEmpty() && !message.channel->startsWith(QLatin1String("chsf"));
    case storedValue(MessageType::reply):
        return message.replyMsg && message.refPubToken;
    default:
        return true;
    }
}

QString MessageDatabase::cleanKeyword(const QString &keyword)
{
    // Letters and digits of every script are kept (with their combining marks), not only ASCII
    // ones: otherwise a Russian or Vietnamese keyword would lose its letters and match nearly
    // everything.
    QString out;
    out.reserve(keyword.size());
    for (const char32_t u : keyword.toUcs4()) {
        const auto category = QChar::category(u);
        const bool keep = QChar::isLetterOrNumber(u) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || u == '_' || u == ',' || u == '.' || u == '!' || u == '?'
            || u == 0xFF0C || u == 0x3002 || u == 0xFF01 || u == 0xFF1F || u == ' ';
        if (keep)
            out.append(QString::fromUcs4(&u, 1));
    }
    return out;
}

// ---- storing ----

namespace {
// What storing one received message needs of its model, read on the event loop.
struct SaveInput {
    DBMessage row;
    bool own = false;
    bool ownEdit = false;
    qint64 serverToken = 0;
    std::optional<qint64> localToken;
    std::optional<qint64> replyToken;
    bool live = false;
    qint64 sequence = 0;
};

SaveInput saveInput(const MessageModel &message, const QString &uuid)
{
    SaveInput in{DatabaseConverter::toDbMessage(message)};
    in.own = message.isFromMe(uuid);
    in.serverToken = message.pubTimeServer.value_or(0);
    if (message.refPubToken && !message.refPubToken->isEmpty() && !message.replyMsg) {
        bool ok = false;
        const qint64 t = message.refPubToken->toLongLong(&ok, 10);
        if (ok)
            in.replyToken = t;
    }
    in.live = !message.isOfflineMessage && in.serverToken > 0;
    in.localToken = message.pubTimeLocal;
    in.ownEdit = isValue(message.type, MessageType::edit);
    in.sequence = message.sequence.value_or(0);
    return in;
}

// The duplicate test, the reply lookup, the sequence check and the write, in one transaction: two
// overlapping saves of one message cannot both store it.
SaveOutcome saveRow(Connection &db, SaveInput in)
{
    DBMessage &row = in.row;
    SaveOutcome out;
    bool need = true;
    if (in.own && in.serverToken >= 1) {
        // The server's copy of a message sent here: stored only over its own local copy.
        if (in.ownEdit) {
            need = false;
        } else {
            // The first row with the same local token, confirmed by the server or not.
            CachedStatement st(db, QStringLiteral("SELECT id FROM DBMessage WHERE channel = ?1 AND pubTimeLocal IS ?2 "
                                                  "ORDER BY rowid LIMIT 1"));
            st->bindAll(row.channel, in.localToken);
            if (st->step() && st->columnText(0) != row.id)
                need = false;
        }
    }
    if (need && in.serverToken > 0
        && CachedStatement(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE ") + withToken(in.serverToken) + QStringLiteral(" LIMIT 1"))
               .queryInt64(row.channel, in.serverToken)) {
        need = false; // delivered twice
    }
    if (in.replyToken) {
        CachedStatement st(db, selectRows(withToken(*in.replyToken) + QStringLiteral(" ORDER BY rowid LIMIT 1")));
        st->bindAll(row.channel, *in.replyToken);
        if (st->step())
            out.reply = DBMessage::read(*st);
    }
    if (!need)
        return out;
    if (in.live)
        out.continuous = sequenceContinuous(db, row.channel, in.sequence);
    if (out.reply)
        row.replyMsg = DatabaseConverter::rowJsonText(*out.reply);
    upsert(db, row);
    out.stored = true;
    return out;
}

// Whether a stored message changes its conversation's row.
bool changesConversation(const MessageModel &message)
{
    if (isValue(message.status, MessageStatus::deleted))
        return false;
    return !((isValue(message.type, MessageType::system) || isValue(message.type, MessageType::emojiReply))
             && !isConversationSystemSubType(message.subType));
}
} // namespace

void MessageDatabase::_afterStored(const MessageModelPtr &message, std::optional<bool> continuous) const
{
    const QString channel = *message->channel;
    const qint64 serverToken = message->pubTimeServer.value_or(0);
    auto &seams = stores().seams;
    if (continuous == true && seams.saveTimestamp) {
        auto call = seams.saveTimestamp;
        startSeam(context(), QStringLiteral("MessageTimestampManager saveTimestamp"),
                  [call, channel, serverToken] { return call(channel, serverToken); });
    } else if (continuous == false && seams.loadOfflineMessage) {
        auto call = seams.loadOfflineMessage;
        startSeam(context(), QStringLiteral("MessageManagement loadOfflineMessage"), [call, channel] { return call(channel); });
    }
    announce(message);
}

// Saves started in one turn of the event loop (the messages of one subscribe answer, one
// catch-up page, a burst): each write is queued as its save starts, so they share one commit, and
// what follows the writes (announcements, conversation rows, which share one commit too) runs once
// for all of them, message by message in the order the saves started.
struct MessageDatabase::SaveBurst {
    using Work = std::function<SaveOutcome(Connection &)>;
    struct Entry {
        MessageModelPtr message;
        std::shared_ptr<detail::TypedStoreJob<Work>> job; // null: not written (nothing to store, or it failed to start)
        std::function<void(bool kept)> after;
        bool kept = true;
    };
    OpenStore store;
    std::vector<Entry> entries;
    StoreHandle::Done last; // finishes once the last write has run
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    // Suspends the awaiting save until the burst is handled.
    struct Awaiter {
        SaveBurst &burst;
        bool await_ready() const noexcept { return burst.done; }
        void await_suspend(std::coroutine_handle<> h) { burst.waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter finished() { return Awaiter{*this}; }
};

std::shared_ptr<MessageDatabase::SaveBurst> MessageDatabase::joinBurst(OpenStore store)
{
    if (m_burst && m_burst->store.handle == store.handle)
        return m_burst;
    // Another handle (the account changed): the burst of the old one goes on its own.
    auto burst = std::make_shared<SaveBurst>();
    burst->store = std::move(store);
    m_burst = burst;
    // The burst keeps this store alive (through its handle's owner) until it is handled.
    QTimer::singleShot(0, [burst, self = this] {
        if (self->m_burst == burst)
            self->m_burst.reset();
        runDetached(self->runBurst(burst), nullptr, QStringLiteral("MessageDatabase save"));
    });
    return burst;
}

void MessageDatabase::addToBurst(SaveBurst &burst, MessageModelPtr message, const QString &uuid, std::function<void(bool)> after)
{
    SaveBurst::Entry entry{message, nullptr, std::move(after)};
    if (message && message->channel && !message->channel->isEmpty()) {
        try {
            SaveBurst::Work work = [in = saveInput(*message, uuid)](Connection &db) { return saveRow(db, in); };
            entry.job = burst.store->queue(std::move(work), burst.last);
        } catch (...) {
            dropFailure("MessageDatabase::save");
            entry.kept = false;
        }
    }
    burst.entries.push_back(std::move(entry));
}

QCoro::Task<> MessageDatabase::runBurst(std::shared_ptr<SaveBurst> burst)
{
    auto &entries = burst->entries;
    try {
        // Every save of this turn has joined: the writes go now, and while they run here the
        // conversation rows' inputs are made (a row never shows the reply that a write attaches).
        burst->store->flush();
        std::vector<std::optional<detail::NewMessageInput>> prepared(entries.size());
        try {
            for (std::size_t i = 0; context() && i < entries.size(); ++i) {
                const SaveBurst::Entry &entry = entries[i];
                if (entry.job && changesConversation(*entry.message))
                    prepared[i] = conversations().newMessageInput(*entry.message, false, std::nullopt);
            }
        } catch (...) {
            dropFailure("MessageDatabase conversation inputs");
            prepared.assign(entries.size(), std::nullopt); // made later, as without this
        }
        if (std::any_of(entries.begin(), entries.end(), [](const auto &e) { return e.job != nullptr; }))
            co_await burst->last;
        // What follows each stored message, as save does it; its row in the conversation store.
        std::vector<std::optional<bool>> continuous(entries.size());
        std::vector<bool> stored(entries.size(), false);
        QList<MessageModelPtr> rows(qsizetype(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SaveBurst::Entry &entry = entries[i];
            if (!entry.job)
                continue;
            auto result = burst->store->resultOf(*entry.job);
            if (result.error) {
                entry.kept = false;
                dropFailure("MessageDatabase::save", result.error);
                continue;
            }
            const SaveOutcome &outcome = *result.value;
            if (outcome.reply)
                entry.message->replyMsg = DatabaseConverter::toMessageModel(*outcome.reply);
            stored[i] = outcome.stored;
            continuous[i] = outcome.continuous;
            if (outcome.stored && changesConversation(*entry.message))
                rows[qsizetype(i)] = entry.message;
        }
        if (context()) {
            auto before = [&](qsizetype i) {
                if (!stored[std::size_t(i)])
                    return;
                try {
                    _afterStored(entries[std::size_t(i)].message, continuous[std::size_t(i)]);
                } catch (...) {
                    dropFailure("MessageDatabase::save");
                }
            };
            auto after = [&](qsizetype i) {
                SaveBurst::Entry &entry = entries[std::size_t(i)];
                if (!entry.after)
                    return;
                try {
                    entry.after(entry.kept);
                } catch (...) {
                    dropFailure("MessageDatabase::save");
                }
            };
            co_await conversations()._updateByNewMessages(burst->store->userId(), rows, before, after, std::move(prepared));
        }
    } catch (...) {
        // The account went: what was not announced stays so.
        dropFailure("MessageDatabase::save");
    }
    burst->done = true;
    for (const auto h : std::exchange(burst->waiters, {}))
        h.resume();
}

QCoro::Task<> MessageDatabase::save(MessageModelPtr message)
{
    if (!message || !message->channel || message->channel->isEmpty())
        co_return;
    try {
        const QString uuid = instance().uuid();
        auto store = co_await acquire();
        const std::shared_ptr<SaveBurst> burst = joinBurst(std::move(store));
        addToBurst(*burst, std::move(message), uuid, {});
        co_await burst->finished();
    } catch (...) {
        // Dropped, as every failure of save.
        dropFailure("MessageDatabase::save");
    }
}

QCoro::Task<QList<bool>> MessageDatabase::saveMany(QList<MessageModelPtr> messages, std::function<void(qsizetype, bool)> afterEach)
{
    // Nothing to store counts as kept, as for save.
    auto kept = std::make_shared<QList<bool>>(messages.size(), true);
    auto each = [kept, afterEach](qsizetype i) {
        return [kept, afterEach, i](bool ok) {
            (*kept)[i] = ok;
            if (afterEach)
                afterEach(i, ok);
        };
    };
    std::shared_ptr<SaveBurst> burst;
    QString uuid;
    try {
        uuid = instance().uuid();
        burst = joinBurst(co_await acquire());
    } catch (...) {
        dropFailure("MessageDatabase::saveMany");
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const MessageModelPtr &m = messages[i];
            each(i)(!(m && m->channel && !m->channel->isEmpty()));
        }
        co_return *kept;
    }
    for (qsizetype i = 0; i < messages.size(); ++i)
        addToBurst(*burst, messages[i], uuid, each(i));
    co_await burst->finished();
    co_return *kept;
}

QCoro::Task<QList<MessageModelPtr>> MessageDatabase::saveList(QList<MessageModelPtr> messages, bool isEmitEventBus,
                                                              bool isUpdateConversation)
{
    QList<MessageModelPtr> result;
    try {
        co_await _saveList(std::move(messages), isEmitEventBus, isUpdateConversation, &result);
    } catch (...) {
        if (InstanceContext *f = context()) {
            const QString text = QStringLiteral("MessageDatabase saveList 批量存储消息错误: ") + describeException(std::current_exception());
            runDetached(f->logFile().writeToLogFile(text), f, QStringLiteral("MessageDatabase saveList"));
        }
        co_return QList<MessageModelPtr>{};
    }
    co_return result;
}

QCoro::Task<> MessageDatabase::saveListOrFail(QList<MessageModelPtr> messages)
{
    co_await _saveList(std::move(messages), true, true, nullptr);
}

QCoro::Task<> MessageDatabase::_saveList(QList<MessageModelPtr> messages, bool isEmitEventBus, bool isUpdateConversation,
                                         QList<MessageModelPtr> *result)
{
    auto store = co_await acquire();

    QList<DBMessage> rows;
    for (const MessageModelPtr &m : messages) {
        if (m && isNeedSaveForMessageType(*m))
            rows << DatabaseConverter::toDbMessage(*m);
    }
    auto work = [rows](Connection &db) {
        // withToken(1): the form for positive tokens.
        CachedStatement seenWithToken(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE ") + withToken(1) + QStringLiteral(" LIMIT 1"));
        CachedStatement seenOther(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE channel = ?1 AND pubTimeServer IS ?2 LIMIT 1"));
        for (const DBMessage &row : rows) {
            // An absent token matches the rows without one.
            CachedStatement &seen = row.pubTimeServer.value_or(0) > 0 ? seenWithToken : seenOther;
            seen->reset();
            seen->bindAll(row.channel, row.pubTimeServer);
            if (seen->step())
                continue; // stored rows are never changed here
            upsert(db, row);
        }
    };
    co_await store->run(std::move(work));

    MessageModelPtr newest;
    for (const MessageModelPtr &m : messages) {
        if (m && (!newest || m->pubTimeServer.value_or(0) > newest->pubTimeServer.value_or(0)))
            newest = m;
    }
    if (!newest)
        throw Exception(QStringLiteral("No element"));

    if (isEmitEventBus)
        announce(newest);
    const QString channel = newest->channel.value_or(QString());
    if (isUpdateConversation)
        co_await conversations()._updateByDeleteMessage(store->userId(), channel);
    if (!result)
        co_return;
    const qint64 t = newest->pubTimeServer ? *newest->pubTimeServer : newest->pubTimeLocal.value_or(0);
    *result = co_await queryByChannel(channel, t + 1, std::nullopt);
}

QCoro::Task<> MessageDatabase::update(MessageModelPtr message)
{
    if (!message || !message->channel || message->channel->isEmpty())
        co_return;
    try {
        auto store = co_await acquire();
        DBMessage row = DatabaseConverter::toDbMessage(*message);
        auto work = [row](Connection &db) { upsert(db, row); };
        co_await store->run(std::move(work));
        announce(message);
    } catch (...) {
        dropFailure("MessageDatabase::update");
    }
}

QCoro::Task<> MessageDatabase::updateRecordedFiles(QString channel, QString id, QString localPath, QString videoThumbLocalPath)
{
    try {
        auto store = co_await acquire();
        auto work = [id, localPath, videoThumbLocalPath](Connection &db) {
            return db.execute(QStringLiteral("UPDATE DBMessage SET recordedLocalPath = ?2, recordedVideoThumbLocalPath = ?3 WHERE id = ?1"),
                              id, localPath, videoThumbLocalPath);
        };
        if (co_await store->run(std::move(work)) > 0)
            announceChannel(channel);
    } catch (...) {
        dropFailure("MessageDatabase::updateRecordedFiles");
    }
}

QCoro::Task<> MessageDatabase::saveOrUpdateTransactionMessage(MessageModelPtr message)
{
    if (!message || !message->channel || message->channel->isEmpty())
        co_return;
    try {
        auto store = co_await acquire();
        const QJsonObject extra = message->extraInfoMap();
        const QJsonValue id = extra.value(QLatin1String("transaction_id"));
        if (id.isUndefined() || id.isNull())
            co_return;
        if (!JsonReader::isIntegral(id))
            throw Exception(QStringLiteral("transaction_id is not an integer"));
        message->text = QString::number(id.toInteger());

        // One stored message per transaction and channel. The lookup is limited to transfer
        // messages, so a text message that happens to read like a transaction id is never taken
        // for one.
        DBMessage incoming = DatabaseConverter::toDbMessage(*message);
        const QJsonValue newStatus = extra.contains(QLatin1String("status")) ? extra.value(QLatin1String("status")) : QJsonValue(QJsonValue::Null);
        const QJsonValue newUsers = extra.contains(QLatin1String("th_user_infos")) ? extra.value(QLatin1String("th_user_infos")) : QJsonValue(QJsonValue::Null);
        auto work = [incoming, newStatus, newUsers](Connection &db) -> std::optional<DBMessage> {
            static const QString where = QStringLiteral("channel = ?1 AND type = %1 AND text = ?2 ORDER BY rowid LIMIT 1")
                                             .arg(sqlValue(MessageType::clubTransfer));
            Statement st = db.prepare(selectRows(where));
            st.bindAll(incoming.channel, incoming.text);
            if (!st.step()) {
                upsert(db, incoming);
                return std::nullopt;
            }
            DBMessage stored = DBMessage::read(st);
            QJsonObject info = extraInfoObject(stored.extraInfo);
            info.insert(QStringLiteral("status"), newStatus);
            const QJsonValue users = info.value(QLatin1String("th_user_infos"));
            if (users.isUndefined() || users.isNull() || (users.isArray() && users.toArray().isEmpty()))
                info.insert(QStringLiteral("th_user_infos"), newUsers);
            // Written back from its model, as a whole-row write always is (the model's defaults
            // fill what the row left empty).
            const MessageModelPtr model = DatabaseConverter::toMessageModel(stored);
            model->extraInfo = QString::fromUtf8(compactJsonText(info));
            DBMessage merged = DatabaseConverter::toDbMessage(*model);
            merged.translatedLanguage.reset();
            upsert(db, merged);
            return merged;
        };
        const std::optional<DBMessage> merged = co_await store->run(std::move(work));
        if (!merged) {
            announce(message);
            co_await conversations()._updateByNewMessage(store->userId(), message, false, std::nullopt);
        } else {
            announce(DatabaseConverter::toMessageModel(*merged));
        }
    } catch (...) {
        dropFailure("MessageDatabase::saveOrUpdateTransactionMessage");
    }
}

// ---- queries ----

QCoro::Task<QList<MessageModelPtr>> MessageDatabase::queryByChannel(QString channel, std::optional<qint64> fromTime,
                                                                    std::optional<qint64> limit)
{
    auto store = co_await acquire();
    QString where = QStringLiteral("channel = ?1 AND ") + notDeleted() + QStringLiteral(" AND ") + notReaction();
    if (fromTime)
        where += QStringLiteral(" AND (pubTimeServer < ?2 OR pubTimeLocal < ?2)");
    where += QStringLiteral(" ORDER BY " FENDAL_DBMESSAGE_TIME_SQL " DESC");
    if (limit)
        where += QStringLiteral(" LIMIT ?3");
    auto bind = [channel, fromTime, limit](Statement &st) {
        st.bind(1, channel);
        if (fromTime)
            st.bind(2, *fromTime);
        if (limit)
            st.bind(3, std::max<qint64>(*limit, 0));
    };
    // The store's thread keeps the rows as they are; the models are made here, on the thread that
    // keeps and frees them. The two reads go together, one after the other: the page comes back
    // first and is made into models while the store's thread reads the reactions.
    auto anyToken = std::make_shared<bool>(false); // store's thread only
    auto pageWork = [where, bind, limit, anyToken](Connection &db) {
        DBMessageRows rows;
        CachedStatement st(db, selectRows(where));
        bind(*st);
        if (limit)
            rows.reserve(std::clamp<qint64>(*limit, 0, 1000));
        while (st->step()) {
            rows.append(st->handle());
            *anyToken = *anyToken || !rows.isNull(rows.size() - 1, pubTimeServerColumn());
        }
        return rows;
    };
    // Reactions of the page's messages only, whatever their own time: the page is found again by
    // the same index, which is cheaper than binding its tokens one by one. Runs after the page.
    // They are made into models there too, grouped by their target: a message may have thousands.
    auto reactionsWork = [where, bind, anyToken](Connection &db) {
        QHash<QString, QList<MessageModelPtr>> groups;
        if (!*anyToken)
            return groups;
        CachedStatement r(db, selectRows(QStringLiteral("channel = ?1 AND type = ") + sqlValue(MessageType::emojiReply)
                                         + QStringLiteral(" AND refPubToken IN (SELECT CAST(pubTimeServer AS TEXT) FROM DBMessage WHERE ")
                                         + where + QStringLiteral(") AND ") + notDeleted() + QStringLiteral(" ORDER BY rowid")));
        bind(*r);
        DBMessageRows rows;
        while (r->step())
            rows.append(r->handle());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            DBMessage row = rows.read(i);
            const QString target = *row.refPubToken;
            groups[target] << DatabaseConverter::toMessageModel(std::move(row));
        }
        return groups;
    };
    auto readingPage = store->read(std::move(pageWork));
    auto readingReactions = store->read(std::move(reactionsWork));
    DBMessageRows page;
    std::exception_ptr failed;
    try {
        page = co_await readingPage;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // The reactions' read is not left running behind the failure.
        try {
            co_await readingReactions;
        } catch (...) {
            dropFailure("MessageDatabase::queryByChannel reactions");
        }
        std::rethrow_exception(failed);
    }
    QList<MessageModelPtr> out;
    out.reserve(page.size());
    for (qsizetype i = 0; i < page.size(); ++i)
        out << DatabaseConverter::toMessageModel(page.read(i));
    const QHash<QString, QList<MessageModelPtr>> groups = co_await readingReactions;
    if (groups.isEmpty())
        co_return out;
    for (const MessageModelPtr &m : out) {
        if (!m->pubTimeServer)
            continue;
        const auto it = groups.constFind(QString::number(*m->pubTimeServer));
        if (it != groups.constEnd()) {
            m->emojiReplies.emplace();
            for (const MessageModelPtr &reaction : *it)
                m->emojiReplies->push_back(reaction);
        }
    }
    co_return out;
}

QCoro::Task<MessageModelPtr> MessageDatabase::queryLastMessageByChannel(QString channel)
{
    co_return co_await _queryLastMessageByChannel(std::nullopt, std::move(channel));
}

QCoro::Task<MessageModelPtr> MessageDatabase::_queryLastMessageByChannel(std::optional<qint64> account, QString channel)
{
    auto store = co_await acquire(account);
    auto work = [channel](Connection &db) -> std::optional<DBMessage> {
        // The largest server token; rows without a positive one count below every row with one.
        // Among rows with a positive token that is also the largest message time.
        const QString eligible = QStringLiteral("channel = ?1 AND ") + notDeleted() + QStringLiteral(" AND ") + notReaction();
        CachedStatement newest(db, selectRows(eligible + QStringLiteral(" AND pubTimeServer > 0 ORDER BY " TIME_SQL " DESC LIMIT 1")));
        newest->bind(1, channel);
        if (newest->step())
            return DBMessage::read(*newest);
        CachedStatement rest(db, selectRows(eligible + QStringLiteral(" ORDER BY pubTimeServer DESC LIMIT 1")));
        rest->bind(1, channel);
        if (!rest->step())
            return std::nullopt;
        return DBMessage::read(*rest);
    };
    const std::optional<DBMessage> row = co_await store->run(std::move(work));
    co_return row ? DatabaseConverter::toMessageModel(*row) : MessageModelPtr();
}

QCoro::Task<qint64> MessageDatabase::queryUnreadCountByChannel(QString channel, qint64 readTime)
{
    co_return co_await _queryUnreadCountByChannel(std::nullopt, std::move(channel), readTime);
}

QCoro::Task<qint64> MessageDatabase::_queryUnreadCountByChannel(std::optional<qint64> account, QString channel, qint64 readTime)
{
    auto store = co_await acquire(account);
    const QString uuid = instance().uuid();
    auto work = [channel, readTime, uuid](Connection &db) {
        // A server token above a read time of 0 or more is positive, so it is the row's time too.
        const QString range = readTime >= 0 ? QStringLiteral(" AND " TIME_SQL " > ?2") : QString();
        return CachedStatement(db, QStringLiteral("SELECT count(*) FROM DBMessage WHERE channel = ?1 AND pubTimeServer > ?2") + range
                                       + QStringLiteral(" AND (userUUID IS NULL OR userUUID <> ?3) AND ") + notDeleted()
                                       + QStringLiteral(" AND ") + notReaction())
            .queryInt64(channel, readTime, uuid)
            .value_or(0);
    };
    co_return co_await store->run(std::move(work));
}

QCoro::Task<QList<MessageModelPtr>> MessageDatabase::selectMessageWithTimeToken(QString channel, QList<qint64> tokens)
{
    auto store = co_await acquire();
    auto work = [channel, tokens](Connection &db) { return rowsWithTokens(db, channel, tokens); };
    QList<MessageModelPtr> out = toModels(co_await store->run(std::move(work)));
    sortNewestFirst(out);
    co_return out;
}

QCoro::Task<QList<MessageModelPtr>> MessageDatabase::searchMessageInChannel(QString channel, QString keyword)
{
    co_await checkDatabase();
    if (keyword.isEmpty() || channel.isEmpty())
        co_return QList<MessageModelPtr>{};
    auto store = currentHandle(currentUserId());
    // The cleaned keyword is a bound value, matched as plain text. A keyword of ignored
    // characters only would match every text: it finds nothing.
    const QString cleaned = cleanKeyword(keyword);
    if (cleaned.isEmpty())
        co_return QList<MessageModelPtr>{};
    auto work = [channel, cleaned](Connection &db) {
        Statement st = db.prepare(selectRows(QStringLiteral("channel = ?1 AND ") + notDeleted()
                                             + QStringLiteral(" AND (keyword_match(text, ?2) OR keyword_match(fileName, ?2))"
                                                              " ORDER BY coalesce(pubTimeServer, 0) DESC")));
        st.bindAll(channel, cleaned);
        return readRows(st);
    };
    co_return toModels(co_await store->run(std::move(work)));
}

QCoro::Task<QHash<QString, QList<MessageModelPtr>>> MessageDatabase::searchMessagesInChannels(QStringList channels, QString keyword)
{
    const QString cleaned = cleanKeyword(keyword);
    QSet<QString> wanted(channels.cbegin(), channels.cend());
    wanted.remove(QString());
    if (cleaned.isEmpty() || wanted.isEmpty())
        co_return QHash<QString, QList<MessageModelPtr>>{};
    auto store = co_await acquire();
    // One pass over the store instead of one statement per channel: the keyword test dominates
    // and is the same for every row, so reading all channels at once costs one scan. The models
    // are made on the store's thread, only for the listed channels.
    auto work = [wanted, cleaned](Connection &db) {
        Statement st = db.prepare(selectRows(notDeleted()
                                             + QStringLiteral(" AND (keyword_match(text, ?1) OR keyword_match(fileName, ?1))"
                                                              " ORDER BY coalesce(pubTimeServer, 0) DESC")));
        st.bind(1, cleaned);
        QHash<QString, QList<MessageModelPtr>> found;
        while (st.step()) {
            DBMessage row = DBMessage::read(st);
            if (!wanted.contains(row.channel))
                continue;
            const QString channel = row.channel;
            found[channel] << DatabaseConverter::toMessageModel(std::move(row));
        }
        return found;
    };
    co_return co_await store->run(std::move(work));
}

QCoro::Task<bool> MessageDatabase::isSequenceContinuous(qint64 sequence, QString channel)
{
    if (channel.isEmpty() || sequence < 1)
        co_return true;
    auto store = co_await acquire();
    auto work = [channel, sequence](Connection &db) { return sequenceContinuous(db, channel, sequence); };
    co_return co_await store->run(std::move(work));
}

// ---- marks ----

QCoro::Task<> MessageDatabase::updateReadStatus(QString channel, qint64 timeToken)
{
    try {
        auto store = co_await acquire();
        const qint64 userId = instance().userId();
        struct Outcome {
            int changed = 0;
            bool ownNewer = false;
        };
        auto work = [channel, timeToken, userId](Connection &db) {
            Outcome out;
            out.changed = db.execute(QStringLiteral("UPDATE DBMessage SET unread = 0 WHERE channel = ?1 AND pubTimeServer <= ?2 "
                                                    "AND (unread IS NULL OR unread <> 0)"),
                                     channel, timeToken);
            if (out.changed > 0) {
                const QString range = timeToken >= 0 ? QStringLiteral(" AND " TIME_SQL " > ?2") : QString();
                out.ownNewer = db.queryInt64(QStringLiteral("SELECT 1 FROM DBMessage WHERE channel = ?1 AND pubTimeServer > ?2") + range
                                                 + QStringLiteral(" AND userID = ?3 LIMIT 1"),
                                             channel, timeToken, userId)
                                   .has_value();
            }
            return out;
        };
        const Outcome out = co_await store->run(std::move(work));
        if (out.changed == 0)
            co_return;
        announceChannel(channel);
        if (!out.ownNewer) {
            ConversationDatabase &conversation = conversations();
            runDetached(conversation._updateReadByOther(store->userId(), channel), context(),
                        QStringLiteral("ConversationDatabase updateReadByOther"));
        }
    } catch (...) {
        dropFailure("MessageDatabase::updateReadStatus");
    }
}

QCoro::Task<> MessageDatabase::updateKeepMessageBySystemMessage(MessageModelPtr keepMessage)
{
    if (!keepMessage)
        co_return;
    try {
        auto store = co_await acquire();
        const QString channel = keepMessage->channel.value_or(QString());
        const QString flagText = keepMessage->text.value_or(QStringLiteral("0"));
        const QString tokenText = keepMessage->refPubToken.value_or(QStringLiteral("0"));
        const qint64 keepTime = keepMessage->pubTimeServer.value_or(0);
        auto work = [channel, flagText, tokenText, keepTime](Connection &db) {
            const qint64 flag = parseDecimal(flagText, QStringLiteral("the keep flag"));
            const qint64 target = parseDecimal(tokenText, QStringLiteral("the kept message's token"));
            Statement first = db.prepare(QStringLiteral("SELECT extraInfo FROM DBMessage WHERE ") + withToken(target) + QStringLiteral(" ORDER BY rowid LIMIT 1"));
            first.bindAll(channel, target);
            if (!first.step())
                return;
            QJsonObject info = extraInfoObject(first.optText(0));
            const QJsonValue applied = info.value(QLatin1String("messageKeepUpdateTime"));
            qint64 appliedTime = 0;
            if (!applied.isUndefined() && !applied.isNull())
                appliedTime = JsonReader::toInt(applied, QStringLiteral("extraInfo.messageKeepUpdateTime"));
            // An older or repeated keep message never overrides a newer one.
            if (appliedTime >= keepTime)
                return;
            info.insert(QStringLiteral("messageKeepUpdateTime"), keepTime);
            db.execute(QStringLiteral("UPDATE DBMessage SET isKeep = ?3, extraInfo = ?4 WHERE ") + withToken(target),
                       channel, target, flag, QString::fromUtf8(compactJsonText(info)));
        };
        co_await store->run(std::move(work));
        announceChannel(channel);
    } catch (...) {
        dropFailure("MessageDatabase::updateKeepMessageBySystemMessage");
    }
}

namespace {
struct DeletedRows {
    int count = 0;
    QStringList files; // recorded by the deleted rows and by no row left
};

const QString &recordsAFile()
{
    static const QString s = QStringLiteral("(recordedLocalPath <> '' OR recordedVideoThumbLocalPath <> '')");
    return s;
}

// The files the deleted rows recorded, less those a row not deleted records too (a download
// serves every message of its address, a forwarded copy shares its original's file).
QStringList filesOnlyTheyRecorded(Connection &db, const QList<DBMessage> &rows)
{
    QStringList candidates;
    QSet<QString> seen;
    for (const DBMessage &row : rows) {
        for (const std::optional<QString> &path : {row.recordedLocalPath, row.recordedVideoThumbLocalPath}) {
            if (path && !path->isEmpty() && !seen.contains(*path)) {
                seen.insert(*path);
                candidates << *path;
            }
        }
    }
    QStringList out;
    for (const QString &path : candidates) {
        const bool kept =
            CachedStatement(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE recordedLocalPath = ?1 AND recordedLocalPath "
                                               "IS NOT NULL AND ") + notDeleted() + QStringLiteral(" LIMIT 1"))
                .queryInt64(path)
            || CachedStatement(db, QStringLiteral("SELECT 1 FROM DBMessage WHERE recordedVideoThumbLocalPath = ?1 AND "
                                                  "recordedVideoThumbLocalPath IS NOT NULL AND ") + notDeleted()
                                       + QStringLiteral(" LIMIT 1"))
                   .queryInt64(path);
        if (!kept)
            out << path;
    }
    return out;
}

DeletedRows markDeleted(Connection &db, const QString &where, const std::function<void(Statement &)> &bind)
{
    DeletedRows out;
    QList<DBMessage> withFiles;
    {
        Statement files = db.prepare(selectRows(where + QStringLiteral(" AND ") + recordsAFile()));
        bind(files);
        withFiles = readRows(files);
    }
    // Every matched row counts as changed, also one deleted before.
    Statement mark = db.prepare(markDeleted() + QStringLiteral(" WHERE ") + where);
    bind(mark);
    out.count = mark.exec();
    out.files = filesOnlyTheyRecorded(db, withFiles);
    return out;
}
} // namespace

QCoro::Task<> MessageDatabase::deleteMessagesByChannel(QString channel, qint64 timeToken)
{
    co_await _deleteMessagesByChannel(std::nullopt, std::move(channel), timeToken);
}

QCoro::Task<> MessageDatabase::_deleteMessagesByChannel(std::optional<qint64> account, QString channel, qint64 timeToken)
{
    auto store = co_await acquire(account);
    auto work = [channel, timeToken](Connection &db) {
        if (timeToken == 0)
            return markDeleted(db, QStringLiteral("channel = ?1"), [&](Statement &st) { st.bind(1, channel); });
        return markDeleted(db, QStringLiteral("channel = ?1 AND pubTimeServer <= ?2"),
                           [&](Statement &st) { st.bindAll(channel, timeToken); });
    };
    const DeletedRows deleted = co_await store->run(std::move(work));
    if (deleted.count > 0) {
        _deleteMessageFiles(deleted.files);
        announceChannel(channel);
    }
    ConversationDatabase &conversation = conversations();
    runDetached(conversation._updateByDeleteMessage(store->userId(), channel), context(),
                QStringLiteral("ConversationDatabase updateByDeleteMessage"));
}

QCoro::Task<> MessageDatabase::deleteMessageByTimeTokens(QString channel, QList<qint64> tokens)
{
    try {
        auto store = co_await acquire();
        auto work = [channel, tokens](Connection &db) {
            DeletedRows out;
            const QList<DBMessage> withFiles = rowsWithTokens(db, channel, tokens, recordsAFile());
            out.count = changeWithTokens(db, markDeleted(), channel, tokens);
            out.files = filesOnlyTheyRecorded(db, withFiles);
            return out;
        };
        const DeletedRows deleted = co_await store->run(std::move(work));
        if (deleted.count == 0)
            co_return;
        _deleteMessageFiles(deleted.files);
        announceChannel(channel);
        ConversationDatabase &conversation = conversations();
        runDetached(conversation._updateByDeleteMessage(store->userId(), channel), context(),
                    QStringLiteral("ConversationDatabase updateByDeleteMessage"));
    } catch (...) {
        dropFailure("MessageDatabase::deleteMessageByTimeTokens");
    }
}

void MessageDatabase::_deleteMessageFiles(QStringList paths) const
{
    if (paths.isEmpty())
        return;
    // Off the event loop and not waited for. Only what the deleted messages recorded themselves,
    // and only while it lies inside this installation's own folders.
    (void)QtConcurrent::run([paths] {
        for (const QString &path : paths) {
            const QString own = trustedLocalFile(path);
            if (!own.isEmpty())
                QFile::remove(own);
        }
    });
}

QCoro::Task<> MessageDatabase::updateMessageTranslate(QString channel, qint64 timeToken, QString language, QString text)
{
    try {
        auto store = co_await acquire();
        auto work = [channel, timeToken, language, text](Connection &db) {
            return db.execute(QStringLiteral("UPDATE DBMessage SET translatedText = ?3, translatedLanguage = ?4 WHERE ") + withToken(timeToken),
                              channel, timeToken, text, language);
        };
        if (co_await store->run(std::move(work)) == 0) {
            LogUtil::w(QStringLiteral("updateMessageTranslate Message not found for update - ID: %1, Channel: %2").arg(timeToken).arg(channel));
        }
    } catch (...) {
        dropFailure("MessageDatabase::updateMessageTranslate");
    }
}

QCoro::Task<> MessageDatabase::clearTranslateForLang(QString language)
{
    try {
        auto store = co_await acquire();
        auto work = [language](Connection &db) {
            db.execute(QStringLiteral("UPDATE DBMessage SET translatedText = NULL, translatedLanguage = NULL WHERE translatedLanguage = ?1"),
                       language);
        };
        co_await store->run(std::move(work));
        announceChannel(QString(""));
    } catch (...) {
        dropFailure("MessageDatabase::clearTranslateForLang");
    }
}

QCoro::Task<> MessageDatabase::updateMessageExtraInfo(QString channel, QJsonObject attributes, qint64 timeToken)
{
    try {
        auto store = co_await acquire();
        auto work = [channel, attributes, timeToken](Connection &db) {
            Statement rows = db.prepare(QStringLiteral("SELECT id, extraInfo FROM DBMessage WHERE ") + withToken(timeToken));
            rows.bindAll(channel, timeToken);
            QList<QPair<QString, QString>> changed;
            while (rows.step()) {
                QJsonObject info = extraInfoObject(rows.optText(1));
                for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
                    info.insert(it.key(), it.value());
                changed << qMakePair(rows.columnText(0), QString::fromUtf8(compactJsonText(info)));
            }
            Statement write = db.prepare(QStringLiteral("UPDATE DBMessage SET extraInfo = ?2 WHERE id = ?1"));
            for (const auto &[id, info] : changed) {
                write.reset();
                write.bindAll(id, info);
                write.exec();
            }
            return int(changed.size());
        };
        if (co_await store->run(std::move(work)) == 0)
            LogUtil::w(QStringLiteral("Message not found for update - ID: %1, Channel: %2").arg(timeToken).arg(channel));
        announceChannel(channel);
    } catch (...) {
        dropFailure("MessageDatabase::updateMessageExtraInfo");
    }
}

} // namespace fendal
