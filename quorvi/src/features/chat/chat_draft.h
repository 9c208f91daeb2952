#pragma once

#include "features/chat/input/at_friend_range.h"

#include <QList>
#include <QString>
#include <optional>

namespace quorvi {

// The draft of a conversation as stored in its row and read by the conversation list: "" for an
// empty input, else the JSON text of {"text": the input's text, "atFriends": its mentions} (the
// key only when there are mentions).
struct ChatDraft {
    QString text;
    QList<AtFriendRange> atFriends;

    QString encode() const;
    // Null when the text is no such object (the empty draft included): it is then restored as it
    // stands. Mentions that are no range of the text (negative, reversed, past its end or
    // overlapping an earlier one) or not mention objects are dropped; "atFriends" of another kind
    // than an array gives none.
    static std::optional<ChatDraft> decode(const QString &draft);
};

// What a draft is saved from and restored into: the chat's input. The input's controller
// implements it.
class ChatDraftInput {
public:
    virtual ~ChatDraftInput() = default;
    virtual QString draftText() const = 0;
    virtual QList<AtFriendRange> draftMentions() const = 0;
    // Sets the mentions first, then the text (so that setting the text does not move them).
    virtual void restoreDraft(QList<AtFriendRange> mentions, QString text) = 0;
};

} // namespace quorvi
