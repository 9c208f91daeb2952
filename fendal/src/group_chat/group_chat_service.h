#pragma once

#include "model/group_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class GroupChatApi;

// What updateGroupInfo changes; only the given fields are sent.
struct GroupInfoUpdate {
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<bool> isMute;
    std::optional<QString> description;
    // 0: only the owner may change the keep duration; 1: owner and managers; any other: everyone.
    std::optional<qint64> keepMessagePermission;
};

// The group chats of one account: the group list (refreshed from the server, always read from
// the group store), cache-first group info, members, and every change the account can make.
class GroupChatService : public QObject {
public:
    GroupChatService(InstanceContext &context, GroupChatApi &api, InstanceStores &stores);
    ~GroupChatService() override;

    static constexpr qsizetype maxNameLength = 50; // UTF-16 code units

    // With `isRefresh`, first pages the joined groups from the server into the store (every
    // failure ignored); then the stored groups, all or those whose name contains `keyword`.
    QCoro::Task<QList<GroupModel>> fetchGroupList(bool isRefresh = true, std::optional<QString> keyword = std::nullopt);
    // The stored group at once, refreshed from the server in the background (failures dropped);
    // without a stored one, the server's.
    QCoro::Task<std::optional<GroupModel>> fetchGroupInfo(qint64 groupId);
    // The server's group, written into the stores, then read back from the group store.
    QCoro::Task<std::optional<GroupModel>> fetchGroupInfoLatest(qint64 groupId, ImCancelToken cancelToken);
    QCoro::Task<GroupMembersModel> fetchGroupMemberList(qint64 groupId, ImCancelToken cancelToken, qint64 limit = 50,
                                                        qint64 offset = 0, std::optional<qint64> memberType = std::nullopt,
                                                        std::optional<QString> keyword = std::nullopt);
    QCoro::Task<bool> updateGroupInfo(qint64 groupId, GroupInfoUpdate update);
    // The name is cut to its first 50 UTF-16 code units (never inside a surrogate pair).
    QCoro::Task<GroupModel> createGroupChat(QString name, QList<qint64> userIds);
    QCoro::Task<bool> exitGroup(qint64 groupId);
    QCoro::Task<bool> addGroupMembers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<bool> deleteGroupMembers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<bool> addGroupManagers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<bool> deleteGroupManagers(qint64 groupId, QList<qint64> userIds);

    // The body of "core/channel/group/update" for these changes.
    static QJsonObject updateBody(qint64 groupId, const GroupInfoUpdate &update);
    static QString cutName(const QString &name);

private:
    QCoro::Task<> refreshGroupInfo(qint64 groupId);

    InstanceContext &m_context;
    GroupChatApi &m_api;
    InstanceStores &m_stores;
};

} // namespace fendal
