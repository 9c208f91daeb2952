#pragma once

#include "model/message_model.h"

#include <QString>

namespace fendal {
class Fendal;
}

namespace quorvi {

class Translations;

// Display texts of the command keys that service accounts exchange.
class ServiceNumberTextTransform {
public:
    // "/init_follow" -> "hello", "/bind_club" -> "查询俱乐部", "/bind_tribe" -> "查询联盟", else "".
    static QString getTextByServiceKey(const QString &key);
};

// One-line texts of messages (conversation list, notifications, forward previews, system rows).
// They read the account of `fendal` (for the burn text and the "you" forms) and fail with
// "UserService is not initialized" without it. (Opening a chat: ChatNavigation.)
class ChatUtil {
public:
    static QString getMessageToText(const fendal::MessageModel &message, fendal::Fendal &fendal,
                                    const Translations &translations);
    // Writes the older form of mentions (entries with "index" and "name") into `text`.
    static QString atUserText(const QString &text, const QString &usersInfos, const Translations &translations);
    static QString systemMessageText(const fendal::MessageModel &message, const QString &chatName,
                                     fendal::Fendal &fendal, const Translations &translations);
    static QString platformNotifyMessageText(const fendal::MessageModel &message, const Translations &translations);
    static QString gameSupportMessageText(const fendal::MessageModel &message, const Translations &translations);
};

} // namespace quorvi
