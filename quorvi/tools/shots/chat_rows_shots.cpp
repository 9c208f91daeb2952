// Message rows in the chat pane of the main window, with the stand-in world's chat of every kind:
// its newest rows (own messages in each send state), the day of replies, forwards, edits,
// self-destructing messages and reactions, multi-select with two ticked rows, and the tint of a
// row whose context menu is open.
#include "shots.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <QWidget>
#include <functional>
#include <stdexcept>

namespace shots {

namespace {

enum class RowsState { newest, replies, multiSelect, menuTint };

quorvi::PcChatController &openEveryKind(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    const testkit::ChatFixture fixture(stage.world());
    testkit::await(fixture.storeInto(*app.fendalManager().main()));
    const QString channel = fixture.everyKindChannel();
    app.chats().gotoChatRoom(channel, fixture.conversation(channel).name.value_or(QString()),
                             QString::number(testkit::World::productGroupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat)
        throw std::runtime_error("the chat tab shows no chat");
    if (!stage.waitUntil([&] { return chat->messageList.size() > 10; }))
        throw std::runtime_error("the chat shows no messages");
    quorvi::CheckNetwork &network = app.checkNetwork();
    network.networkStatus().set(quorvi::NetworkStatus::connected);
    network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    // At the picture's size already: the rows a jump brings on screen stay there.
    stage.app()->window()->resize(stage.size());
    stage.settle();
    return *chat;
}

// The index of the first row (newest first) that `match` accepts; 0 when none does.
int indexOf(const quorvi::PcChatController &chat, const std::function<bool(const fendal::MessageModel &)> &match)
{
    const auto &list = chat.messageList.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (match(*list.at(i)))
            return int(i);
    }
    return 0;
}

QWidget *chatRows(Stage &stage, RowsState state)
{
    quorvi::PcChatController &chat = openEveryKind(stage);
    const auto forwarded = [](const fendal::MessageModel &m) {
        return m.extraInfo && m.extraInfo->contains(QLatin1String("forwardUserName"));
    };
    // The day of replies and forwards, without the jump's highlight. The list knows the heights
    // of the rows it has shown only: a few jumps settle on the row.
    const auto showForward = [&] {
        const int index = indexOf(chat, forwarded);
        for (int i = 0; i < 3; ++i) {
            chat.listViewScroll(index, 0.45, false);
            stage.settle();
        }
        // The date bubble of the scroll has gone.
        stage.advance(1200);
        return index;
    };
    switch (state) {
    case RowsState::newest:
        break;
    case RowsState::replies:
        showForward();
        break;
    case RowsState::multiSelect: {
        chat._onMenuMultiSelect(nullptr);
        int ticked = 0;
        for (const fendal::MessageModelPtr &m : chat.messageList.value()) {
            if (!m->isTimeMessage() && !m->isUnReadLine() && m->type == 1 && ticked < 2) {
                chat.addMessageCheckItem(m);
                ++ticked;
            }
        }
        break;
    }
    case RowsState::menuTint: {
        // The row's menu is open: its row is tinted until the menu closes.
        const int index = showForward();
        chat.menuMessageTimeToken.set(chat.messageList.at(index)->showTime());
        break;
    }
    }
    stage.settle();
    return stage.app()->window();
}

} // namespace

QList<Shot> chatRowsShots()
{
    auto row = [](const char *screen, const char *state, RowsState which) {
        return Shot{QString::fromLatin1(screen), QString::fromLatin1(state), [which](Stage &s) { return chatRows(s, which); }};
    };
    return {
        row("chat-rows", "newest", RowsState::newest),
        row("chat-rows", "replies", RowsState::replies),
        row("chat-rows-multiselect", "two_ticked", RowsState::multiSelect),
        row("chat-rows-menu-tint", "forward_menu_open", RowsState::menuTint),
    };
}

} // namespace shots
