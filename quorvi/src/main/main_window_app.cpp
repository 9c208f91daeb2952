#include "main/main_window_app.h"

#include "features/settings/pc_main_setting_page.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "channel/method_channel.h"
#include "config/config.h"
#include "config/fendal.h"
#include "desktop/app_desktop.h"
#include "desktop/app_version_manager.h"
#include "desktop/window_config.h"
#include "exception/im_error.h"
#include "features/floating_window/message_floating.h"
#include "features/settings/pc_main_setting_page.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/voice_call_overlays.h"
#include "features/preview/main_side/preview_util.h"
#include "im_widgets/placeholder_page.h"
#include "main/app_engine.h"
#include "main/error_hooks.h"
#include "main/fps_meter.h"
#include "features/chat/cells/pc_voice_msg_play_manager.h"
#include "features/chat/forward/pc_forward_page.h"
#include "features/groups/select_member/pc_select_member_page.h"
#include "main/im_lifecycle_util.h"
#include "main/route_table.h"
#include "main/window_control.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/connectivity.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/file_download_manager.h"
#include "manager/login_manager.h"
#include "manager/message_manager.h"
#include "manager/user_info_manager.h"
#include "pubnub/pubnub_service.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/settings.h"
#include "utils/im_file_util.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvi {

namespace {

// The call manager's member picker: the window's picker in its voice-call purpose.
class VoiceCallPickerLink : public VoiceCallMemberPicker {
public:
    explicit VoiceCallPickerLink(WindowContext &window) : m_window(window) {}
    QCoro::Task<std::optional<QList<fendal::UserModel>>> show() override
    {
        auto *picker = m_window.registry().find<MemberPickerController>();
        if (!picker)
            co_return std::nullopt;
        auto picking = picker->show(PcSelectMemberType::voiceCall);
        co_return co_await std::move(picking);
    }

private:
    WindowContext &m_window;
};

constexpr QSize kDesignSize(1199, 857);

// The user service's failures reach the user as toasts of the main window.
class OverlayToastSink : public fendal::ToastSink {
public:
    explicit OverlayToastSink(OverlayHost &overlay) : m_overlay(&overlay) {}
    void showToastTextCenter(const QString &text) override
    {
        if (m_overlay)
            quorvi::showToastTextCenter(*m_overlay, text);
    }

private:
    QPointer<OverlayHost> m_overlay;
};

// Gives every library instance its message manager, and the child accounts' unread total to the
// badge, while the parts they report to exist.
class MessageManagerLink : public QObject {
public:
    MessageManagerLink(FendalManager &instances, MessageManagerContext context)
        : m_instances(instances)
    {
        instances.setMessageManagerFactory([context](fendal::Fendal &instance) {
            return std::make_unique<MessageManager>(instance, context);
        });
        DesktopIntegration &desktop = context.desktop;
        connect(&instances, &FendalManager::childUnreadCounted, this,
                [&desktop](qint64 total) { desktop.setupChildAccountTotalUnReadCount(total); });
    }
    // The managers stop here; they go with their instances.
    ~MessageManagerLink() override { m_instances.setMessageManagerFactory({}); }

private:
    FendalManager &m_instances;
};

} // namespace

MainWindowApp::MainWindowApp(Options options, QObject *parent)
    : QObject(parent), m_server(std::move(options.server)), m_pubNub(std::move(options.pubNub)),
      m_lifecycleBuses(std::move(options.lifecycleBuses)), m_rtcEngine(std::move(options.rtcEngine))
{
    m_engine = &m_parts.add(QStringLiteral("window"), std::make_unique<AppEngine>(AppEngine::Role::main));
    m_engine->root()->setWindowTitle(QStringLiteral("Tessbon"));
    // Before the instances: the main instance's user service shows its failures through it.
    m_toastSink = &m_parts.add(QStringLiteral("toast sink"), std::make_unique<OverlayToastSink>(m_engine->overlay()));
    ChannelMessenger *messenger = options.messenger;
    if (!messenger)
        messenger = &m_parts.add(QStringLiteral("host channels"), std::make_unique<ChannelMessenger>());
    m_fileUtil = &m_parts.add(QStringLiteral("file opener"),
                              options.fileUtil ? std::move(options.fileUtil) : std::make_unique<IMFileUtil>());
    Connectivity &connectivity = m_parts.add(QStringLiteral("connectivity"),
                                             options.connectivity ? std::move(options.connectivity)
                                                                  : std::unique_ptr<Connectivity>(std::make_unique<SystemConnectivity>()));
    // Made with the main instance and followed by every instance: it outlives them.
    m_lifecycleSource = &m_parts.add(QStringLiteral("application lifecycle"),
                                     std::make_unique<std::unique_ptr<fendal::LinuxAppLifecycleSource>>());
    m_instances = &m_parts.add(QStringLiteral("library instances"), std::make_unique<FendalManager>(&m_engine->translations()));
    m_errorHooks = &m_parts.add(QStringLiteral("error hooks"), std::make_unique<ErrorHooks>(*m_instances));
    m_windowConfig = &m_parts.add(QStringLiteral("window roles"), std::make_unique<WindowConfig>(*m_engine));
    m_chats = &m_parts.add(QStringLiteral("chat navigation"), std::make_unique<ChatNavigation>(m_engine->registry(), *m_instances));
    m_userInfo = &m_parts.add(QStringLiteral("user display data"), std::make_unique<UserInfoManager>());
    if (options.desktop)
        m_desktop = &m_parts.add(QStringLiteral("desktop"), std::move(options.desktop));
    else
        m_desktop = &m_parts.add(QStringLiteral("desktop"),
                                 std::unique_ptr<DesktopIntegration>(std::make_unique<AppDesktop>(
                                     *m_engine, *m_windowConfig, *m_instances, *messenger, std::move(options.audio))));
    m_loginManager = &m_parts.add(QStringLiteral("login"),
                                  std::make_unique<LoginManager>(*m_engine, *m_instances, *m_desktop, *m_chats));
    m_fileDownloads = &m_parts.add(QStringLiteral("file downloads"), std::make_unique<FileDownloadManager>(*m_engine, *m_instances));
    m_burningTimers = &m_parts.add(QStringLiteral("self-destruct countdowns"),
                                   std::make_unique<BurningMessageTimerManager>(*m_instances));
    m_checkNetwork = &m_parts.add(QStringLiteral("network watcher"), std::make_unique<CheckNetwork>(*m_instances, connectivity));
    m_parts.add(QStringLiteral("message managers"),
                std::make_unique<MessageManagerLink>(
                    *m_instances, MessageManagerContext{*m_engine, *m_desktop, *m_loginManager, *m_instances, *m_userInfo, *m_chats}));
    m_lifecycle = &m_parts.add(QStringLiteral("input focus"), std::make_unique<ImLifecycleUtil>());
    // The multi-window service's orders for this window: "show" brings it forward as the tray does.
    WindowConfig &windows = *m_windowConfig;
    m_parts.add(QStringLiteral("window control"),
                std::make_unique<WindowControl>(messenger, window(),
                                                WindowControl::Actions{.show = [&windows] { windows.show(); },
                                                                       .close = [&windows] { windows.onWindowClose(); }}));
    // The chat cells' media preview: its state comes with the first preview.
    m_engine->registry().put<MediaPreviewController>(std::make_unique<PreviewUtil>(pageContext(), messenger));
    // The member picker and the forward dialog over this window.
    m_engine->registry().put<MemberPickerController>(std::make_unique<PcSelectMemberTool>(pageContext()));
    m_engine->registry().put<ForwardPageController>(std::make_unique<PcForwardPageOpener>(pageContext()));
    AppDesktop *ownDesktop = appDesktop();
    // Voice messages on the desktop's shared player, one at a time in the window.
    auto &voicePlayer = m_parts.add(QStringLiteral("voice messages"),
                                    std::make_unique<PcVoiceMsgPlayManager>(ownDesktop ? &ownDesktop->sounds() : nullptr,
                                                                            m_engine->registry()));
    m_engine->router()->setRoutes(mainWindowRoutes(
        pageContext(), *m_windowConfig,
        MainPageParts{*m_chats, *m_desktop, *m_userInfo, *m_fileUtil, *m_checkNetwork, *m_burningTimers,
                      ownDesktop ? &ownDesktop->appChannel() : nullptr, m_fileDownloads, &voicePlayer}));
    // The frame's settings tab is made through it while the window lives.
    m_engine->registry().put<SettingsTabViews>(std::make_unique<SettingsTabFactory>(
        pageContext(), SettingsServices{ownDesktop ? &ownDesktop->memory() : nullptr, m_desktop, m_checkNetwork}));
}

MainWindowApp::~MainWindowApp()
{
    // The window's last hiding, while it goes, is no lifecycle change.
    window()->removeEventFilter(this);
    // The pages and controllers first: they use every part below.
    m_engine->closeScreens();
    m_parts.clear();
}

QWidget *MainWindowApp::window() const { return m_engine->root(); }

AppDesktop *MainWindowApp::appDesktop() const { return dynamic_cast<AppDesktop *>(m_desktop); }

PageContext MainWindowApp::pageContext() const { return PageContext{*m_engine, m_instances, m_loginManager}; }

FpsMeter *MainWindowApp::fpsMeter() const { return m_fpsMeter; }

VoiceCallManager *MainWindowApp::voiceCallManager() const { return m_voiceCall; }

MessageFloatingController &MainWindowApp::floatingController()
{
    ControllerRegistry &registry = m_engine->registry();
    if (auto *controller = registry.find<MessageFloatingController>())
        return *controller;
    return *registry.put<MessageFloatingController>(std::make_unique<MessageFloatingController>(pageContext()));
}

fendal::LinuxAppLifecycleSource *MainWindowApp::lifecycleSource() const { return m_lifecycleSource->get(); }

bool MainWindowApp::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (*m_lifecycleSource && watched == window()
        && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange))
        (*m_lifecycleSource)->setMainWindowShown(window()->isVisible() && !window()->isMinimized());
    return QObject::eventFilter(watched, event);
}

void MainWindowApp::attachMain(std::unique_ptr<fendal::Fendal> main)
{
    m_instances->setMain(std::move(main));
    // Every instance follows the desktop's session and the main window, logged through the main one.
    QPointer<fendal::Fendal> log(m_instances->main());
    *m_lifecycleSource = std::make_unique<fendal::LinuxAppLifecycleSource>(m_lifecycleBuses, [log](const QString &line) {
        if (log)
            fendal::runDetached(log->logFile().writeToLogFile(line), log, QStringLiteral("lifecycle log"));
    });
    m_instances->setLifecycleSource(m_lifecycleSource->get());
    window()->installEventFilter(this);
    m_instances->main()->user().setToastSink(m_toastSink);
    // Queued: the request that met the refusal finishes before the pages it served go.
    connect(m_instances->main(), &fendal::Fendal::tokenRejected, m_loginManager, &LoginManager::handleTokenRejected,
            Qt::QueuedConnection);
    m_instances->setupMainMessageManager();
    m_checkNetwork->start();
    // One call manager for the window's life; the registry ends it with the window's screens.
    m_voiceCall = m_engine->registry().put<CallController>(
        std::make_unique<VoiceCallManager>(*m_engine, *m_instances, *m_desktop));
    // Its banner and floating window; the manager goes first, with the window's screens.
    m_voiceCall->setViews(&m_parts.add(QStringLiteral("voice call views"),
                                       std::make_unique<VoiceCallOverlays>(*m_engine, *m_voiceCall)));
    // A group call asks for the members to ring with the window's member picker.
    m_voiceCall->setMemberPicker(&m_parts.add(QStringLiteral("voice call member picker"),
                                              std::make_unique<VoiceCallPickerLink>(*m_engine)));
}

QString MainWindowApp::realtimeLogLine(const QString &logger, const QDateTime &time, bool isError, const QString &message)
{
    // The clock gives milliseconds only, so the microseconds (written when not zero) never show.
    return logger + QStringLiteral(": [") + time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("] ")
        + (isError ? QStringLiteral("severe") : QStringLiteral("warning")) + QStringLiteral(": ") + message;
}

void MainWindowApp::routeRealtimeLog(bool isError, const QString &message)
{
    fendal::Fendal *main = m_instances->main();
    if (!main)
        return;
    const QString line = realtimeLogLine(kRealtimeLoggerName, QDateTime::currentDateTime(), isError, message);
    fendal::runDetached(main->logFile().writeToLogFile(line), main, QStringLiteral("realtime log"));
}

QCoro::Task<> MainWindowApp::run()
{
    const QPointer<MainWindowApp> self(this);
    m_errorHooks->install();
    try {
        co_await configInit();
        if (!self)
            co_return;
        if (AppDesktop *desktop = appDesktop())
            desktop->memory().start();
        const bool showFps = fendal::Storage::getBool(kShowFpsKey, false);
        co_await app();
        if (!self)
            co_return;
        // Off by default: then nothing of the meter exists and nothing of it wakes the process.
        if (showFps)
            m_fpsMeter = new FpsMeter(window());
        m_started = true;
        Q_EMIT started();
    } catch (...) {
        if (!self)
            co_return;
        m_errorHooks->onZoneError(fendal::describeException(std::current_exception()), ErrorHooks::currentStackTrace());
        showFailure();
    }
}

void MainWindowApp::showFailure()
{
    // The window shows the error mark in place of the application, and why when the settings lack
    // a realtime key (a stored login cannot resume without one).
    QWidget *failure = new ErrorViewPage(*m_engine, QString());
    if (!m_missingRealtimeKey.isEmpty()) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("startFailure"));
        auto *layout = new QVBoxLayout(page);
        layout->addStretch(1);
        layout->addWidget(failure, 0, Qt::AlignHCenter);
        auto *reason = new QLabel(m_missingRealtimeKey);
        reason->setObjectName(QStringLiteral("startFailureReason"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignCenter);
        IMTextStyle::textStyle(QColor(0x33, 0x33, 0x33), 14).applyTo(reason);
        // Its font first: the height is that of its lines at this width.
        reason->setFixedWidth(520);
        reason->setMinimumHeight(reason->heightForWidth(520) + 4);
        layout->addSpacing(12);
        layout->addWidget(reason, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        failure = page;
    }
    m_engine->setContent(failure);
    if (Router *router = m_engine->router())
        router->stack()->hide();
    window()->resize(kDesignSize);
    window()->show();
}

AppLocale MainWindowApp::startLocale() const
{
    const fendal::LoginUserData account;
    QString language = account.language();
    if (language.isEmpty())
        language = account.lastLanguage();
    if (language.isEmpty())
        language = QStringLiteral("zh");
    QString country = account.countryCode();
    if (country.isEmpty())
        country = account.lastCountryCode();
    if (country.isEmpty())
        country = QStringLiteral("TW");
    return AppLocale{language, country};
}

QCoro::Task<> MainWindowApp::configInit()
{
    const QPointer<MainWindowApp> self(this);
    AppEngine &engine = *m_engine;

    // The notification permission is asked before anything else.
    if (AppDesktop *desktop = appDesktop())
        desktop->notifications().initAppNotification();

    co_await fendal::Storage::getInstance();
    if (!self)
        co_return;
    engine.registry().put<ThemeController>(std::make_unique<ThemeController>());

    Config::appLanguagePath = Config::defaultLanguagePath();
    fendal::runDetached(Config::loadLocalDownloadedLanguage(&engine.translations()), &engine.translations(),
                        QStringLiteral("loadLocalDownloadedLanguage"));
    engine.registry().put<GlobalService>(std::make_unique<GlobalService>());

    // The application speaks the main account's language from its first frame on.
    engine.translations().setLocale(startLocale());
    fendal::PubNubConfig pubNub;
    if (m_pubNub) {
        pubNub = *m_pubNub;
    } else {
        const fendal::Settings &settings = fendal::Settings::current();
        pubNub = fendal::PubNubConfig{settings.pubnubPublishKey, settings.pubnubSubscribeKey, settings.pubnubCipherKey};
    }
    // Said at the start, on the console and (should the start fail on it) in the window: the
    // account could never connect.
    m_missingRealtimeKey = fendal::missingRealtimeKeyText(pubNub);
    if (!m_missingRealtimeKey.isEmpty())
        qWarning("Tessbon: %s", qPrintable(m_missingRealtimeKey));
    pubNub.logRouter = [self](bool isError, const QString &message) {
        if (self)
            self->routeRealtimeLog(isError, message);
    };
    const fendal::ErrorMap errorMap{{90005, engine.translations().tr(QStringLiteral("operation_failure"))}};
    const fendal::ServerConfig server = m_server ? *m_server : Config::_getEnvConfig();

    auto initialize = fendal::Fendal::initialize(errorMap, pubNub, server, std::nullopt, std::move(m_rtcEngine));
    std::unique_ptr<fendal::Fendal> main = co_await std::move(initialize);
    if (!self)
        co_return;
    attachMain(std::move(main));
}

void MainWindowApp::wrapPages()
{
    Router *router = m_engine->router();
    QLayout *layout = m_engine->root()->layout();
    layout->removeWidget(router->stack());
    auto *floating = new MessageFloatingWindow(*m_engine, router->stack(), floatingController());
    floating->setObjectName(QStringLiteral("MessageFloatingWindow"));
    m_engine->setContent(floating);
}

QCoro::Task<> MainWindowApp::app()
{
    const QPointer<MainWindowApp> self(this);
    Router &router = *m_engine->router();
    wrapPages();

    // At every showing of the main window: the version check, and the child accounts a moment later.
    connect(&router, &Router::routeChanged, this, [this](const QString &route) {
        if (route != RoutePages::pcMain)
            return;
        if (appDesktop())
            fendal::runDetached(AppVersionManager::getAppVersionInfo(*m_engine, *m_instances, *m_fileUtil), m_engine,
                                QStringLiteral("getAppVersionInfo"));
        fendal::ClockTimer::singleShot(kChildAccountDelayMs, this, [this] {
            fendal::runDetached(m_instances->requestChildAccountList(), m_instances,
                                QStringLiteral("requestChildAccountList"));
        });
    });

    const bool hasToken = !m_instances->main()->loginUserData().token().isEmpty();
    if (hasToken) {
        co_await m_loginManager->handleLoginSuccess();
        if (!self)
            co_return;
        m_firstRoute = RoutePages::pcMain;
    } else {
        m_firstRoute = RoutePages::pcLogin;
    }
    // The window takes its role before the first page shows.
    if (hasToken)
        m_windowConfig->setupMainWindow();
    else
        m_windowConfig->setupLoginWindow();
    router.offAllNamed(m_firstRoute);
}

} // namespace quorvi
