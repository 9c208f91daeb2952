#include "main/route_table.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/banners/message_banners.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/pc_chat_audio_body.h"
#include "features/chat/cells/pc_download_file_view.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "features/chat/input/pc_chat_at_list_view.h"
#include "features/chat/input/pc_chat_input_view.h"
#include "features/chat/panels/pc_chat_top_pin_messages_view.h"
#include "features/chat/panels/pc_chat_user_info_view.h"
#include "features/chat/menu/pc_emoji_reply_detail_dialog.h"
#include "features/chat/phrases/pc_chat_useful_expressions_view.h"
#include "features/contacts/pc_contact_route.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/history/window/pc_history_record_view.h"
#include "features/conversations/pc_conversation_route.h"
#include "features/login/desktop/pc_login_route.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_route.h"
#include "features/meetings/all_list/meeting_record_all_list_controller.h"
#include "features/meetings/all_list/pc_meeting_record_all_list_view.h"
#include "features/meetings/detail/meeting_record_detail_controller.h"
#include "features/meetings/detail/pc_meeting_record_detail_view.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "features/notices/notifi_list_view.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/voice_room_route.h"
#include "features/settings/language/pc_language_view.h"
#include "base/overlay/overlay_dialog.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "im_widgets/placeholder_page.h"
#include "manager/fendal_manager.h"

namespace quorvi {

namespace {

// The chat's text and voice cells for the history's all tab; the cells' context lives as long as the window.
HistoryCellViews historyCells(WindowContext &window, FendalManager &instances, IMFileUtil &files)
{
    auto context = std::make_shared<ChatCellContext>(window, instances, files);
    HistoryCellViews cells;
    cells.makeText = [context](QWidget *parent) -> QWidget * {
        return new CommonChatTextBody(*context, fendal::MessageModel::create(QString()), parent);
    };
    cells.setText = [](QWidget *cell, fendal::MessageModelPtr message) {
        static_cast<CommonChatTextBody *>(cell)->setMessage(std::move(message));
    };
    // Voice messages play in the all tab as in the chat, through the chat's player.
    cells.makeAudio = [context](QWidget *parent) -> QWidget * {
        return new PcChatAudioBody(*context, fendal::MessageModel::create(QString()), parent);
    };
    cells.setAudio = [](QWidget *cell, fendal::MessageModelPtr message) {
        static_cast<PcChatAudioBody *>(cell)->setMessage(std::move(message));
    };
    return cells;
}

// Opens the history window of a chat of the open pane (a one-to-one chat's user panel, a group
// chat's group panel).
std::function<void(QString, QStringList, QString)> historyOpener(const PageContext &pages, IMFileUtil &files,
                                                                 PcChatController &chat, bool group)
{
    const QPointer<PcChatController> alive(&chat);
    return [pages, &files, alive, group](QString channel, QStringList avatars, QString name) {
        if (!alive || !pages.instances || channel.isEmpty())
            return;
        WindowContext &window = alive->window();
        PcHistoryRecordView::open(window,
                                  HistoryRecordParts{pages, HistoryRecordServices{.files = &files},
                                                     historyCells(window, *pages.instances, files)},
                                  channel, avatars, name, group);
    };
}

// The main page with the views of the features its tabs host.
RouteDefinition mainPageRoute(const PageContext &pages, const MainPageParts &main)
{
    PcMainHostedViews hosted;
    ChatNavigation &chats = main.chats;
    NetworkStatusSource &network = main.network;
    FendalManager *instances = pages.instances;
    DesktopIntegration &desktop = main.desktop;
    hosted.controllers = [pages, &chats](RouteControllers &controllers) {
        putConversationControllers(controllers, pages, chats);
        putContactControllers(controllers, pages, chats);
        putMeetingListControllers(controllers, pages);
    };
    hosted.conversationPane = [&chats, &network, instances](WindowContext &window, QWidget *parent) -> QWidget * {
        if (!instances)
            return nullptr;
        // The club's member pane; its send-to-all dialog takes the chat's emoji panel (without
        // the favourites: the dialog sends text).
        EmojiPanelFactory emojiPanel = [](QWidget *at, EmojiPanelActions actions) -> QWidget * {
            return new PcEmojiWidget(std::move(actions.onClose), std::move(actions.onEmoji), false, std::nullopt, at);
        };
        auto clubMembers = [&window, emojiPanel](QWidget *at) { return makeClubMemberView(window, emojiPanel, at); };
        return makeConversationView(window, chats, *instances, network, parent, clubMembers);
    };
    // The chat tab's right side: the open chat. The input and the panels come with their own views.
    PcChatPanels chatPanels;
    chatPanels.input = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new PcChatInputView(chat, parent); };
    chatPanels.atList = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new PcChatAtListHost(chat, parent); };
    // A group chat's settings panel; its history row opens the chat's history window.
    IMFileUtil &files = main.files;
    UserInfoManager &users = main.users;
    chatPanels.groupPanel = [pages, &files, &chats, &users](PcChatController &chat, QWidget *parent) -> QWidget * {
        return new PcGroupManagerView(chat.window(), chat, GroupPanelServices{&chats, &users},
                                      historyOpener(pages, files, chat, true), parent);
    };
    // A one-to-one chat's settings panel: the peer, remark, mute, history and clearing.
    chatPanels.userPanel = [pages, &files](PcChatController &chat, QWidget *parent) -> QWidget * {
        return new PcChatUserInfoView(chat.window(), chat, historyOpener(pages, files, chat, false), parent);
    };
    // The reply and edit banners above the input, the pinned bar above the list.
    chatPanels.replyBanner = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new MessageReplyWidget(chat, parent); };
    chatPanels.editBanner = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new MessageEditWidget(chat, parent); };
    chatPanels.pinnedBar = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new ChatPinMessageItem(chat, parent); };
    chatPanels.phrasePanel = [](PcChatController &chat, QWidget *parent) -> QWidget * {
        return new PcChatUsefulExpressionsView(chat, parent);
    };
    // A call record's meetings open their details; the user popup is the shell's (the default).
    ChatCellPopups popups;
    popups.meetingRecordDetail = meetingRecordDetailOpener(pages);
    // A message's reaction strip opens the reaction details.
    popups.emojiReplyDetail = [](PcChatController &chat, EmojiReplyGroups groups, std::vector<fendal::MessageModelPtr> all,
                                 fendal::MessageModelPtr own, QString parentToken) {
        PcEmojiReplyDetailDialog::show(chat, std::move(groups), std::move(all), std::move(own), std::move(parentToken));
    };
    // The list of all pins over the pane, its rows made as the chat's own.
    chatPanels.pinnedOverlay = [instances, &users, &files, popups](PcChatController &chat, QWidget *parent) -> QWidget * {
        return new PcChatTopPinMessagesView(chat, PinnedRowsParts{instances, users, &files, popups}, parent);
    };
    ChatServices chatServices{main.burningTimers, main.users, main.appChannel, &main.files, main.fileDownloads};
    // A file not on disk opens its download card; voice messages play through the window's player.
    if (FendalManager *cardInstances = pages.instances; cardInstances && main.fileDownloads) {
        FileDownloadManager &downloads = *main.fileDownloads;
        chatServices.downloadCard = [cardInstances, &downloads](ChatBaseController &chat, fendal::MessageModelPtr message) -> QWidget * {
            return message ? new PcDownloadFileView(chat.window(), *cardInstances, downloads, std::move(message)) : nullptr;
        };
    }
    chatServices.voicePlayer = main.voicePlayer;
    hosted.chatPane = pcChatPane(PcChatViewParts{pages, std::move(chatServices), network, chatPanels, &main.files, std::move(popups)});
    hosted.contactList = [pages, &chats, &desktop](WindowContext &window, QWidget *parent) -> QWidget * {
        // The contacts tab shows the conversation search's results with its own tab.
        ContactSearchParts search{[&window, &chats](QWidget *at) { return makeContactSearchResults(window, chats, at); },
                                  contactSearchInput(window)};
        return makeContactPane(window, ContactPageParts{pages, desktop, chats, std::move(search)}, parent);
    };
    // The meetings tab: every meeting, and the one selected in it.
    hosted.meetingList = [](WindowContext &window, QWidget *parent) -> QWidget * {
        auto *frame = window.registry().find<PcMainController>();
        auto *tab = window.registry().find<PcMainMeetingRecordController>();
        if (!frame || !tab)
            return nullptr;
        return makeMeetingRecordAllList(window, MeetingTabParts{tab->selectedSummaryId, frame->viewConfig.leftWidth}, parent);
    };
    hosted.meetingDetail = [](WindowContext &window, qint64, QWidget *parent) -> QWidget * {
        return makeMeetingRecordAllListDetail(window, parent);
    };
    hosted.contactRight = [pages, &chats](WindowContext &, ContactPageRightType type, QWidget *parent) -> QWidget * {
        return makeContactRightPane(pages, chats, type, parent);
    };
    hosted.settings = [](WindowContext &window, QWidget *parent) -> QWidget * {
        auto *views = window.registry().find<SettingsTabViews>();
        return views ? views->createSettingsTab(RoutePages::pcMain, parent) : nullptr;
    };
    return pcMainRoute(PcMainRouteParts{pages, main.chats, main.desktop, main.users, main.files, std::move(hosted)});
}

// The room page's meeting column: the meetings of the room the call joined.
std::function<QWidget *(QWidget *)> meetingPanelOf(const PageContext &pages)
{
    return [pages](QWidget *parent) -> QWidget * {
        std::optional<qint64> roomId;
        if (VoiceCallManager *call = VoiceCallManager::of(pages.window.registry()))
            if (const std::optional<fendal::VoiceRoomModel> &room = call->roomState().roomModel)
                roomId = room->roomId;
        return makeMeetingRecordPanel(pages, roomId, parent);
    };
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
        voiceRoomRoute(pages, &main.users, meetingPanelOf(pages)),
        voiceInitUserRoute(pages),
        pcLoginRoute(pages, windows, main.network),
        // The main window comes without a transition.
        withoutTransition(mainPageRoute(pages, main)),
    };
}

} // namespace quorvi
