#include "config/fendal_config.h"

#include "analytics/log_file.h"
#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "config/lifecycle_util.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/user_database.h"
#include "exception/im_error.h"
#include "file/file_utils.h"
#include "file/upload_files_pool.h"
#include "network/api/conversation_api.h"
#include "pubnub/pubnub_service.h"
#include "pubnub/signal_send_service.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "util/clock_timer.h"
#include "util/concurrent_pool.h"
#include "util/detached.h"
#include "util/settings.h"
#include "util/dropped_failure.h"

namespace fendal {

namespace {

QCoro::Task<> fetchChild(QPointer<Fendal> fendal, qint64 userId)
{
    if (!fendal)
        co_return;
    co_await fendal->user().fetchChildAccountInfo(userId);
}

// The realtime connection of a login that ended: unsubscribed, then dropped. Its own pending work
// (a reconnection, a probe) sees the login ended and stops.
QCoro::Task<> closeService(std::unique_ptr<PubnubService> service)
{
    QPointer<PubnubService> alive(service.get());
    PubnubService *raw = service.release();
    try {
        co_await raw->unsubscribe();
    } catch (...) {
        dropFailure("FendalConfig closeService");
    }
    if (alive)
        alive->deleteLater();
}

} // namespace

FendalConfig::FendalConfig(Fendal &fendal, PubNubConfig pubNubConfig) : m_fendal(fendal), m_pubNubConfig(std::move(pubNubConfig)) {}

FendalConfig::~FendalConfig()
{
    // The facade goes: nothing of this login may run on.
    if (m_lifecycleUtil)
        QObject::disconnect(m_lifecycleUtil.get(), nullptr, nullptr, nullptr);
    if (m_pubnubService) {
        m_fendal.setPubnubService(nullptr);
        m_pubnubService.reset();
    }
}

void FendalConfig::log(const QString &text)
{
    runDetached(m_fendal.logFile().writeToLogFile(text), &m_fendal, QStringLiteral("LogFile writeToLogFile"));
}

LifecycleUtil &FendalConfig::lifecycleUtil()
{
    if (!m_lifecycleUtil)
        m_lifecycleUtil = std::make_unique<LifecycleUtil>(m_fendal, *this);
    return *m_lifecycleUtil;
}

void FendalConfig::setLifecycleSource(AppLifecycleSource *source)
{
    m_lifecycleSource = source;
    // A login already running follows the new source from now on.
    if (m_lifecycleUtil && m_lifecycleUtil->isRegistered())
        m_lifecycleUtil->registerObserver(source);
}

MessageDatabase &FendalConfig::messageDatabase() const { return m_fendal.stores().messageDatabase(); }
ConversationDatabase &FendalConfig::conversationDatabase() const { return m_fendal.stores().conversationDatabase(); }
GroupDatabase &FendalConfig::groupDatabase() const { return m_fendal.stores().groupDatabase(); }
UserDatabase &FendalConfig::userDatabase() const { return m_fendal.stores().userDatabase(); }
CommonDatabaseManager &FendalConfig::commonDatabase() const { return m_fendal.stores().commonDatabase(); }

QCoro::Task<> FendalConfig::setup()
{
    co_await FileUtils::setup();
    lifecycleUtil();
    // The preferences before any account data is read; then the log store with its version line.
    co_await Storage::getInstance();
    co_await LogStoreManager::instance().openDataBase();
}

QCoro::Task<> FendalConfig::handleLoginSuccess(std::optional<LoginModel> model)
{
    LoginUserData &account = m_fendal.user().loginUser();
    if (model)
        account.saveLoginModelData(*model);
    else
        account.init();

    const QPointer<FendalConfig> self(this);
    const quint64 generation = m_fendal.logoutGeneration();
    std::exception_ptr failure;
    try {
        co_await messageDatabase().checkDatabase();
        if (!self)
            co_return;
        co_await conversationDatabase().checkDatabase();
        if (!self)
            co_return;
        // A logout while the stores opened ends this login here.
        if (m_fendal.logoutGeneration() != generation)
            throw IMError(5, QStringLiteral("the login ended while its stores were opening"));

        _connectPubnub();
        if (m_catchUp.setup)
            runDetached(m_catchUp.setup(), &m_fendal, QStringLiteral("MessageManagement setup"));
        _loopTimerStart();
        lifecycleUtil().registerObserver(m_lifecycleSource ? m_lifecycleSource : [this] {
            if (!m_ownLifecycleSource)
                m_ownLifecycleSource = std::make_unique<QtAppLifecycleSource>();
            return m_ownLifecycleSource.get();
        }());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            // No half-open login: what started is stopped again, and whatever was begun for it
            // finds the login over. After a logout meanwhile only the stores that finished
            // opening since are left to close.
            if (m_fendal.logoutGeneration() == generation) {
                m_fendal.markLoggedOut();
                _teardown(false);
            } else {
                m_fendal.stores().closeAll();
            }
        }
        std::rethrow_exception(failure);
    }

    // Refreshes started without waiting; their failures go to the log.
    runDetached(m_fendal.user().fetchLoginUserInfo(), &m_fendal, QStringLiteral("UserService fetchLoginUserInfo"));
    if (!m_fendal.isChild()) {
        QPointer<Fendal> fendal(&m_fendal);
        runDetached(ChildAccountStorage::checkChildAccountState(
                        [fendal](InstanceContext *, qint64 userId) { return fetchChild(fendal, userId); }),
                    &m_fendal, QStringLiteral("ChildAccountStorage checkChildAccountState"));
    }
    runDetached(m_fendal.conversationApi().queryTopChannels(), &m_fendal, QStringLiteral("ConversationApi queryTopChannels"));
}

void FendalConfig::_connectPubnub()
{
    // A fresh client for every login; the previous one went with the logout.
    if (m_pubnubService)
        runDetached(closeService(std::move(m_pubnubService)), nullptr, QStringLiteral("PubnubService unsubscribe"));
    m_pubnubService = std::make_unique<PubnubService>(&m_fendal, &m_fendal.connectionStatus());
    PubnubService *service = m_pubnubService.get();
    m_fendal.setPubnubService(service);
    service->setup(m_pubNubConfig, m_fendal.user().loginUser().uuid());
    service->subscribe();
    // The first probe once the subscription had a moment; nothing when the service went meanwhile.
    ClockTimer::singleShot(Timings::current().pubnubFirstProbeDelayMs, service, [service] {
        runDetached(service->sendCheckMessage(), service, QStringLiteral("PubnubService sendCheckMessage"));
    });
}

void FendalConfig::_disConnectPubnub()
{
    if (!m_pubnubService)
        return;
    m_fendal.setPubnubService(nullptr);
    runDetached(closeService(std::move(m_pubnubService)), nullptr, QStringLiteral("PubnubService unsubscribe"));
}

void FendalConfig::_loopTimerStart()
{
    // Only the main account announces the desktop's presence.
    if (m_fendal.isChild())
        return;
    SignalSendService::sendPcOnline(m_fendal, m_pubnubService.get());
    if (m_loopTimer) {
        m_loopTimer->stop();
        m_loopTimer->deleteLater();
    }
    m_loopTimer = new ClockTimer(this);
    connect(m_loopTimer, &ClockTimer::timeout, this, [this] {
        // A logged-out account keeps its timer until the next login, but announces nothing.
        if (m_fendal.token().isEmpty())
            return;
        SignalSendService::sendPcOnline(m_fendal, m_pubnubService.get());
    });
    m_loopTimer->start(Timings::current().presenceSignalMs);
}

void FendalConfig::handleLogout()
{
    m_fendal.user().loginUser().setToken(QString());
    m_fendal.markLoggedOut();
    _teardown(true);
}

void FendalConfig::_teardown(bool logout)
{
    lifecycleUtil().dispose();
    _disConnectPubnub();
    if (logout) {
        // The account's chunked uploads end failed now, while its stores are still open; none
        // may be sent under the next login.
        UploadFilesPool::instance().dropUploadsOf(&m_fendal.file());
        ConcurrentPool::instance().clear();
    }
    if (m_catchUp.reset)
        m_catchUp.reset();
    if (logout && !m_fendal.isChild())
        runDetached(ChildAccountStorage::handleLogout(), nullptr, QStringLiteral("ChildAccountStorage handleLogout"));
    m_fendal.stores().closeAll();
    if (m_loopTimer) {
        m_loopTimer->stop();
        m_loopTimer->deleteLater();
        m_loopTimer = nullptr;
    }
}

} // namespace fendal
