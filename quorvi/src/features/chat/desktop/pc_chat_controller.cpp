/*
 * Runs a desktop chat pane that is moved from chat to chat: the controller and its input stay,
 * while setupChannel() saves the old chat's draft, clears its state and starts loading the new
 * one. Menu actions switch between replying, editing and multi-select, or start coroutines that
 * run on after the handler returns. The input, the phrases, the forward picker and the media
 * preview are looked up in the window's registry when needed, and a step is skipped when its
 * helper is not there. Window focus decides whether the read time may advance.
 */
#include "features/chat/desktop/pc_chat_controller.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/chat/cells/pc_voice_msg_play_manager.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/menu/pop_menu_widget.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "i18n/translations.h"
#include "manager/file_download_manager.h"
#include "utils/im_file_util.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcPcChat, "quorvi.chat.desktop")
}

using fendal::MessageModelPtr;

PcChatController::PcChatController(const PageContext &context, ChatServices services)
    : ChatBaseController(context, services)
{
    // Ends what pcStartScroll() begins: one timeout after the last scroll the bubble is hidden.
    dateBubbleTimer = new fendal::ClockTimer(this);
    dateBubbleTimer->setSingleShot(true);
    connect(dateBubbleTimer, &fendal::ClockTimer::timeout, this, [this] { dateBubbleVisible.set(0); });
    // Quick phrases: the side panel's list and the shortcuts, for as long as this chat lives.
    m_phrases = window().registry().put<ChatUsefulExpressionsController>(
        std::make_unique<ChatUsefulExpressionsController>(context));
}

PcChatController::~PcChatController() = default;

PcChatController *PcChatController::find(ControllerRegistry &registry)
{
    // The pane is registered under its general type, so the result is null both when there is none
    // and when it is of another class.
    return qobject_cast<PcChatController *>(registry.find<ChatPaneController>());
}

void PcChatController::onInit()
{
    // The input lives as long as this controller, across the chats it is re-targeted to.
    window().registry().put<PcChatInputController>(std::make_unique<PcChatInputController>(pageContext()));
    // From here on draftInput() has a registered input to return.
    ChatBaseController::onInit();
    // Focus and blur of the window that shows the pane.
    if (QWidget *root = window().root()) {
        // The filter sits on the top-level window, since it is that window's activation that
        // counts, not the focus of a widget inside the pane. Without a root nothing is watched.
        m_window = root->window();
        m_window->installEventFilter(this);
    }
}

void PcChatController::onClose()
{
    // Closing the pane (an account switch, a left group, quitting) keeps what was typed.
    saveDraft();
    ChatBaseController::onClose();
    // Only after saveDraft() above, which needs the input's text.
    window().registry().remove<PcChatInputController>();
    // Only this chat's own: a newer chat controller may have registered its phrases already.
    if (m_phrases && window().registry().find<ChatUsefulExpressionsController>() == m_phrases)
        window().registry().remove<ChatUsefulExpressionsController>();
    if (m_window)
        m_window->removeEventFilter(this);
    // A timeout still pending would otherwise change the bubble after closing.
    dateBubbleTimer->stop();
}

PcChatInputController *PcChatController::inputController() const
{
    // Looked up at each call because the input exists only between onInit() and onClose(); callers
    // check for null.
    return PcChatInputController::find(window().registry());
}

ChatDraftInput *PcChatController::draftInput()
{
    return inputController();
}

bool PcChatController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate)
            onWindowFocus();
        else if (event->type() == QEvent::WindowDeactivate)
            onWindowBlur();
    }
    // The events are only observed: the base class decides whether they are consumed.
    return ChatBaseController::eventFilter(watched, event);
}

// The order matters: first the work and draft of the old chat, then the new identity, then the
// resets, and the loading last. A closed controller ignores the call.
void PcChatController::setupChannel(QString newChannel, QString name, QString newTargetId, qint64 newTargetMsgPubTime)
{
    if (isClosed())
        return;
    // Requests still running for the previous chat end as cancelled.
    renewCancelToken();
    cancelTranslate();
    userInfo.reset();
    // The input still holds the previous chat's text: it becomes that chat's draft.
    saveDraft();
    // The draft must be saved before this point: from here the fields name the new chat, and the
    // old text would be filed under it.
    targetMsgPubTime = newTargetMsgPubTime;
    channel = newChannel;
    targetId = newTargetId;
    title.set(name);
    isReplyMode.set(false);
    replyMessage.reset();
    pinList.clear();
    currentPinIndex.set(0);
    // Back to the newest row while the old rows still exist: jumping to an index outside the list
    // does nothing, so this would have no effect after the list is cleared.
    if (listPositions() && !messageList.isEmpty())
        listPositions()->jumpTo(0, 0);
    isShowSettingPanel.set(false);
    voiceUserList.clear();
    messageList.clear();
    // The voice message of the chat being left stops.
    if (PcVoiceMsgPlayManager *voice = voicePlayer())
        voice->stopAudio();
    playingVoiceMessageId.set(QString());
    editMessage.reset();
    isEditMode.set(false);
    // Between saving the old draft and loading the new one: earlier it would lose typed text,
    // later it could wipe the draft just read.
    if (PcChatInputController *input = inputController())
        input->resetInput();
    isShowAtList.set(false);
    clearSelectionState();
    isMultiSelect.set(false);
    pinnedListShown.set(false);
    // Started after the resets, so they cannot clear what it loads. It is not awaited: the caller
    // gets control back while the chat is still loading.
    fendal::runDetached(loadData(), this, QStringLiteral("PcChatController::loadData"));
    // The stored draft of the chat being opened is cleared once it has been read into the input.
    fendal::runDetached(loadDraft(true), this, QStringLiteral("PcChatController::loadDraft"));
    hideUsefulExpression();
}

void PcChatController::focusInput()
{
    // The input or its focus node may be absent; the signal below goes out in either case.
    if (PcChatInputController *input = inputController(); input && input->contentFocusNode)
        input->contentFocusNode->requestFocus();
    Q_EMIT inputFocusRequested();
}

void PcChatController::updateReadTime()
{
    // Messages arriving while the window is in the background do not count as read;
    // onWindowFocus() catches up.
    if (windowFocused)
        ChatBaseController::updateReadTime();
}

void PcChatController::onWindowFocus()
{
    // Set before the call, which would otherwise return at its own focus check.
    windowFocused = true;
    updateReadTime();
}

void PcChatController::onWindowBlur()
{
    windowFocused = false;
}

bool PcChatController::isMessagePinned(const fendal::MessageModel &message) const
{
    // A message without a server time is never taken as pinned, so it cannot match a pin that
    // lacks one as well. The server time is the only thing compared.
    if (!message.pubTimeServer)
        return false;
    for (const fendal::PinMessageModel &pin : pinList.value()) {
        if (pin.pubTimeServer == message.pubTimeServer)
            return true;
    }
    return false;
}

void PcChatController::onSecondaryTapMessage(const MessageModelPtr &message, QWidget *anchor, QPoint globalPosition)
{
    // No menu for a single message during multi-select, and no second menu over an open one.
    if (!message || isMultiSelect.value() || isMenuShown())
        return;
    // The user's own reaction to this message, if there is one; its text goes out with the signal,
    // or an empty string without it.
    const MessageModelPtr reaction = message->getSelfReplyEmoji(myUuid());
    Q_EMIT messageMenuRequested(message, anchor, globalPosition, reaction ? reaction->text.value_or(QString()) : QString());
    // The rows of the pinned list open the same menu, shortened while that list is shown.
    const QPoint at = window().overlay().mapFromGlobal(globalPosition);
    showPcChatMenuDialog(*this, at, message, chatMenuCallbacks(*this, message), reaction, pinnedListShown.value());
}

void PcChatController::_onMenuEdit(const MessageModelPtr &message)
{
    if (!message)
        return;
    // An edit is never also a reply: both banners at once would send the edit as a new reply.
    isReplyMode.set(false);
    replyMessage.reset();
    // Stored before the mode turns on, so whoever reacts to the mode finds the message to edit.
    editMessage = message;
    // Off first, so the edit banner is built again for this message even when editing already.
    isEditMode.set(false);
    isBurnMode.set(false);
    isEditMode.set(true);
    focusInput();
    if (PcChatInputController *input = inputController()) {
        using fendal::MessageType;
        const auto isTextKind = [](MessageType type) {
            return type == MessageType::text || type == MessageType::link || type == MessageType::mention;
        };
        // A link gives true. A reply gives true only when its replyMessageType() is text, link or
        // mention. Any other kind gives false.
        const bool withMentions = isTextKind(message->messageType()) ||
                                  (message->messageType() == MessageType::reply && isTextKind(message->replyMessageType()));
        input->beginEdit(*message, withMentions);
    }
}

void PcChatController::_onMenuReply(const MessageModelPtr &message)
{
    if (!message)
        return;
    // The counterpart of _onMenuEdit(): the edit is ended, in the input too, before the reply
    // starts, so the two modes are not on together.
    if (isEditMode.value())
        closeEdit();
    // Stored before the mode is announced below, so the banner reads the new message.
    replyMessage = message;
    // Already replying: the banner is told of the new message all the same.
    isReplyMode.value() ? isReplyMode.refresh() : isReplyMode.set(true);
    focusInput();
}

void PcChatController::closeEdit()
{
    isEditMode.set(false);
    editMessage.reset();
    if (PcChatInputController *input = inputController())
        input->endEdit();
}

void PcChatController::onMenuResend(const MessageModelPtr &message)
{
    if (!message)
        return;
    // The message is not sent again directly: it goes to the forward picker as a list of one.
    if (auto *forward = window().registry().find<ForwardPageController>())
        forward->showForwardPage({message});
    else
        qCInfo(lcPcChat) << "no forward picker registered: forwarding skipped";
}

// The message the menu was opened on is ignored: selecting starts with nothing checked.
void PcChatController::_onMenuMultiSelect(const MessageModelPtr &)
{
    isEditMode.set(false);
    clearSelectionState();
    replyMessage.reset();
    isReplyMode.set(false);
    isMultiSelect.set(true);
}

void PcChatController::_onMenuSave(const MessageModelPtr &) {}

void PcChatController::_onMenuDelete(const MessageModelPtr &message)
{
    if (message)
        fendal::runDetached(handleMsgDeleteConfirm({message}), this, QStringLiteral("PcChatController::_onMenuDelete"));
}

void PcChatController::_onMenuDeletePinned(const MessageModelPtr &message)
{
    if (message)
        fendal::runDetached(deletePinnedMessage(message), this, QStringLiteral("PcChatController::_onMenuDeletePinned"));
}

// Asks, checks the right to delete, unpins and then deletes. The result is that of the delete, or
// false when the user declines, the delete is not allowed or the controller has gone meanwhile.
// The message is taken by value so that it outlives the waits.
QCoro::Task<bool> PcChatController::deletePinnedMessage(MessageModelPtr message)
{
    // Taken before the first wait. The controller may be destroyed during a co_await, so this is
    // checked before its members are used again.
    const auto alive = liveness();
    auto asking = askDeleteConfirm();
    const bool sure = co_await asking;
    if (!alive || !sure)
        co_return false;
    if (!mayDeleteMessages({message})) {
        // The refusal comes from the delete itself, before anything is unpinned.
        auto refusing = handleMsgDelete({message});
        co_await refusing;
        co_return false;
    }
    // True means unpin, as in _onMenuCancelTop(); _onMenuTop() passes false.
    auto unpinning = handleTopOrCancelTop(message, true);
    co_await unpinning;
    if (!alive)
        co_return false;
    auto deleting = handleMsgDelete({message});
    co_return co_await deleting;
}

void PcChatController::onTapDeleteChecked()
{
    Q_EMIT deleteConfirmRequested(checkedMessages);
    fendal::runDetached(handleMsgDeleteConfirm(checkedMessages), this, QStringLiteral("PcChatController::onTapDeleteChecked"));
}

void PcChatController::_onMenuTop(const MessageModelPtr &message)
{
    if (message)
        fendal::runDetached(handleTopOrCancelTop(message, false), this, QStringLiteral("PcChatController::_onMenuTop"));
}

void PcChatController::_onMenuCancelTop(const MessageModelPtr &message)
{
    if (message)
        fendal::runDetached(handleTopOrCancelTop(message, true), this, QStringLiteral("PcChatController::_onMenuCancelTop"));
}

void PcChatController::_onMenuSaveToOther(const MessageModelPtr &message)
{
    FileDownloadManager *downloads = fileDownloads();
    if (!message || !downloads)
        return;
    fendal::runDetached(downloads->messageFileSaveToOther(message, fendal()), downloads,
                        QStringLiteral("PcChatController::_onMenuSaveToOther"));
}

void PcChatController::_onMenuShowInFinder(const MessageModelPtr &message)
{
    // Only the message's own file, and only inside our folders (the opener checks that too).
    const QString path = message ? message->localPath() : QString();
    // A null message and one without a local file both end here with an empty path.
    if (path.isEmpty() || !files())
        return;
    fendal::runDetached(files()->showInFinder(path), this, QStringLiteral("PcChatController::_onMenuShowInFinder"));
}

void PcChatController::_collectEmojiback(const MessageModelPtr &message)
{
    if (message)
        fendal::runDetached(handleCollectEmojiMessage(message), this, QStringLiteral("PcChatController::_collectEmojiback"));
}

void PcChatController::onTapJoinVoiceRoom()
{
    Q_EMIT joinVoiceRoomRequested();
    ChatBaseController::onTapJoinVoiceRoom();
}

void PcChatController::onDragDone(QStringList files)
{
    // Cleared even for an empty drop, or the hover state would stay on.
    dragHoverState.set(0);
    if (files.isEmpty())
        return;
    // Emitted before the list is moved into the input, after which it must not be read.
    Q_EMIT filesDropped(files);
    if (PcChatInputController *input = inputController())
        input->sendMultiFiles(std::move(files));
}

void PcChatController::pcStartScroll()
{
    // Each scroll starts the delay afresh, so the bubble stays during steady scrolling and goes
    // kDateBubbleMs after the last call. A list of exactly kDateBubbleMinRows rows still shows
    // none. A timer left running in that case only sets 0 once more.
    if (messageList.size() > kDateBubbleMinRows) {
        dateBubbleTimer->stop();
        dateBubbleVisible.set(1);
        dateBubbleTimer->start(kDateBubbleMs);
    } else {
        dateBubbleVisible.set(0);
    }
}

void PcChatController::hideUsefulExpression()
{
    if (auto *phrases = window().registry().find<ChatUsefulExpressionsController>())
        phrases->hidePcListView();
}

void PcChatController::openVideo(const MessageModelPtr &message)
{
    if (!message || !message->isVideo())
        return;
    // The preview gets the loaded messages along with the tapped one.
    if (auto *preview = window().registry().find<MediaPreviewController>())
        preview->showPreview(message, messageList.value());
    else
        qCInfo(lcPcChat) << "no media preview registered: preview skipped";
}

void PcChatController::transmitMoreMessage()
{
    // With nothing checked the user is told so and the picker is not opened.
    if (checkedMessages.isEmpty()) {
        showErrorMessage(window().translations().tr(QStringLiteral("Please select a message")), true);
        return;
    }
    if (auto *forward = window().registry().find<ForwardPageController>())
        forward->showForwardPage(checkedMessages);
    else
        qCInfo(lcPcChat) << "no forward picker registered: forwarding skipped";
}

void PcChatController::cancelMultipleSelect()
{
    // Outside multi-select the call changes nothing.
    if (!isMultiSelect.value())
        return;
    // With the mode off first, ChatTitle returns to the chat's name without showing a count of 0
    // on the way.
    isMultiSelect.set(false);
    clearSelectionState();
}

// The list feeds forwarding and deleting, the map the count in the title, so both must be emptied
// together.
void PcChatController::clearSelectionState()
{
    checkedMessages.clear();
    checkedMessageMap.clear();
}

PcChatPopupMenuController::PcChatPopupMenuController(ControllerRegistry &registry, QObject *parent)
    : QObject(parent), m_registry(registry)
{
}

void PcChatPopupMenuController::showMenu()
{
    if (menuShown.value())
        return;
    menuShown.set(true);
    // The chat is looked up at each opening, so the menu also works while no chat is there. Focus
    // goes to the input only when the menu really opens, not on a repeated call.
    if (auto *chat = PcChatController::find(m_registry))
        chat->focusInput();
}

void PcChatPopupMenuController::hideMenu()
{
    if (menuShown.value())
        menuShown.set(false);
}

void PcChatController::reloadPeer()
{
    // Returns before the peer's data has been fetched.
    fendal::runDetached(getUserInfo(), this, QStringLiteral("ChatBaseController::getUserInfo"));
}

} // namespace quorvi
