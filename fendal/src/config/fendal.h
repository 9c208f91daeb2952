#pragma once

#include "config/config_types.h"
#include "user/child_account_model.h"
#include "util/cancel_token.h"
#include "util/observable.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace im::message::pb {
class NotifyMessage;
}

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
class LogFile;
class LogReportUtils;
class UserService;
class ConversationService;
class GroupChatService;
class VoiceCallService;
class MessageService;
class FileService;
class SystemService;
class PaymentService;
class ClubService;
class ServiceAccountService;
class ImEventBus;
class MessageModel;
class PubnubService;
template<typename Signal>
class EventStream;

// The messaging library's facade: one per signed-in account (the main account and each child).
// Everything of an account is reached through its instance; instances share only the
// process-wide preferences, log store and child-account store.
class Fendal : public QObject {
    Q_OBJECT
public:
    ~Fendal() override;

    // The only way instances are made. `loginUserInfo` names the child account this instance is for;
    // without one (or without its user id) the instance is the main account's.
    static QCoro::Task<std::unique_ptr<Fendal>> initialize(ErrorMap errorMap, PubNubConfig pubNubConfig,
                                                           ServerConfig serverConfig,
                                                           std::optional<ChildAccountModel> loginUserInfo = std::nullopt);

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

    bool isChild() const { return m_isChild; }
    const ErrorMap &errorMap() const { return m_errorMap; }
    const ServerConfig &serverConfig() const { return m_serverConfig; }
    const PubNubConfig &pubNubConfig() const { return m_pubNubConfig; }

    Observable<IMConnectionStatus> &connectionStatus() { return m_connectionStatus; }
    Observable<IMMessageReceivedStatus> &messageReceivedStatus() { return m_messageReceivedStatus; }

    // Made at first use, with this instance.
    LogFile &logFile();
    LogReportUtils &logReportUtils();

    BaseApi &baseApi() const;
    // The endpoint objects, one of each per instance; each throws Exception("<Name> is not
    // initialized") while absent. The services keep their own references once they exist.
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

    // The instance's event bus, made at first use; the stream getters hand out its streams
    // (include "event/im_event_bus.h" to listen).
    ImEventBus &eventBus();
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageReceived();
    EventStream<void (ImEventBus::*)(const im::message::pb::NotifyMessage &)> onNotificationReceived();
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageSend();
    EventStream<void (ImEventBus::*)(std::shared_ptr<MessageModel>)> onMessageUpdate();
    EventStream<void (ImEventBus::*)(const QString &)> onConversationUpdate();
    EventStream<void (ImEventBus::*)()> onUserListUpdate();
    EventStream<void (ImEventBus::*)()> onChildAccountUpdate();

    // The realtime connection of the current login, or null. The runtime installs the service it
    // made at login; it is forgotten by itself when that service is destroyed.
    PubnubService *pubnubService() const;
    void setPubnubService(PubnubService *service);

    // The instance runtime resumes a stored login through this (its login sequence); installed
    // once per process by the runtime. Without it a stored token is left for the next login.
    using LoginResumer = std::function<QCoro::Task<>(Fendal &)>;
    static void setLoginResumer(LoginResumer resumer);

    // Ends the signed-in state after the server stopped accepting the token (status 2005).
    // The runtime installs the logout here; without one there is nothing to log out.
    using LogoutHandler = std::function<QCoro::Task<>()>;
    void setLogoutHandler(LogoutHandler handler) { m_logoutHandler = std::move(handler); }
    bool hasLogoutHandler() const { return bool(m_logoutHandler); }
    // Starts the logout without waiting for it.
    void requestLogout();

    // Counts the ends of signed-in states. Work started for one login (paged synchronisations)
    // remembers the value and stops once it changes. requestLogout counts one; the runtime's own
    // logout calls markLoggedOut.
    quint64 logoutGeneration() const { return m_logoutGeneration; }
    void markLoggedOut() { ++m_logoutGeneration; }

private:
    Fendal(ErrorMap errorMap, ServerConfig serverConfig, PubNubConfig pubNubConfig);
    QCoro::Task<> _setup(PubNubConfig pubNubConfig);

    ErrorMap m_errorMap;
    ServerConfig m_serverConfig;
    PubNubConfig m_pubNubConfig;

    std::shared_ptr<UserService> m_user;
    std::shared_ptr<ConversationService> m_conversation;
    std::shared_ptr<GroupChatService> m_groupChat;
    std::shared_ptr<VoiceCallService> m_voiceCall;
    std::shared_ptr<MessageService> m_message;
    std::shared_ptr<FileService> m_file;
    std::shared_ptr<SystemService> m_system;
    std::shared_ptr<PaymentService> m_payment;
    std::shared_ptr<ClubService> m_club;
    std::shared_ptr<ServiceAccountService> m_serviceAccount;

    std::shared_ptr<UserApi> _userApi;
    std::shared_ptr<GroupChatApi> _groupChatApi;
    std::shared_ptr<ConversationApi> _conversationApi;
    std::shared_ptr<VoiceCallApi> _voiceCallApi;
    std::shared_ptr<MessageApi> _messageApi;
    std::shared_ptr<FileApi> _fileApi;
    std::shared_ptr<SystemApi> _systemApi;
    std::shared_ptr<PaymentApi> _paymentApi;
    std::shared_ptr<ClubApi> _clubApi;
    std::shared_ptr<ServiceAccountApi> _serviceAccountApi;
    std::shared_ptr<BaseApi> _baseApi;

    bool m_isChild = false;
    Observable<IMConnectionStatus> m_connectionStatus{IMConnectionStatus::disconnected};
    Observable<IMMessageReceivedStatus> m_messageReceivedStatus{IMMessageReceivedStatus::idle};
    std::unique_ptr<LogFile> m_logFile;
    std::unique_ptr<LogReportUtils> m_logReportUtils;
    std::unique_ptr<ImEventBus> m_eventBus;
    LogoutHandler m_logoutHandler;
    quint64 m_logoutGeneration = 0;
    QPointer<QObject> m_pubnubService;
};

} // namespace fendal
