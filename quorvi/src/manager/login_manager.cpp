#include "manager/login_manager.h"

#include "main/app_engine.h"
#include "engine/screen_controllers.h"
#include "exception/im_error.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"

#include <QPointer>

namespace quorvi {

QCoro::Task<> LoginManager::handleLoginSuccess()
{
    if (!m_engine.fendalManager() || !m_engine.fendalManager()->main())
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    // Back navigation is the application's own: no route is popped by the platform.
    co_return;
}

QCoro::Task<> LoginManager::handleLogout()
{
    if (m_logoutGuard)
        co_return;
    m_logoutGuard = true;
    if (auto *call = m_engine.registry().find<CallController>()) {
        if (call->isCalling())
            call->requestLeaveRoom();
        else
            call->onHangUpCall();
    }
    m_engine.currentChatChannel.set(QString());
    m_logoutGuard = false;

    const QPointer<AppEngine> engine(&m_engine);
    co_await m_engine.desktop().hideCurrentWindow();
    if (!engine)
        co_return;
    if (Router *router = m_engine.router())
        router->offAllNamed(RoutePages::pcLogin);
    m_engine.desktop().switchToLoginWindow();
    if (FendalManager *manager = m_engine.fendalManager())
        manager->clearData();
    m_engine.desktop().logoutHandle();
}

} // namespace quorvi
