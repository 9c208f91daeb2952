/*
 * Sends the club requests through `api::send` and turns their replies into models. Replies are
 * read inside `readReply`, so data of the wrong kind is logged and then rethrown to the awaiting
 * caller. Only the profile lookup also writes to the account's user store; sending to all hands
 * the raw reply back.
 */
#include "network/api/club_api.h"

#include "database/instance_stores.h"
#include "database/user_database.h"

namespace fendal {

using api::readReply;

ClubApi::ClubApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<QList<ClubMemberModel>> ClubApi::getClubMemberList(qint64 offset, CancelHandlePtr cancelToken, QString search)
{
    const QJsonObject body{{QStringLiteral("offset"), offset},
                           {QStringLiteral("limit"), memberPageSize},
                           {QStringLiteral("search"), search}};
    const RawApiResponse response = co_await api::send(*this, clubUsersPath, body, std::move(cancelToken));
    co_return readReply(context, [&] {
        // Null data becomes an empty object, which has no list, so the page is empty. Data of
        // another kind, or a list entry that is no object, throws instead.
        const auto list = api::arrayIfList(api::dataObject(response.data), QStringLiteral("list"));
        return list ? api::mapObjects<ClubMemberModel>(*list, &ClubMemberModel::fromJson, QStringLiteral("data.list"))
                    : QList<ClubMemberModel>{};
    });
}

QCoro::Task<std::optional<UserModel>> ClubApi::getClubFriendInfo(qint64 userRid, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("third_user_rid"), userRid}};
    const RawApiResponse response = co_await api::send(*this, friendInfoPath, body, std::move(cancelToken));
    const std::optional<UserModel> user = readReply(context, [&]() -> std::optional<UserModel> {
        // More lenient than the member list: here data of another kind, such as an array, means no
        // profile rather than an error.
        if (!response.data || !response.data->isObject())
            return std::nullopt;
        return UserModel::fromMap(response.data->toObject());
    });
    // The store write has to be awaited, which the plain lambda above cannot do. Without a profile
    // nothing is written and nothing already stored is touched.
    if (user)
        co_await accountStores().userDatabase().save(*user);
    co_return user;
}

QCoro::Task<RawApiResponse> ClubApi::sendToAll(QJsonObject body, CancelHandlePtr cancelToken)
{
    co_return co_await api::send(*this, sendToAllPath, body, std::move(cancelToken));
}

} // namespace fendal
