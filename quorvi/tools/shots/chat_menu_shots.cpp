// The message context menu in the chat pane of the main window, on the stand-in world's chat of
// every kind: an own text (seven items on rows of five and two) and someone's custom emoji
// picture, downloaded (nine items on rows of six and three); the reaction details opened from a
// message's reactions, and the reaction picker opened from the menu's add cell.
#include "shots.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/menu/pop_menu_widget.h"
#include "features/chat/rows/message_info_container.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "util/safe_path.h"
#include "main/main_window_app.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace shots {

namespace {

enum class MenuState { ownText, customEmoji, reactionDetails, reactionPicker };

int messageIndexOf(const quorvi::PcChatController &chat, const std::function<bool(const fendal::MessageModel &)> &match)
{
    const auto &list = chat.messageList.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (match(*list.at(i)))
            return int(i);
    }
    throw std::runtime_error("the chat lacks the message");
}

// The row of message `index`, brought on screen.
quorvi::PcChatItemWarp &showRow(Stage &stage, quorvi::PcChatController &chat, int index)
{
    for (int i = 0; i < 3; ++i) {
        chat.listViewScroll(index, 0.55, false);
        stage.settle();
    }
    // The date bubble of the scroll has gone.
    stage.advance(1200);
    auto *list = stage.app()->window()->findChild<quorvi::ChatMessageListView *>();
    auto *row = list ? qobject_cast<quorvi::PcChatItemWarp *>(list->rowWidget(index)) : nullptr;
    if (!row || !row->body())
        throw std::runtime_error("the row is not on screen");
    return *row;
}

void press(QWidget *target, Qt::MouseButton button, QPointF at)
{
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, {});
    QCoreApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, {}, {});
    QCoreApplication::sendEvent(target, &up);
}

// A right click on the row's bubble, a little in from its left edge, and the menu at rest.
void rightClick(Stage &stage, quorvi::PcChatItemWarp &row)
{
    QWidget *bubble = row.body()->info()->bubbleRow();
    press(bubble, Qt::RightButton, QPointF(std::min(60, bubble->width() / 2), bubble->height() / 2.0));
    stage.settle();
    stage.advance(300);
    stage.settle();
}

QWidget *chatMenu(Stage &stage, MenuState state)
{
    quorvi::PcChatController &chat = openEveryKindInMainWindow(stage);
    switch (state) {
    case MenuState::ownText: {
        const int index = messageIndexOf(chat, [&](const fendal::MessageModel &m) {
            return m.text && m.text->startsWith(QLatin1String("Standup moved"));
        });
        rightClick(stage, showRow(stage, chat, index));
        break;
    }
    case MenuState::customEmoji: {
        const int index = messageIndexOf(chat, [](const fendal::MessageModel &m) {
            return m.extraInfo && m.extraInfo->contains(QLatin1String("isCustomEmoji"));
        });
        quorvi::PcChatItemWarp &row = showRow(stage, chat, index);
        // Downloaded: the file is on disk, so the menu offers to show it. The row's own model,
        // as a reload may have replaced the list's.
        const fendal::MessageModelPtr sticker = row.message();
        QDir().mkpath(fendal::fileFolderPath());
        const QString path = QDir(fendal::fileFolderPath()).filePath(QStringLiteral("sticker-1.png"));
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(QColor(0xF5, 0xB0, 0x41));
        picture.save(path);
        sticker->recordedLocalPath = path;
        if (sticker->localPath().isEmpty())
            throw std::runtime_error("the sticker is not on disk");
        rightClick(stage, row);
        break;
    }
    case MenuState::reactionDetails:
    case MenuState::reactionPicker: {
        const int index = messageIndexOf(chat, [](const fendal::MessageModel &m) {
            return m.emojiReplies && m.emojiReplies->size() >= 3;
        });
        quorvi::PcChatItemWarp &row = showRow(stage, chat, index);
        if (state == MenuState::reactionDetails) {
            auto *strip = row.findChild<quorvi::EmojiReplyWidget *>();
            if (!strip || strip->isEmpty())
                throw std::runtime_error("the row shows no reactions");
            press(strip, Qt::LeftButton, QRectF(strip->rect()).center());
        } else {
            rightClick(stage, row);
            auto *cells = stage.app()->window()->findChild<quorvi::PopMenuEmojiStrip *>();
            if (!cells)
                throw std::runtime_error("the menu did not open");
            cells->tap(int(cells->emoji().size()) - 1);
        }
        stage.settle();
        // The dialog's entrance and the picker's settling pause.
        stage.advance(600);
        stage.settle();
        break;
    }
    }
    return stage.app()->window();
}

} // namespace

QList<Shot> chatMenuShots()
{
    auto shot = [](const char *screen, const char *state, MenuState which, const char *locale = "en_US") {
        return Shot{QString::fromLatin1(screen), QString::fromLatin1(state), [which](Stage &s) { return chatMenu(s, which); },
                    QString::fromLatin1(locale)};
    };
    return {
        shot("chat-menu", "own_text_5_2", MenuState::ownText),
        shot("chat-menu", "custom_emoji_6_3", MenuState::customEmoji),
        shot("chat-menu-zh", "own_text_5_2", MenuState::ownText, "zh_TW"),
        shot("reaction-details", "three_reactions", MenuState::reactionDetails),
        shot("reaction-details-ru", "three_reactions", MenuState::reactionDetails, "ru_RU"),
        shot("reaction-picker", "from_menu", MenuState::reactionPicker),
    };
}

} // namespace shots
