#pragma once

#include "features/chat/chat_base_controller.h"

#include <QPointer>
#include <QStringList>

class QWidget;

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class ChatUsefulExpressionsController;
class PcChatInputController;

// The desktop's one chat controller: the shared chat logic re-targeted to every opened chat, plus
// what belongs to the desktop pane: read reports only while the window has the focus, the date
// bubble while scrolling, files dragged onto the pane, the open context menu and the
// multi-select bar's actions.
class PcChatController : public ChatBaseController {
    Q_OBJECT
public:
    static constexpr int kDateBubbleMs = 1000;
    // More rows than this show the date bubble while scrolling.
    static constexpr int kDateBubbleMinRows = 6;

    PcChatController(const PageContext &context, ChatServices services);
    ~PcChatController() override;

    // The registered desktop chat controller; null when none (or another kind) is registered.
    static PcChatController *find(ControllerRegistry &registry);

    bool windowFocused = true;
    Rx<int> dragHoverState{0};
    Rx<int> dateBubbleVisible{0};
    fendal::ClockTimer *dateBubbleTimer = nullptr;
    Rx<bool> pinnedListShown{false};
    Rx<qint64> menuMessageTimeToken{0};

    void setupChannel(QString channel, QString name, QString targetId, qint64 targetMsgPubTime) override;
    void focusInput() override;
    void updateReadTime() override;
    void onWindowFocus();
    void onWindowBlur();

    bool isMenuShown() const { return menuMessageTimeToken.value() != 0; }
    void setMenuShown(bool shown) { menuMessageTimeToken.set(shown ? 1 : 0); }
    bool isMessagePinned(const fendal::MessageModel &message) const;

    // A right click on a row: nothing in multi-select mode or while a menu is open, else the
    // message's menu opens at the pointer.
    void onSecondaryTapMessage(const fendal::MessageModelPtr &message, QWidget *anchor, QPoint globalPosition);
    void _onMenuEdit(const fendal::MessageModelPtr &message);
    void _onMenuReply(const fendal::MessageModelPtr &message);
    void onMenuResend(const fendal::MessageModelPtr &message);
    void _onMenuMultiSelect(const fendal::MessageModelPtr &message);
    void _onMenuSave(const fendal::MessageModelPtr &message);
    // The menu's message actions.
    void _onMenuDelete(const fendal::MessageModelPtr &message);
    void _onMenuTop(const fendal::MessageModelPtr &message);
    void _onMenuCancelTop(const fendal::MessageModelPtr &message);
    void _onMenuSaveToOther(const fendal::MessageModelPtr &message);
    void _onMenuShowInFinder(const fendal::MessageModelPtr &message);
    void _collectEmojiback(const fendal::MessageModelPtr &message);
    // The menu's delete of a pinned message: confirmed and allowed first, then unpinned, then
    // deleted; true when deleted.
    void _onMenuDeletePinned(const fendal::MessageModelPtr &message);
    QCoro::Task<bool> deletePinnedMessage(fendal::MessageModelPtr message);

    void onDragEntered() { dragHoverState.set(1); }
    void onDragExit() { dragHoverState.set(0); }
    // Files dropped onto the pane: the hint goes and the files go to the input to be sent.
    void onDragDone(QStringList files);
    void onTapChatSettingButton() { isShowSettingPanel.set(!isShowSettingPanel.value()); }
    // Every scroll update of the list.
    void pcStartScroll();
    // Closes the saved-phrases side panel.
    void hideUsefulExpression();

    // --- the multi-select bar and the list's actions ---
    void openVideo(const fendal::MessageModelPtr &message);
    void transmitMoreMessage();
    void cancelMultipleSelect();
    // The delete button of the multi-select bar: the ticked messages' deletion is confirmed first.
    void onTapDeleteChecked();
    void onTapJoinVoiceRoom() override;

    // The registered input controller (made by onInit, removed by onClose).
    PcChatInputController *inputController() const;
    // The edit banner's close: edit mode ends, the edited text goes and what the input held
    // before the edit comes back.
    void closeEdit();
    // The chat is left before the shell empties the channel: the input becomes its draft.
    void closeChat() override { saveDraft(); }
    void reloadPeer() override;

Q_SIGNALS:
    // The context menu of a message is asked for, with the user's own reaction ("" when none).
    void messageMenuRequested(fendal::MessageModelPtr message, QWidget *anchor, QPoint globalPosition,
                              QString ownReaction);
    // Files dropped onto the pane, for the input to check and send.
    void filesDropped(QStringList files);
    // Deleting messages asks for confirmation (the message actions listen).
    void deleteConfirmRequested(QList<fendal::MessageModelPtr> messages);
    void joinVoiceRoomRequested();
    // The input takes the focus (the input listens).
    void inputFocusRequested();

protected:
    void onInit() override;
    void onClose() override;
    ChatDraftInput *draftInput() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearSelectionState();

    QPointer<QWidget> m_window;
    QPointer<ChatUsefulExpressionsController> m_phrases;
};

// The emoji pop-up of the input bar: shown or not.
class PcChatPopupMenuController : public QObject {
    Q_OBJECT
public:
    PcChatPopupMenuController(ControllerRegistry &registry, QObject *parent = nullptr);
    Rx<bool> menuShown{false};
    void showMenu();
    void hideMenu();

private:
    ControllerRegistry &m_registry;
};

} // namespace quorvi
