#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "features/contacts/pc_contact_page.h"

#include <QWidget>

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;
class RouteControllers;
class WindowContext;

// The contacts tab's controllers that the main page's route holds (the user popups). The contact
// list's own controller (found by the shell as ContactListController too) comes and goes with its
// page.
void putContactControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats);
// The contacts tab's right pane of `type` (the friend's detail, the add-friend pane, the review of
// an application); null for noData or when what it shows is not registered.
QWidget *makeContactRightPane(const PageContext &pages, ChatNavigation &chats, ContactPageRightType type, QWidget *parent);
// The contacts tab's left pane: the contact page or the add-friend search.
QWidget *makeContactPane(WindowContext &window, ContactPageParts parts, QWidget *parent);

} // namespace quorvi
