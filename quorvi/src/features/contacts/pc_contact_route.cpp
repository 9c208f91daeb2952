#include "features/contacts/pc_contact_route.h"

#include "engine/window_context.h"
#include "features/contacts/add_friend/pc_add_friend_controller.h"
#include "features/contacts/add_friend/pc_add_friend_view.h"
#include "features/contacts/add_friend/pc_verify_friend_view.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/user_info/pc_user_detail_view.h"
#include "features/contacts/user_info/user_info_popups.h"
#include "routing/route_pages.h"

namespace quorvi {

void putContactControllers(RouteControllers &controllers, const PageContext &pages, DesktopIntegration &desktop,
                           ChatNavigation &chats)
{
    controllers.put<PcContactController>(std::make_unique<PcContactController>(pages, desktop, chats));
    controllers.alias<ContactListController, PcContactController>(
        [](PcContactController &controller) { return &controller.listLink(); });
    if (pages.instances)
        controllers.put<UserInfoPopupController>(std::make_unique<PcUserInfoPopups>(pages.window, *pages.instances, chats));
}

QWidget *makeContactRightPane(WindowContext &window, ChatNavigation &chats, ContactPageRightType type, QWidget *parent)
{
    auto *contacts = window.registry().find<PcContactController>();
    if (!contacts)
        return nullptr;
    switch (type) {
    case ContactPageRightType::userDetail:
        return new PcUserDetailView(window, PcUserDetailController::ensure(contacts->pageContext()), chats, parent);
    case ContactPageRightType::addFriend:
        if (auto *search = window.registry().find<PcAddFriendController>())
            return new PcAddFriendRightView(window, *search, parent);
        return nullptr;
    case ContactPageRightType::verifyFriend:
        return new PcVerifyFriendView(window, *contacts, parent);
    case ContactPageRightType::noData:
        break;
    }
    return nullptr;
}

QWidget *makeContactPage(WindowContext &window, ContactSearchParts search, QWidget *parent)
{
    auto *controller = window.registry().find<PcContactController>();
    if (!controller)
        return nullptr;
    return new PcContactPage(window, *controller, search, parent);
}

} // namespace quorvi
