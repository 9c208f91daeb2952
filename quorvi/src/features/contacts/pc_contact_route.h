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

// The contacts tab's list as the main page's route hosts it: its controller (found by the shell
// as ContactListController too) and its page.
void putContactControllers(RouteControllers &controllers, const PageContext &pages, DesktopIntegration &desktop,
                           ChatNavigation &chats);
// The contacts tab's right pane of `type` (the friend's detail, the add-friend pane, the review of
// an application); null for noData or when what it shows is not registered.
QWidget *makeContactRightPane(WindowContext &window, ChatNavigation &chats, ContactPageRightType type, QWidget *parent);
// The page for the registered controller; null when none is registered. `search`: what the tab
// takes of the shared search.
QWidget *makeContactPage(WindowContext &window, ContactSearchParts search, QWidget *parent);

} // namespace quorvi
