/*
 * Builds the login route from a page factory and a controller factory that runs later, so `pages`
 * is copied into it while `windows` and `network` are held by reference and must outlive the
 * route.
 */
#include "features/login/desktop/pc_login_route.h"

#include "features/login/desktop/pc_login_controller.h"
#include "features/login/desktop/pc_login_view.h"

namespace quorvi {

RouteDefinition pcLoginRoute(const PageContext &pages, WindowConfig &windows, NetworkStatusSource &network)
{
    return {RoutePages::pcLogin, [](WindowContext &context) -> Page * { return new PCLoginView(context); },
            [pages, &windows, &network](RouteControllers &controllers) {
                controllers.put<PCLoginController>(std::make_unique<PCLoginController>(pages, windows, &network));
            },
            RouteTransition::none};
}

} // namespace quorvi
