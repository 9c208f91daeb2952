#pragma once

#include "base/base_controller.h"
#include "features/conversations/club/club_member_view.h"

#include <QWidget>
#include <functional>

namespace quorvi {

class ChatNavigation;
class FendalManager;
class NetworkStatusSource;
class RouteControllers;
class TextEditingController;
class WindowContext;

// The conversation pane as the main page's route hosts it: its controller (found by the shell as
// ConversationListController too) and its view.
void putConversationControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats);
// The pane for the registered controller; null when none is registered.
QWidget *makeConversationView(WindowContext &window, ChatNavigation &chats, FendalManager &instances,
                              NetworkStatusSource &network, QWidget *parent,
                              std::function<QWidget *(QWidget *parent)> clubMembers = {});
// The member pane of a club's support account for the registered member list; null without one.
// `emojiPanel`: the chat's emoji panel for the send-to-all dialog.
QWidget *makeClubMemberView(WindowContext &window, EmojiPanelFactory emojiPanel, QWidget *parent);
// The search's result view with the contacts tab's one tab (friends and groups), for the
// registered search; null when none is registered.
QWidget *makeContactSearchResults(WindowContext &window, ChatNavigation &chats, QWidget *parent);
// The text of the contacts tab's search field, kept by the registered search; null without one.
TextEditingController *contactSearchInput(WindowContext &window);

} // namespace quorvi
