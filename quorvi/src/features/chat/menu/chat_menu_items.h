#pragma once

#include "im_widgets/pc_chat_menu_view.h"
#include "model/message_enums.h"
#include "model/message_model.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace quorvi {

// What decides a message's menu, all taken when the menu opens.
struct ChatMenuInputs {
    fendal::MessageType type = fendal::MessageType::unknown;
    // A reply's content: 1 text, 2 picture, 3 video, 4 file.
    qint64 replyContent = 0;
    bool group = false;
    bool pinned = false;
    // The chat's pinned-messages overlay is open (its rows offer a shorter menu).
    bool overlayOpen = false;
    bool own = false;
    bool hasFile = false;
    bool customEmoji = false;
    // Another user's self-destructing message whose countdown has not started: nothing of it may
    // leave the chat before it has been opened.
    bool unopenedBurn = false;

    static ChatMenuInputs of(const fendal::MessageModel &message, const QString &myUuid, bool group, bool pinned,
                             bool overlayOpen);
};

// The menu's items in their final order: chosen by the message's kind, then sorted with copy
// first and delete last (the rest keep their order).
QList<MenuAction> _buildMenuItems(const ChatMenuInputs &inputs);
QList<MenuAction> sortMenuItems(QList<MenuAction> items);

// One cell of the reaction strip. The last cell is the add cell: no text, named kAddCellName.
struct MenuEmoji {
    static inline const QString kAddCellName = QStringLiteral("card_add_icon");
    QString emoji;
    QString name;
    bool isAddCell() const { return emoji.isEmpty() && name == kAddCellName; }
};

// The strip: the picker's recent emoji (its order reversed from the store's), at most eight,
// filled up to eight with the default smileys not yet in it, then the add cell. `storedRecent` is
// the picker's "recent" preference as stored.
QList<MenuEmoji> getEmojiMenuList(const QString &storedRecent);
// The same from the stored preference.
QList<MenuEmoji> getEmojiMenuList();

// Where the menu's column (strip, gap, grid) starts in a window of `window`'s size for a pointer
// at `pointer`, with `emojiCells` strip cells and `items` grid items; the overlay adds its gap of
// kAnchorGap below.
struct ChatMenuGeometry {
    static constexpr int kEmojiCell = 36;
    static constexpr int kRightMargin = 20;
    static constexpr int kLeftMin = 10;
    static constexpr int kItemHeight = 35;
    static constexpr int kExtraHeight = 50;
    static constexpr int kBottomMargin = 20;
    static constexpr int kPointerGap = 8;
    static constexpr int kAnchorGap = 6;
    static constexpr int kStripGap = 8;

    static QPoint place(QSize window, QPoint pointer, int emojiCells, int items);
};

} // namespace quorvi
