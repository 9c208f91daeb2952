#include "group_chat/group_chat_service.h"

#include "context/instance_context.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "exception/im_error.h"
#include "network/api/group_chat_api.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace fendal {

GroupChatService::GroupChatService(InstanceContext &context, GroupChatApi &api, InstanceStores &stores)
    : m_context(context), m_api(api), m_stores(stores)
{
}

GroupChatService::~GroupChatService() = default;

QCoro::Task<QList<GroupModel>> GroupChatService::fetchGroupList(bool isRefresh, std::optional<QString> keyword)
{
    const QPointer<GroupChatService> self(this);
    if (isRefresh) {
        // A full page may be followed by more; the list shown is the stored one whatever happens here.
        for (qint64 offset = 0;; offset += GroupChatApi::groupPageSize) {
            qsizetype received = 0;
            try {
                received = (co_await m_api.getJoinedGroupList(offset)).size();
            } catch (...) {
                dropFailure("GroupChatService joined groups page");
                break;
            }
            if (!self)
                co_return {};
            if (received != GroupChatApi::groupPageSize)
                break;
        }
        if (!self)
            co_return {};
    }
    GroupDatabase &groups = m_stores.groupDatabase();
    if (keyword && !keyword->isEmpty())
        co_return co_await groups.searchGroupByKeyword(*keyword);
    co_return co_await groups.queryAll();
}

QCoro::Task<> GroupChatService::refreshGroupInfo(qint64 groupId)
{
    try {
        co_await m_api.getGroupInfo(QString::number(groupId), nullptr);
    } catch (...) {
        dropFailure("GroupChatService::refreshGroupInfo");
        // The caller already has the stored group; the stores announce what changed.
    }
}

QCoro::Task<std::optional<GroupModel>> GroupChatService::fetchGroupInfo(qint64 groupId)
{
    const QPointer<GroupChatService> self(this);
    std::optional<GroupModel> stored = co_await m_stores.groupDatabase().query(groupId);
    if (!self)
        co_return stored;
    if (stored) {
        runDetached(refreshGroupInfo(groupId), &m_context, QStringLiteral("GroupChatService fetchGroupInfo"));
        co_return stored;
    }
    co_return co_await m_api.getGroupInfo(QString::number(groupId), nullptr);
}

QCoro::Task<std::optional<GroupModel>> GroupChatService::fetchGroupInfoLatest(qint64 groupId, ImCancelToken cancelToken)
{
    const QPointer<GroupChatService> self(this);
    co_await m_api.getGroupInfo(QString::number(groupId), cancelToken.cancelToken);
    if (!self)
        co_return std::nullopt;
    co_return co_await m_stores.groupDatabase().query(groupId);
}

QCoro::Task<GroupMembersModel> GroupChatService::fetchGroupMemberList(qint64 groupId, ImCancelToken cancelToken,
                                                                      qint64 limit, qint64 offset,
                                                                      std::optional<qint64> memberType,
                                                                      std::optional<QString> keyword)
{
    co_return co_await m_api.getGroupMember(m_context.userId(), groupId, cancelToken.cancelToken, limit, offset,
                                            memberType, keyword);
}

QJsonObject GroupChatService::updateBody(qint64 groupId, const GroupInfoUpdate &update)
{
    QJsonObject body{{QStringLiteral("group_id"), groupId}};
    if (update.name)
        body.insert(QStringLiteral("name"), *update.name);
    if (update.avatarUrl)
        body.insert(QStringLiteral("avatar"), *update.avatarUrl);
    if (update.isMute)
        body.insert(QStringLiteral("is_voice"), *update.isMute ? 2 : 1);
    if (update.description)
        body.insert(QStringLiteral("description"), *update.description);
    if (update.keepMessagePermission) {
        const qint64 permission = *update.keepMessagePermission;
        body.insert(QStringLiteral("is_timed_manager"), permission == 0 ? 1 : 2);
        body.insert(QStringLiteral("is_timed_member"), permission == 0 || permission == 1 ? 1 : 2);
    }
    return body;
}

QCoro::Task<bool> GroupChatService::updateGroupInfo(qint64 groupId, GroupInfoUpdate update)
{
    const QJsonObject body = updateBody(groupId, update);
    co_await m_api.modifyGroupInfo(body);
    co_return true;
}

QString GroupChatService::cutName(const QString &name)
{
    if (name.size() <= maxNameLength)
        return name;
    // A surrogate pair is one character: cutting between its halves would send broken text.
    const qsizetype end = name.at(maxNameLength - 1).isHighSurrogate() ? maxNameLength - 1 : maxNameLength;
    return name.left(end);
}

QCoro::Task<GroupModel> GroupChatService::createGroupChat(QString name, QList<qint64> userIds)
{
    const QJsonObject body{{QStringLiteral("userId"), m_context.userId()},
                           {QStringLiteral("name"), cutName(name)},
                           {QStringLiteral("type"), 1},
                           {QStringLiteral("pwd_on"), 1},
                           {QStringLiteral("allow_invite"), 1},
                           {QStringLiteral("user_ids"), api::intArray(userIds)}};
    const QPointer<GroupChatService> self(this);
    const RawApiResponse response = co_await m_api.createGroupChat(body);
    if (!response.data || !response.data->isObject())
        throw IMError(0, response.msg && !response.msg->isEmpty() ? *response.msg : QStringLiteral("error"));
    GroupModel group = GroupModel::fromJson(response.data->toObject());
    if (self)
        runDetached(m_stores.groupDatabase().save(group), &m_context, QStringLiteral("GroupDatabase save"));
    co_return group;
}

QCoro::Task<bool> GroupChatService::exitGroup(qint64 groupId)
{
    co_await m_api.deleteGroup(groupId);
    co_return true;
}

QCoro::Task<bool> GroupChatService::addGroupMembers(qint64 groupId, QList<qint64> userIds)
{
    co_await m_api.addGroupMembers(groupId, userIds);
    co_return true;
}

QCoro::Task<bool> GroupChatService::deleteGroupMembers(qint64 groupId, QList<qint64> userIds)
{
    co_await m_api.deleteGroupMembers(groupId, userIds);
    co_return true;
}

QCoro::Task<bool> GroupChatService::addGroupManagers(qint64 groupId, QList<qint64> userIds)
{
    const QJsonObject body{{QStringLiteral("group_id"), groupId}, {QStringLiteral("user_ids"), api::intArray(userIds)}};
    co_await m_api.addGroupManager(body);
    co_return true;
}

QCoro::Task<bool> GroupChatService::deleteGroupManagers(qint64 groupId, QList<qint64> userIds)
{
    const QJsonObject body{{QStringLiteral("group_id"), groupId}, {QStringLiteral("user_ids"), api::intArray(userIds)}};
    co_await m_api.deleteGroupManager(body);
    co_return true;
}

} // namespace fendal
