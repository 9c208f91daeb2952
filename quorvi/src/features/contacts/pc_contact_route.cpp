/*
 * Makes the widgets of the contacts tab's two panes and registers its user popups for a route. The
 * right pane depends on the window's registry: the detail gets its controller through ensure,
 * while the add-friend and verify panes are built only when their controller is already
 * registered.
 */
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

void putContactControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats)
{
    // The popups take the instances by reference, so without them nothing is registered.
    if (pages.instances)
        controllers.put<UserInfoPopupController>(std::make_unique<PcUserInfoPopups>(pages.window, *pages.instances, chats));
}

QWidget *makeContactRightPane(const PageContext &pages, ChatNavigation &chats, ContactPageRightType type, QWidget *parent)
{
    WindowContext &window = pages.window;
    switch (type) {
    case ContactPageRightType::userDetail:
        // Also from the add-friend search, while the contact page is away.
        return new PcUserDetailView(window, PcUserDetailController::ensure(pages), chats, parent);
    case ContactPageRightType::addFriend:
        // Only looked up, never made here; null leaves the right pane without content.
        if (auto *search = window.registry().find<PcAddFriendController>())
            return new PcAddFriendRightView(window, *search, parent);
        return nullptr;
    case ContactPageRightType::verifyFriend:
        // This controller comes and goes with the contact page, so there is none while the
        // add-friend view has replaced that page.
        if (auto *contacts = window.registry().find<PcContactController>())
            return new PcVerifyFriendView(window, *contacts, parent);
        return nullptr;
    case ContactPageRightType::noData:
        break;
    }
    return nullptr;
}

QWidget *makeContactPane(WindowContext &window, ContactPageParts parts, QWidget *parent)
{
    return new PcContactLeftPane(window, std::move(parts), parent);
}

} // namespace quorvi
