#include "main/route_table.h"

#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/contacts/pc_contact_route.h"
#include "features/conversations/pc_conversation_route.h"
#include "features/login/desktop/pc_login_route.h"
#include "features/main/pc_main_route.h"
#include "features/notices/notifi_list_view.h"
#include "features/voice_room/room/voice_room_route.h"
#include "features/settings/language/pc_language_view.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "im_widgets/placeholder_page.h"
#include "manager/fendal_manager.h"

namespace quorvi {

namespace {

// The main page with the views of the features its tabs host.
RouteDefinition mainPageRoute(const PageContext &pages, const MainPageParts &main)
{
    PcMainHostedViews hosted;
    ChatNavigation &chats = main.chats;
    NetworkStatusSource &network = main.network;
    FendalManager *instances = pages.instances;
    DesktopIntegration &desktop = main.desktop;
    hosted.controllers = [pages, &chats, &desktop](RouteControllers &controllers) {
        putConversationControllers(controllers, pages, chats);
        putContactControllers(controllers, pages, desktop, chats);
    };
    hosted.conversationPane = [&chats, &network, instances](WindowContext &window, QWidget *parent) -> QWidget * {
        if (!instances)
            return nullptr;
        // The club's member pane; the chat's emoji panel is not offered to it yet.
        auto clubMembers = [&window](QWidget *at) { return makeClubMemberView(window, {}, at); };
        return makeConversationView(window, chats, *instances, network, parent, clubMembers);
    };
    // The chat tab's right side: the open chat. The input and the panels come with their own views.
    hosted.chatPane = pcChatPane(PcChatViewParts{pages, ChatServices{main.burningTimers, main.users, main.appChannel}, network, {}});
    hosted.contactList = [&chats](WindowContext &window, QWidget *parent) -> QWidget * {
        // The contacts tab shows the conversation search's results with its own tab.
        ContactSearchParts search{[&window, &chats](QWidget *at) { return makeContactSearchResults(window, chats, at); },
                                  contactSearchInput(window)};
        return makeContactPage(window, std::move(search), parent);
    };
    hosted.contactRight = [&chats](WindowContext &window, ContactPageRightType type, QWidget *parent) -> QWidget * {
        return makeContactRightPane(window, chats, type, parent);
    };
    hosted.settings = [](WindowContext &window, QWidget *parent) -> QWidget * {
        auto *views = window.registry().find<SettingsTabViews>();
        return views ? views->createSettingsTab(RoutePages::pcMain, parent) : nullptr;
    };
    return pcMainRoute(PcMainRouteParts{pages, main.chats, main.desktop, main.users, main.files, std::move(hosted)});
}

RouteDefinition withoutTransition(RouteDefinition route)
{
    route.transition = RouteTransition::none;
    return route;
}

} // namespace

QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows, const MainPageParts &main)
{
    return {
        notificationListRoute(pages),
        languageRoute(pages, &main.network),
        voiceRoomRoute(pages, &main.users),
        voiceInitUserRoute(pages),
        pcLoginRoute(pages, windows, main.network),
        // The main window comes without a transition.
        withoutTransition(mainPageRoute(pages, main)),
    };
}

} // namespace quorvi
