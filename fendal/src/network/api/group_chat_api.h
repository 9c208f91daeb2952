#pragma once

#include "model/group_model.h"
#include "network/api/api_support.h"
#include "network/base_api.h"

#include <QHash>
#include <QList>
#include <optional>

namespace fendal {

// Groups, their members and managers.
class GroupChatApi : public BaseApi {
public:
    GroupChatApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString groupInfoPath = QStringLiteral("core/channel/group/info");
    static inline const QString memberListPath = QStringLiteral("core/channel/group/member_list");
    static inline const QString groupListPath = QStringLiteral("core/channel/group/list");
    static inline const QString createPath = QStringLiteral("core/channel/group/create");
    static inline const QString updatePath = QStringLiteral("core/channel/group/update");
    static inline const QString quitPath = QStringLiteral("core/channel/group/quit");
    static inline const QString joinInPath = QStringLiteral("core/channel/group/join_in");
    static inline const QString kickOutPath = QStringLiteral("core/channel/group/kick_out");
    static inline const QString addManagerPath = QStringLiteral("core/channel/group/add/manager");
    static inline const QString removeManagerPath = QStringLiteral("core/channel/group/remove/manager");

    static constexpr int groupPageSize = 50;

    // One group, written into the group, conversation and user stores (in that order) before it
    // is returned. The id text must be a decimal integer; nothing is sent otherwise.
    QCoro::Task<GroupModel> getGroupInfo(QString groupId, CancelHandlePtr cancelToken);
    // One page of members; a non-empty page is merged into the stored group in the background.
    // Pages may answer out of order: a member that a later request of the group already wrote
    // keeps what that request said.
    QCoro::Task<GroupMembersModel> getGroupMember(qint64 userId, qint64 groupId, CancelHandlePtr cancelToken,
                                                  qint64 limit, qint64 offset, std::optional<qint64> memberType,
                                                  std::optional<QString> keyword);
    // One page of the groups the account belongs to, saved into the group store. A short page
    // saves the sync time, so the caller pages while pages are full.
    QCoro::Task<QList<GroupModel>> getJoinedGroupList(qint64 offset);
    QCoro::Task<RawApiResponse> createGroupChat(QJsonObject body);
    QCoro::Task<RawApiResponse> modifyGroupInfo(QJsonObject body);
    QCoro::Task<RawApiResponse> deleteGroup(qint64 groupId);
    QCoro::Task<RawApiResponse> addGroupMembers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<RawApiResponse> deleteGroupMembers(qint64 groupId, QList<qint64> userIds);
    QCoro::Task<RawApiResponse> addGroupManager(QJsonObject body);
    QCoro::Task<RawApiResponse> deleteGroupManager(QJsonObject body);

private:
    // The members of a page that no later request of the group has written, marked as written by it.
    QList<GroupMemberModel> claimMembers(qint64 groupId, const QList<GroupMemberModel> &members, quint64 request);

    quint64 m_memberRequests = 0;
    // Per group, per user id: the member-page request that last wrote the member.
    QHash<qint64, QHash<qint64, quint64>> m_memberWrittenBy;
};

} // namespace fendal
