#pragma once

#include "model/child_account_model.h"
#include "model/login_model.h"
#include "model/new_friend_model.h"
#include "model/scan_login_model.h"
#include "model/search_account_model.h"
#include "model/user_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class ClockTimer;
class IMError;
class InstanceContext;
class InstanceStores;
class LoginUserData;
class UserApi;

// Where the library shows a short text to the user (a centred toast). The application installs
// its own; without one the text goes to the account's log.
class ToastSink {
public:
    virtual ~ToastSink() = default;
    virtual void showToastTextCenter(const QString &text) = 0;
};

// What the user service needs of its account's runtime: the login sequence, the local logout and
// whether the runtime is set up (without it there is no local data to read).
class AccountRuntime {
public:
    virtual ~AccountRuntime() = default;
    // The login sequence with a fresh login record (nullopt resumes the stored login).
    virtual QCoro::Task<> handleLoginSuccess(std::optional<LoginModel> model) = 0;
    virtual void handleLogout() = 0;
};

// Callbacks of the desktop scan login, as the login window gives them.
struct PcLoginCallbacks {
    // Never called: failures are shown as toasts by the service itself.
    std::function<void(const IMError &)> onError;
    std::function<void(const ScanLoginModel &)> onApplyInfo;
    // After every poll (nullopt when the reply had no data), before the service acts on it.
    std::function<void(const std::optional<PcLoginStateModel> &)> onLoginState;
    // After the login sequence completed.
    std::function<void(const LoginModel &)> onLoginSuccess;
    // The application or a poll failed (after the service's own toast): nothing polls any more
    // until the window applies again. Anything that is not an IMError comes as code 9999 with
    // its text. Without it the window would wait for ever on a login that has ended.
    std::function<void(const IMError &)> onFailed;
};

class UserService;

// The poller of the desktop scan login: one request or one pending timer at a time.
class UserServiceCore : public QObject {
    Q_OBJECT
public:
    explicit UserServiceCore(UserService &service);
    ~UserServiceCore() override;

    // One poll and what follows from its answer: the next poll 5 s after this one's reply was
    // handled, or the login when a token arrived. Failures end polling (the token is removed and
    // an IMError's text is toasted); they never reach the caller.
    QCoro::Task<> rollPolingLoginState(QString tempLoginId, PcLoginCallbacks callbacks);

    bool isPolling() const { return m_polling; }
    void setPolling(bool polling) { m_polling = polling; }
    bool hasPendingPoll() const;
    void cancelPendingPoll();

private:
    QCoro::Task<> poll(QString tempLoginId, PcLoginCallbacks callbacks);

    UserService &m_service;
    bool m_polling = false;
    ClockTimer *m_pollTimer = nullptr;
};

// The account's user service: users from the local store and the server, friends, requests,
// the block list, remarks, searches, the account's own profile, codes, logout, account deletion,
// child accounts and the desktop scan login. It owns nothing of the account's data: the facade
// hands it the account data, the endpoint object and the stores.
class UserService {
public:
    UserService(InstanceContext &context, LoginUserData &loginUser, UserApi &api, InstanceStores &stores);
    ~UserService();
    UserService(const UserService &) = delete;
    UserService &operator=(const UserService &) = delete;

    LoginUserData &loginUser() { return m_loginUser; }
    InstanceContext &context() { return m_context; }
    UserApi &api() { return m_api; }

    // The runtime installs itself once it exists; until then local reads find nothing.
    void setRuntime(AccountRuntime *runtime) { m_runtime = runtime; }
    AccountRuntime *runtime() const { return m_runtime; }
    void setToastSink(ToastSink *sink) { m_toastSink = sink; }
    ToastSink *toastSink() const { return m_toastSink; }
    void showToast(const QString &text);

    // --- users ---
    // Cache first: the stored user at once while a refresh runs in the background (its failure
    // is swallowed; a fresh user is announced by the stores' update events); else the server's.
    QCoro::Task<std::optional<UserModel>> fetchUserInfoByUUID(QString uuid);
    // The server's user, else the stored one; a server failure fails the call.
    QCoro::Task<std::optional<UserModel>> fetchUserInfoByUUIDLatest(QString uuid);
    QCoro::Task<std::optional<UserModel>> fetchUserByUserId(qint64 userId);

    // --- friends, local only ---
    QCoro::Task<QList<UserModel>> fetchAllFriends();
    QCoro::Task<qint64> fetchFriendCount();
    QCoro::Task<QList<UserModel>> fetchFriendsByKeyword(QString keyword);

    // --- friend list, requests and relations ---
    // Starts the incremental friend sync and returns at once; failures go to the log.
    void updateUserListFromRemote();
    QCoro::Task<qint64> fetchNewFriendsApplyAccount(ImCancelToken cancelToken = {});
    QCoro::Task<QList<NewFriendModel>> fetchNewFriendsList(qint64 limit, ImCancelToken cancelToken = {});
    QCoro::Task<> applyAddFriends(QString randomNo, QString content, QString remark, ImCancelToken cancelToken = {});
    QCoro::Task<> auditFriends(qint64 requestId, qint64 status, QString remark, ImCancelToken cancelToken = {});
    QCoro::Task<bool> deleteFriend(qint64 userId, ImCancelToken cancelToken = {});
    QCoro::Task<bool> addUserToBlackList(qint64 userId, ImCancelToken cancelToken = {});
    QCoro::Task<bool> removeUserFromBlackList(qint64 userId, ImCancelToken cancelToken = {});
    QCoro::Task<bool> updateFriendRemark(qint64 userId, QString remark, ImCancelToken cancelToken = {});
    QCoro::Task<std::optional<SearchAccountModel>> searchAccountByRandomNo(QString randomNo);
    QCoro::Task<bool> searchAccountReply(QString remark);

    // --- the signed-in account ---
    // Requests the profile, stores it and logs the voice right.
    QCoro::Task<LoginModel> fetchLoginUserInfo(ImCancelToken cancelToken = {});
    QCoro::Task<bool> updateNickname(QString nickname);
    QCoro::Task<bool> updateUserIM(QString randomId);
    // The new avatar address ("avatar_url", else "smfileUrl", else empty), stored as the account's.
    QCoro::Task<QString> uploadAvatar(QString filePath, QString fileName);
    QCoro::Task<bool> updatePassword(QString oldPassword, QString newPassword);
    QCoro::Task<bool> sendEmailCode(QString email);
    QCoro::Task<bool> sendPhoneCode(QString areaCode, QString phone);
    // True exactly when the reply's "invite_code_switch" is the integer 1.
    QCoro::Task<bool> inviteCodeSwitchSate();
    // The request, then the local logout; a failed request logs nothing out.
    QCoro::Task<bool> logoutRequest();
    QCoro::Task<bool> deleteAccount();

    // --- child accounts ---
    // Requests the child's data and hands it to the child-account store without waiting.
    QCoro::Task<ChildAccountModel> fetchChildAccountInfo(qint64 childUserId);
    QCoro::Task<QList<ChildAccountModel>> fetchChildAccountList();

    // --- desktop scan login ---
    // Applies for a login id, hands it to onApplyInfo and starts polling; completes once the
    // first poll has started. A failed application is toasted (IMError) and starts no poll.
    QCoro::Task<> executePCApplyLogin(PcLoginCallbacks callbacks);
    // Stops polling; a request in flight still delivers its state (and a token still logs in).
    void cancelPcLogin();
    UserServiceCore &serviceCore();

private:
    bool hasConfiguration() const { return m_runtime != nullptr; }
    // The stored user, and whether the server may still be asked: the instance, this service or
    // the login can end while the store answers.
    struct StoredUser {
        std::optional<UserModel> user;
        bool serverReachable = false;
    };
    QCoro::Task<StoredUser> storedUser(std::optional<qint64> userId, std::optional<QString> uuid);
    void log(const QString &text);
    QCoro::Task<> refreshUser(QString uuid);
    void localLogout();

    InstanceContext &m_context;
    LoginUserData &m_loginUser;
    UserApi &m_api;
    InstanceStores &m_stores;
    AccountRuntime *m_runtime = nullptr;
    ToastSink *m_toastSink = nullptr;
    std::unique_ptr<UserServiceCore> m_serviceCore;
};

} // namespace fendal
