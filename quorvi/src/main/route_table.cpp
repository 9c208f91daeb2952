#include "main/route_table.h"

#include "features/login/desktop/pc_login_route.h"
#include "features/settings/pc_main_setting_page.h"
#include "im_widgets/placeholder_page.h"

namespace quorvi {

QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows)
{
    return {
        placeholderRoute(RoutePages::notificationList),
        placeholderRoute(RoutePages::language),
        placeholderRoute(RoutePages::voiceRoom),
        placeholderRoute(RoutePages::voiceInitUser),
        pcLoginRoute(pages, windows),
        // Until the main window's frame hosts it, "/pcMain" shows the settings tab alone.
        settingsTabRoute(RoutePages::pcMain),
    };
}

} // namespace quorvi
