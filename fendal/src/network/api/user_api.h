#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"
#include "network/incremental_sync.h"
#include "model/child_account_model.h"
#include "model/login_model.h"
#include "model/new_friend_model.h"
#include "model/scan_login_model.h"
#include "model/search_account_model.h"
#include "model/user_model.h"

#include <QList>
#include <optional>

namespace fendal {

// The account and its contacts: desktop scan login, logout and account deletion, codes, password
// and profile changes, the account's own and its children's data, users, friends, requests,
// remarks, the block list, searches and the avatar upload.
class UserApi : public BaseApi {
public:
    UserApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString applyLoginPath = QStringLiteral("usercenter/user/pc/apply_login");
    static inline const QString pcLoginTokenPath = QStringLiteral("usercenter/user/pc/login/token");
    static inline const QString autoLoginPath = QStringLiteral("usercenter/user/auto_login");
    static inline const QString logoutPath = QStringLiteral("usercenter/user/logout");
    static inline const QString cancelPath = QStringLiteral("usercenter/user/cancel");
    static inline const QString sendCodePath = QStringLiteral("usercenter/user/send_code");
    static inline const QString sendEmailCodePath = QStringLiteral("usercenter/user/send_email_code");
    static inline const QString updatePasswordPath = QStringLiteral("usercenter/user/update_password");
    static inline const QString updateUserInfoPath = QStringLiteral("usercenter/user/update_user_info");
    static inline const QString userInfoPath = QStringLiteral("usercenter/user/user_info");
    static inline const QString childInfoPath = QStringLiteral("usercenter/user/child/info");
    static inline const QString inviteCodeSwitchPath = QStringLiteral("usercenter/user/config/invite_code_switch");
    static inline const QString uploadAvatarPath = QStringLiteral("imoss/upload/avatar");
    static inline const QString accountFindPath = QStringLiteral("core/channel/friend/account_find");
    static inline const QString searchCountApplyPath = QStringLiteral("core/search_count/add/apply");
    static inline const QString friendListPath = QStringLiteral("core/channel/friend/list");
    static inline const QString friendRequestPath = QStringLiteral("core/channel/friend/request");
    static inline const QString friendAuditPath = QStringLiteral("core/channel/friend/request_audit");
    static inline const QString friendRequestListPath = QStringLiteral("core/channel/friend/request_list");
    static inline const QString friendRequestCountPath = QStringLiteral("core/channel/friend/request_count");
    static inline const QString friendRemarkPath = QStringLiteral("core/channel/friend/remark");
    static inline const QString friendRemovePath = QStringLiteral("core/channel/friend/remove");
    static inline const QString addBlockPath = QStringLiteral("core/channel/friend/add_block");
    static inline const QString unblockPath = QStringLiteral("core/channel/friend/unblock");

    static constexpr int friendPageSize = 100;

    // Login and account.
    QCoro::Task<ScanLoginModel> getPCApplyLoginInfo(qint64 userId);
    // Nothing when the reply has no data.
    QCoro::Task<std::optional<PcLoginStateModel>> rollPolingPcLoginState(QString tempLoginId);
    // The token and this machine's description, for the account's data.
    QCoro::Task<LoginModel> getTokenLoginInfo(QString token);
    QCoro::Task<RawApiResponse> logoutRequest();
    QCoro::Task<RawApiResponse> deleteAccount();
    QCoro::Task<RawApiResponse> sendPhoneCode(QString area, QString phone);
    QCoro::Task<RawApiResponse> sendEmailCode(QString email);
    QCoro::Task<RawApiResponse> updatePassword(QString oldPassword, QString newPassword);
    QCoro::Task<RawApiResponse> updateNickname(qint64 userId, QString nickname);
    QCoro::Task<RawApiResponse> updateUserIM(qint64 userId, QString randomId);
    QCoro::Task<RawApiResponse> requestUserInfo(CancelHandlePtr cancelToken);
    QCoro::Task<ChildAccountModel> getChildAccountInfo(qint64 childUserId);
    QCoro::Task<RawApiResponse> inviteCodeSwitchSate();
    QCoro::Task<RawApiResponse> uploadAvatar(qint64 userId, QString filePath, QString fileName);

    // Users, friends and searches.
    // Give the uuid or the user id. The user found is written into the user and conversation
    // stores before it is returned; nothing when the reply names no "friend".
    QCoro::Task<std::optional<UserModel>> getUserInfo(qint64 userId = 0, QString uuid = {});
    QCoro::Task<std::optional<SearchAccountModel>> searchAccount(QString randomNo);
    QCoro::Task<RawApiResponse> searchAccountReply(QString remark);
    // Incremental friend sync from page `offset`: completes after this page; later pages follow
    // in the background, and the last one saves the sync time.
    QCoro::Task<> getFriendList(int offset = 0);
    QCoro::Task<> applyAddFriends(QString randomNo, QString content, QString remark, CancelHandlePtr cancelToken);
    QCoro::Task<> auditFriends(qint64 requestId, qint64 status, QString remark, CancelHandlePtr cancelToken);
    QCoro::Task<QList<NewFriendModel>> getNewFriendsList(qint64 limit, CancelHandlePtr cancelToken);
    QCoro::Task<qint64> getNewFriendsApplyAccount(CancelHandlePtr cancelToken);
    // Once the server took it, the stored user (and its conversation's name) carries the remark.
    QCoro::Task<bool> updateFriendRemark(CancelHandlePtr cancelToken, qint64 userId, std::optional<QString> remark);
    QCoro::Task<RawApiResponse> deleteFriend(qint64 userId, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> addUserToBlackList(qint64 userId, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> removeUserFromBlackList(qint64 userId, CancelHandlePtr cancelToken);

private:
    QCoro::Task<> friendListPage(int page, IncrementalSync sync);
};

} // namespace fendal
