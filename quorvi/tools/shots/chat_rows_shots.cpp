// Message rows in the chat pane of the main window, with the stand-in world's chat of every kind:
// its newest rows (own messages in each send state), the day of replies, forwards, edits,
// self-destructing messages and reactions, multi-select with two ticked rows, and the tint of a
// row whose context menu is open.
#include "shots.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "main/main_window_app.h"
#include "model/message_enums.h"

#include <QWidget>
#include <functional>
#include <stdexcept>

namespace shots {

namespace {

enum class RowsState { newest, replies, multiSelect, menuTint };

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
    quorvi::PcChatController &chat = openEveryKindInMainWindow(stage);
    const auto forwarded = [](const fendal::MessageModel &m) {
        return m.extraInfo && m.extraInfo->contains(QLatin1String("forwardUserName"));
    };
    // A text reply: its quote and its answer fit the pane together.
    const auto replied = [](const fendal::MessageModel &m) {
        return m.messageType() == fendal::MessageType::reply && m.subType.value_or(0) == qint64(fendal::MessageType::text);
    };
    // A row of the day of replies and forwards, without the jump's highlight. The list knows the
    // heights of the rows it has shown only: a few jumps settle on the row.
    const auto show = [&](const std::function<bool(const fendal::MessageModel &)> &match, double alignment) {
        const int index = indexOf(chat, match);
        for (int i = 0; i < 3; ++i) {
            chat.listViewScroll(index, alignment, false);
            stage.settle();
        }
        // The date bubble of the scroll has gone.
        stage.advance(1200);
        return index;
    };
    const auto showForward = [&] { return show(forwarded, 0.45); };
    switch (state) {
    case RowsState::newest:
        break;
    case RowsState::replies:
        // A reply with the message it quotes.
        show(replied, 0.3);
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
