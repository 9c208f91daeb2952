/*
 * Keeps the state of the phrase list while it is edited and sends each change to the message
 * service. load() fills `phrases`; later edits change that list at once, emit rebuild() and leave
 * the saving to detached coroutines. A shortcut capture starts in onTapEditKeyIndex(), which sets
 * `editIndex`, gathers keys in addLogicalKey() and ends in clearKeys(). A drag only gives the
 * moved phrase a new sort value in onReorder(); onSortOk() sends those values later. After a
 * successful save the chat's own phrase controller, when there is one, reads its list again.
 */
#include "features/chat/phrases/useful_expressions_list_controller.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "i18n/translations.h"
#include "message/message_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <QLoggingCategory>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcPhraseList, "quorvi.chat.phrases")
}

UsefulExpressionsListController::UsefulExpressionsListController(const PageContext &context)
    : BaseController(context)
{
    captureFocusNode = new FocusNode(this);
}

UsefulExpressionsListController::~UsefulExpressionsListController() = default;

void UsefulExpressionsListController::onInit()
{
    BaseController::onInit();
    requestList();
    // Losing the focus redraws the chip but does not end the capture: `editIndex` and the keys
    // stay until clearKeys().
    connect(captureFocusNode, &FocusNode::focusChanged, this, [this](bool focused) {
        if (!focused && editIndex >= 0)
            Q_EMIT rebuild();
    });
}

void UsefulExpressionsListController::requestList()
{
    fendal::runDetached(load(), this, QStringLiteral("UsefulExpressionsListController::load"));
}

QCoro::Task<> UsefulExpressionsListController::load()
{
    // Taken before the first suspension, because the controller can be destroyed while the read is
    // under way; no member may be touched after it until `alive` is checked.
    const auto alive = liveness();
    std::optional<QList<UsefulPhrase>> read = co_await readUsefulPhrases(*this, "UsefulExpressionsListController::requestList");
    if (!alive || !read)
        co_return;
    // The new list replaces the old one whole, including key sets that were still pending on its
    // rows. A failed read never gets here, so the rows shown before it stay.
    phrases.assign(std::move(*read));
    Q_EMIT rebuild();
}

void UsefulExpressionsListController::openPage()
{
    // closePage() leaves both modes as they are, so they are reset here before the page shows.
    shortcutMode.set(false);
    sortMode.set(false);
    Q_EMIT rebuild();
    pageShown.set(true);
}

void UsefulExpressionsListController::closePage()
{
    // A capture does not outlive the page: its next keys would go to a row nobody sees.
    if (editIndex >= 0)
        clearKeys();
    pageShown.set(false);
}

void UsefulExpressionsListController::onSort()
{
    sortMode.set(true);
    Q_EMIT rebuild();
}

// Only makes the chips ready for a tap; a capture starts when onTapEditKeyIndex() names a row.
void UsefulExpressionsListController::onPcEditKey()
{
    captureFocusNode->unfocus();
    shortcutMode.set(true);
    Q_EMIT rebuild();
}

void UsefulExpressionsListController::onTapEditKeyIndex(int index)
{
    editIndex = index;
    captureFocusNode->requestFocus();
    Q_EMIT rebuild();
}

// Modifiers are gathered until a letter or digit arrives, and that key closes the set. With a row
// chosen, Ctrl gives {Ctrl}, then K gives {Ctrl, K}, which is checked, assigned and cleared. K
// without a modifier held returns false and is left to others.
bool UsefulExpressionsListController::addLogicalKey(const LogicalKey &key)
{
    if (isLetterOrDigitKey(key) && std::any_of(capturedKeys.cbegin(), capturedKeys.cend(), isModifierKey)) {
        if (!capturedKeys.contains(key))
            capturedKeys.append(key);
        // Without a chosen row there is nothing to assign the set to, yet the key still counts as
        // used.
        if (editIndex < 0)
            return true;
        const QList<UsefulPhrase> &all = phrases.value();
        // Compares with the shortcuts as shown, so one assigned a moment ago counts before its
        // save has finished. The edited row takes part as well: its own present shortcut is
        // reported as taken.
        const bool taken = std::any_of(all.cbegin(), all.cend(), [this](const UsefulPhrase &phrase) {
            return !phrase.showPressedKeys().isEmpty()
                   && ShortcutHandler::areShortcutSetsEqual(phrase.showPressedKeys(), capturedKeys);
        });
        if (ShortcutHandler::hasSystemConflict(capturedKeys)) {
            showSnackBar(QStringLiteral("system_shortcuts_same"));
        } else if (taken) {
            // The last branch tests the index again because a reload during the capture can have
            // made the list shorter.
            showSnackBar(QStringLiteral("keyboard_shortcuts_same"));
        } else if (editIndex < phrases.size()) {
            const int index = editIndex;
            const KeySet keys = capturedKeys;
            // The former pending set, not the shown one. It is empty while the row still shows its
            // stored shortcut, and putting the empty set back makes the stored one show again.
            const KeySet before = phrases.at(index).pendingShortcutKeys;
            phrases.update([&](QList<UsefulPhrase> &list) { list[index].pendingShortcutKeys = keys; });
            const std::optional<qint64> id = phrases.at(index).model.id;
            if (id) {
                fendal::runDetached(saveShortcut(*id, keys, before), this,
                                    QStringLiteral("UsefulExpressionsListController::saveShortcut"));
            } else {
                // A save needs an id to address the phrase, so the chip returns to its former
                // keys.
                qCWarning(lcPhraseList) << "a phrase without id: its shortcut is not saved";
                phrases.update([&](QList<UsefulPhrase> &list) { list[index].pendingShortcutKeys = before; });
            }
        }
        // The capture ends after a conflict too; another try needs a new tap on the chip.
        clearKeys();
        Q_EMIT rebuild();
        return true;
    }
    if (isModifierKey(key)) {
        if (!capturedKeys.contains(key))
            capturedKeys.append(key);
        return true;
    }
    return false;
}

void UsefulExpressionsListController::removeLogicalKey(const LogicalKey &key)
{
    // A released modifier leaves the set only while no letter or digit is in it: Ctrl and Shift
    // down, then Shift up, leaves {Ctrl}.
    if (!ShortcutHandler::hasLetterOrDigitKey(capturedKeys))
        capturedKeys.removeAll(key);
}

QCoro::Task<> UsefulExpressionsListController::saveShortcut(qint64 id, KeySet keys, KeySet before)
{
    const auto alive = liveness();
    fendal::MessageService *service = nullptr;
    try {
        service = &fendal().message();
    } catch (...) {
        fendal::dropFailure("UsefulExpressionsListController::saveShortcut");
        co_return;
    }
    auto saving = callDataService(service->editUsefulExpressions(id, std::nullopt, ShortcutHandler::shortcutText(keys)));
    const auto saved = co_await saving;
    if (!alive)
        co_return;
    if (!saved) {
        // The chip goes back to what it showed: the server did not take the new keys.
        phrases.update([&](QList<UsefulPhrase> &list) {
            for (UsefulPhrase &phrase : list) {
                // The row is found by id, since it may have moved meanwhile. It is reset only if
                // it still holds the keys of this save: when a second set was assigned while the
                // first was being sent, a failure of the first leaves the second alone.
                if (phrase.model.id == id && ShortcutHandler::areShortcutSetsEqual(phrase.pendingShortcutKeys, keys))
                    phrase.pendingShortcutKeys = before;
            }
        });
        Q_EMIT rebuild();
        co_return;
    }
    if (auto *chat = window().registry().find<ChatUsefulExpressionsController>())
        chat->requestList();
}

// Also moves the focus to the chat, so callers make sure that a capture is running before they
// call it.
void UsefulExpressionsListController::clearKeys()
{
    editIndex = -1;
    capturedKeys = KeySet();
    if (auto *chat = ChatUsefulExpressionsController::ofChat(window().registry())) {
        chat->pageOpen = false;
        chat->phraseFocusNode->requestFocus();
    }
}

void UsefulExpressionsListController::showSnackBar(const QString &key)
{
    CommonDialog::showImSnackBar(window().overlay(), window().translations().tr(key));
}

void UsefulExpressionsListController::onReorder(int oldIndex, int newIndex)
{
    const int count = int(phrases.size());
    // `newIndex` may equal `count`, which means behind the last row. With two or more rows the
    // moved phrase has at least one neighbour to take its sort value from.
    if (count <= 1 || oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count)
        return;
    phrases.update([&](QList<UsefulPhrase> &list) {
        UsefulPhrase moved = list.takeAt(oldIndex);
        moved.model.isSortChanged = true;
        const int at = newIndex >= oldIndex ? newIndex - 1 : newIndex;
        list.insert(at, moved);
        const UsefulPhrase *before = at > 0 ? &list[at - 1] : nullptr;
        const UsefulPhrase *after = at < list.size() - 1 ? &list[at + 1] : nullptr;
        // Higher values stand higher in the list. Between neighbours of 10 and 8 the phrase gets
        // 9; above a first row of 10 it gets 11; below a last row of 3 it gets 2. The other rows
        // keep their values, so one move needs one save.
        double sortTime = 0;
        if (before && after)
            sortTime = (before->sortValue() + after->sortValue()) / 2.0;
        else if (after)
            sortTime = after->sortValue() + 1;
        else if (before)
            sortTime = before->sortValue() - 1;
        list[at].model.newSortTime = sortTime;
    });
    Q_EMIT rebuild();
}

void UsefulExpressionsListController::onPcEditComplete()
{
    // Must run before `sortMode` is cleared below, since the mode tells whether there is an order
    // to save.
    if (sortMode.value())
        onSortOk();
    if (editIndex >= 0)
        clearKeys();
    shortcutMode.set(false);
    sortMode.set(false);
    Q_EMIT rebuild();
}

void UsefulExpressionsListController::onSortOk()
{
    // All at once; the marks stay, so a later save sends these again with the same values.
    for (const UsefulPhrase &phrase : phrases.value()) {
        if (!phrase.model.isSortChanged)
            continue;
        if (!phrase.model.id) {
            qCWarning(lcPhraseList) << "a moved phrase without id: its order is not saved";
            continue;
        }
        fendal::runDetached(saveOrder(*phrase.model.id, phrase.sortValue()), this,
                            QStringLiteral("UsefulExpressionsListController::saveOrder"));
    }
}

QCoro::Task<> UsefulExpressionsListController::saveOrder(qint64 id, double sortTime)
{
    const auto alive = liveness();
    fendal::MessageService *service = nullptr;
    try {
        service = &fendal().message();
    } catch (...) {
        fendal::dropFailure("UsefulExpressionsListController::onSortOk");
        co_return;
    }
    auto saving = callDataService(service->editUsefulExpressions(id, std::nullopt, std::nullopt, sortTime));
    const auto saved = co_await saving;
    // After a failure the row keeps its new place and its mark, so the next onSortOk() sends it
    // again unless the list was reloaded.
    if (!alive || !saved)
        co_return;
    if (auto *chat = window().registry().find<ChatUsefulExpressionsController>())
        chat->requestList();
}

QString UsefulExpressionsListController::shortcutTextByIndex(int index) const
{
    if (index < 0 || index >= phrases.size())
        return QString();
    return ShortcutHandler::displayText(phrases.at(index).showPressedKeys());
}

QString UsefulExpressionsListController::currentEditShortcutText() const
{
    return ShortcutHandler::displayText(capturedKeys);
}

} // namespace quorvi
