#pragma once

#include <QList>
#include <QObject>

namespace quorvi {

// One row of the message list on screen: its index in the chat's message list (0 the newest,
// drawn at the bottom) and its edges as fractions of the list's height from the bottom.
struct ChatItemPosition {
    int index = 0;
    double itemLeadingEdge = 0;  // the row's bottom edge
    double itemTrailingEdge = 0; // the row's top edge

    // On screen: below the top and above the bottom.
    bool isVisible() const { return itemLeadingEdge < 1 && itemTrailingEdge > 0; }
    bool operator==(const ChatItemPosition &) const = default;
};

// The chat's message list as its controller drives it: a jump to a row and the rows on screen,
// told by `changed` after every scroll, layout and reload. The pane's list implements it.
class ChatListPositions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Jumps (no animation) so that the row's leading edge sits at `alignment` of the list's height
    // from the bottom.
    virtual void jumpTo(int index, double alignment) = 0;
    // The rows laid out now (also those only partly on screen), in no particular order.
    virtual QList<ChatItemPosition> positions() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace quorvi
