/*
 * Connects one text controller to the chat that is open. onReady installs a text listener and
 * three callbacks, which look up the chat or the mention list in the window's registry at the
 * moment they fire, and onClose takes them down again. Work that has to wait for the field goes
 * through afterFrame. While a message is being edited a stash holds the earlier text and mentions,
 * and the draft getters read that stash before the field.
 */
#include "features/chat/input/chat_input_base_controller.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/chat_base_controller.h"
#include "features/chat/input/chat_at_list_controller.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QTimer>

namespace quorvi {

ChatInputBaseController::ChatInputBaseController(const PageContext &context, QObject *parent)
    : BaseController(context, parent), textController(new AtTextSpanController(this))
{
    // "After the frame": the field has drawn the new text by the next turn of the loop.
    textController->setFrameScheduler([this](std::function<void()> work) { afterFrame(std::move(work)); });
}

ChatInputBaseController::~ChatInputBaseController() = default;

// A zero timeout queues the work for a later turn of the event loop instead of running it inline.
// With this as the timer's context, pending work is dropped once the controller is destroyed, so
// callers may capture this.
void ChatInputBaseController::afterFrame(std::function<void()> work)
{
    QTimer::singleShot(0, this, [work = std::move(work)] {
        // An exception must not travel into Qt's event loop, so a failure ends here.
        try {
            work();
        } catch (...) {
            fendal::dropFailure("ChatInputBaseController::afterFrame");
        }
    });
}

void ChatInputBaseController::onReady()
{
    BaseController::onReady();
    m_listener = textController->addTextChangeListener(
        [this](const QString &oldText, const QString &newText) { handleInputTextChange(oldText, newText); });
    textController->onAtTyped = [this] {
        ChatBaseController *chat = ChatBaseController::getController(window().registry());
        // The mention list exists in group chats only; the "@" is remembered all the same.
        if (chat && chat->isGroupChat())
            chat->changeAtViewShowStatus(true);
    };
    textController->onAtRemoved = [this] {
        // The chat is looked up inside the deferred work, not captured before it, because it may
        // have gone by the time the work runs.
        afterFrame([this] {
            ChatBaseController *chat = ChatBaseController::getController(window().registry());
            if (chat && chat->isShowAtList.value())
                chat->changeAtViewShowStatus(false);
        });
    };
    textController->onSearch = [this](const QString &keyword) {
        if (auto *list = window().registry().find<ChatAtListController>())
            list->searchMember(keyword);
    };
}

// The draft is saved before anything is detached. If an edit is still running, draftText and
// draftMentions hand over the stash, so the half-edited message does not become the draft.
void ChatInputBaseController::onClose()
{
    // Going before the chat (the window's end): what was typed becomes the open chat's draft.
    if (ChatBaseController *chat = ChatBaseController::getController(window().registry()))
        chat->saveDraftFrom(*this);
    textController->removeTextChangeListener(m_listener);
    textController->onAtTyped = nullptr;
    textController->onAtRemoved = nullptr;
    textController->onSearch = nullptr;
    textController->setFrameScheduler({});
    if (contentFocusNode)
        contentFocusNode->attach(nullptr);
    BaseController::onClose();
}

// The old text is needed as well as the new one, since the ranges are adjusted to the difference
// between the two.
void ChatInputBaseController::handleInputTextChange(const QString &oldText, const QString &newText)
{
    textController->updateAtRangesForTextChange(oldText, newText);
    if (newText.isEmpty())
        textController->atFriends.clear();
}

void ChatInputBaseController::membersSelect(const QList<fendal::UserModel> &members)
{
    if (members.isEmpty())
        return;
    AtTextSpanController &text = *textController;
    // Without a remembered "@", the nearest free one before the last cursor position is taken as
    // the place to insert. At cursor 0 nothing can precede it, so the search is skipped.
    if (!text.atIndex && text.lastCursor > 0) {
        if (const int at = text.lastFreeAtBefore(text.lastCursor); at >= 0)
            text.atIndex = at;
    }
    text.insertAtFriends(members);
    afterFrame([this] {
        if (contentFocusNode)
            contentFocusNode->requestFocus();
    });
}

void ChatInputBaseController::beginEdit(const fendal::MessageModel &message, bool withMentions)
{
    // Going from one edit straight to another keeps the first stash: with "hi" typed, editing
    // message A and then B still leaves "hi" to come back, not A's text.
    if (!m_stash)
        m_stash = Stash{textController->text(), textController->atFriends};
    textController->clear();
    if (withMentions) {
        textController->setupByEditMessage(message);
    } else {
        textController->justInserted = true;
        textController->setText(message.text.value_or(QString()));
    }
}

void ChatInputBaseController::endEdit()
{
    textController->clear();
    // The exchange empties m_stash before the restore, so from here on the draft getters read the
    // field again. Without a stash the input just stays empty.
    if (std::optional<Stash> stash = std::exchange(m_stash, std::nullopt))
        restoreDraft(std::move(stash->mentions), std::move(stash->text));
}

void ChatInputBaseController::resetInput()
{
    m_stash.reset();
    textController->clear();
}

QString ChatInputBaseController::draftText() const
{
    return m_stash ? m_stash->text : textController->text();
}

QList<AtFriendRange> ChatInputBaseController::draftMentions() const
{
    return m_stash ? m_stash->mentions : textController->atFriends;
}

void ChatInputBaseController::restoreDraft(QList<AtFriendRange> mentions, QString text)
{
    // The mentions belong to this text as it stands: the change from the current text moves none.
    // The ranges go in first so that the field colours them when it shows the text.
    textController->atFriends = AtTextSpanController::validRanges(std::move(mentions), text);
    // A remembered "@" position refers to the text being replaced, so it is dropped before the new
    // text goes in.
    textController->atIndex.reset();
    textController->suspendListeners = true;
    textController->justInserted = true;
    textController->setText(text);
    textController->suspendListeners = false;
}

} // namespace quorvi
