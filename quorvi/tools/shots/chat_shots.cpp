// The chat pane in the main window's chat tab, with the stand-in world's chats: a one-to-one chat,
// the big group (voice banner, pins, a highlighted row), multi-select, a drag of files, the
// connecting title and the service account's chat.
#include "shots.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <stdexcept>

namespace shots {

namespace {

enum class ChatState { oneToOne, group, multiSelect, drag, connecting, service };

QWidget *chatPane(Stage &stage, ChatState state)
{
    const testkit::ChatFixture fixture(stage.world());
    if (state == ChatState::service) {
        // Opened as its row opens it: titled with the account's name.
        const QString service = fixture.serviceChannel();
        openStoredChat(stage, service, QStringLiteral("1"), fixture.conversation(service).name.value_or(QString()));
        return stage.app()->window();
    }
    if (state == ChatState::oneToOne || state == ChatState::connecting) {
        openStoredChat(stage, fixture.directChannel(), fixture.peer().userUUid, fixture.peer().showName());
        if (state == ChatState::connecting)
            stage.app()->checkNetwork().networkStatus().set(quorvi::NetworkStatus::disconnected);
        return stage.app()->window();
    }
    const QString group = fixture.groupChannel();
    quorvi::PcChatController &chat = openStoredChat(stage, group, QString::number(testkit::World::communityGroupId),
                                              fixture.conversation(group).name.value_or(QString()));
    stage.waitUntil([&] { return !chat.pinList.isEmpty(); });
    chat.voiceUserList.assign(fixture.voiceRoomUsers(group));
    switch (state) {
    case ChatState::group:
        // A jump to a row highlights it for a second.
        chat.listViewScroll(4, 0.5);
        break;
    case ChatState::multiSelect:
        chat._onMenuMultiSelect(nullptr);
        chat.addMessageCheckItem(chat.messageList.at(1));
        break;
    case ChatState::drag:
        chat.onDragEntered();
        break;
    default:
        break;
    }
    return stage.app()->window();
}

} // namespace

QList<Shot> chatShots()
{
    auto row = [](const char *state, ChatState which) {
        return Shot{QStringLiteral("chat-pane"), QString::fromLatin1(state), [which](Stage &s) { return chatPane(s, which); }};
    };
    return {
        row("one-to-one", ChatState::oneToOne), row("group", ChatState::group),
        row("multi-select", ChatState::multiSelect), row("drag", ChatState::drag),
        row("connecting", ChatState::connecting), row("service", ChatState::service),
    };
}

} // namespace shots
