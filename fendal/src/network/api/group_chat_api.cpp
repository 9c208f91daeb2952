/*
 * Sends the group requests and, for the three reads (group info, member page, joined groups),
 * copies the reply into the account's stores. A coroutine may resume after a logout, so the reads
 * compare the login they began under with the current one before writing. Member pages also share
 * a request counter and a table of who wrote which member, which keeps a late answer from undoing
 * a newer one. The other methods only build or forward a body and return the raw reply, without
 * writing to the stores themselves.
 */
#include "network/api/group_chat_api.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "exception/exception_as.h"
#include "exception/im_error.h"
#include "network/incremental_sync.h"
#include "util/detached.h"

#include <QPointer>
#include <limits>

namespace fendal {

using api::readReply;

GroupChatApi::GroupChatApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<GroupModel> GroupChatApi::getGroupInfo(QString groupId, CancelHandlePtr cancelToken)
{
    // Parsed outside the try block, so a malformed id goes straight to the caller and never
    // reaches the logging below.
    const qint64 id = parseDecimal(groupId, QStringLiteral("group_id"));
    // The context can be destroyed while this coroutine is suspended; the QPointer then turns
    // null, which the raw `context` pointer would not.
    const QPointer<InstanceContext> owner(context);
    const LoginScope scope(context);
    // Keeps the exception beyond the handler, so that it can be examined below and then passed on
    // unchanged.
    std::exception_ptr failure;
    try {
        const QJsonObject body{{QStringLiteral("group_id"), id}};
        const RawApiResponse response = co_await api::send(*this, groupInfoPath, body, std::move(cancelToken), true);
        // An answer for a login that has ended is no group of the account signed in now.
        if (!scope.isCurrent())
            throwLoggedOut();
        GroupModel group = readReply(context, [&] { return GroupModel::fromJson(api::requiredDataObject(response.data)); });
        InstanceStores &stores = accountStores();
        // The group store hands back the model it wrote: its stored members win over the reply's.
        group = co_await stores.groupDatabase().update(group);
        if (!owner)
            co_return group; // the instance is gone: nobody to write for
        co_await stores.conversationDatabase().updateByGroupInfo(group);
        // The conversation write was another suspension point, so the owner is tested again before
        // the next store is touched. A group without a member list leaves the user store alone.
        if (group.list && owner)
            co_await stores.userDatabase().updateByGroupMembers(*group.list);
        co_return group;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<IMError> e = exceptionAs<IMError>(failure);
    // Only an IMError with code 90004 is logged, and only while the context lives. The write is
    // detached, so the caller gets the exception without waiting for the log file.
    if (e && e->code == 90004 && owner)
        runDetached(owner->logFile().writeToLogFile(QStringLiteral("repository_impl getGroupInfo: groupId:") + groupId
                                                    + QStringLiteral(" 不存在或者不是群成员")),
                    owner.data(), QStringLiteral("GroupChatApi getGroupInfo"));
    std::rethrow_exception(failure);
}

QCoro::Task<GroupMembersModel> GroupChatApi::getGroupMember(qint64 userId, qint64 groupId, CancelHandlePtr cancelToken,
                                                            qint64 limit, qint64 offset, std::optional<qint64> memberType,
                                                            std::optional<QString> keyword)
{
    // Numbered before sending, so the number gives the order of asking, not of answering. It
    // starts at 1, above the 0 that a new table entry holds.
    const quint64 request = ++m_memberRequests;
    const LoginScope scope(context);
    // Every key is sent on each call: a missing keyword becomes an empty "search" and a missing
    // member type becomes 0.
    const QJsonObject body{{QStringLiteral("userId"), userId},
                           {QStringLiteral("group_id"), groupId},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("limit"), limit},
                           {QStringLiteral("search"), keyword.value_or(QString())},
                           {QStringLiteral("query_type"), memberType.value_or(0)}};
    const RawApiResponse response = co_await api::send(*this, memberListPath, body, std::move(cancelToken), true);
    GroupMembersModel page =
        readReply(context, [&] { return GroupMembersModel::fromJson(api::requiredDataObject(response.data)); });
    // After a logout the page is still returned to the caller but no longer stored, unlike
    // getGroupInfo, which throws in that case.
    if (page.list && !page.list->isEmpty() && scope.isCurrent()) {
        // Claiming has no suspension point and comes before the detached write, so another page
        // answering meanwhile already sees these marks.
        const QList<GroupMemberModel> members = claimMembers(groupId, *page.list, request);
        if (!members.isEmpty())
            runDetached(accountStores().groupDatabase().saveMemberList(members, groupId), context,
                        QStringLiteral("GroupChatApi getGroupMember"));
    }
    co_return page;
}

QList<GroupMemberModel> GroupChatApi::claimMembers(qint64 groupId, const QList<GroupMemberModel> &members, quint64 request)
{
    QHash<qint64, quint64> &writtenBy = m_memberWrittenBy[groupId];
    QList<GroupMemberModel> out;
    for (const GroupMemberModel &member : members) {
        // A user not seen before gets a fresh entry of 0, so the first request to mention the user
        // wins. Members without an id share one key, the smallest qint64.
        quint64 &last = writtenBy[member.userId.value_or(std::numeric_limits<qint64>::min())];
        // Requests 1 and 2 both list user 7 and 2 answers first: the entry becomes 2, and when 1
        // arrives, 2 > 1 skips the user. The comparison is strict, so a user listed twice in one
        // page passes both times.
        if (last > request)
            continue;
        last = request;
        out << member;
    }
    return out;
}

QCoro::Task<QList<GroupModel>> GroupChatApi::getJoinedGroupList(qint64 offset)
{
    const IncrementalSync sync(context, groupListPath, IncrementalSync::WithoutTime::saveNow,
                               QStringLiteral("GroupChatApi getJoinedGroupList"));
    const std::optional<qint64> from = co_await sync.savedTime();
    // Reading the saved time suspends, so the login is checked before that time is used in a
    // request.
    if (!sync.isCurrent())
        throwLoggedOut();
    QJsonObject body{{QStringLiteral("limit"), groupPageSize}, {QStringLiteral("offset"), offset}};
    // Without a saved time the key is left out altogether, which differs from sending 0.
    if (from)
        body.insert(QStringLiteral("from"), *from);
    const RawApiResponse response = co_await api::send(*this, groupListPath, body);

    struct Page {
        std::optional<QList<GroupModel>> groups;
        qint64 time = 0;
    };
    const Page page = readReply(context, [&] {
        const QJsonObject data = api::dataObject(response.data);
        Page p;
        if (const auto list = api::arrayIfList(data, QStringLiteral("list")))
            p.groups = api::mapObjects<GroupModel>(*list, &GroupModel::fromJson, QStringLiteral("data.list"));
        p.time = JsonReader(data, QStringLiteral("data")).optInt(QStringLiteral("time")).value_or(0);
        return p;
    });
    // A missing list is not an empty one: here nothing is stored and the sync time stays, while an
    // empty list counts as a short page and completes the sync.
    if (!page.groups)
        co_return QList<GroupModel>{};

    // The groups are stored before the sync time moves. Were it the other way round, an
    // interruption between the two would lose these groups from later listings.
    co_await accountStores().groupDatabase().saveAll(*page.groups);
    if (!sync.isCurrent())
        throwLoggedOut();
    // With 120 groups the caller gets 50, 50 and 20 at offsets 0, 50 and 100, and only the third
    // page saves the time, so all three ask with the same "from". With exactly 100, an empty third
    // page does it.
    if (page.groups->size() < groupPageSize)
        sync.completeDetached(page.time);
    co_return *page.groups;
}

QCoro::Task<RawApiResponse> GroupChatApi::createGroupChat(QJsonObject body)
{
    co_return co_await api::send(*this, createPath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::modifyGroupInfo(QJsonObject body)
{
    co_return co_await api::send(*this, updatePath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::deleteGroup(qint64 groupId)
{
    const QJsonObject body{{QStringLiteral("group_id"), groupId}};
    co_return co_await api::send(*this, quitPath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::addGroupMembers(qint64 groupId, QList<qint64> userIds)
{
    // All ids travel in one request. An empty list is not filtered out here, so the request is
    // sent even then.
    const QJsonObject body{{QStringLiteral("group_id"), groupId}, {QStringLiteral("user_ids"), api::intArray(userIds)}};
    co_return co_await api::send(*this, joinInPath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::deleteGroupMembers(qint64 groupId, QList<qint64> userIds)
{
    const QJsonObject body{{QStringLiteral("group_id"), groupId}, {QStringLiteral("user_ids"), api::intArray(userIds)}};
    co_return co_await api::send(*this, kickOutPath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::addGroupManager(QJsonObject body)
{
    co_return co_await api::send(*this, addManagerPath, body);
}

QCoro::Task<RawApiResponse> GroupChatApi::deleteGroupManager(QJsonObject body)
{
    co_return co_await api::send(*this, removeManagerPath, body);
}

} // namespace fendal
