#include "database/conversation_database.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "model/stored_enums.h"
#include "storage/login_user_data.h"
#include "model/user_model.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

using detail::NewMessageInput;
using detail::NewMessageOutcome;
using detail::NewMessageResult;

using sqlite::Connection;
using sqlite::Statement;

namespace {

QString selectRows(const QString &where)
{
    return QStringLiteral("SELECT ") + DbConversation::columnList() + QStringLiteral(" FROM DbConversation WHERE ") + where;
}

std::optional<DbConversation> rowOf(Connection &db, const QString &channel)
{
    CachedStatement st(db, selectRows(QStringLiteral("channel = ?1")));
    st->bind(1, channel);
    if (!st->step())
        return std::nullopt;
    return DbConversation::read(*st);
}

// Replaces the row of the same channel as a whole (nulls included), or adds it. An update keeps
// the row's place in the store's order.
void upsert(Connection &db, const DbConversation &row)
{
    static const QString updateSql = [] {
        QStringList sets;
        const auto &columns = DbConversation::schema().columns;
        for (int i = 1; i < columns.size(); ++i)
            sets << QStringLiteral("%1 = ?%2").arg(columns[i].name).arg(i + 1);
        return QStringLiteral("UPDATE DbConversation SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE channel = ?1");
    }();
    static const QString insertSql = [] {
        QStringList p;
        for (int i = 0; i < DbConversation::schema().columns.size(); ++i)
            p << QStringLiteral("?%1").arg(i + 1);
        return QStringLiteral("INSERT INTO DbConversation (") + DbConversation::columnList() + QStringLiteral(") VALUES (")
            + p.join(QStringLiteral(", ")) + QLatin1Char(')');
    }();
    CachedStatement update(db, updateSql);
    row.bindAll(*update);
    if (update->exec() > 0)
        return;
    CachedStatement insert(db, insertSql);
    row.bindAll(*insert);
    insert->exec();
}

bool isEmptyText(const std::optional<QString> &s) { return !s || s->isEmpty(); }

const QString &notHidden()
{
    static const QString s = QStringLiteral("(isHidden IS NULL OR isHidden <> 1)");
    return s;
}

// Message text stays in the encrypted stores: the log names only its kind or length.
QString loggedContent(const std::optional<QString> &content)
{
    if (!content)
        return QStringLiteral("null");
    if (content->endsWith(QLatin1String(".tr")))
        return *content;
    return QStringLiteral("[%1 chars]").arg(content->size());
}

NewMessageOutcome applyNewMessage(Connection &db, const NewMessageInput &in)
{
    NewMessageOutcome out;
    const std::optional<DbConversation> row = rowOf(db, in.channel);
    if (!in.anyway && row && row->time.value_or(0) > in.messageTime)
        return out;

    qint64 count = row ? row->unreadCount.value_or(0) : 0;
    qint64 atMe = row ? row->isAtMe.value_or(0) : 0;
    const qint64 readTime = row ? row->readTime.value_or(0) : 0;
    if (!in.own && in.mentionsMe && in.serverToken > readTime)
        atMe = 1;
    if (in.countable && in.serverToken > readTime)
        ++count;

    if (!row) {
        DbConversation fresh(in.channel);
        fresh.isHidden = 0;
        fresh.content = in.content;
        fresh.time = in.messageTime;
        fresh.unreadCount = count;
        fresh.isAtMe = atMe;
        fresh.lastMessage = DatabaseConverter::messageJsonText(in.lastMessage);
        upsert(db, fresh);
        out.result = NewMessageResult::created;
        return out;
    }

    QString sql = QStringLiteral("UPDATE DbConversation SET content = ?2, time = ?3, unreadCount = ?4, isHidden = 0, "
                                 "isAtMe = ?5, lastMessage = ?6");
    if (in.ownUnread)
        sql += QStringLiteral(", isReadByOther = 0");
    CachedStatement(db, sql + QStringLiteral(" WHERE channel = ?1"))
        .execute(in.channel, in.content, in.messageTime, in.unread ? *in.unread : count, atMe,
                 DatabaseConverter::messageJsonText(in.lastMessage));
    out.result = NewMessageResult::updated;
    out.lacksInfo = isEmptyText(row->name) || isEmptyText(row->fromId);
    return out;
}

} // namespace

ConversationDatabase::ConversationDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion)
    : EncryptedStore(context, stores, describe(schemaVersion))
{
}

StoreDescription ConversationDatabase::describe(int schemaVersion)
{
    StoreDescription d;
    d.fileName = QStringLiteral("conversation_db.realm");
    d.keyText = StoreKeyText::user;
    d.schemaVersion = schemaVersion;
    d.tables = {DbConversation::schema()};
    return d;
}

void ConversationDatabase::emitChannel(const QString &channel) const
{
    instance().eventBus().emitConversationUpdate(channel);
}

void ConversationDatabase::refreshChannelInfo(const QString &channel) const
{
    const auto &call = stores().seams.updateChannelInfoFromRemote;
    if (!call)
        return;
    auto fetch = call;
    startSeam(context(), QStringLiteral("ConversationService updateChannelInfoFromRemote"),
              [fetch, channel] { return fetch(channel); });
}

void ConversationDatabase::log(const QString &text) const
{
    runDetached(instance().logFile().writeToLogFile(text), context(), QStringLiteral("ConversationDatabase log"));
}

static std::optional<QString> previewOf(const MessageModel &message, const QString &uuid)
{
    if (message.isBurn == 1)
        return message.isFromMe(uuid) ? QStringLiteral("you_send_one_message.tr") : QStringLiteral("you_receive_one_message.tr");
    // A reply shows what kind of message it carries.
    const std::optional<qint64> kind = isValue(message.type, MessageType::reply) ? message.subType.value_or(0) : message.type;
    if (!kind)
        return message.text;
    switch (*kind) {
    case storedValue(MessageType::image): return QStringLiteral("picture.tr");
    case storedValue(MessageType::video): return QStringLiteral("video.tr");
    case storedValue(MessageType::file): return QStringLiteral("file.tr");
    case storedValue(MessageType::audio): return QStringLiteral("voice.tr");
    case storedValue(MessageType::voiceCall): return QStringLiteral("voice_call.tr");
    default: return message.text;
    }
}

QString ConversationDatabase::previewContent(const MessageModel &message, const QString &uuid)
{
    return previewOf(message, uuid).value_or(QString());
}

// ---- message traffic ----

QCoro::Task<> ConversationDatabase::updateByNewMessage(MessageModelPtr message, bool anyway, std::optional<qint64> unread)
{
    co_await _updateByNewMessage(std::nullopt, std::move(message), anyway, unread, true);
}

namespace {
// Messages that never change their conversation's row.
bool leavesRowAlone(const MessageModel &message)
{
    return isValue(message.type, MessageType::emojiReply)
        || (isValue(message.type, MessageType::edit) && isValue(message.subType, MessageType::emojiReply))
        || isValue(message.status, MessageStatus::deleted) || !message.channel || message.channel->isEmpty();
}
} // namespace

detail::NewMessageInput ConversationDatabase::newMessageInput(const MessageModel &message, bool anyway, std::optional<qint64> unread) const
{
    const InstanceContext &user = instance();
    const QString uuid = user.uuid();
    NewMessageInput in;
    in.channel = *message.channel;
    in.anyway = anyway;
    in.unread = unread;
    in.own = message.isFromMe(uuid);
    in.mentionsMe = message.isAtMe(user.userId());
    in.countable = !isValue(message.type, MessageType::system) && !isValue(message.type, MessageType::voiceCall)
        && !isValue(message.type, MessageType::emojiReply) && !in.own;
    in.serverToken = message.pubTimeServer.value_or(0);
    in.messageTime = message.showTime();
    in.content = previewOf(message, uuid);
    in.lastMessage = message;
    // An absent `unread` counts as not read yet.
    in.unreadByPeer = message.unread != 0;
    in.unreadText = message.unread ? QString::number(*message.unread) : QStringLiteral("null");
    in.ownUnread = in.own && in.unreadByPeer;
    return in;
}

void ConversationDatabase::newMessageApplied(const NewMessageInput &in, const NewMessageOutcome &out)
{
    switch (out.result) {
    case NewMessageResult::stopped:
        return;
    case NewMessageResult::created:
        refreshChannelInfo(in.channel);
        break;
    case NewMessageResult::updated:
        log(QStringLiteral("ConversationDatabase updateByNewMessage isReadByOther: %1 消息内容：%2 isRead: %3 unread: %4")
                .arg(in.ownUnread ? QStringLiteral("0") : QStringLiteral("1"), loggedContent(in.content),
                     in.unreadByPeer ? QStringLiteral("false") : QStringLiteral("true"), in.unreadText));
        if (out.lacksInfo)
            refreshChannelInfo(in.channel);
        break;
    }
    emitChannel(in.channel);
}

QCoro::Task<> ConversationDatabase::_updateByNewMessage(std::optional<qint64> account, MessageModelPtr message, bool anyway,
                                                        std::optional<qint64> unread, bool isChange)
{
    if (!message || leavesRowAlone(*message))
        co_return;
    if (isChange)
        ++m_changeSerial[*message->channel];
    auto store = co_await acquire(account);
    try {
        const NewMessageInput in = newMessageInput(*message, anyway, unread);
        auto work = [in](Connection &db) { return applyNewMessage(db, in); };
        const NewMessageOutcome out = co_await store->run(std::move(work));
        newMessageApplied(in, out);
    } catch (...) {
        dropFailure("ConversationDatabase::_updateByNewMessage");
    }
}

QCoro::Task<> ConversationDatabase::_updateByNewMessages(qint64 account, QList<MessageModelPtr> messages,
                                                         std::function<void(qsizetype)> before,
                                                         std::function<void(qsizetype)> after,
                                                         std::vector<std::optional<NewMessageInput>> prepared)
{
    const std::shared_ptr<EncryptedStore> self = weak_from_this().lock();
    std::vector<std::optional<NewMessageInput>> inputs(std::size_t(messages.size()));
    std::vector<std::function<NewMessageOutcome(Connection &)>> works;
    std::optional<OpenStore> store;
    try {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const MessageModelPtr &m = messages[i];
            if (!m || leavesRowAlone(*m))
                continue;
            ++m_changeSerial[*m->channel];
            if (std::size_t(i) < prepared.size() && prepared[std::size_t(i)])
                inputs[std::size_t(i)] = std::move(prepared[std::size_t(i)]);
            else
                inputs[std::size_t(i)] = newMessageInput(*m, false, std::nullopt);
        }
        store = co_await acquire(account);
        for (const auto &in : inputs) {
            if (in)
                works.emplace_back([in = *in](Connection &db) { return applyNewMessage(db, in); });
        }
    } catch (...) {
        dropFailure("ConversationDatabase::_updateByNewMessages");
        inputs.assign(inputs.size(), std::nullopt);
    }
    std::vector<StoreHandle::Result<NewMessageOutcome>> results;
    if (store && !works.empty())
        results = co_await (*store)->runEach(std::move(works));
    std::size_t k = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (before)
            before(i);
        if (const auto &in = inputs[std::size_t(i)]) {
            const auto &result = results[k++];
            if (result.error) {
                dropFailure("ConversationDatabase::_updateByNewMessages", result.error);
            } else if (context()) {
                try {
                    newMessageApplied(*in, *result.value);
                } catch (...) {
                    dropFailure("ConversationDatabase::_updateByNewMessages");
                }
            }
        }
        if (after)
            after(i);
    }
}

QCoro::Task<> ConversationDatabase::updateByDeleteMessage(QString channel)
{
    co_await _updateByDeleteMessage(std::nullopt, std::move(channel));
}

QCoro::Task<> ConversationDatabase::_updateByDeleteMessage(std::optional<qint64> account, QString channel)
{
    if (channel.isEmpty())
        co_return;
    // The recount reads the message store and then writes here. When another change of the channel
    // (a new message, another deletion) starts in between, it reads again, so that an older recount
    // never overwrites what a newer one or a new message wrote.
    ++m_changeSerial[channel];
    auto store = co_await acquire(account);
    for (int attempt = 0;; ++attempt) {
        const quint64 serial = m_changeSerial.value(channel);
        MessageDatabase &messages = stores().messageDatabase();
        const MessageModelPtr last = co_await messages._queryLastMessageByChannel(store->userId(), channel);
        qint64 count = 0;
        if (last) {
            auto readTimeOf = [channel](Connection &db) {
                return CachedStatement(db, QStringLiteral("SELECT readTime FROM DbConversation WHERE channel = ?1")).queryInt64(channel).value_or(0);
            };
            const qint64 readTime = co_await store->run(std::move(readTimeOf));
            count = co_await stores().messageDatabase()._queryUnreadCountByChannel(store->userId(), channel, readTime);
        }
        if (m_changeSerial.value(channel) != serial && attempt < 16)
            continue;
        if (!last) {
            auto clear = [channel](Connection &db) {
                db.execute(QStringLiteral("UPDATE DbConversation SET content = '', lastMessage = '', unreadCount = 0 WHERE channel = ?1"), channel);
            };
            co_await store->run(std::move(clear));
            emitChannel(channel);
            co_return;
        }
        co_await _updateByNewMessage(store->userId(), last, true, count, false);
        co_return;
    }
}

QCoro::Task<bool> ConversationDatabase::updateReadTime(QString channel, qint64 readTime)
{
    if (channel.isEmpty())
        co_return false;
    auto store = co_await acquire();
    try {
        auto work = [channel, readTime](Connection &db) {
            const std::optional<DbConversation> row = rowOf(db, channel);
            if (!row)
                return false;
            if (row->readTime.value_or(0) < readTime) {
                db.execute(QStringLiteral("UPDATE DbConversation SET readTime = ?2, unreadCount = 0, isAtMe = 0 WHERE channel = ?1"),
                           channel, readTime);
                return true;
            }
            if (row->unreadCount.value_or(0) > 0 || row->isAtMe == 1) {
                // An older read time still clears what is shown as unread; the read time stays.
                db.execute(QStringLiteral("UPDATE DbConversation SET unreadCount = 0, isAtMe = 0 WHERE channel = ?1"), channel);
                return true;
            }
            return false;
        };
        const bool wrote = co_await store->run(std::move(work));
        if (wrote)
            emitChannel(channel);
        co_return wrote;
    } catch (...) {
        dropFailure("ConversationDatabase::updateReadTime");
        co_return false;
    }
}

QCoro::Task<> ConversationDatabase::updateReadByOther(QString channel)
{
    co_await _updateReadByOther(std::nullopt, std::move(channel));
}

QCoro::Task<> ConversationDatabase::_updateReadByOther(std::optional<qint64> account, QString channel)
{
    auto store = co_await acquire(account);
    try {
        auto work = [channel](Connection &db) {
            return db.execute(QStringLiteral("UPDATE DbConversation SET isReadByOther = 1 WHERE channel = ?1"), channel) > 0;
        };
        if (co_await store->run(std::move(work)))
            log(QStringLiteral("ConversationDatabase updateReadByOther 更新发送消息已读状态"));
        emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::_updateReadByOther");
    }
}

// ---- local marks ----

QCoro::Task<> ConversationDatabase::updateDraft(QString channel, QString draft, std::optional<QString> draftMessage, qint64 draftTime)
{
    if (channel.isEmpty())
        co_return;
    auto store = co_await acquire();
    try {
        enum class Result { unchanged, wrote, created };
        // A missing row is created in the same transaction that found it missing, so a row made
        // meanwhile by a new message is never overwritten by a row holding only the draft.
        auto work = [channel, draft, draftMessage, draftTime](Connection &db) {
            const std::optional<DbConversation> row = rowOf(db, channel);
            if (!row) {
                DbConversation fresh(channel);
                fresh.draft = draft;
                fresh.draftMessage = draftMessage;
                fresh.draftTime = draftTime;
                upsert(db, fresh);
                return Result::created;
            }
            if (isEmptyText(row->draft) && !row->draftMessage && draft.isEmpty() && !draftMessage)
                return Result::unchanged;
            db.execute(QStringLiteral("UPDATE DbConversation SET draft = ?2, draftTime = ?3, draftMessage = ?4 WHERE channel = ?1"),
                       channel, draft, draftTime, draftMessage);
            return Result::wrote;
        };
        const Result result = co_await store->run(std::move(work));
        if (result == Result::unchanged)
            co_return;
        if (result == Result::created)
            refreshChannelInfo(channel);
        emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateDraft");
    }
}

QCoro::Task<QPair<QString, MessageModelPtr>> ConversationDatabase::queryDraft(QString channel)
{
    auto store = co_await acquire();
    try {
        auto work = [channel](Connection &db) { return rowOf(db, channel); };
        const std::optional<DbConversation> row = co_await store->run(std::move(work));
        if (!row)
            co_return QPair<QString, MessageModelPtr>(QString(""), nullptr);
        MessageModelPtr message;
        if (!isEmptyText(row->draftMessage)) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(row->draftMessage->toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                throw Exception(QStringLiteral("the draft message is not a JSON object"));
            message = MessageModel::fromJson(doc.object());
        }
        co_return QPair<QString, MessageModelPtr>(row->draft.value_or(QString("")), message);
    } catch (...) {
        dropFailure("ConversationDatabase::queryDraft");
        co_return QPair<QString, MessageModelPtr>(QString(""), nullptr);
    }
}

QCoro::Task<> ConversationDatabase::updateTopStatus(QString channel, bool isTop)
{
    if (channel.isEmpty())
        co_return;
    auto store = co_await acquire();
    try {
        auto work = [channel, isTop](Connection &db) {
            if (db.execute(QStringLiteral("UPDATE DbConversation SET isTop = ?2 WHERE channel = ?1"), channel, isTop ? 1 : 0) > 0)
                return false;
            DbConversation fresh(channel);
            fresh.isTop = isTop ? 1 : 0;
            upsert(db, fresh);
            return true;
        };
        if (co_await store->run(std::move(work)))
            refreshChannelInfo(channel);
        emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateTopStatus");
    }
}

QCoro::Task<> ConversationDatabase::updateMute(QString channel, qint64 isMute)
{
    if (channel.isEmpty())
        co_return;
    auto store = co_await acquire();
    try {
        auto work = [channel, isMute](Connection &db) {
            return db.execute(QStringLiteral("UPDATE DbConversation SET isMute = ?2 WHERE channel = ?1"), channel, isMute) > 0;
        };
        if (co_await store->run(std::move(work)))
            emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateMute");
    }
}

QCoro::Task<> ConversationDatabase::save(ConversationModel model)
{
    if (model.channel.isEmpty())
        co_return;
    auto store = co_await acquire();
    try {
        const DbConversation row = DatabaseConverter::toDbConversation(model);
        auto work = [row](Connection &db) { upsert(db, row); };
        co_await store->run(std::move(work));
        if (isEmptyText(model.name) || isEmptyText(model.fromId))
            refreshChannelInfo(model.channel);
    } catch (...) {
        dropFailure("ConversationDatabase::save");
    }
}

QCoro::Task<> ConversationDatabase::updateChannelInfo(QString channel, ChannelModel channelInfo)
{
    if (channel.isEmpty() || !channelInfo.userUuid)
        co_return;
    try {
        // Works on the store as it is: no opening here.
        auto store = currentHandle(currentUserId());
        std::optional<QString> name;
        std::optional<QString> avatar;
        std::optional<QString> fromId;
        std::optional<QString> avatars;
        if (channelInfo.type == 3) {
            const std::optional<GroupModel> &group = channelInfo.groupInfo;
            name = group && group->name ? *group->name : QString("");
            avatar = group ? group->avatar : std::nullopt;
            fromId = QString::number(group && group->id ? *group->id : 0);
            if (group) {
                if (const auto list = group->avatars(); list && !list->isEmpty())
                    avatars = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact));
            }
        } else {
            name = channelInfo.showName();
            avatar = channelInfo.avatar;
            fromId = channelInfo.userUuid;
        }
        auto work = [channel, name, avatar, fromId, avatars](Connection &db) {
            if (avatars) {
                return db.execute(QStringLiteral("UPDATE DbConversation SET name = ?2, avatar = ?3, fromId = ?4, avatars = ?5 WHERE channel = ?1"),
                                  channel, name, avatar, fromId, avatars) > 0;
            }
            return db.execute(QStringLiteral("UPDATE DbConversation SET name = ?2, avatar = ?3, fromId = ?4 WHERE channel = ?1"),
                              channel, name, avatar, fromId) > 0;
        };
        if (co_await store->run(std::move(work)))
            emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateChannelInfo");
    }
}

QCoro::Task<> ConversationDatabase::updateByUserInfo(UserModel user)
{
    if (isEmptyText(user.channel))
        co_return;
    auto store = co_await acquire();
    try {
        const QString channel = *user.channel;
        const QString name = user.showName();
        const std::optional<QString> avatar = user.avatar;
        auto work = [channel, name, avatar](Connection &db) {
            const std::optional<DbConversation> row = rowOf(db, channel);
            if (!row || (row->name == name && row->avatar == avatar))
                return false;
            db.execute(QStringLiteral("UPDATE DbConversation SET name = ?2, avatar = ?3 WHERE channel = ?1"), channel, name, avatar);
            return true;
        };
        if (co_await store->run(std::move(work)))
            emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateByUserInfo");
    }
}

QCoro::Task<> ConversationDatabase::updateByGroupInfo(GroupModel group)
{
    auto store = co_await acquire();
    try {
        const QString fromId = QString::number(group.id.value_or(0));
        QString memberAvatars;
        if (const auto list = group.avatars(); list && !list->isEmpty())
            memberAvatars = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*list)).toJson(QJsonDocument::Compact));
        const std::optional<QString> name = group.name;
        const std::optional<QString> avatar = group.avatar;
        auto work = [fromId, memberAvatars, name, avatar](Connection &db) -> std::optional<QString> {
            Statement st = db.prepare(selectRows(QStringLiteral("fromId = ?1 ORDER BY rowid LIMIT 1")));
            st.bind(1, fromId);
            if (!st.step())
                return std::nullopt;
            const DbConversation row = DbConversation::read(st);
            const bool changed = (!isEmptyText(avatar) && avatar != row.avatar) || row.avatars != memberAvatars || name != row.name;
            if (!changed)
                return std::nullopt;
            // A group record without members clears the row's member avatars.
            db.execute(QStringLiteral("UPDATE DbConversation SET name = ?2, avatar = ?3, avatars = ?4 WHERE channel = ?1"),
                       row.channel, name, avatar.value_or(QString("")), memberAvatars);
            return row.channel;
        };
        if (const std::optional<QString> channel = co_await store->run(std::move(work)))
            emitChannel(*channel);
    } catch (...) {
        dropFailure("ConversationDatabase::updateByGroupInfo");
    }
}

QCoro::Task<> ConversationDatabase::updateByChannelStatusInfo(ChannelStatusModel status)
{
    if (isEmptyText(status.channel))
        co_return;
    auto store = co_await acquire();
    try {
        const QString channel = *status.channel;
        const qint64 lastRead = status.lastRead.value_or(0);
        enum class Step { done, recount };
        auto decide = [channel, lastRead](Connection &db) {
            const std::optional<DbConversation> row = rowOf(db, channel);
            if (!row) {
                // Stays out of the list until a message of the channel is stored.
                DbConversation hidden(channel);
                hidden.isHidden = 1;
                hidden.readTime = lastRead;
                upsert(db, hidden);
                return Step::done;
            }
            if (row->readTime && *row->readTime >= lastRead)
                return Step::done;
            return Step::recount;
        };
        if (co_await store->run(std::move(decide)) == Step::done)
            co_return;
        const qint64 count = co_await stores().messageDatabase()._queryUnreadCountByChannel(store->userId(), channel, lastRead);
        auto write = [channel, lastRead, count](Connection &db) {
            // Checked again: a newer read time written meanwhile is never taken back.
            db.execute(QStringLiteral("UPDATE DbConversation SET readTime = ?2, unreadCount = ?3 "
                                      "WHERE channel = ?1 AND (readTime IS NULL OR readTime < ?2)"),
                       channel, lastRead, count);
        };
        co_await store->run(std::move(write));
    } catch (...) {
        dropFailure("ConversationDatabase::updateByChannelStatusInfo");
    }
}

QCoro::Task<> ConversationDatabase::deleteConversation(QString channel)
{
    auto store = co_await acquire();
    try {
        auto work = [channel](Connection &db) {
            db.execute(QStringLiteral("UPDATE DbConversation SET isHidden = 1, content = '', time = 0, draft = '', draftTime = 0 "
                                      "WHERE channel = ?1"),
                       channel);
        };
        co_await store->run(std::move(work));
        emitChannel(channel);
    } catch (...) {
        dropFailure("ConversationDatabase::deleteConversation");
    }
}

QCoro::Task<> ConversationDatabase::deleteByUUID(QString uuid)
{
    auto store = co_await acquire();
    try {
        auto work = [uuid](Connection &db) {
            QStringList channels;
            Statement st = db.prepare(QStringLiteral("SELECT channel FROM DbConversation WHERE fromId = ?1 ORDER BY rowid"));
            st.bind(1, uuid);
            while (st.step())
                channels << st.columnText(0);
            db.execute(QStringLiteral("DELETE FROM DbConversation WHERE fromId = ?1"), uuid);
            return channels;
        };
        const QStringList channels = co_await store->run(std::move(work));
        MessageDatabase &messages = stores().messageDatabase();
        for (const QString &channel : channels) {
            runDetached(messages._deleteMessagesByChannel(store->userId(), channel, 0), context(),
                        QStringLiteral("MessageDatabase deleteMessagesByChannel"));
        }
        emitChannel(QString(""));
    } catch (...) {
        dropFailure("ConversationDatabase::deleteByUUID");
    }
}

// ---- reads ----

QCoro::Task<std::optional<ConversationModel>> ConversationDatabase::query(QString channel)
{
    auto store = co_await acquire();
    auto work = [channel](Connection &db) { return rowOf(db, channel); };
    const std::optional<DbConversation> row = co_await store->run(std::move(work));
    if (!row)
        co_return std::nullopt;
    co_return DatabaseConverter::toConversation(*row);
}

QCoro::Task<QList<ConversationModel>> ConversationDatabase::queryAll(void (*arrange)(QList<ConversationModel> &),
                                                                   QString channelPrefix)
{
    auto store = co_await acquire();
    auto work = [arrange, channelPrefix](Connection &db) {
        QList<ConversationModel> out;
        QString where = notHidden();
        if (channelPrefix.isEmpty()) {
            // Sized first: growing a list of thousands of rows would move them again and again.
            // Rows are only ever removed by a friend's removal, so the largest row id is a close
            // upper bound.
            const qint64 bound = db.queryInt64(QStringLiteral("SELECT max(rowid) FROM DbConversation")).value_or(0);
            out.reserve(qsizetype(std::min<qint64>(bound, 100000)));
        } else {
            where += QStringLiteral(" AND substr(channel, 1, length(?1)) = ?1");
        }
        Statement st = db.prepare(selectRows(where + QStringLiteral(" ORDER BY rowid")));
        if (!channelPrefix.isEmpty())
            st.bind(1, channelPrefix);
        while (st.step())
            out.append(DatabaseConverter::toConversation(DbConversation::read(st)));
        if (arrange)
            arrange(out);
        return out;
    };
    // A plain read: handed over at once (the list is what a window waits for first), without a
    // savepoint.
    co_return co_await store->read(std::move(work));
}

QCoro::Task<qint64> ConversationDatabase::getTotalUnreadCount()
{
    auto store = co_await acquire();
    auto work = [](Connection &db) {
        return db.queryInt64(QStringLiteral("SELECT sum(coalesce(unreadCount, 0)) FROM DbConversation WHERE ") + notHidden()).value_or(0);
    };
    co_return co_await store->run(std::move(work));
}

} // namespace fendal
