#include "manager/login_manager.h"

#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "manager/chat_navigation.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "util/detached.h"

#include <QPointer>

namespace quorvi {

LoginManager::LoginManager(WindowContext &window, FendalManager &instances, DesktopIntegration &desktop,
                           ChatNavigation &chats, QObject *parent)
    : QObject(parent), m_window(window), m_instances(instances), m_desktop(desktop), m_chats(chats)
{
}

QCoro::Task<> LoginManager::handleLoginSuccess()
{
    if (!m_instances.main())
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    // Back navigation is the application's own: no route is popped by the platform.
    co_return;
}

QCoro::Task<> LoginManager::handleLogout()
{
    if (m_logoutGuard)
        co_return;
    m_logoutGuard = true;
    const QPointer<LoginManager> self(this);
    if (auto *call = m_window.registry().find<CallController>()) {
        if (call->isCalling()) {
            // Awaited: the instances dropped below would cut the leave short.
            auto leave = call->requestLeaveRoom();
            co_await std::move(leave);
            if (!self)
                co_return;
        } else {
            call->onHangUpCall();
        }
    }
    m_chats.currentChatChannel.set(QString());
    m_logoutGuard = false;

    co_await m_desktop.hideCurrentWindow();
    if (!self)
        co_return;
    if (Router *router = m_window.router())
        router->offAllNamed(RoutePages::pcLogin);
    m_desktop.switchToLoginWindow();
    m_instances.clearData();
    m_desktop.logoutHandle();
}

void LoginManager::handleTokenRejected()
{
    Router *router = m_window.router();
    if (!router)
        return;
    const QString route = router->currentRoute();
    if (route.isEmpty() || route == RoutePages::pcLogin)
        return;
    fendal::runDetached(handleLogout(), this, QStringLiteral("handleLogout"));
}

} // namespace quorvi
