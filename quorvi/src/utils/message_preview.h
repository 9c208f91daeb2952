#pragma once

#include "model/message_model.h"

#include <QString>

namespace quorvi {

class Translations;

// The library writes a kind without text of its own as a translation key in quotes followed by
// ".tr" ("'picture'.tr"). Every piece matching "'(.*?)'.tr" (the dot: any one character) becomes
// "[" + the key's translation + "]"; a text without "tr" is returned unchanged.
QString translatePreviewKeys(const QString &text, const Translations &translations);

// The message's one-line preview with every key as a placeholder: the library writes the kinds
// it has no preview for as the bare key "unknown_msg" (a text that reads so stays a text).
QString messagePreviewPlaceholders(const fendal::MessageModel &message);

// The one-line preview of a message with its keys translated.
QString messagePreviewText(const fendal::MessageModel &message, const Translations &translations);

} // namespace quorvi
