#pragma once

#include "conversation/conversation_model.h"
#include "database/db_conversation.h"
#include "database/db_message.h"
#include "message/message_model.h"

namespace fendal {

// The static conversions between the stores' rows and the library's records.
class DatabaseConverter {
public:
    // A new row (not yet stored) from the message: `channel` "" when it has none, `replyMsg`
    // the JSON text of the replied-to message, `translatedLanguage` null.
    static DBMessage toDbMessage(const MessageModel &message);
    // A new model from the row: `status` 0 when the row has none; `replyMsg` decoded from its
    // JSON text (left null when that is empty or malformed); `translatedLanguage` not read.
    static MessageModelPtr toMessageModel(const DBMessage &row);

    static ConversationModel toConversation(const DbConversation &row);
    static DbConversation toDbConversation(const ConversationModel &model);

    // The compact JSON text of a message's JSON form, as rows keep messages.
    static QString messageJsonText(const MessageModel &message);
    // The JSON text of the message a row holds (without its own replied-to message), as a
    // reply's copy of its target is written.
    static QString rowJsonText(const DBMessage &row);
};

} // namespace fendal
