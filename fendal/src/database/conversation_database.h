#pragma once

#include "model/conversation_model.h"
#include "database/db_conversation.h"
#include "database/encrypted_store.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

struct UserModel;

namespace detail {
// What a new message changes in its conversation's row, read from the message on the event loop.
struct NewMessageInput {
    QString channel;
    bool anyway = false;
    std::optional<qint64> unread;
    bool own = false;
    bool mentionsMe = false;
    bool countable = false;
    qint64 serverToken = 0;
    qint64 messageTime = 0;
    std::optional<QString> content;
    // The message's fields as they were when it came; the row keeps their JSON text, which is made
    // on the store's thread (a mention list can be megabytes).
    MessageFields lastMessage;
    bool unreadByPeer = false;
    QString unreadText; // for the log line
    bool ownUnread = false;
};

enum class NewMessageResult { stopped, created, updated };

struct NewMessageOutcome {
    NewMessageResult result = NewMessageResult::stopped;
    bool lacksInfo = false;
};
} // namespace detail

// One account's conversation store ("conversation_db.realm"): one row per chat channel, kept in
// step with the message traffic. Each operation's read-decide-write is one transaction on the
// store's thread, so overlapping updates of one channel never lose an unread increment.
class ConversationDatabase : public EncryptedStore {
public:
    ConversationDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion);
    static StoreDescription describe(int schemaVersion);

    QCoro::Task<> save(ConversationModel model);
    QCoro::Task<std::optional<ConversationModel>> query(QString channel);
    // Every shown row in storage order (only those whose channel starts with `channelPrefix`, when
    // given); `arrange` (a plain function, it runs on the store's thread) puts them in order
    // before they come back.
    QCoro::Task<QList<ConversationModel>> queryAll(void (*arrange)(QList<ConversationModel> &) = nullptr,
                                                   QString channelPrefix = {});
    QCoro::Task<> updateByNewMessage(MessageModelPtr message, bool anyway = false, std::optional<qint64> unread = std::nullopt);
    QCoro::Task<> updateByDeleteMessage(QString channel);
    QCoro::Task<bool> updateReadTime(QString channel, qint64 readTime);
    QCoro::Task<> updateReadByOther(QString channel);
    QCoro::Task<> updateDraft(QString channel, QString draft, std::optional<QString> draftMessage, qint64 draftTime);
    QCoro::Task<QPair<QString, MessageModelPtr>> queryDraft(QString channel);
    QCoro::Task<> updateTopStatus(QString channel, bool isTop);
    QCoro::Task<> updateMute(QString channel, qint64 isMute);
    QCoro::Task<> updateChannelInfo(QString channel, ChannelModel channelInfo);
    QCoro::Task<> updateByUserInfo(UserModel user);
    QCoro::Task<> updateByGroupInfo(GroupModel group);
    QCoro::Task<> updateByChannelStatusInfo(ChannelStatusModel status);
    // Hides the chat: the row stays, its preview, time and draft cleared.
    QCoro::Task<> deleteConversation(QString channel);
    QCoro::Task<> deleteByUUID(QString uuid);
    QCoro::Task<qint64> getTotalUnreadCount();

    // The preview of a message in the list: its text, or a ".tr" key for media, voice calls and
    // self-destructing messages.
    static QString previewContent(const MessageModel &message, const QString &uuid);

private:
    friend class MessageDatabase;

    // The account-bound forms the message store calls. `isChange` is false only for the write of a
    // recount, which is not a change of its own.
    QCoro::Task<> _updateByNewMessage(std::optional<qint64> account, MessageModelPtr message, bool anyway,
                                      std::optional<qint64> unread, bool isChange = true);
    // The rows of messages stored together, each as _updateByNewMessage changes it, sharing one
    // commit. For each message in order: `before(i)`, the row's log line and announcement, `after(i)`.
    // A null message changes no row (only the two calls). `prepared[i]`, when present, is what
    // newMessageInput gave for message i, made earlier.
    QCoro::Task<> _updateByNewMessages(qint64 account, QList<MessageModelPtr> messages, std::function<void(qsizetype)> before,
                                       std::function<void(qsizetype)> after,
                                       std::vector<std::optional<detail::NewMessageInput>> prepared = {});
    QCoro::Task<> _updateByDeleteMessage(std::optional<qint64> account, QString channel);
    QCoro::Task<> _updateReadByOther(std::optional<qint64> account, QString channel);

    detail::NewMessageInput newMessageInput(const MessageModel &message, bool anyway, std::optional<qint64> unread) const;
    void newMessageApplied(const detail::NewMessageInput &in, const detail::NewMessageOutcome &out);
    void emitChannel(const QString &channel) const;
    void refreshChannelInfo(const QString &channel) const;
    void log(const QString &text) const;

    // Per channel, how many changes of its row have started (event loop only).
    QHash<QString, quint64> m_changeSerial;
};

} // namespace fendal
