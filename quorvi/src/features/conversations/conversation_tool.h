#pragma once

#include "model/conversation_model.h"

#include <QString>

namespace fendal {
class Fendal;
}

namespace quorvi {

class Translations;

// Texts of a conversation row.
class ConversationTool {
public:
    // The row's draft as text: the "text" member of its draft JSON, or the whole draft when that is
    // not an object with a text member; "" without a draft.
    static QString draftText(const fendal::ConversationModel &row);
    // The preview of the row's last message: a ".tr" content as its bracketed translation, else the
    // text of `lastMessage` as `instance` reads it (system texts, mentions), else the stored content.
    static QString getMessageContent(const fendal::ConversationModel &row, fendal::Fendal &instance,
                                     const Translations &translations);
};

} // namespace quorvi
