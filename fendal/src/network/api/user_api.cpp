/*
 * Turns account, profile and contact operations into requests to the server. A method packs its
 * arguments, sometimes with values of the signed-in login, into a JSON body, awaits api::send, and
 * either returns the raw reply or reads a model from its data inside readReply. Three paths also
 * write to the instance's stores: looking up a user, changing a friend's remark, and the paged
 * friend sync. The instance can disappear while a coroutine is suspended, so those paths guard
 * their later store steps with a QPointer or with the sync object's own check.
 */
#include "network/api/user_api.h"

#include "context/instance_context.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "exception/im_error.h"
#include "network/incremental_sync.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "util/device_info_helper.h"

namespace fendal {

using api::readReply;

// BaseApi takes the context before the error map, while this constructor receives them the other
// way round.
UserApi::UserApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<ScanLoginModel> UserApi::getPCApplyLoginInfo(qint64 userId)
{
    // The key is spelled "userid" here, "userId" in the profile calls and "user_id" in the friend
    // calls; each spelling belongs to its endpoint, so do not unify them.
    const QJsonObject body{{QStringLiteral("userid"), userId}};
    const RawApiResponse response = co_await api::send(*this, applyLoginPath, body);
    co_return readReply(context, [&] { return ScanLoginModel::fromJson(api::requiredDataObject(response.data)); });
}

// Asks once per call and has no loop or delay of its own, so the caller has to repeat it. A reply
// without data gives an empty optional, while data that is present goes through
// requiredDataObject.
QCoro::Task<std::optional<PcLoginStateModel>> UserApi::rollPolingPcLoginState(QString tempLoginId)
{
    const QJsonObject body{{QStringLiteral("temp_login_id"), tempLoginId}};
    const RawApiResponse response = co_await api::send(*this, pcLoginTokenPath, body);
    co_return readReply(context, [&]() -> std::optional<PcLoginStateModel> {
        if (!response.data)
            return std::nullopt;
        return PcLoginStateModel::fromJson(api::requiredDataObject(response.data));
    });
}

QCoro::Task<LoginModel> UserApi::getTokenLoginInfo(QString token)
{
    // Not const, because the device entries are added to the same object below, next to the token.
    QJsonObject body{{QStringLiteral("token"), token}};
    // Taken before the first wait, while the context is still known to be there; afterwards it is
    // the only thing that may be asked whether the instance survived.
    const QPointer<InstanceContext> owner(context);
    const OrderedJsonObject device = co_await DeviceInfoHelper::getAllDeviceInfo();
    if (!owner) // describing the device runs programs; the instance may be gone meanwhile
        throw Exception(QStringLiteral("UserApi getTokenLoginInfo: the instance was dropped"));
    // The device entries become top-level keys beside "token". QJsonObject::insert replaces the
    // value of an existing key, so a device entry must not be called "token".
    for (const auto &[key, value] : device)
        body.insert(key, value);
    const RawApiResponse response = co_await api::send(*this, autoLoginPath, body);
    co_return readReply(context, [&] { return LoginModel::fromJson(api::requiredDataObject(response.data)); });
}

QCoro::Task<RawApiResponse> UserApi::logoutRequest()
{
    const QJsonObject body{{QStringLiteral("token"), loginUser().token()}};
    co_return co_await api::send(*this, logoutPath, body);
}

QCoro::Task<RawApiResponse> UserApi::deleteAccount()
{
    const QJsonObject body{{QStringLiteral("token"), loginUser().token()}};
    co_return co_await api::send(*this, cancelPath, body);
}

QCoro::Task<RawApiResponse> UserApi::sendPhoneCode(QString area, QString phone)
{
    const QJsonObject body{{QStringLiteral("area"), area}, {QStringLiteral("phone"), phone}, {QStringLiteral("devicetype"), 3}};
    co_return co_await api::send(*this, sendCodePath, body);
}

QCoro::Task<RawApiResponse> UserApi::sendEmailCode(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("devicetype"), 3}};
    co_return co_await api::send(*this, sendEmailCodePath, body);
}

// The new password also fills "confirmPassword", so the two always match in the request. Comparing
// a password the user typed twice is up to the caller.
QCoro::Task<RawApiResponse> UserApi::updatePassword(QString oldPassword, QString newPassword)
{
    const QJsonObject body{{QStringLiteral("userId"), loginUser().userId()},
                           {QStringLiteral("oldPassword"), oldPassword},
                           {QStringLiteral("newPassword"), newPassword},
                           {QStringLiteral("confirmPassword"), newPassword}};
    co_return co_await api::send(*this, updatePasswordPath, body);
}

QCoro::Task<RawApiResponse> UserApi::updateNickname(qint64 userId, QString nickname)
{
    const QJsonObject body{{QStringLiteral("userId"), userId}, {QStringLiteral("nickname"), nickname}};
    co_return co_await api::send(*this, updateUserInfoPath, body);
}

// Uses the same endpoint as updateNickname, but sends the login's current nickname along with the
// new random id, so the request carries both values.
QCoro::Task<RawApiResponse> UserApi::updateUserIM(qint64 userId, QString randomId)
{
    const QJsonObject body{{QStringLiteral("userId"), userId},
                           {QStringLiteral("nickname"), loginUser().nickName()},
                           {QStringLiteral("randomId"), randomId}};
    co_return co_await api::send(*this, updateUserInfoPath, body);
}

QCoro::Task<RawApiResponse> UserApi::requestUserInfo(CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("userId"), loginUser().userId()}};
    co_return co_await api::send(*this, userInfoPath, body, std::move(cancelToken));
}

QCoro::Task<ChildAccountModel> UserApi::getChildAccountInfo(qint64 childUserId)
{
    const QJsonObject body{{QStringLiteral("child_user_id"), childUserId}};
    const RawApiResponse response = co_await api::send(*this, childInfoPath, body);
    co_return readReply(context, [&] { return ChildAccountModel::fromJson(api::requiredDataObject(response.data)); });
}

QCoro::Task<RawApiResponse> UserApi::inviteCodeSwitchSate()
{
    // An undefined value stands for having no body at all, which differs from the empty object
    // that getNewFriendsApplyAccount sends.
    const QJsonValue noBody(QJsonValue::Undefined);
    co_return co_await api::send(*this, inviteCodeSwitchPath, noBody);
}

// The avatar goes out as a form instead of JSON, so this method combines upload and callApi itself
// rather than using api::send. Form fields are text, hence the user id is converted to a decimal
// string.
QCoro::Task<RawApiResponse> UserApi::uploadAvatar(qint64 userId, QString filePath, QString fileName)
{
    FormData form;
    form.addField(QStringLiteral("userId"), QString::number(userId));
    form.addFile(QStringLiteral("file"), filePath, fileName);
    QCoro::Task<HttpResponse> request = upload(uploadAvatarPath, std::move(form));
    co_return co_await callApi(std::move(request));
}

QCoro::Task<std::optional<UserModel>> UserApi::getUserInfo(qint64 userId, QString uuid)
{
    // All three search keys are sent even when the caller gave only one: with the default
    // arguments the uuid is empty and the user id is 0. searchAccount uses the same endpoint with
    // "random_no" alone.
    const QJsonObject body{{QStringLiteral("user_uuid"), uuid},
                           {QStringLiteral("random_no"), QString()},
                           {QStringLiteral("user_id"), userId}};
    const RawApiResponse response = co_await api::send(*this, accountFindPath, body);
    const std::optional<UserModel> user = readReply(context, [&]() -> std::optional<UserModel> {
        const auto found = JsonReader(api::dataObject(response.data), QStringLiteral("data"))
                               .optObject(QStringLiteral("friend"));
        if (!found)
            return std::nullopt;
        return UserModel::fromMap(*found);
    });
    // Without a "friend" in the reply the stores stay untouched.
    if (!user)
        co_return std::nullopt;
    // Guards the gap between the two writes: saving the user suspends, and the stores reference
    // must not be used afterwards if the instance went away. The user is returned in either case,
    // since it is a local value that does not depend on the stores.
    const QPointer<InstanceContext> owner(context);
    InstanceStores &stores = accountStores();
    co_await stores.userDatabase().save(*user);
    if (owner) // the stores belong to the instance: nothing more to write once it is gone
        co_await stores.conversationDatabase().updateByUserInfo(*user);
    co_return user;
}

// Reads the whole data object, not its "friend" entry as getUserInfo does, and writes nothing to
// the stores. A reply without data gives an empty optional.
QCoro::Task<std::optional<SearchAccountModel>> UserApi::searchAccount(QString randomNo)
{
    const QJsonObject body{{QStringLiteral("random_no"), randomNo}};
    const RawApiResponse response = co_await api::send(*this, accountFindPath, body);
    co_return readReply(context, [&]() -> std::optional<SearchAccountModel> {
        if (!response.data)
            return std::nullopt;
        return SearchAccountModel::fromMap(api::requiredDataObject(response.data));
    });
}

QCoro::Task<RawApiResponse> UserApi::searchAccountReply(QString remark)
{
    const QJsonObject body{{QStringLiteral("remark"), remark}};
    co_return co_await api::send(*this, searchCountApplyPath, body);
}

// The offset counts pages, not friends: 2 starts at friend 200. The IncrementalSync made here is
// handed from page to page, so the whole run is tied to the login that was active at this call.
QCoro::Task<> UserApi::getFriendList(int offset)
{
    co_await friendListPage(offset, IncrementalSync(context, friendListPath, IncrementalSync::WithoutTime::saveZero,
                                                    QStringLiteral("UserApi getFriendList")));
}

QCoro::Task<> UserApi::friendListPage(int page, IncrementalSync sync)
{
    // Later pages run detached: `this` lives as long as its instance, so it is touched only while
    // the sync says the instance is there and still signed in to the login that began it.
    const std::optional<qint64> from = co_await sync.savedTime();
    // The check is repeated after each wait, because a sync that is no longer current must neither
    // send another request nor write friends into the stores.
    if (!sync.isCurrent())
        co_return;
    // The page number becomes a record offset: page 0 gives 0 and page 3 gives 300. Widening to
    // qint64 before multiplying keeps a large page number from overflowing int.
    QJsonObject body{{QStringLiteral("limit"), friendPageSize}, {QStringLiteral("offset"), qint64(page) * friendPageSize}};
    // Without a saved time "from" is left out entirely instead of being sent as null or 0.
    if (from)
        body.insert(QStringLiteral("from"), *from);
    const RawApiResponse response = co_await api::send(*this, friendListPath, body);
    if (!sync.isCurrent())
        co_return;

    // Collects everything needed from the reply in one step, so that parsing is finished before
    // any store write or further page is started.
    struct Page {
        QList<UserModel> friends;
        bool more = false;
        qint64 time = 0;
    };
    const Page result = readReply(context, [&] {
        const QJsonObject data = api::dataObject(response.data);
        const JsonReader r(data, QStringLiteral("data"));
        Page p;
        if (const auto list = api::arrayIfList(data, QStringLiteral("friends")))
            p.friends = api::mapObjects<UserModel>(*list, &UserModel::fromMap, QStringLiteral("data.friends"));
        // A missing "more" counts as false and ends the sync with this page; a missing "time"
        // becomes 0, which is what completeDetached then receives.
        p.more = r.optBool(QStringLiteral("more")).value_or(false);
        p.time = r.optInt(QStringLiteral("time")).value_or(0);
        return p;
    });

    const QString label = QStringLiteral("UserApi getFriendList");
    if (!result.friends.isEmpty())
        runDetached(accountStores().userDatabase().saveFriends(result.friends), context, label);
    // Only "more" decides whether to go on, so an empty page with "more" set still leads to the
    // next one. The sync is completed on the last page alone: a run that stops halfway never
    // reaches completeDetached. The next page does not wait for this page's friends to be saved.
    if (result.more)
        runDetached(friendListPage(page + 1, sync), context, label);
    else
        sync.completeDetached(result.time);
}

// The reply is dropped, so the caller only learns that the request completed. The remark passes
// through textOrNull, while the content is sent as given.
QCoro::Task<> UserApi::applyAddFriends(QString randomNo, QString content, QString remark, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("user_rno"), randomNo},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("remark"), api::textOrNull(remark)}};
    co_await api::send(*this, friendRequestPath, body, std::move(cancelToken));
}

QCoro::Task<> UserApi::auditFriends(qint64 requestId, qint64 status, QString remark, CancelHandlePtr cancelToken)
{
    // The request id travels under the key "cid".
    const QJsonObject body{{QStringLiteral("cid"), requestId},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("remark"), api::textOrNull(remark)}};
    co_await api::send(*this, friendAuditPath, body, std::move(cancelToken));
}

QCoro::Task<QList<NewFriendModel>> UserApi::getNewFriendsList(qint64 limit, CancelHandlePtr cancelToken)
{
    // The offset is fixed at 0, so a larger limit is the only way to ask for more requests; there
    // is no paging here.
    const QJsonObject body{{QStringLiteral("offset"), 0},
                           {QStringLiteral("limit"), limit},
                           {QStringLiteral("search"), QJsonValue::Null},
                           {QStringLiteral("status_all"), true}};
    const RawApiResponse response =
        co_await api::send(*this, friendRequestListPath, body, std::move(cancelToken));
    co_return readReply(context, [&] {
        const auto list = api::arrayIfList(api::dataObject(response.data), QStringLiteral("list"));
        // A reply without a usable "list" yields an empty result, the same as having no requests.
        return list ? api::mapObjects<NewFriendModel>(*list, &NewFriendModel::fromMap, QStringLiteral("data.list"))
                    : QList<NewFriendModel>{};
    });
}

QCoro::Task<qint64> UserApi::getNewFriendsApplyAccount(CancelHandlePtr cancelToken)
{
    const QJsonObject body;
    const RawApiResponse response = co_await api::send(*this, friendRequestCountPath, body, std::move(cancelToken));
    co_return readReply(context, [&] {
        // A missing count reads as 0 and cannot be told apart from a real zero.
        return JsonReader(api::dataObject(response.data), QStringLiteral("data")).optInt(QStringLiteral("count")).value_or(0);
    });
}

QCoro::Task<bool> UserApi::updateFriendRemark(CancelHandlePtr cancelToken, qint64 userId, std::optional<QString> remark)
{
    // No remark is sent as JSON null, whereas an empty string stays an empty string. The stored
    // user below receives the same optional, so both sides agree.
    const QJsonObject body{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("remark"), remark ? QJsonValue(*remark) : QJsonValue(QJsonValue::Null)}};
    co_await api::send(*this, friendRemarkPath, body, std::move(cancelToken));
    // Titles and lists read the stored user: it shows the new remark at once, not after the next
    // friend sync.
    const QPointer<InstanceContext> owner(context);
    InstanceStores &stores = accountStores();
    std::optional<UserModel> stored = co_await stores.userDatabase().queryUser(userId, std::nullopt);
    // By now the server has the remark, so the result is true even if the instance is gone or the
    // user was never stored; only the local update is skipped.
    if (!owner || !stored)
        co_return true;
    stored->remark = remark;
    // The user is saved first and the conversation follows from the same object. The second check
    // is needed because saving suspends again.
    co_await stores.userDatabase().save(*stored);
    if (owner)
        co_await stores.conversationDatabase().updateByUserInfo(*stored);
    co_return true;
}

// Sends the request only; unlike updateFriendRemark it leaves the stored user and conversation as
// they are.
QCoro::Task<RawApiResponse> UserApi::deleteFriend(qint64 userId, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("user_id"), userId}};
    co_return co_await api::send(*this, friendRemovePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> UserApi::addUserToBlackList(qint64 userId, CancelHandlePtr cancelToken)
{
    // The reason is always sent as an empty string, here and when unblocking, as no caller can
    // supply one.
    const QJsonObject body{{QStringLiteral("user_id"), userId}, {QStringLiteral("reason"), QString()}};
    co_return co_await api::send(*this, addBlockPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> UserApi::removeUserFromBlackList(qint64 userId, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("user_id"), userId}, {QStringLiteral("reason"), QString()}};
    co_return co_await api::send(*this, unblockPath, body, std::move(cancelToken));
}

} // namespace fendal
