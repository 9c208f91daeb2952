/*
 * Recognises shortcuts typed in the desktop chat's input area, sends the matching quick phrase
 * into the open chat, and drives the sliding phrase panel with its add and list pages. Phrases are
 * read asynchronously into a reactive list, and key presses build up heldKeys until the set equals
 * one phrase's shortcut. Shortcut and index sends meet in one method, which keeps the unsent
 * draft. The two pages have controllers of their own in the window's registry, looked up on use
 * because they may not exist yet, and removed when this controller closes.
 */
#include "features/chat/phrases/chat_useful_expressions_controller.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/chat_send_controller.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/phrases/useful_expressions_add_controller.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"
#include "message/message_service.h"
#include "theme/animation.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <algorithm>

namespace quorvi {

namespace {

// The modifiers of one kind, with the event modifier that says whether one of them is down. This
// platform's Ctrl is the shortcuts' Command (meta), and its Super key their Control.
struct ModifierKind {
    Qt::KeyboardModifier held;
    KeySet keys;
};

} // namespace

ChatUsefulExpressionsController::ChatUsefulExpressionsController(const PageContext &context)
    : BaseController(context)
{
    phraseFocusNode = new FocusNode(this);
    aniCtrl = new AnimationController(kSlideMs, this);
}

ChatUsefulExpressionsController::~ChatUsefulExpressionsController() = default;

ChatUsefulExpressionsController *ChatUsefulExpressionsController::ofChat(ControllerRegistry &registry)
{
    if (!PcChatController::find(registry))
        return nullptr;
    return registry.find<ChatUsefulExpressionsController>();
}

double ChatUsefulExpressionsController::animation() const
{
    // An ease-out curve, flipped: at value 0 the offset is 1, at value 1 it is 0. Showing
    // therefore starts fast and settles gently, and hiding runs back along the same curve.
    return 1.0 - cubicCurve(0.0, 0.0, 0.58, 1.0, aniCtrl->value());
}

void ChatUsefulExpressionsController::onInit()
{
    BaseController::onInit();
    requestList();
}

void ChatUsefulExpressionsController::onClose()
{
    aniCtrl->stop();
    // The pages belong to this chat's panel and go with it.
    window().registry().remove<UsefulExpressionsAddController>();
    window().registry().remove<UsefulExpressionsListController>();
    BaseController::onClose();
}

void ChatUsefulExpressionsController::requestList()
{
    fendal::runDetached(load(), this, QStringLiteral("ChatUsefulExpressionsController::load"));
}

QCoro::Task<> ChatUsefulExpressionsController::load()
{
    // The controller may go away while the read is suspended, so this token is tested before any
    // member is touched. A failed read leaves the phrases already shown in place.
    const auto alive = liveness();
    std::optional<QList<UsefulPhrase>> read = co_await readUsefulPhrases(*this, "ChatUsefulExpressionsController::requestList");
    if (!alive || !read)
        co_return;
    phrases.assign(std::move(*read));
}

void ChatUsefulExpressionsController::showPcListView()
{
    if (panelShown.value())
        return;
    aniCtrl->forward();
    panelShown.set(true);
}

void ChatUsefulExpressionsController::hidePcListView()
{
    if (!panelShown.value())
        return;
    aniCtrl->reverse();
    panelShown.set(false);
    closePagesLater();
}

void ChatUsefulExpressionsController::closePagesLater()
{
    // The controller may have been closed during the delay, hence the check before the registry is
    // used.
    fendal::ClockTimer::singleShot(kPagesCloseDelayMs, this, [this] {
        if (isClosed())
            return;
        ControllerRegistry &registry = window().registry();
        if (auto *list = registry.find<UsefulExpressionsListController>()) {
            list->closePage();
            // The list page works on its own copy of the phrases and can reorder them, so the
            // panel's copy is read again when that page closes.
            requestList();
        }
        if (auto *add = registry.find<UsefulExpressionsAddController>())
            add->closePage();
    });
}

// Goes by kind: when the event lacks the flag, the generic, left and right keys of that kind all
// go. For example, Ctrl is pressed here and released in another window; the next plain K arrives
// without the Ctrl flag, the stale meta key is dropped, and K is ordinary typing instead of a
// shortcut.
void ChatUsefulExpressionsController::dropReleasedModifiers(Qt::KeyboardModifiers held)
{
    static const ModifierKind kinds[] = {
        {Qt::ControlModifier, {LogicalKey::meta(), LogicalKey::metaLeft(), LogicalKey::metaRight()}},
        {Qt::MetaModifier, {LogicalKey::control(), LogicalKey::controlLeft(), LogicalKey::controlRight()}},
        {Qt::ShiftModifier, {LogicalKey::shift(), LogicalKey::shiftLeft(), LogicalKey::shiftRight()}},
        {Qt::AltModifier, {LogicalKey::alt(), LogicalKey::altLeft(), LogicalKey::altRight()}},
    };
    for (const ModifierKind &kind : kinds) {
        if (held.testFlag(kind.held))
            continue;
        for (const LogicalKey &key : kind.keys)
            heldKeys.removeAll(key);
    }
}

bool ChatUsefulExpressionsController::handleUserShortcutKey(const LogicalKey &key, Qt::KeyboardModifiers held)
{
    if (isLetterOrDigitKey(key)) {
        dropReleasedModifiers(held);
        // Without a held modifier the letter is plain text: it is not recorded, and false lets the
        // caller treat it as typing.
        if (!std::any_of(heldKeys.cbegin(), heldKeys.cend(), isModifierKey))
            return false;
        if (!heldKeys.contains(key))
            heldKeys.append(key);
        for (const UsefulPhrase &phrase : phrases.value()) {
            if (!phrase.shortcutKeys.isEmpty() && ShortcutHandler::areShortcutSetsEqual(phrase.shortcutKeys, heldKeys)) {
                // Copied because the reference points into the phrase list, which may be replaced
                // while the send runs.
                const UsefulPhrase found = phrase;
                // Emptied before sending. If the letter repeats while the modifier stays down, no
                // held modifier is found and the phrase is not sent twice.
                heldKeys.clear();
                sendMessageByUsefulExpressionsModel(found);
                return true;
            }
        }
        return false;
    }
    if (isModifierKey(key)) {
        if (!heldKeys.contains(key))
            heldKeys.append(key);
        return true;
    }
    return false;
}

void ChatUsefulExpressionsController::removeLogicalKey(const LogicalKey &key)
{
    // Removing an absent key does nothing, so the releases that follow a sent shortcut, when the
    // set is already empty, need no special case.
    heldKeys.removeAll(key);
}

void ChatUsefulExpressionsController::onSendUsefulExpressionsMessageByIndex(int index)
{
    if (index < 0 || index >= phrases.size())
        return;
    sendMessageByUsefulExpressionsModel(phrases.at(index));
}

void ChatUsefulExpressionsController::sendMessageByUsefulExpressionsModel(const UsefulPhrase &phrase)
{
    PcChatController *chat = PcChatController::find(window().registry());
    const QString text = phrase.text();
    // As Enter does with an empty input: a phrase without text sends nothing.
    if (!chat || text.isEmpty())
        return;
    // What is typed and not yet sent stays in the input: only the phrase goes out. An edit is
    // the exception, as the phrase is the edit's new text.
    PcChatInputController *input = chat->isEditMode.value() ? nullptr : chat->inputController();
    // The draft and its mentions are read before sendMsg and put back after it; an empty draft
    // needs no restoring.
    const QString typed = input ? input->draftText() : QString();
    const QList<AtFriendRange> mentions = input ? input->draftMentions() : QList<AtFriendRange>();
    chat->sendController().sendMsg(text);
    if (input && !typed.isEmpty())
        input->restoreDraft(mentions, typed);
}

void ChatUsefulExpressionsController::onAddUsefulExpressions()
{
    addPageMounted.set(true);
    // With no add controller registered yet there is nothing to open here: the page's widget
    // registers one when built and opens it on the next event-loop turn.
    if (auto *add = window().registry().find<UsefulExpressionsAddController>())
        add->openPage();
}

void ChatUsefulExpressionsController::onEditUsefulExpressions(const UsefulPhrase &phrase)
{
    addPageMounted.set(true);
    ControllerRegistry &registry = window().registry();
    auto *add = registry.find<UsefulExpressionsAddController>();
    // Unlike adding, editing must hand over the phrase, so the controller is made here if it is
    // missing. A widget built later finds this one and shows the text it already holds.
    if (!add)
        add = registry.put<UsefulExpressionsAddController>(std::make_unique<UsefulExpressionsAddController>(pageContext()));
    add->pcEditUsefulExpressions(phrase);
    add->openPage();
}

void ChatUsefulExpressionsController::onEditListUsefulExpressions()
{
    listPageMounted.set(true);
    if (auto *list = window().registry().find<UsefulExpressionsListController>())
        list->openPage();
}

} // namespace quorvi
