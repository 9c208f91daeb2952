#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "routing/route_pages.h"

#include <QWidget>
#include <functional>

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;
class IMFileUtil;
class UserInfoManager;

// The views of other features that the main page's tabs host, and the controllers they need while
// the page lives; the route table fills them. A missing view leaves its pane with the default view.
struct PcMainHostedViews {
    using View = std::function<QWidget *(WindowContext &window, QWidget *parent)>;
    // The chat tab's left pane.
    View conversationPane;
    // The chat tab's right pane while a chat is open (made when one opens, gone when it closes).
    View chatPane;
    // The contacts tab's left pane.
    View contactList;
    // The contacts tab's right pane of a type (made anew whenever the type changes); none or
    // null: the default view.
    std::function<QWidget *(WindowContext &window, ContactPageRightType type, QWidget *parent)> contactRight;
    // The meetings tab's left pane, and its right pane for the selected record.
    View meetingList;
    std::function<QWidget *(WindowContext &window, qint64 summaryId, QWidget *parent)> meetingDetail;
    // The whole settings tab.
    View settings;
    // Registered with the page's route before the page is made.
    std::function<void(RouteControllers &controllers)> controllers;
};

// What the main page works with.
struct PcMainRouteParts {
    PageContext pages;
    ChatNavigation &chats;
    DesktopIntegration &desktop;
    UserInfoManager &users;
    IMFileUtil &files;
    PcMainHostedViews hosted;
};

// The route "/pcMain": PcMainPage with PcMainController (found by the shell as
// MainWindowController too), the contacts and meetings tabs' controllers and the hosted views'.
RouteDefinition pcMainRoute(PcMainRouteParts parts);

} // namespace quorvi
