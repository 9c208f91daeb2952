#include "features/conversations/pc_conversation_route.h"

#include "engine/window_context.h"
#include "features/conversations/club/club_member_controller.h"
#include "features/conversations/club/club_member_view.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/pc_conversation_view.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/search_content_widget.h"
#include "i18n/translations.h"
#include "routing/route_pages.h"

namespace quorvi {

void putConversationControllers(RouteControllers &controllers, const PageContext &pages, ChatNavigation &chats)
{
    controllers.put<PcConversationController>(std::make_unique<PcConversationController>(pages, chats));
    controllers.alias<ConversationListController, PcConversationController>(
        [](PcConversationController &controller) { return &controller.listLink(); });
    controllers.put<ClubMemberController>(std::make_unique<ClubMemberController>(pages, chats));
    controllers.alias<ClubMemberListController, ClubMemberController>(
        [](ClubMemberController &controller) { return &controller.listLink(); });
    controllers.put<ChatSearchController>(std::make_unique<ChatSearchController>(pages));
    controllers.alias<ConversationSearchController, ChatSearchController>(
        [](ChatSearchController &controller) { return &controller.searchLink(); });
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

QWidget *makeClubMemberView(WindowContext &window, EmojiPanelFactory emojiPanel, QWidget *parent)
{
    auto *controller = window.registry().find<ClubMemberController>();
    if (!controller)
        return nullptr;
    return new ClubMemberView(window, *controller, std::move(emojiPanel), parent);
}

QWidget *makeContactSearchResults(WindowContext &window, ChatNavigation &chats, QWidget *parent)
{
    auto *search = window.registry().find<ChatSearchController>();
    if (!search)
        return nullptr;
    const SearchTab tab{SearchTabType::address, window.translations().tr(QStringLiteral("main_contacts"))};
    return new SearchContentWidget({tab}, *search, window, chats, parent);
}

TextEditingController *contactSearchInput(WindowContext &window)
{
    auto *search = window.registry().find<ChatSearchController>();
    return search ? &search->contactSearchInput : nullptr;
}

} // namespace quorvi
