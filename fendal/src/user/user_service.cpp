/*
 * Carries out an account's user operations, from local reads and server requests to the desktop
 * scan login. Single users are looked up in the local store and then, if the login still stands,
 * on the server; friend lists come from the store alone, and many other calls pass straight to the
 * API object. Since an instance or login can end during a co_await, code that goes on to use them
 * compares a QPointer, and in places the logout generation, taken beforehand. For the scan login
 * executePCApplyLogin obtains an id and starts UserServiceCore, which re-arms a timer after each
 * reply until a token, a failure or a cancel ends it.
 */
#include "user/user_service.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "context/login_scope.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "exception/im_error.h"
#include "network/api/api_support.h"
#include "network/api/user_api.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/settings.h"
#include "util/dropped_failure.h"

namespace fendal {

// References are kept, not copies, so these four objects must outlive the service. The runtime and
// the toast sink arrive later through setters and may be null.
UserService::UserService(InstanceContext &context, LoginUserData &loginUser, UserApi &api, InstanceStores &stores)
    : m_context(context), m_loginUser(loginUser), m_api(api), m_stores(stores)
{
}

UserService::~UserService() = default;

void UserService::log(const QString &text)
{
    runDetached(m_context.logFile().writeToLogFile(text), &m_context, QStringLiteral("LogFile writeToLogFile"));
}

void UserService::showToast(const QString &text)
{
    if (m_toastSink)
        m_toastSink->showToastTextCenter(text);
    else
        log(QStringLiteral("UserService toast: ") + text);
}

// Before a runtime is installed this does nothing, and logoutRequest and deleteAccount still
// complete with true.
void UserService::localLogout()
{
    if (m_runtime)
        m_runtime->handleLogout();
}

// ---------------------------------------------------------------------------------------------
// Users

QCoro::Task<> UserService::refreshUser(QString uuid)
{
    // The API object writes the fresh user into the user and conversation stores, whose events
    // tell the lists; a failure here has nobody to tell.
    try {
        // The endpoint takes an id and a uuid; the one not used is passed as 0 here, and as empty
        // text in fetchUserByUserId.
        co_await m_api.getUserInfo(0, uuid);
    } catch (...) {
        dropFailure("UserService::refreshUser");
    }
}

// Both pointers and the generation are taken before the query suspends, to be compared once it
// answers. UserService is no QObject and cannot be watched by a QPointer, so its core stands in
// for it: the service owns the core, and a vanished core means a vanished service. That is why the
// core is created here even when no scan login is running.
QCoro::Task<UserService::StoredUser> UserService::storedUser(std::optional<qint64> userId, std::optional<QString> uuid)
{
    const QPointer<InstanceContext> owner(&m_context);
    const QPointer<UserServiceCore> core(&serviceCore());
    const quint64 generation = m_context.logoutGeneration();
    std::optional<UserModel> stored;
    if (hasConfiguration())
        stored = co_await m_stores.userDatabase().queryUser(userId, uuid);
    // The order of the tests matters: m_context is read through this service, so the core and the
    // owner must be known to be alive first. If the generation went from 3 to 4 during the query,
    // the stored user is still returned, but with serverReachable false.
    co_return StoredUser{stored, core && owner && m_context.logoutGeneration() == generation};
}

QCoro::Task<std::optional<UserModel>> UserService::fetchUserInfoByUUID(QString uuid)
{
    const auto [stored, serverReachable] = co_await storedUser(std::nullopt, uuid);
    // False says nothing about the network; it means that the service, the instance or the login
    // has ended. No member may be touched from here on, so the local result is returned at once.
    if (!serverReachable)
        co_return stored;
    // With nothing stored the caller waits for the server, and a failed request reaches it as an
    // exception, unlike one in the background refresh below.
    if (!stored)
        co_return co_await m_api.getUserInfo(0, uuid);
    runDetached(refreshUser(uuid), &m_context, QStringLiteral("UserService fetchUserInfoByUUID"));
    co_return stored;
}

QCoro::Task<std::optional<UserModel>> UserService::fetchUserInfoByUUIDLatest(QString uuid)
{
    const auto [stored, serverReachable] = co_await storedUser(std::nullopt, uuid);
    if (!serverReachable)
        co_return stored;
    std::optional<UserModel> fresh = co_await m_api.getUserInfo(0, uuid);
    // The stored user steps in only when the server answers without a user. An exception from the
    // request is not caught here and skips this line.
    co_return fresh ? fresh : stored;
}

QCoro::Task<std::optional<UserModel>> UserService::fetchUserByUserId(qint64 userId)
{
    const auto [stored, serverReachable] = co_await storedUser(userId, std::nullopt);
    if (!serverReachable)
        co_return stored;
    std::optional<UserModel> fresh = co_await m_api.getUserInfo(userId, QString());
    co_return fresh ? fresh : stored;
}

// ---------------------------------------------------------------------------------------------
// Friends, local only

QCoro::Task<QList<UserModel>> UserService::fetchAllFriends()
{
    // With no runtime set the answer is an empty list, not a failure, so a caller cannot tell this
    // state from having no friends.
    if (!hasConfiguration())
        co_return {};
    co_return co_await m_stores.userDatabase().queryAllFriends();
}

QCoro::Task<qint64> UserService::fetchFriendCount()
{
    if (!hasConfiguration())
        co_return 0;
    co_return co_await m_stores.userDatabase().queryFriendCount();
}

QCoro::Task<QList<UserModel>> UserService::fetchFriendsByKeyword(QString keyword)
{
    if (!hasConfiguration())
        co_return {};
    co_return co_await m_stores.userDatabase().searchFriendsByKeyword(keyword);
}

// ---------------------------------------------------------------------------------------------
// Friend list, requests and relations

void UserService::updateUserListFromRemote()
{
    runDetached(m_api.getFriendList(0), &m_context, QStringLiteral("UserService updateUserListFromRemote"));
}

QCoro::Task<qint64> UserService::fetchNewFriendsApplyAccount(ImCancelToken cancelToken)
{
    co_return co_await m_api.getNewFriendsApplyAccount(cancelToken.cancelToken);
}

QCoro::Task<QList<NewFriendModel>> UserService::fetchNewFriendsList(qint64 limit, ImCancelToken cancelToken)
{
    co_return co_await m_api.getNewFriendsList(limit, cancelToken.cancelToken);
}

QCoro::Task<> UserService::applyAddFriends(QString randomNo, QString content, QString remark, ImCancelToken cancelToken)
{
    co_await m_api.applyAddFriends(randomNo, content, remark, cancelToken.cancelToken);
}

QCoro::Task<> UserService::auditFriends(qint64 requestId, qint64 status, QString remark, ImCancelToken cancelToken)
{
    co_await m_api.auditFriends(requestId, status, remark, cancelToken.cancelToken);
}

QCoro::Task<bool> UserService::deleteFriend(qint64 userId, ImCancelToken cancelToken)
{
    // Failure shows as an exception out of the co_await, so true just means that the call
    // returned; there is no false result. The block list and remark calls below work the same way.
    co_await m_api.deleteFriend(userId, cancelToken.cancelToken);
    co_return true;
}

QCoro::Task<bool> UserService::addUserToBlackList(qint64 userId, ImCancelToken cancelToken)
{
    co_await m_api.addUserToBlackList(userId, cancelToken.cancelToken);
    co_return true;
}

QCoro::Task<bool> UserService::removeUserFromBlackList(qint64 userId, ImCancelToken cancelToken)
{
    co_await m_api.removeUserFromBlackList(userId, cancelToken.cancelToken);
    co_return true;
}

QCoro::Task<bool> UserService::updateFriendRemark(qint64 userId, QString remark, ImCancelToken cancelToken)
{
    // The cancel token goes first in this call, while the neighbouring calls pass it last.
    co_await m_api.updateFriendRemark(cancelToken.cancelToken, userId, remark);
    co_return true;
}

QCoro::Task<std::optional<SearchAccountModel>> UserService::searchAccountByRandomNo(QString randomNo)
{
    co_return co_await m_api.searchAccount(randomNo);
}

QCoro::Task<bool> UserService::searchAccountReply(QString remark)
{
    co_await m_api.searchAccountReply(remark);
    co_return true;
}

// ---------------------------------------------------------------------------------------------
// The signed-in account

QCoro::Task<LoginModel> UserService::fetchLoginUserInfo(ImCancelToken cancelToken)
{
    const QPointer<InstanceContext> owner(&m_context);
    // Taken before the request, because a logout and a new login can both happen while the reply
    // is on its way.
    const quint64 generation = m_context.logoutGeneration();
    const RawApiResponse response = co_await m_api.requestUserInfo(cancelToken.cancelToken);
    // The profile of a login that has ended since is never written over the next login's data.
    if (!owner || m_context.logoutGeneration() != generation)
        throwLoggedOut();
    // The reply is read completely before anything is saved, so one that throws here leaves the
    // stored account data as it was.
    const LoginModel model = api::readReply(&m_context, [&] { return LoginModel::fromJson(api::requiredDataObject(response.data)); });
    m_loginUser.saveLoginModelData(model);
    log(QStringLiteral("UserService fetchLoginUserInfo 语音权限：")
        + (model.voiceCallOn ? QString::number(*model.voiceCallOn) : QStringLiteral("null")));
    co_return model;
}

QCoro::Task<bool> UserService::updateNickname(QString nickname)
{
    co_await m_api.updateNickname(m_loginUser.userId(), nickname);
    co_return true;
}

QCoro::Task<bool> UserService::updateUserIM(QString randomId)
{
    co_await m_api.updateUserIM(m_loginUser.userId(), randomId);
    co_return true;
}

QCoro::Task<QString> UserService::uploadAvatar(QString filePath, QString fileName)
{
    const QPointer<InstanceContext> owner(&m_context);
    const RawApiResponse response = co_await m_api.uploadAvatar(m_loginUser.userId(), filePath, fileName);
    if (!owner)
        throwLoggedOut();
    const QString url = api::readReply(&m_context, [&] {
        const JsonReader data(api::dataObject(response.data), QStringLiteral("data"));
        // The test is whether the optional holds a value, not whether its text is non-empty;
        // "smfileUrl" is looked at only when it holds none.
        if (const auto avatar = data.optString(QStringLiteral("avatar_url")))
            return *avatar;
        return data.optString(QStringLiteral("smfileUrl")).value_or(QString());
    });
    m_loginUser.setAvatar(url);
    co_return url;
}

QCoro::Task<bool> UserService::updatePassword(QString oldPassword, QString newPassword)
{
    co_await m_api.updatePassword(oldPassword, newPassword);
    co_return true;
}

QCoro::Task<bool> UserService::sendEmailCode(QString email)
{
    co_await m_api.sendEmailCode(email);
    co_return true;
}

QCoro::Task<bool> UserService::sendPhoneCode(QString areaCode, QString phone)
{
    co_await m_api.sendPhoneCode(areaCode, phone);
    co_return true;
}

QCoro::Task<bool> UserService::inviteCodeSwitchSate()
{
    const RawApiResponse response = co_await m_api.inviteCodeSwitchSate();
    // A reply without a data object counts as switched off and raises no error.
    if (!response.data || !response.data->isObject())
        co_return false;
    // An absent key gives an Undefined value, which is no number and so yields false. The numbers
    // 0, 2 and 1.5 yield false as well, and so does the boolean true.
    const QJsonValue value = response.data->toObject().value(QStringLiteral("invite_code_switch"));
    // Only the number 1 switches it on; a text "1" does not.
    co_return value.isDouble() && JsonReader::isIntegral(value) && value.toInteger() == 1;
}

QCoro::Task<bool> UserService::logoutRequest()
{
    const QPointer<InstanceContext> owner(&m_context);
    co_await m_api.logoutRequest();
    // The runtime is reached through this service, so the local logout is skipped once the
    // instance is gone. The server has handled the request by then, and the result is true either
    // way.
    if (owner)
        localLogout();
    co_return true;
}

QCoro::Task<bool> UserService::deleteAccount()
{
    const QPointer<InstanceContext> owner(&m_context);
    co_await m_api.deleteAccount();
    if (owner)
        localLogout();
    co_return true;
}

// ---------------------------------------------------------------------------------------------
// Child accounts

QCoro::Task<ChildAccountModel> UserService::fetchChildAccountInfo(qint64 childUserId)
{
    ChildAccountModel child = co_await m_api.getChildAccountInfo(childUserId);
    // No context object is passed, unlike in the other detached calls here, since the
    // child-account store belongs to the process and not to one instance. The child is returned
    // without waiting for the save.
    runDetached(ChildAccountStorage::saveUser(child), nullptr, QStringLiteral("UserService fetchChildAccountInfo"));
    co_return child;
}

QCoro::Task<QList<ChildAccountModel>> UserService::fetchChildAccountList()
{
    co_return co_await ChildAccountStorage::getAllUsers();
}

// ---------------------------------------------------------------------------------------------
// Desktop scan login

UserServiceCore &UserService::serviceCore()
{
    // Created on first use and then kept, so that starting and cancelling a scan login act on the
    // same polling flag and timer.
    if (!m_serviceCore)
        m_serviceCore = std::make_unique<UserServiceCore>(*this);
    return *m_serviceCore;
}

QCoro::Task<> UserService::executePCApplyLogin(PcLoginCallbacks callbacks)
{
    const QPointer<InstanceContext> owner(&m_context);
    try {
        const ScanLoginModel answer = co_await m_api.getPCApplyLoginInfo(m_loginUser.userId());
        if (!owner)
            co_return;
        // Runs before polling starts, so the window has the answer before the first onLoginState.
        if (callbacks.onApplyInfo)
            callbacks.onApplyInfo(answer);
        if (answer.tempLoginId && !answer.tempLoginId->isEmpty()) {
            UserServiceCore &core = serviceCore();
            // Must be set before the first poll: poll reads the flag after its reply and arms no
            // timer when it is false, which would end the login after one request.
            core.setPolling(true);
            runDetached(core.rollPolingLoginState(*answer.tempLoginId, callbacks), &core,
                        QStringLiteral("UserServiceCore rollPolingLoginState"));
        }
    } catch (const IMError &error) {
        // Exceptions thrown by onApplyInfo arrive in these handlers too, not just those of the
        // request.
        if (owner) {
            showToast(error.message);
            if (callbacks.onFailed)
                callbacks.onFailed(error);
        }
    } catch (...) {
        // Anything else is toasted nowhere; the window still learns that nothing polls.
        const QString text = describeException(std::current_exception());
        dropFailure("UserService pc login");
        if (owner && callbacks.onFailed)
            callbacks.onFailed(IMError(9999, text));
    }
}

void UserService::cancelPcLogin()
{
    UserServiceCore &core = serviceCore();
    // Both steps are needed. Clearing the flag keeps a request in flight from arming a new timer;
    // stopping the timer keeps an armed one from firing, which the flag alone would not prevent.
    core.setPolling(false);
    core.cancelPendingPoll();
}

UserServiceCore::UserServiceCore(UserService &service) : m_service(service) {}

UserServiceCore::~UserServiceCore() = default;

bool UserServiceCore::hasPendingPoll() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void UserServiceCore::cancelPendingPoll()
{
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    // The timer lives on until the event loop deletes it, so its connection is cut to keep a late
    // timeout from starting another poll.
    m_pollTimer->disconnect(this);
    // Not a plain delete: the timeout handler itself leads here through rollPolingLoginState,
    // while the timer is still emitting its signal.
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

QCoro::Task<> UserServiceCore::rollPolingLoginState(QString tempLoginId, PcLoginCallbacks callbacks)
{
    cancelPendingPoll();
    const QPointer<UserServiceCore> self(this);
    try {
        // The request, the window's callbacks and the login sequence all run inside poll, so
        // whatever any of them throws is handled in this one place.
        co_await poll(tempLoginId, callbacks);
    } catch (...) {
        // The coroutine can outlast the poller, so this has to come before any use of m_service.
        if (!self)
            co_return;
        // No stored token may outlive a failed login; the next poll is not scheduled.
        m_service.loginUser().setToken(std::nullopt);
        // The caught exception is thrown again below just to sort it by type. An IMError keeps its
        // code and message, anything else becomes 9999 with its description; both branches replace
        // this initial value.
        IMError failure(9999, QString());
        try {
            throw;
        } catch (const IMError &error) {
            m_service.showToast(error.message);
            failure = error;
        } catch (...) {
            // Anything that is not an IMError is toasted nowhere and logged.
            failure = IMError(9999, describeException(std::current_exception()));
            runDetached(m_service.context().logFile().writeToLogFile(
                            QStringLiteral("UserServiceCore rollPolingLoginState 失败 ") + failure.message),
                        &m_service.context(), QStringLiteral("LogFile writeToLogFile"));
        }
        if (callbacks.onFailed)
            callbacks.onFailed(failure);
    }
}

QCoro::Task<> UserServiceCore::poll(QString tempLoginId, PcLoginCallbacks callbacks)
{
    const QPointer<UserServiceCore> self(this);
    const std::optional<PcLoginStateModel> state = co_await m_service.api().rollPolingPcLoginState(tempLoginId);
    // Checked again after each suspension in this method, since the poller can be destroyed while
    // any of them waits.
    if (!self)
        co_return;
    if (callbacks.onLoginState)
        callbacks.onLoginState(state);
    // Status 2 stops further polls, but a token in the same reply is still used below.
    if (state && state->status == 2)
        m_polling = false;

    if (state && state->token && !state->token->isEmpty()) {
        m_polling = false;
        // Stored first, so that the exchange already carries it as its authorization.
        m_service.loginUser().setToken(*state->token);
        const LoginModel model = co_await m_service.api().getTokenLoginInfo(*state->token);
        if (!self)
            co_return;
        AccountRuntime *runtime = m_service.runtime();
        // This ends in the handler of rollPolingLoginState, which removes the token stored just
        // above.
        if (!runtime)
            throw Exception(QStringLiteral("FendalConfig is not initialized"));
        co_await runtime->handleLoginSuccess(model);
        if (!self)
            co_return;
        if (callbacks.onLoginSuccess)
            callbacks.onLoginSuccess(model);
        co_return;
    }

    // cancelPcLogin may have cleared the flag during the request; the state was delivered above,
    // but no further poll follows.
    if (m_polling) {
        // Another call may have armed a timer while this one waited; replacing it keeps a single
        // poll pending.
        cancelPendingPoll();
        m_pollTimer = new ClockTimer(this);
        // Single shot, so the wait starts only once a reply is handled and slow replies cannot
        // pile up requests. With a wait of 5 s, a request sent at 0 s and answered at 2 s is
        // followed by the next at 7 s.
        m_pollTimer->setSingleShot(true);
        // The id and the callbacks are captured by value because this coroutine's frame is gone
        // when the timer fires. With this as the receiver, the connection ends together with the
        // poller.
        connect(m_pollTimer, &ClockTimer::timeout, this, [this, tempLoginId, callbacks] {
            runDetached(rollPolingLoginState(tempLoginId, callbacks), this,
                        QStringLiteral("UserServiceCore rollPolingLoginState"));
        });
        m_pollTimer->start(Timings::current().pcLoginPollMs);
    }
}

} // namespace fendal
