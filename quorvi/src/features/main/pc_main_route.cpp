/*
 * Builds the route entry of the main window: one function makes the page, the other registers the
 * controllers that page looks up. Both capture parts by value, so they stay usable after this call
 * returns.
 */
#include "features/main/pc_main_route.h"

#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"

namespace quorvi {

RouteDefinition pcMainRoute(PcMainRouteParts parts)
{
    return {RoutePages::pcMain, [parts](WindowContext &context) -> Page * { return new PcMainPage(context, parts); },
            [parts](RouteControllers &controllers) {
                controllers.put<PcMainController>(
                    std::make_unique<PcMainController>(parts.pages, parts.desktop, parts.users, parts.files));
                // The alias hands out a link that is a member of the controller, so it is valid
                // only as long as that controller lives.
                controllers.alias<MainWindowController, PcMainController>(
                    [](PcMainController &controller) { return &controller.windowLink(); });
                controllers.put<PcMainContactController>(std::make_unique<PcMainContactController>(parts.pages));
                controllers.alias<ContactPanesController, PcMainContactController>(
                    [](PcMainContactController &controller) { return &controller.panesLink(); });
                controllers.put<PcMainMeetingRecordController>(std::make_unique<PcMainMeetingRecordController>(parts.pages));
                // An empty std::function would throw when called, hence the test.
                if (parts.hosted.controllers)
                    parts.hosted.controllers(controllers);
            }};
}

} // namespace quorvi
