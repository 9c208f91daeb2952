#include "main/app_main.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "channel/method_channel.h"
#include "config/config.h"
#include "config/fendal.h"
#include "desktop/app_desktop.h"
#include "desktop/app_version_manager.h"
#include "desktop/window_config.h"
#include "main/app_engine.h"
#include "exception/im_error.h"
#include "features/floating_window/message_floating.h"
#include "main/error_hooks.h"
#include "main/fps_meter.h"
#include "main/im_lifecycle_util.h"
#include "manager/check_network.h"
#include "manager/connectivity.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/login_manager.h"
#include "im_widgets/placeholder_page.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "sub_window/sub_window.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QEvent>
#include <QJsonDocument>
#include <QLayout>
#include <QWidget>
#include <cstdio>

namespace quorvi {

namespace {

constexpr QSize kDesignSize(1199, 857);

// The user service's failures reach the user as toasts of the main window.
class EngineToastSink : public fendal::ToastSink {
public:
    explicit EngineToastSink(AppEngine &engine) : m_engine(&engine) {}
    void showToastTextCenter(const QString &text) override
    {
        if (m_engine)
            quorvi::showToastTextCenter(m_engine->overlay(), text);
    }

private:
    QPointer<AppEngine> m_engine;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Arguments

std::optional<SubWindowArguments> SubWindowArguments::parse(const QStringList &args)
{
    if (args.isEmpty() || args.first() != QLatin1String("multi_window"))
        return std::nullopt;
    SubWindowArguments parsed;
    if (args.size() > 1)
        parsed.windowId = args.at(1).toInt();
    const QString json = args.size() > 2 ? args.last() : QString();
    if (!json.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw fendal::Exception(QStringLiteral("the sub-window's arguments are no JSON object: ") + json);
        parsed.arguments = document.object();
    }
    return parsed;
}

AppLocale SubWindowArguments::locale() const
{
    const QString code = arguments.value(QLatin1String("code")).toString();
    const QString country = arguments.value(QLatin1String("countryCode")).toString();
    return AppLocale{code.isEmpty() ? QStringLiteral("en") : code, country.isEmpty() ? QStringLiteral("US") : country};
}

// ---------------------------------------------------------------------------------------------
// Sub-window

SubWindowApp::SubWindowApp(SubWindowArguments arguments, ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_engine(std::make_unique<AppEngine>(AppEngine::Role::subWindow)), m_messenger(messenger)
{
    m_engine->translations().setLocale(arguments.locale());
    m_page = new SubWindow(*m_engine, arguments.windowId, std::move(arguments.arguments));
    m_engine->setContent(m_page);
    QWidget *top = window();
    top->setWindowTitle(QStringLiteral("Application"));
    top->resize(kDesignSize);
}

SubWindowApp::~SubWindowApp() = default;

QWidget *SubWindowApp::window() const { return m_engine->root(); }

ChannelMessenger *SubWindowApp::messenger() const { return m_messenger; }

// ---------------------------------------------------------------------------------------------
// Main window

AppStartUp::AppStartUp(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_engine(std::make_unique<AppEngine>(AppEngine::Role::main, std::move(m_options.connectivity)))
{
    m_errorHooks = std::make_unique<ErrorHooks>(*m_engine->fendalManager());
    m_engine->root()->setWindowTitle(QStringLiteral("Tessbon"));
}

AppStartUp::~AppStartUp()
{
    // The window's last hiding, while the engine goes, is no lifecycle change.
    window()->removeEventFilter(this);
    m_errorHooks->uninstall();
    // The engine goes first: its instances still write through the hooks' log while they end.
    m_engine.reset();
}

QWidget *AppStartUp::window() const { return m_engine->root(); }

bool AppStartUp::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_lifecycleSource && watched == window()
        && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange))
        m_lifecycleSource->setMainWindowShown(window()->isVisible() && !window()->isMinimized());
    return QObject::eventFilter(watched, event);
}

FpsMeter *AppStartUp::fpsMeter() const { return m_fpsMeter; }

QString AppStartUp::realtimeLogLine(const QString &logger, const QDateTime &time, bool isError, const QString &message)
{
    // The clock gives milliseconds only, so the microseconds (written when not zero) never show.
    return logger + QStringLiteral(": [") + time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("] ")
        + (isError ? QStringLiteral("severe") : QStringLiteral("warning")) + QStringLiteral(": ") + message;
}

void AppStartUp::routeRealtimeLog(bool isError, const QString &message)
{
    fendal::Fendal *main = m_engine->fendalManager()->main();
    if (!main)
        return;
    const QString line = realtimeLogLine(kRealtimeLoggerName, QDateTime::currentDateTime(), isError, message);
    fendal::runDetached(main->logFile().writeToLogFile(line), main, QStringLiteral("realtime log"));
}

QCoro::Task<> AppStartUp::run()
{
    const QPointer<AppStartUp> self(this);
    m_errorHooks->install();
    try {
        co_await configInit();
        if (!self)
            co_return;
        if (AppDesktop *desktop = AppDesktop::of(*m_engine))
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

void AppStartUp::showFailure()
{
    // The window shows the error mark in place of the application.
    auto *failure = new ErrorViewPage(*m_engine, QString());
    m_engine->setContent(failure);
    if (Router *router = m_engine->router())
        router->stack()->hide();
    window()->resize(kDesignSize);
    window()->show();
}

AppLocale AppStartUp::startLocale() const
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

QCoro::Task<> AppStartUp::configInit()
{
    const QPointer<AppStartUp> self(this);
    AppEngine &engine = *m_engine;
    FendalManager &manager = *engine.fendalManager();

    // The desktop first: the notification permission is asked before anything else.
    if (m_options.desktop)
        engine.setDesktop(m_options.desktop(engine));
    else if (m_options.messenger)
        engine.setDesktop(std::make_unique<AppDesktop>(engine, *m_options.messenger));
    if (AppDesktop *desktop = AppDesktop::of(engine))
        desktop->notifications().initAppNotification();

    m_lifecycle = new ImLifecycleUtil(this);
    co_await fendal::Storage::getInstance();
    if (!self)
        co_return;
    engine.registry().put(std::make_unique<ThemeController>());

    Config::appLanguagePath = Config::defaultLanguagePath();
    fendal::runDetached(Config::loadLocalDownloadedLanguage(&engine.translations()), &engine.translations(),
                        QStringLiteral("loadLocalDownloadedLanguage"));
    engine.registry().put(std::make_unique<GlobalService>());

    // The application speaks the main account's language from its first frame on.
    engine.translations().setLocale(startLocale());
    fendal::PubNubConfig pubNub;
    if (m_options.pubNub) {
        pubNub = *m_options.pubNub;
    } else {
        const fendal::Settings &settings = fendal::Settings::current();
        pubNub = fendal::PubNubConfig{settings.pubnubPublishKey, settings.pubnubSubscribeKey, settings.pubnubCipherKey};
    }
    pubNub.logRouter = [self](bool isError, const QString &message) {
        if (self)
            self->routeRealtimeLog(isError, message);
    };
    const fendal::ErrorMap errorMap{{90005, engine.translations().tr(QStringLiteral("operation_failure"))}};
    const fendal::ServerConfig server = m_options.server ? *m_options.server : Config::_getEnvConfig();

    std::unique_ptr<fendal::Fendal> main = co_await fendal::Fendal::initialize(errorMap, pubNub, server);
    if (!self)
        co_return;
    manager.setMain(std::move(main));
    // Every instance follows the desktop's session and the main window, logged through the main one.
    QPointer<fendal::Fendal> log(manager.main());
    m_lifecycleSource = std::make_unique<fendal::LinuxAppLifecycleSource>(m_options.lifecycleBuses, [log](const QString &line) {
        if (log)
            fendal::runDetached(log->logFile().writeToLogFile(line), log, QStringLiteral("lifecycle log"));
    });
    manager.setLifecycleSource(m_lifecycleSource.get());
    window()->installEventFilter(this);
    m_toastSink = std::make_unique<EngineToastSink>(engine);
    manager.main()->user().setToastSink(m_toastSink.get());
    manager.setupMainMessageManager();
    engine.checkNetwork();
}

void AppStartUp::wrapPages()
{
    Router *router = m_engine->router();
    QLayout *layout = m_engine->root()->layout();
    layout->removeWidget(router->stack());
    auto *floating = new MessageFloatingWindow(*m_engine, router->stack());
    floating->setObjectName(QStringLiteral("MessageFloatingWindow"));
    m_engine->setContent(floating);
}

QCoro::Task<> AppStartUp::app()
{
    const QPointer<AppStartUp> self(this);
    AppEngine &engine = *m_engine;
    FendalManager &manager = *engine.fendalManager();
    Router &router = *engine.router();
    wrapPages();

    // At every showing of the main window: the version check, and the child accounts a moment later.
    connect(&router, &Router::routeChanged, this, [this](const QString &route) {
        if (route != RoutePages::pcMain)
            return;
        if (AppDesktop::of(*m_engine))
            fendal::runDetached(AppVersionManager::getAppVersionInfo(*m_engine), m_engine.get(),
                                QStringLiteral("getAppVersionInfo"));
        fendal::ClockTimer::singleShot(kChildAccountDelayMs, this, [this] {
            fendal::runDetached(m_engine->fendalManager()->requestChildAccountList(), m_engine->fendalManager(),
                                QStringLiteral("requestChildAccountList"));
        });
    });

    const bool hasToken = !manager.main()->loginUserData().token().isEmpty();
    if (hasToken) {
        co_await engine.loginManager().handleLoginSuccess();
        if (!self)
            co_return;
        m_firstRoute = RoutePages::pcMain;
    } else {
        m_firstRoute = RoutePages::pcLogin;
    }
    // The window takes its role before the first page shows.
    if (hasToken)
        engine.windowConfig().setupMainWindow();
    else
        engine.windowConfig().setupLoginWindow();
    router.offAllNamed(m_firstRoute);
}

// ---------------------------------------------------------------------------------------------
// Entry

QObject *appMain(const QStringList &args, ChannelMessenger *messenger)
{
    QObject *owner = nullptr;
    if (std::optional<SubWindowArguments> sub = SubWindowArguments::parse(args)) {
        auto *window = new SubWindowApp(std::move(*sub), messenger);
        window->window()->show();
        owner = window;
    } else {
        auto *startUp = new AppStartUp(AppStartUp::Options{
            .messenger = messenger,
            .lifecycleBuses = fendal::SessionBuses{QDBusConnection::systemBus(), QDBusConnection::sessionBus()}});
        // The start-up benchmark waits for this line.
        if (qEnvironmentVariableIsSet("TESSBON_STARTUP_REPORT")) {
            QObject::connect(startUp, &AppStartUp::started, startUp, [] {
                std::fputs("tessbon: first page shown\n", stdout);
                std::fflush(stdout);
            });
        }
        fendal::runDetached(startUp->run(), startUp, QStringLiteral("start-up"));
        owner = startUp;
    }
    // Everything a window's engine owns ends with the application, its stores closed in order.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [guard = QPointer<QObject>(owner)] { delete guard.data(); });
    return owner;
}

} // namespace quorvi
