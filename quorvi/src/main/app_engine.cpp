#include "main/app_engine.h"

#include "base/overlay/overlay_host.h"
#include "engine/throttle_table.h"
#include "desktop/window_config.h"
#include "exception/im_error.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/check_network.h"
#include "manager/desktop_integration.h"
#include "manager/file_download_manager.h"
#include "manager/login_manager.h"
#include "manager/user_info_manager.h"
#include "manager/connectivity.h"
#include "manager/fendal_manager.h"
#include "im_widgets/placeholder_page.h"
#include "routing/router.h"
#include "utils/im_file_util.h"

#include <QVBoxLayout>
#include <QWidget>

namespace quorvi {

AppEngine::AppEngine(Role role, std::unique_ptr<Connectivity> connectivity, QObject *parent)
    : WindowContext(parent), m_role(role), m_translations(std::make_unique<Translations>()), m_root(std::make_unique<QWidget>())
{
    m_translations->installBuiltIn();
    connect(m_translations.get(), &Translations::localeChanged, this, &AppEngine::retranslatePages);
    connect(m_translations.get(), &Translations::tablesChanged, this, &AppEngine::retranslatePages);

    auto *layout = new QVBoxLayout(m_root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (role == Role::main) {
        m_fendalManager = std::make_unique<FendalManager>(this);
        m_connectivity = connectivity ? std::move(connectivity) : std::make_unique<SystemConnectivity>();
        m_router = std::make_unique<Router>(*this, RoutePages::routers(), [](WindowContext &context, const QString &route) {
            return new ErrorViewPage(context, route);
        });
        layout->addWidget(m_router->stack());
    }
    m_overlay = new OverlayHost(m_root.get(), m_translations.get());
    m_throttle = new ThrottleTable(this);
    markRoot(m_root.get());
}

AppEngine::~AppEngine()
{
    // The window's tray and event filter go before the window; pages first, then their
    // controllers, then what the controllers use.
    m_windowConfig.reset();
    m_router.reset();
    m_root.reset();
    m_registry.clear();
    m_burningTimers.reset();
    m_fileDownloads.reset();
    m_loginManager.reset();
    // The message managers go before the desktop they report to.
    if (m_fendalManager)
        m_fendalManager->disposeMessageManagers();
    m_desktop.reset();
    m_userInfo.reset();
    m_checkNetwork.reset();
    m_connectivity.reset();
    m_fendalManager.reset();
}

CheckNetwork &AppEngine::checkNetwork()
{
    if (!m_checkNetwork) {
        if (!m_fendalManager || !m_fendalManager->main())
            throw fendal::Exception(QStringLiteral("CheckNetwork needs the main instance"));
        m_checkNetwork = std::make_unique<CheckNetwork>(*m_fendalManager->main(), *m_connectivity);
    }
    return *m_checkNetwork;
}

DesktopIntegration &AppEngine::desktop() const
{
    if (!m_desktop)
        throw fendal::Exception(QStringLiteral("DesktopIntegration is not installed"));
    return *m_desktop;
}

void AppEngine::setDesktop(std::unique_ptr<DesktopIntegration> desktop)
{
    m_desktop = std::move(desktop);
}

LoginManager &AppEngine::loginManager()
{
    if (!m_loginManager)
        m_loginManager = std::make_unique<LoginManager>(*this);
    return *m_loginManager;
}

UserInfoManager &AppEngine::userInfo()
{
    if (!m_userInfo)
        m_userInfo = std::make_unique<UserInfoManager>();
    return *m_userInfo;
}

FileDownloadManager &AppEngine::fileDownloads()
{
    if (!m_fileDownloads)
        m_fileDownloads = std::make_unique<FileDownloadManager>(*this);
    return *m_fileDownloads;
}

BurningMessageTimerManager &AppEngine::burningTimers()
{
    if (!m_burningTimers) {
        if (!m_fendalManager || !m_fendalManager->main())
            throw fendal::Exception(QStringLiteral("BurningMessageTimerManager needs the main instance"));
        m_burningTimers = std::make_unique<BurningMessageTimerManager>(*m_fendalManager->main());
    }
    return *m_burningTimers;
}

WindowConfig &AppEngine::windowConfig()
{
    if (!m_windowConfig)
        m_windowConfig = std::make_unique<WindowConfig>(*this);
    return *m_windowConfig;
}

IMFileUtil &AppEngine::fileUtil()
{
    if (!m_fileUtil)
        m_fileUtil = std::make_unique<IMFileUtil>();
    return *m_fileUtil;
}

void AppEngine::setFileUtil(std::unique_ptr<IMFileUtil> fileUtil)
{
    m_fileUtil = std::move(fileUtil);
}

void AppEngine::setContent(QWidget *content)
{
    m_root->layout()->addWidget(content);
    m_overlay->raise();
}

void AppEngine::retranslatePages()
{
    for (Page *page : m_root->findChildren<Page *>())
        page->retranslate();
}

} // namespace quorvi
