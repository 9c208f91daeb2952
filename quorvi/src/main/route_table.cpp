#include "main/route_table.h"

#include "features/login/desktop/pc_login_route.h"
#include "features/settings/pc_main_setting_page.h"
#include "im_widgets/placeholder_page.h"

namespace quorvi {

namespace {
RouteDefinition withoutTransition(RouteDefinition route)
{
    route.transition = RouteTransition::none;
    return route;
}
} // namespace

QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows)
{
    return {
        placeholderRoute(RoutePages::notificationList),
        placeholderRoute(RoutePages::language),
        placeholderRoute(RoutePages::voiceRoom),
        placeholderRoute(RoutePages::voiceInitUser),
        pcLoginRoute(pages, windows),
        // Until the main window's frame hosts it, "/pcMain" shows the settings tab alone. The main
        // window comes without a transition.
        withoutTransition(settingsTabRoute(RoutePages::pcMain)),
    };
}

} // namespace quorvi
