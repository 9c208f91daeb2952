#pragma once

#include "base/base_controller.h"

#include <QWidget>
#include <functional>

namespace quorvi {

class ChatNavigation;
class FendalManager;
class NetworkStatusSource;
class RouteControllers;
class WindowContext;

// The conversation pane as the main page's route hosts it: its controller (found by the shell as
// ConversationListController too) and its view.
void putConversationControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats);
// The pane for the registered controller; null when none is registered.
QWidget *makeConversationView(WindowContext &window, ChatNavigation &chats, FendalManager &instances,
                              NetworkStatusSource &network, QWidget *parent,
                              std::function<QWidget *(QWidget *parent)> clubMembers = {});

} // namespace quorvi
