#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace fendal {

class Fendal;
class MessageDatabase;
class ConversationDatabase;
class UserDatabase;
class GroupDatabase;
class CommonDatabaseManager;

// Where the stores reach services of the instance that are not built yet. Each is started
// without waiting, as the stores' rules say; an unset seam does nothing.
struct StoreSeams {
    // ConversationService.updateChannelInfoFromRemote(channel): fetch a channel's name and avatar.
    std::function<QCoro::Task<>(QString channel)> updateChannelInfoFromRemote;
    // MessageManagement.loadOfflineMessage(): the offline catch-up, after a sequence gap.
    std::function<QCoro::Task<>()> loadOfflineMessage;
    // MessageTimestampManager.saveTimestamp(channel, instance, timeToken): the channel's newest
    // continuous time token.
    std::function<QCoro::Task<>(QString channel, qint64 timeToken)> saveTimestamp;
};

// The encrypted stores of one library instance, each made the first time it is asked for
// (making one opens nothing). Lives as a child of its instance; stores are shared so that
// operations still running when the instance goes keep their store alive to their end.
class InstanceStores : public QObject {
    Q_OBJECT
public:
    // The instance's stores, made at first use.
    static InstanceStores &of(Fendal *fendal);
    ~InstanceStores() override;

    MessageDatabase &messageDatabase();
    ConversationDatabase &conversationDatabase();
    UserDatabase &userDatabase();
    GroupDatabase &groupDatabase();
    CommonDatabaseManager &commonDatabase();

    // Closes every store made so far (logout); the objects live on.
    void closeAll();

    StoreSeams seams;

    static constexpr int messageSchemaVersion = 8;
    static constexpr int conversationSchemaVersion = 5;
    static constexpr int userSchemaVersion = 1;
    static constexpr int groupSchemaVersion = 1;
    static constexpr int commonSchemaVersion = 4;

private:
    explicit InstanceStores(Fendal *fendal);

    Fendal *m_fendal;
    std::shared_ptr<MessageDatabase> m_message;
    std::shared_ptr<ConversationDatabase> m_conversation;
    std::shared_ptr<UserDatabase> m_user;
    std::shared_ptr<GroupDatabase> m_group;
    std::shared_ptr<CommonDatabaseManager> m_common;
};

// Starts a seam without waiting; its failure goes to the log and never to the store operation.
void startSeam(Fendal *fendal, const QString &label, const std::function<QCoro::Task<>()> &call);

} // namespace fendal
