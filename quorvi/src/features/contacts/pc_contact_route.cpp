#include "features/contacts/pc_contact_route.h"

#include "engine/window_context.h"
#include "features/contacts/contact_controllers.h"
#include "routing/route_pages.h"

namespace quorvi {

void putContactControllers(RouteControllers &controllers, const PageContext &pages, DesktopIntegration &desktop,
                           ChatNavigation &chats)
{
    controllers.put<PcContactController>(std::make_unique<PcContactController>(pages, desktop, chats));
    controllers.alias<ContactListController, PcContactController>(
        [](PcContactController &controller) { return &controller.listLink(); });
}

QWidget *makeContactPage(WindowContext &window, ContactSearchParts search, QWidget *parent)
{
    auto *controller = window.registry().find<PcContactController>();
    if (!controller)
        return nullptr;
    return new PcContactPage(window, *controller, search, parent);
}

} // namespace quorvi
