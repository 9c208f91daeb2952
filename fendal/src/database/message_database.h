#pragma once

#include "database/db_message.h"
#include "database/encrypted_store.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace fendal {

class ConversationDatabase;

// One account's message store ("message_db.realm"): every message the account sees, de-duplicated,
// paged, searched, counted, marked read, kept, deleted (softly) and translated. Every change is
// announced on the instance's message-updated stream; conversation rows follow through the
// conversation store. Each operation's read-decide-write is one transaction on the store's thread.
class MessageDatabase : public EncryptedStore {
public:
    MessageDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion);
    static StoreDescription describe(int schemaVersion);

    // Opens the store when needed; a failure to open is dropped (operations then fail, or quietly
    // do nothing, at their first use of the missing handle).
    QCoro::Task<> checkDatabase();

    QCoro::Task<> save(MessageModelPtr message);
    // Stores messages handed over together (one catch-up page, a burst) each as save does, with
    // the same announcements in the same order, but sharing one commit on each store.
    // `afterEach(i, kept)` is called once message i is handled and announced, in order. Returns for
    // each message whether it was kept: false only where its write failed (save drops such
    // failures; a caller that must not move past a lost message needs to know).
    QCoro::Task<QList<bool>> saveMany(QList<MessageModelPtr> messages, std::function<void(qsizetype, bool)> afterEach = {});
    QCoro::Task<QList<MessageModelPtr>> saveList(QList<MessageModelPtr> messages, bool isEmitEventBus = true,
                                                 bool isUpdateConversation = true);
    // As saveList, but a failure to store reaches the caller instead of the log: for callers that
    // must not move on (a catch-up page must not save its time token past messages not stored).
    // Returns nothing: the channel's stored messages are not read back.
    QCoro::Task<> saveListOrFail(QList<MessageModelPtr> messages);
    QCoro::Task<> update(MessageModelPtr message);
    QCoro::Task<> saveOrUpdateTransactionMessage(MessageModelPtr message);
    // Sets the files a stored message records (MessageModel::recordedLocalPath) and nothing else
    // of its row; "" records none. Failures are dropped.
    QCoro::Task<> updateRecordedFiles(QString channel, QString id, QString localPath, QString videoThumbLocalPath);

    // Newest first; without `limit` every eligible message.
    QCoro::Task<QList<MessageModelPtr>> queryByChannel(QString channel, std::optional<qint64> fromTime = std::nullopt,
                                                       std::optional<qint64> limit = std::nullopt);
    QCoro::Task<MessageModelPtr> queryLastMessageByChannel(QString channel);
    QCoro::Task<qint64> queryUnreadCountByChannel(QString channel, qint64 readTime);
    QCoro::Task<QList<MessageModelPtr>> selectMessageWithTimeToken(QString channel, QList<qint64> tokens);
    QCoro::Task<QList<MessageModelPtr>> searchMessageInChannel(QString channel, QString keyword);
    // searchMessageInChannel for every listed channel in one read of the store: each channel's
    // found messages, newest first, under its channel (channels without any are left out).
    QCoro::Task<QHash<QString, QList<MessageModelPtr>>> searchMessagesInChannels(QStringList channels, QString keyword);
    QCoro::Task<bool> isSequenceContinuous(qint64 sequence, QString channel);

    // The catch-up's progress per channel, in a table of its own (saving one channel's token
    // writes that row alone): the time token up to which its messages are fetched, and whether a
    // catch-up listed it and has not caught it up yet. What the preferences kept for the account
    // before is taken over at the first use. These fail when the store cannot be used; `account`
    // binds the work to that account's file.
    QCoro::Task<std::optional<qint64>> channelTimestamp(qint64 account, QString channel);
    // In order: a later token of a channel wins, also over a newer stored one.
    QCoro::Task<> saveChannelTimestamps(qint64 account, QList<QPair<QString, qint64>> tokens);
    // Marks the channels a catch-up listed as due until channelCaughtUp, under a mark above every
    // earlier one (on the disk when this completes); returns that mark, and the channels an
    // earlier catch-up left due with their marks.
    struct DueChannels {
        qint64 mark = 0;
        QList<QPair<QString, qint64>> earlier;
    };
    QCoro::Task<DueChannels> markChannelsDue(qint64 account, QStringList channels);
    // The channel's pages asked for under `dueMark` have ended: it is no longer due, unless a later
    // listing marked it again. With `timeToken`, that is saved in the same write.
    QCoro::Task<> channelCaughtUp(qint64 account, QString channel, qint64 dueMark, std::optional<qint64> timeToken);

    QCoro::Task<> updateReadStatus(QString channel, qint64 timeToken);
    QCoro::Task<> updateKeepMessageBySystemMessage(MessageModelPtr keepMessage);
    QCoro::Task<> deleteMessagesByChannel(QString channel, qint64 timeToken);
    QCoro::Task<> deleteMessageByTimeTokens(QString channel, QList<qint64> tokens);
    QCoro::Task<> updateMessageTranslate(QString channel, qint64 timeToken, QString language, QString text);
    QCoro::Task<> clearTranslateForLang(QString language);
    QCoro::Task<> updateMessageExtraInfo(QString channel, QJsonObject attributes, qint64 timeToken);

    // The type filter of bulk storing.
    static bool isNeedSaveForMessageType(const MessageModel &message);
    // The keyword with every character removed that a search ignores: all but letters and digits
    // (of every script, with their combining marks), "_", ",.!?" with their full-width forms and
    // the space.
    static QString cleanKeyword(const QString &keyword);

private:
    friend class ConversationDatabase;

    // The account-bound forms the conversation store calls, so that work begun for one account
    // never reaches another account's file.
    QCoro::Task<MessageModelPtr> _queryLastMessageByChannel(std::optional<qint64> account, QString channel);
    QCoro::Task<qint64> _queryUnreadCountByChannel(std::optional<qint64> account, QString channel, qint64 readTime);
    QCoro::Task<> _deleteMessagesByChannel(std::optional<qint64> account, QString channel, qint64 timeToken);

    QCoro::Task<> openForOperation() override;
    // Moves the account's tokens out of the preference that held them before, once.
    QCoro::Task<> takeOverPreferenceTimestamps(OpenStore store);
    AsyncLock m_takeOverLock;
    ConversationDatabase &conversations() const;
    void announce(const MessageModelPtr &message) const;
    void announceChannel(const QString &channel) const;
    // After a received message was stored: its channel's time token (or catch-up), its announcement.
    void _afterStored(const MessageModelPtr &message, std::optional<bool> continuous) const;
    // Deletes the files that deleted messages recorded and no other message does, only inside
    // this installation's own folders; started without waiting.
    void _deleteMessageFiles(QStringList paths) const;
    struct SaveBurst;
    std::shared_ptr<SaveBurst> joinBurst(OpenStore store);
    void addToBurst(SaveBurst &burst, MessageModelPtr message, const QString &uuid, std::function<void(bool)> after);
    QCoro::Task<> runBurst(std::shared_ptr<SaveBurst> burst);
    std::shared_ptr<SaveBurst> m_burst; // the saves of this turn of the event loop

    // Reads the channel's stored messages into `result` when one is given.
    QCoro::Task<> _saveList(QList<MessageModelPtr> messages, bool isEmitEventBus, bool isUpdateConversation,
                            QList<MessageModelPtr> *result);
};

} // namespace fendal
