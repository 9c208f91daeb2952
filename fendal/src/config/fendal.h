#pragma once

#include "analytics/log_file.h"
#include "context/config_types.h"
#include "context/instance_context.h"
#include "event/im_event_bus.h"
#include "model/child_account_model.h"
#include "util/cancel_token.h"
#include "util/observable.h"
#include "voice_call/rtc/rtc_engine.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class BaseApi;
class UserApi;
class GroupChatApi;
class ConversationApi;
class VoiceCallApi;
class MessageApi;
class FileApi;
class SystemApi;
class PaymentApi;
class ClubApi;
class ServiceAccountApi;
class LoginUserData;
class InstanceStores;
class PubnubService;
class UserService;
class ConversationService;
class GroupChatService;
class VoiceCallService;
class MessageService;
class MessageManagement;
class FileService;
class SystemService;
class PaymentService;
class ClubService;
class ServiceAccountService;
class FendalConfig;

// The messaging library's facade: one per signed-in account (the main account and each child).
// It owns every part of its account, builds them in dependency order (context, account data and
// stores, endpoints, realtime, services, runtime) and tears them down in reverse, stores closed
// first. The parts know only the InstanceContext it implements. Instances share only the
// process-wide preferences, log store and child-account store.
class Fendal : public InstanceContext {
    Q_OBJECT
public:
    ~Fendal() override;

    // The only way instances are made. `loginUserInfo` names the child account this instance is for;
    // without one (or without its user id) the instance is the main account's. After the runtime's
    // set-up, a stored token resumes its login (without asking the server) before the instance is
    // handed out; a failure of either fails the call. `rtcEngine` carries the account's calls
    // (LocalRtcEngine when none is given).
    static QCoro::Task<std::unique_ptr<Fendal>> initialize(ErrorMap errorMap, PubNubConfig pubNubConfig,
                                                           ServerConfig serverConfig,
                                                           std::optional<ChildAccountModel> loginUserInfo = std::nullopt,
                                                           std::unique_ptr<rtc::IRtcEngine> rtcEngine = nullptr);

    // The instance's runtime: login, logout and the lifecycle observer.
    FendalConfig &config() const;

    // Service getters; each throws Exception("<Name> is not initialized") while its service is absent.
    UserService &user() const;
    ConversationService &conversation() const;
    GroupChatService &groupChat() const;
    VoiceCallService &voiceCall() const;
    MessageService &message() const;
    FileService &file() const;
    SystemService &system() const;
    PaymentService &payment() const;
    ClubService &club() const;
    ServiceAccountService &serviceAccount() const;

    ImCancelToken newCancelToken() const { return ImCancelToken{}; }

    // InstanceContext
    qint64 userId() const override;
    QString uuid() const override;
    QString token() const override;
    QString channel() const override;
    bool isChild() const override { return m_isChild; }
    const ErrorMap &errorMap() const override { return m_errorMap; }
    const ServerConfig &serverConfig() const override { return m_serverConfig; }
    const PubNubConfig &pubNubConfig() const override { return m_pubNubConfig; }
    ImEventBus &eventBus() override { return *m_eventBus; }
    LogFile &logFile() override { return *m_logFile; }
    quint64 logoutGeneration() const override { return m_logoutGeneration; }
    // Ends the signed-in state after the server stopped accepting the token (status 2005): counts
    // a logout and starts the runtime's logout without waiting (without one there is nothing to log out).
    void requestLogout() override;

    Observable<IMConnectionStatus> &connectionStatus() { return m_connectionStatus; }
    Observable<IMMessageReceivedStatus> &messageReceivedStatus() { return m_messageReceivedStatus; }

    LogReportUtils &logReportUtils() { return m_logFile->logReportUtils(); }

    // The signed-in account's data (its preferences) and the account's encrypted stores.
    LoginUserData &loginUserData() const { return *m_loginUser; }
    InstanceStores &stores() const { return *m_stores; }

    BaseApi &baseApi() const;
    // The endpoint objects, one of each per instance. The services keep their own references.
    UserApi &userApi() const;
    GroupChatApi &groupChatApi() const;
    ConversationApi &conversationApi() const;
    VoiceCallApi &voiceCallApi() const;
    MessageApi &messageApi() const;
    FileApi &fileApi() const;
    SystemApi &systemApi() const;
    PaymentApi &paymentApi() const;
    ClubApi &clubApi() const;
    ServiceAccountApi &serviceAccountApi() const;

    // The event streams (include "event/im_event_bus.h" to listen).
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageReceived();
    EventStream<void (ImEventBus::*)(const im::message::pb::NotifyMessage &)> onNotificationReceived();
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageSend();
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageUpdate();
    EventStream<void (ImEventBus::*)(const QString &)> onConversationUpdate();
    EventStream<void (ImEventBus::*)()> onUserListUpdate();
    EventStream<void (ImEventBus::*)()> onChildAccountUpdate();

    // The receive dispatcher and offline catch-up: the receiver of the realtime connection.
    MessageManagement &messageManagement() const;

    // The realtime connection of the current login, or null. The runtime owns the one it made at
    // login and installs it here; it is forgotten by itself when that service is destroyed.
    PubnubService *pubnubService() const;
    void setPubnubService(PubnubService *service);

    // The runtime installs its logout here.
    using LogoutHandler = std::function<QCoro::Task<>()>;
    void setLogoutHandler(LogoutHandler handler) { m_logoutHandler = std::move(handler); }
    bool hasLogoutHandler() const { return bool(m_logoutHandler); }
    // The runtime's own logout counts the end of the signed-in state here.
    void markLoggedOut() { ++m_logoutGeneration; }

    // The unread counts of this instance's visible conversations (a missing count is nullopt);
    // the conversation service fills it in. After each delivered conversation event a child
    // instance stores its unread total in the child-account store; without a source that fails
    // with "ConversationService is not initialized".
    using UnreadCountsSource = std::function<QCoro::Task<QList<std::optional<qint64>>>(Fendal *)>;
    void setUnreadCountsSource(UnreadCountsSource source) { m_unreadCountsSource = std::move(source); }

Q_SIGNALS:
    // The server refused the token (status 2005), whichever request met it; the instance has
    // started its logout. The application returns to its login window on it.
    void tokenRejected();

private:
    Fendal(ErrorMap errorMap, ServerConfig serverConfig, PubNubConfig pubNubConfig);
    void _build(const std::optional<ChildAccountModel> &loginUserInfo, std::unique_ptr<rtc::IRtcEngine> rtcEngine);
    QCoro::Task<> _setup();
    QCoro::Task<> _updateChildAccountUnreadCount();

    // Members in building order; the destructor tears them down in reverse.
    // -- configuration and the context's own parts
    ErrorMap m_errorMap;
    ServerConfig m_serverConfig;
    PubNubConfig m_pubNubConfig;
    bool m_isChild = false;
    quint64 m_logoutGeneration = 0;
    LogoutHandler m_logoutHandler;
    UnreadCountsSource m_unreadCountsSource;
    quint64 m_unreadUpdates = 0; // the child's unread total updates started, the newest's number
    Observable<IMConnectionStatus> m_connectionStatus{IMConnectionStatus::disconnected};
    Observable<IMMessageReceivedStatus> m_messageReceivedStatus{IMMessageReceivedStatus::idle};
    std::unique_ptr<ImEventBus> m_eventBus;
    std::unique_ptr<LogFile> m_logFile;
    // -- local data
    std::unique_ptr<LoginUserData> m_loginUser;
    std::unique_ptr<InstanceStores> m_stores;
    // -- transport: the endpoints, each with an HTTP client of its own
    std::unique_ptr<BaseApi> m_baseApi;
    std::unique_ptr<UserApi> m_userApi;
    std::unique_ptr<GroupChatApi> m_groupChatApi;
    std::unique_ptr<ConversationApi> m_conversationApi;
    std::unique_ptr<VoiceCallApi> m_voiceCallApi;
    std::unique_ptr<MessageApi> m_messageApi;
    std::unique_ptr<FileApi> m_fileApi;
    std::unique_ptr<SystemApi> m_systemApi;
    std::unique_ptr<PaymentApi> m_paymentApi;
    std::unique_ptr<ClubApi> m_clubApi;
    std::unique_ptr<ServiceAccountApi> m_serviceAccountApi;
    // -- realtime
    QPointer<PubnubService> m_pubnubService;
    // -- services, in dependency order. Each lands as a std::unique_ptr member in its place here,
    //    built in _build and returned by its getter:
    std::unique_ptr<UserService> m_user;
    std::unique_ptr<MessageManagement> m_messageManagement; // the realtime receiver; fills the stores' catch-up seams
    std::unique_ptr<ConversationService> m_conversation; // fills the stores' updateChannelInfoFromRemote and the unread counts source
    std::unique_ptr<GroupChatService> m_groupChat;
    std::unique_ptr<ClubService> m_club; // uploads its pictures through the FileService below, looked up at the time
    std::unique_ptr<ServiceAccountService> m_serviceAccount;
    std::unique_ptr<SystemService> m_system;
    std::unique_ptr<PaymentService> m_payment;
    std::unique_ptr<FileService> m_file;
    std::unique_ptr<rtc::IRtcEngine> m_rtcEngine; // the engine of this account's calls
    std::unique_ptr<VoiceCallService> m_voiceCall;
    std::unique_ptr<MessageService> m_message;
    // -- runtime
    std::unique_ptr<FendalConfig> m_config; // login sequence, logout handler, realtime set-up
};

} // namespace fendal
