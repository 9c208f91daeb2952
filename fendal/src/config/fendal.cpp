/*
 * Assembles one account's messaging instance and takes it apart again. initialize() works in two
 * steps: _build creates and wires the stores, endpoint objects, services and runtime without
 * suspending, then _setup awaits the runtime and resumes a stored login. The accessors hand out
 * the finished parts. Conversation updates on the event bus start a recount of a child account's
 * unread messages, whose total goes to ChildAccountStorage. The parts know one another by plain
 * references and pointers, so the order of building and the reverse order of teardown both matter.
 */
#include "config/fendal.h"

#include "config/fendal_config.h"
#include "analytics/log_store_manager.h"
#include "club/club_service.h"
#include "conversation/conversation_service.h"
#include "database/instance_stores.h"
#include "exception/im_error.h"
#include "file/file_service.h"
#include "group_chat/group_chat_service.h"
#include "message/message_management.h"
#include "message/message_service.h"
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
#include "payment/payment_service.h"
#include "pubnub/pubnub_service.h"
#include "service_account/service_account_service.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "system/system_service.h"
#include "user/user_service.h"
#include "util/heap_keeping.h"
#include "util/detached.h"
#include "util/settings.h"
#include "voice_call/rtc/local_rtc_engine.h"
#include "voice_call/voice_call_service.h"
#include "voice_call/voice_call_service_core.h"

namespace fendal {

namespace {
// Turns an absent part into an exception that names it, such as "FileApi is not initialized",
// instead of a null dereference. This applies before _build has made the part and again once the
// destructor has reset it.
template<typename T>
T &require(const std::unique_ptr<T> &part, const char *name)
{
    if (!part)
        throw Exception(QString::fromLatin1(name) + QStringLiteral(" is not initialized"));
    return *part;
}
} // namespace

// Only keeps the configuration; no part exists until _build has run.
Fendal::Fendal(ErrorMap errorMap, ServerConfig serverConfig, PubNubConfig pubNubConfig)
    : m_errorMap(std::move(errorMap)), m_serverConfig(std::move(serverConfig)), m_pubNubConfig(std::move(pubNubConfig))
{
}

// After the runtime, the parts go in the exact reverse of the order in _build, so a service is
// gone before the endpoints, stores and user data it was built on. A new part needs its place in
// both lists. The null checks matter when _build threw partway: initialize() already owns the
// object then, and this runs with some parts unset.
Fendal::~Fendal()
{
    // The runtime first: its timers, observer and realtime connection stop before anything they use.
    m_logoutHandler = {};
    // UserService was given a plain pointer to the runtime, so it is taken back before the runtime
    // is destroyed.
    if (m_user)
        m_user->setRuntime(nullptr);
    m_config.reset();
    // Stores first: nothing torn down below may start an operation on an open store.
    if (m_stores)
        m_stores->closeAll();
    m_message.reset();
    // The call service was built on a reference to the engine and therefore goes before it.
    m_voiceCall.reset();
    m_rtcEngine.reset();
    m_file.reset();
    m_payment.reset();
    m_system.reset();
    // This hook holds a plain pointer to the ConversationService, and the stores object lives
    // longer than that service. It is cleared while the service still exists.
    if (m_stores)
        m_stores->seams.updateChannelInfoFromRemote = nullptr;
    m_serviceAccount.reset();
    m_club.reset();
    m_groupChat.reset();
    // The default source asks the ConversationService, which goes next. A recount started from
    // here on fails with an exception instead of reaching for it.
    m_unreadCountsSource = nullptr;
    m_conversation.reset();
    m_messageManagement.reset();
    m_user.reset();
    m_pubnubService = nullptr;
    m_serviceAccountApi.reset();
    m_clubApi.reset();
    m_paymentApi.reset();
    m_systemApi.reset();
    m_fileApi.reset();
    m_messageApi.reset();
    m_voiceCallApi.reset();
    m_conversationApi.reset();
    m_groupChatApi.reset();
    m_userApi.reset();
    m_baseApi.reset();
    // Operations still running keep their store object; from here they find the account gone.
    m_stores.reset();
    m_loginUser.reset();
    m_logFile.reset();
    m_eventBus.reset();
}

namespace {
// What the club needs of an upload's answer.
QCoro::Task<UploadedImage> clubUpload(QCoro::Task<UploadFileModel> upload)
{
    // The task was taken by value, so it lives in this coroutine's frame until the upload is done.
    const UploadFileModel model = co_await std::move(upload);
    // The fields are filled by position: this order must stay that of the members of
    // UploadedImage.
    co_return UploadedImage{model.fileUrl, model.fileSize, model.smfileUrl, model.smallBigUrl};
}
} // namespace

QCoro::Task<std::unique_ptr<Fendal>> Fendal::initialize(ErrorMap errorMap, PubNubConfig pubNubConfig,
                                                        ServerConfig serverConfig,
                                                        std::optional<ChildAccountModel> loginUserInfo,
                                                        std::unique_ptr<rtc::IRtcEngine> rtcEngine)
{
    keepFreedHeap();
    // Owned from the start: an exception from _build or _setup destroys the partly made instance
    // and goes on to the caller.
    std::unique_ptr<Fendal> f(new Fendal(std::move(errorMap), std::move(serverConfig), std::move(pubNubConfig)));
    f->_build(loginUserInfo, std::move(rtcEngine));
    co_await f->_setup();
    co_return f;
}

// A constructor below receives other parts by dereferencing their pointers, so a part must be made
// before the first one that takes it. MessageManagement needs m_user, for example, and
// MessageService needs m_file. Where the order cannot provide that, a callback looks the part up
// later.
void Fendal::_build(const std::optional<ChildAccountModel> &loginUserInfo, std::unique_ptr<rtc::IRtcEngine> rtcEngine)
{
    // The context's own parts.
    m_eventBus = std::make_unique<ImEventBus>();
    m_logFile = std::make_unique<LogFile>(this);
    // Whichever conversation changed, the whole total is counted again. In a main instance the
    // task returns at once.
    connect(m_eventBus.get(), &ImEventBus::conversationUpdated, this, [this] {
        runDetached(_updateChildAccountUnreadCount(), this, QStringLiteral("ImEventBus _updateChildAccountUnreadCount"));
    });

    // Account data and stores. A child instance keeps its account data under the child's user id;
    // the instance without a child login is the main one, from which the child-account store
    // takes its folder and events.
    m_loginUser = std::make_unique<LoginUserData>();
    // Login information without a user id does not make a child: such an instance becomes the main
    // one.
    if (loginUserInfo && loginUserInfo->userId) {
        m_isChild = true;
        m_loginUser->setupWithSubAccount(*loginUserInfo);
    } else {
        ChildAccountStorage::setMainContext(this);
    }
    m_stores = std::make_unique<InstanceStores>(this);

    // One endpoint object of each kind, each with an HTTP client of its own.
    InstanceStores *stores = m_stores.get();
    LoginUserData *user = m_loginUser.get();
    // BaseApi takes the context before the error map; the endpoint classes below take them the
    // other way round.
    m_baseApi = std::make_unique<BaseApi>(m_serverConfig, this, m_errorMap, stores, user);
    m_userApi = std::make_unique<UserApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_groupChatApi = std::make_unique<GroupChatApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_conversationApi = std::make_unique<ConversationApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_voiceCallApi = std::make_unique<VoiceCallApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_messageApi = std::make_unique<MessageApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_fileApi = std::make_unique<FileApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_systemApi = std::make_unique<SystemApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_paymentApi = std::make_unique<PaymentApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_clubApi = std::make_unique<ClubApi>(m_serverConfig, m_errorMap, this, stores, user);
    m_serviceAccountApi = std::make_unique<ServiceAccountApi>(m_serverConfig, m_errorMap, this, stores, user);

    // Services.
    m_user = std::make_unique<UserService>(*this, *m_loginUser, *m_userApi, *m_stores);
    m_messageManagement = std::make_unique<MessageManagement>(*this, *m_loginUser, *m_stores, *m_user, *m_conversationApi,
                                                              *m_messageApi, m_messageReceivedStatus);
    m_conversation = std::make_unique<ConversationService>(*this, *m_conversationApi, *m_stores);
    // The stores are built before this service and cannot take it in their constructor, so they
    // reach it through this hook.
    m_stores->seams.updateChannelInfoFromRemote = [service = m_conversation.get()](QString channel) {
        return service->updateChannelInfoFromRemote(std::move(channel));
    };
    // The source is given the instance as an argument and captures nothing, so it holds no pointer
    // that could go stale.
    setUnreadCountsSource([](Fendal *f) { return f->conversation().unreadCounts(); });
    m_groupChat = std::make_unique<GroupChatService>(*this, *m_groupChatApi, *m_stores);
    // FileService is made further down. The callback calls file() only when a picture is uploaded,
    // so the club can be built first.
    m_club = std::make_unique<ClubService>(*this, *m_clubApi, *m_loginUser,
                                           [this](QString channel, QString filePath, QString fileName) {
                                               return clubUpload(file().uploadFile(std::move(channel), std::move(filePath),
                                                                                   std::move(fileName)));
                                           });
    m_serviceAccount = std::make_unique<ServiceAccountService>(*this, *m_serviceAccountApi);
    m_system = std::make_unique<SystemService>(*this, *m_systemApi, *m_loginUser);
    m_payment = std::make_unique<PaymentService>(*this, *m_paymentApi);
    m_file = std::make_unique<FileService>(*this, *m_fileApi, *m_loginUser, *m_stores);
    // The instance owns the engine either way; a null argument selects the local one.
    m_rtcEngine = rtcEngine ? std::move(rtcEngine) : std::make_unique<rtc::LocalRtcEngine>();
    m_voiceCall = std::make_unique<VoiceCallService>(*this, *m_voiceCallApi, *m_rtcEngine, *m_loginUser, *m_stores);
    m_message = std::make_unique<MessageService>(*this, *m_loginUser, *m_stores, *m_messageApi, *m_file);
    // A mute message from the server mutes the microphone of the current room.
    m_messageManagement->setMuteLocalAudioStream(
        [voice = m_voiceCall.get()](bool mute) { voice->serviceCore().muteLocalAudioStream(mute); });

    // The runtime, last.
    m_config = std::make_unique<FendalConfig>(*this, m_pubNubConfig);
    // UserService exists before the runtime and so receives it here, not in its constructor.
    m_user->setRuntime(m_config.get());
    // The runtime reaches MessageManagement only through these hooks here. They hold a plain
    // pointer, which stays good because the destructor resets m_config well before
    // m_messageManagement.
    m_config->setCatchUp({
        .setup = [management = m_messageManagement.get()] { return management->setup(); },
        .reset = [management = m_messageManagement.get()] { management->reset(); },
        .loadOfflineMessage = [management = m_messageManagement.get()] { return management->loadOfflineMessage(); },
    });
    // The captured pointer belongs to the stored handler, not to the coroutine's frame, so the
    // body uses it before any suspension. The destructor clears the handler before it resets the
    // runtime.
    setLogoutHandler([config = m_config.get()]() -> QCoro::Task<> {
        config->handleLogout();
        co_return;
    });
}

// The steps run strictly in turn, and a failure in an awaited one ends initialize(). The token is
// tested a second time after the login was awaited, so a token cleared in the meantime starts no
// recount.
QCoro::Task<> Fendal::_setup()
{
    co_await m_config->setup();
    m_voiceCall->setVoiceCallAppId(settings().agoraAppId);
    // A stored token resumes its login without asking the server whether it is still valid.
    if (!token().isEmpty())
        co_await m_config->handleLoginSuccess(std::nullopt);
    // A child made again (after the main account's logout emptied the child-account store, or at
    // a restart) tells its total of what its own stores hold: no conversation event may come.
    if (m_isChild && !token().isEmpty())
        runDetached(_updateChildAccountUnreadCount(), this, QStringLiteral("Fendal _updateChildAccountUnreadCount"));
}

// These four read m_loginUser without require(), so they may be called only after _build has
// created it and before the destructor resets it.
qint64 Fendal::userId() const { return m_loginUser->userId(); }
QString Fendal::uuid() const { return m_loginUser->uuid(); }
QString Fendal::token() const { return m_loginUser->token(); }
QString Fendal::channel() const { return m_loginUser->channel(); }

// The const covers only the instance's own pointers; the part that is returned can still be
// changed through the reference.
UserService &Fendal::user() const { return require(m_user, "UserService"); }
FendalConfig &Fendal::config() const { return require(m_config, "FendalConfig"); }
VoiceCallService &Fendal::voiceCall() const { return require(m_voiceCall, "VoiceCallService"); }
SystemService &Fendal::system() const { return require(m_system, "SystemService"); }
PaymentService &Fendal::payment() const { return require(m_payment, "PaymentService"); }
ConversationService &Fendal::conversation() const { return require(m_conversation, "ConversationService"); }
GroupChatService &Fendal::groupChat() const { return require(m_groupChat, "GroupChatService"); }
ClubService &Fendal::club() const { return require(m_club, "ClubService"); }
ServiceAccountService &Fendal::serviceAccount() const { return require(m_serviceAccount, "ServiceAccountService"); }
MessageService &Fendal::message() const { return require(m_message, "MessageService"); }
MessageManagement &Fendal::messageManagement() const { return require(m_messageManagement, "MessageManagement"); }
FileService &Fendal::file() const { return require(m_file, "FileService"); }

// The endpoint objects are all made before the first service, so these already work while the
// services are being built.
BaseApi &Fendal::baseApi() const { return require(m_baseApi, "BaseApi"); }
UserApi &Fendal::userApi() const { return require(m_userApi, "UserApi"); }
GroupChatApi &Fendal::groupChatApi() const { return require(m_groupChatApi, "GroupChatApi"); }
ConversationApi &Fendal::conversationApi() const { return require(m_conversationApi, "ConversationApi"); }
VoiceCallApi &Fendal::voiceCallApi() const { return require(m_voiceCallApi, "VoiceCallApi"); }
MessageApi &Fendal::messageApi() const { return require(m_messageApi, "MessageApi"); }
FileApi &Fendal::fileApi() const { return require(m_fileApi, "FileApi"); }
SystemApi &Fendal::systemApi() const { return require(m_systemApi, "SystemApi"); }
PaymentApi &Fendal::paymentApi() const { return require(m_paymentApi, "PaymentApi"); }
ClubApi &Fendal::clubApi() const { return require(m_clubApi, "ClubApi"); }
ServiceAccountApi &Fendal::serviceAccountApi() const { return require(m_serviceAccountApi, "ServiceAccountApi"); }

PubnubService *Fendal::pubnubService() const
{
    // Null when no connection is set, where the accessors above throw.
    return m_pubnubService.data();
}

void Fendal::setPubnubService(PubnubService *service)
{
    // Null clears the pointer and attaches nothing. A connection set while there is no
    // MessageManagement is kept but not attached.
    m_pubnubService = service;
    // What the connection receives goes to this account's dispatcher.
    if (service && m_messageManagement)
        m_messageManagement->attach(service);
}

void Fendal::requestLogout()
{
    // The token is no longer accepted: what runs for this login stops even without a handler.
    markLoggedOut();
    if (m_logoutHandler)
        runDetached(m_logoutHandler(), this, QStringLiteral("FendalConfig handleLogout"));
    // A QCoro task starts running when it is called, and the handler from _build does not suspend
    // before its work. The runtime's handleLogout has therefore returned when this signal goes
    // out; a handler that does suspend may still be running.
    Q_EMIT tokenRejected();
}

QCoro::Task<> Fendal::_updateChildAccountUnreadCount()
{
    // Only a child account reports a total; for the main instance this ends before the counter is
    // raised.
    if (!m_isChild)
        co_return;
    QPointer<Fendal> self(this);
    if (!m_unreadCountsSource)
        throw Exception(QStringLiteral("ConversationService is not initialized"));
    // Named before it is awaited: GCC 12 destroys temporaries inside a co_await expression twice.
    const quint64 update = ++m_unreadUpdates;
    auto fetching = m_unreadCountsSource(this);
    // Updates may overlap here. If update 1 is still waiting when update 2 starts, m_unreadUpdates
    // becomes 2; update 1 then resumes with its own number 1, finds them different and returns
    // without writing.
    const QList<std::optional<qint64>> counts = co_await fetching;
    // An update started later read the stores later: its total is the newer, this one would
    // overwrite it (the one made with the instance against its first conversation event).
    if (!self || update != m_unreadUpdates)
        co_return;
    // A conversation without a count adds nothing: 3, none and 2 give 5.
    qint64 total = 0;
    for (const auto &count : counts)
        total += count.value_or(0);
    // The total is stored under the child's own user id. Nothing is awaited between the check of
    // self and this call, so the instance is still there to be asked for it.
    co_await ChildAccountStorage::updateUnreadCount(userId(), total);
}

// These streams come from this instance's own event bus, so a listener hears the events of this
// account and not those of another instance.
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
