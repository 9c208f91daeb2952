#include "features/conversations/pc_conversation_route.h"

#include "engine/window_context.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/pc_conversation_view.h"
#include "routing/route_pages.h"

namespace quorvi {

void putConversationControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats)
{
    controllers.put<PcConversationController>(std::make_unique<PcConversationController>(pages, chats));
    controllers.alias<ConversationListController, PcConversationController>(
        [](PcConversationController &controller) { return &controller.listLink(); });
}

QWidget *makeConversationView(WindowContext &window, ChatNavigation &chats, FendalManager &instances,
                              NetworkStatusSource &network, QWidget *parent,
                              std::function<QWidget *(QWidget *parent)> clubMembers)
{
    auto *controller = window.registry().find<PcConversationController>();
    if (!controller)
        return nullptr;
    return new PcConversationView(window, *controller, chats, instances, network, std::move(clubMembers), parent);
}

} // namespace quorvi
