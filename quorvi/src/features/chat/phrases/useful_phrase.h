#pragma once

#include "model/useful_expressions_model.h"
#include "utils/shortcut_handler.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace quorvi {

// A quick phrase as the chat's controllers hold it: the library's record with its shortcuts as
// ordered key sets (the record's own sets keep neither the order of the keys nor their side).
struct UsefulPhrase {
    fendal::UsefulExpressionsModel model;
    // The stored shortcut, parsed when the list was loaded; empty when there is none.
    KeySet shortcutKeys;
    // The key set just assigned on the list page; empty until then.
    KeySet pendingShortcutKeys;

    // The shortcut shown for the phrase: the new one when there is one, else the stored one.
    const KeySet &showPressedKeys() const { return pendingShortcutKeys.isEmpty() ? shortcutKeys : pendingShortcutKeys; }
    QString text() const { return model.oftenMessage.value_or(QString()); }
    // The order key a move is computed from: the new one, else the stored one, else 0.
    double sortValue() const { return model.newSortTime.value_or(model.sortTime.value_or(0.0)); }
};

// A key set that can serve as a shortcut: one or more modifiers and exactly one letter or digit.
bool isCompleteShortcut(const KeySet &keys);
bool isModifierKey(const LogicalKey &key);
bool isLetterOrDigitKey(const LogicalKey &key);

// The phrases of a loaded list, each with its stored shortcut parsed; a stored text that makes no
// complete shortcut ("Ctrl+Ctrl", "foo") gives none.
QList<UsefulPhrase> usefulPhrasesOf(const QList<fendal::UsefulExpressionsModel> &loaded);

class BaseController;
// The account's phrases read for `owner` (with its cancel handle and failure handling); none when
// the read fails or `owner` has closed by the time it lands. `label` (a literal) names it in the failure log.
QCoro::Task<std::optional<QList<UsefulPhrase>>> readUsefulPhrases(BaseController &owner, const char *label);

} // namespace quorvi
