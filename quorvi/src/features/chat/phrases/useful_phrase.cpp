#include "features/chat/phrases/useful_phrase.h"

#include <algorithm>

namespace quorvi {

bool isModifierKey(const LogicalKey &key)
{
    return ShortcutHandler::modifierKeys().contains(key);
}

bool isLetterOrDigitKey(const LogicalKey &key)
{
    return ShortcutHandler::hasLetterOrDigitKey({key});
}

bool isCompleteShortcut(const KeySet &keys)
{
    const auto characters = std::count_if(keys.cbegin(), keys.cend(), isLetterOrDigitKey);
    const auto modifiers = std::count_if(keys.cbegin(), keys.cend(), isModifierKey);
    return characters == 1 && modifiers >= 1 && characters + modifiers == keys.size();
}

QList<UsefulPhrase> usefulPhrasesOf(const QList<fendal::UsefulExpressionsModel> &loaded)
{
    QList<UsefulPhrase> phrases;
    phrases.reserve(loaded.size());
    for (const fendal::UsefulExpressionsModel &model : loaded) {
        UsefulPhrase phrase{model, {}, {}};
        if (!model.msgKeyboard.isEmpty()) {
            const KeySet keys = ShortcutHandler::parseShortcutString(model.msgKeyboard);
            if (isCompleteShortcut(keys))
                phrase.shortcutKeys = keys;
        }
        phrases << phrase;
    }
    return phrases;
}

} // namespace quorvi
