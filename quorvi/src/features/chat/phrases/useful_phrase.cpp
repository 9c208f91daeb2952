/*
 * Turns the service's phrase records into phrases with parsed shortcuts and decides which key sets
 * count as a shortcut. readUsefulPhrases() fetches the records for a controller and passes them to
 * usefulPhrasesOf(). That keeps a parsed set only when isCompleteShortcut() accepts it.
 */
#include "features/chat/phrases/useful_phrase.h"

#include "base/base_controller.h"
#include "config/fendal.h"
#include "message/message_service.h"
#include "util/dropped_failure.h"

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
    // Two modifiers and one letter give 1 + 2 == 3 and pass; a further key of neither kind makes
    // the size 4 and fails.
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

QCoro::Task<std::optional<QList<UsefulPhrase>>> readUsefulPhrases(BaseController &owner, const char *label)
{
    const auto alive = owner.liveness();
    fendal::MessageService *service = nullptr;
    try {
        service = &owner.fendal().message();
    } catch (...) {
        fendal::dropFailure(label);
        co_return std::nullopt;
    }
    auto loading = owner.callDataService(service->getUsefulExpressions(owner.cancelToken()));
    const auto loaded = co_await loading;
    // `owner` may be gone here, so `alive` is tested first. An account without phrases gives an
    // empty list, not nullopt.
    if (!alive || !loaded)
        co_return std::nullopt;
    co_return usefulPhrasesOf(*loaded);
}

} // namespace quorvi
