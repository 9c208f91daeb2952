#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace fendal {

class InstanceContext;
class MessageDatabase;
class ConversationDatabase;
class UserDatabase;
class GroupDatabase;
class CommonDatabaseManager;

// Where the stores reach services of the account. The services fill them in as they are built;
// each is started without waiting, as the stores' rules say; an unset one does nothing.
struct StoreSeams {
    // ConversationService.updateChannelInfoFromRemote(channel): fetch a channel's name and avatar.
    std::function<QCoro::Task<>(QString channel)> updateChannelInfoFromRemote;
    // MessageManagement.loadOfflineMessage(): the offline catch-up, after a sequence gap in `channel`.
    std::function<QCoro::Task<>(QString channel)> loadOfflineMessage;
    // MessageTimestampManager.saveTimestamp: the channel's newest continuous time token.
    std::function<QCoro::Task<>(QString channel, qint64 timeToken)> saveTimestamp;
};

// The five encrypted stores of one account, all made with it (making one opens nothing). Stores
// are shared so that operations still running when the account goes keep their store alive to
// their end; those operations then find the account gone and touch nothing of it.
class InstanceStores {
public:
    explicit InstanceStores(InstanceContext *context);
    // Closes every store and detaches it from the account.
    ~InstanceStores();
    InstanceStores(const InstanceStores &) = delete;
    InstanceStores &operator=(const InstanceStores &) = delete;

    MessageDatabase &messageDatabase() { return *m_message; }
    ConversationDatabase &conversationDatabase() { return *m_conversation; }
    UserDatabase &userDatabase() { return *m_user; }
    GroupDatabase &groupDatabase() { return *m_group; }
    CommonDatabaseManager &commonDatabase() { return *m_common; }

    // Closes every store (logout); the objects live on and reopen at their next use.
    void closeAll();

    StoreSeams seams;

    static constexpr int messageSchemaVersion = 9;
    static constexpr int conversationSchemaVersion = 5;
    static constexpr int userSchemaVersion = 1;
    static constexpr int groupSchemaVersion = 1;
    static constexpr int commonSchemaVersion = 4;

private:
    std::shared_ptr<MessageDatabase> m_message;
    std::shared_ptr<ConversationDatabase> m_conversation;
    std::shared_ptr<UserDatabase> m_user;
    std::shared_ptr<GroupDatabase> m_group;
    std::shared_ptr<CommonDatabaseManager> m_common;
};

// Starts a seam without waiting; its failure goes to the log and never to the store operation.
void startSeam(QObject *guard, const QString &label, const std::function<QCoro::Task<>()> &call);

} // namespace fendal
