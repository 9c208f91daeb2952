#include "config/fendal.h"

#include "analytics/log_file.h"
#include "analytics/log_store_manager.h"
#include "config/settings.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "network/api/club_api.h"
#include "network/api/conversation_api.h"
#include "network/api/file_api.h"
#include "network/api/group_chat_api.h"
#include "network/api/message_api.h"
#include "network/api/payment_api.h"
#include "network/api/service_account_api.h"
#include "network/api/system_api.h"
#include "network/api/user_api.h"
#include "network/api/voice_call_api.h"
#include "network/base_api.h"
#include "pubnub/pubnub_service.h"
#include "storage/storage.h"
#include "user/child_account_store_hooks.h"
#include "user/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"

namespace fendal {

namespace {
template<typename T>
T &require(const std::shared_ptr<T> &service, const char *name)
{
    if (!service)
        throw Exception(QString::fromLatin1(name) + QStringLiteral(" is not initialized"));
    return *service;
}
}

Fendal::Fendal(ErrorMap errorMap, ServerConfig serverConfig, PubNubConfig pubNubConfig)
    : m_errorMap(std::move(errorMap)), m_serverConfig(std::move(serverConfig)), m_pubNubConfig(std::move(pubNubConfig))
{
}

Fendal::~Fendal() = default;

QCoro::Task<std::unique_ptr<Fendal>> Fendal::initialize(ErrorMap errorMap, PubNubConfig pubNubConfig,
                                                        ServerConfig serverConfig,
                                                        std::optional<ChildAccountModel> loginUserInfo)
{
    std::unique_ptr<Fendal> f(new Fendal(std::move(errorMap), std::move(serverConfig), pubNubConfig));

    Fendal *self = f.get();
    f->_userApi = std::make_shared<UserApi>(f->m_serverConfig, f->m_errorMap, self);
    f->m_user = std::make_shared<UserService>(f.get());
    // A child instance keeps its account data under the child's user id; the instance without a
    // child login is the main one, from which the child-account store takes its folder and events.
    if (loginUserInfo && loginUserInfo->userId) {
        f->m_isChild = true;
        f->m_user->loginUser().setupWithSubAccount(*loginUserInfo);
    } else if (const auto &setMainInstance = ChildAccountStoreHooks::current().setMainInstance) {
        setMainInstance(f.get());
    }

    // One endpoint object of each kind, each with an HTTP client of its own.
    f->_groupChatApi = std::make_shared<GroupChatApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_conversationApi = std::make_shared<ConversationApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_voiceCallApi = std::make_shared<VoiceCallApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_messageApi = std::make_shared<MessageApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_fileApi = std::make_shared<FileApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_systemApi = std::make_shared<SystemApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_paymentApi = std::make_shared<PaymentApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_clubApi = std::make_shared<ClubApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_serviceAccountApi = std::make_shared<ServiceAccountApi>(f->m_serverConfig, f->m_errorMap, self);
    f->_baseApi = std::make_shared<BaseApi>(f->m_serverConfig, f.get(), f->m_errorMap);

    co_await f->_setup(pubNubConfig);
    co_return f;
}

namespace {
Fendal::LoginResumer &loginResumer()
{
    static Fendal::LoginResumer resumer;
    return resumer;
}
}

void Fendal::setLoginResumer(LoginResumer resumer)
{
    loginResumer() = std::move(resumer);
}

QCoro::Task<> Fendal::_setup(PubNubConfig)
{
    // The instance runtime's set-up: preferences loaded before any account data is read,
    // then the log store opened (which appends its version line).
    co_await Storage::getInstance();
    co_await LogStoreManager::instance().openDataBase();

    // A stored token resumes its login without asking the server whether it is still valid.
    const QString token = user().loginUser().token();
    if (!token.isEmpty()) {
        if (const auto resumer = loginResumer())
            co_await resumer(*this);
    }
}

UserService &Fendal::user() const { return require(m_user, "UserService"); }
ConversationService &Fendal::conversation() const { return require(m_conversation, "ConversationService"); }
GroupChatService &Fendal::groupChat() const { return require(m_groupChat, "GroupChatService"); }
VoiceCallService &Fendal::voiceCall() const { return require(m_voiceCall, "VoiceCallService"); }
MessageService &Fendal::message() const { return require(m_message, "MessageService"); }
FileService &Fendal::file() const { return require(m_file, "FileService"); }
SystemService &Fendal::system() const { return require(m_system, "SystemService"); }
PaymentService &Fendal::payment() const { return require(m_payment, "PaymentService"); }
ClubService &Fendal::club() const { return require(m_club, "ClubService"); }
ServiceAccountService &Fendal::serviceAccount() const { return require(m_serviceAccount, "ServiceAccountService"); }

BaseApi &Fendal::baseApi() const { return require(_baseApi, "BaseApi"); }
UserApi &Fendal::userApi() const { return require(_userApi, "UserApi"); }
GroupChatApi &Fendal::groupChatApi() const { return require(_groupChatApi, "GroupChatApi"); }
ConversationApi &Fendal::conversationApi() const { return require(_conversationApi, "ConversationApi"); }
VoiceCallApi &Fendal::voiceCallApi() const { return require(_voiceCallApi, "VoiceCallApi"); }
MessageApi &Fendal::messageApi() const { return require(_messageApi, "MessageApi"); }
FileApi &Fendal::fileApi() const { return require(_fileApi, "FileApi"); }
SystemApi &Fendal::systemApi() const { return require(_systemApi, "SystemApi"); }
PaymentApi &Fendal::paymentApi() const { return require(_paymentApi, "PaymentApi"); }
ClubApi &Fendal::clubApi() const { return require(_clubApi, "ClubApi"); }
ServiceAccountApi &Fendal::serviceAccountApi() const { return require(_serviceAccountApi, "ServiceAccountApi"); }

PubnubService *Fendal::pubnubService() const
{
    return static_cast<PubnubService *>(m_pubnubService.data());
}

void Fendal::setPubnubService(PubnubService *service)
{
    m_pubnubService = service;
}

void Fendal::requestLogout()
{
    // The token is no longer accepted: what runs for this login stops even without a handler.
    markLoggedOut();
    if (m_logoutHandler)
        runDetached(m_logoutHandler(), this, QStringLiteral("FendalConfig handleLogout"));
}

LogFile &Fendal::logFile()
{
    if (!m_logFile)
        m_logFile = std::make_unique<LogFile>(this);
    return *m_logFile;
}

LogReportUtils &Fendal::logReportUtils()
{
    if (!m_logReportUtils)
        m_logReportUtils = std::make_unique<LogReportUtils>();
    return *m_logReportUtils;
}

ImEventBus &Fendal::eventBus()
{
    if (!m_eventBus)
        m_eventBus = std::make_unique<ImEventBus>(this);
    return *m_eventBus;
}

EventStream<void (ImEventBus::*)(MessageModelPtr)> Fendal::onMessageReceived() { return eventBus().onMessageReceived(); }
EventStream<void (ImEventBus::*)(const im::message::pb::NotifyMessage &)> Fendal::onNotificationReceived()
{
    return eventBus().onNotificationReceived();
}
EventStream<void (ImEventBus::*)(MessageModelPtr)> Fendal::onMessageSend() { return eventBus().onMessageSend(); }
EventStream<void (ImEventBus::*)(MessageModelPtr)> Fendal::onMessageUpdate() { return eventBus().onMessageUpdate(); }
EventStream<void (ImEventBus::*)(const QString &)> Fendal::onConversationUpdate() { return eventBus().onConversationUpdate(); }
EventStream<void (ImEventBus::*)()> Fendal::onUserListUpdate() { return eventBus().onUserListUpdate(); }
EventStream<void (ImEventBus::*)()> Fendal::onChildAccountUpdate() { return eventBus().onChildAccountUpdate(); }

} // namespace fendal
