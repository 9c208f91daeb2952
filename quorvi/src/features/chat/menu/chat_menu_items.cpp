/*
 * Works out what a message's menu offers and where it opens. A message is first reduced to plain
 * flags, the flags choose the actions for its kind, and a sort puts them in final order, so the
 * choice itself never touches the message model. The reaction strip beside it is filled from the
 * stored recent emoji and then from the first emoji category. The geometry turns the number of
 * cells and items into a start point that avoids the window's right and bottom edges. Nothing is
 * kept between calls.
 */
#include "features/chat/menu/chat_menu_items.h"

#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "storage/storage.h"
#include "utils/emoji/emoji_set.h"
#include "util/dropped_failure.h"

#include <algorithm>

namespace quorvi {

using fendal::MessageType;

ChatMenuInputs ChatMenuInputs::of(const fendal::MessageModel &message, const QString &myUuid, bool group, bool pinned,
                                  bool overlayOpen)
{
    ChatMenuInputs in;
    in.type = message.messageType();
    // A missing subType becomes 0, which matches no content kind, so such a reply gets neither
    // copy nor saveToOther.
    in.replyContent = message.subType.value_or(0);
    in.group = group;
    in.pinned = pinned;
    in.overlayOpen = overlayOpen;
    // Without a uuid of our own no message counts as own: edit is not offered, and an unopened
    // burn message stays restricted.
    in.own = !myUuid.isEmpty() && message.isFromMe(myUuid);
    in.hasFile = !message.localPath().isEmpty();
    try {
        in.customEmoji = message.isCustomEmoji();
    } catch (...) {
        // Extra information of another shape: not a custom emoji.
        fendal::dropFailure("ChatMenuInputs::of");
        in.customEmoji = false;
    }
    // Reads in.own, so it has to come after that field is set.
    in.unopenedBurn = message.isBurn == 1 && !message.isBurnStarted && !in.own;
    return in;
}

QList<MenuAction> sortMenuItems(QList<MenuAction> items)
{
    // The sort must be stable because everything between copy and delete_ shares rank 1: reply,
    // top, copy, delete_ becomes copy, reply, top, delete_.
    const auto rank = [](MenuAction a) { return a == MenuAction::copy ? 0 : a == MenuAction::delete_ ? 2 : 1; };
    std::stable_sort(items.begin(), items.end(), [&](MenuAction a, MenuAction b) { return rank(a) < rank(b); });
    return items;
}

QList<MenuAction> _buildMenuItems(const ChatMenuInputs &in)
{
    using A = MenuAction;
    const A pin = in.pinned ? A::cancelTop : A::top;
    // An open overlay takes away reply, multiple and edit for every kind. An own pinned group text
    // then offers copy, reSend, cancelTop and delete_, before sorting.
    const bool o = in.overlayOpen;
    QList<A> items;
    const auto add = [&items](bool when, A action) {
        if (when)
            items << action;
    };
    const bool mediaContent = in.replyContent >= 2 && in.replyContent <= 4;
    switch (in.type) {
    case MessageType::text:
        add(true, A::copy);
        add(!o, A::reply);
        add(in.group, pin);
        add(true, A::reSend);
        add(!o, A::multiple);
        add(in.own && !o, A::edit);
        add(true, A::delete_);
        break;
    case MessageType::image:
        add(true, A::copy);
        add(in.customEmoji, A::collectEmoji);
        add(!o, A::reply);
        add(in.group, pin);
        add(true, A::reSend);
        add(true, A::saveToOther);
        add(in.hasFile, A::showInFinder);
        add(in.own && !o, A::edit);
        add(!o, A::multiple);
        add(true, A::delete_);
        break;
    case MessageType::video:
    case MessageType::file:
        add(!o, A::reply);
        add(in.group, pin);
        add(true, A::reSend);
        add(true, A::saveToOther);
        add(in.hasFile, A::showInFinder);
        add(in.own && !o, A::edit);
        add(!o, A::multiple);
        add(true, A::delete_);
        break;
    case MessageType::reply:
        // Text can be copied at once, media only when it has a local path. Without one,
        // saveToOther is offered in copy's place, so a media reply shows exactly one of the two.
        add(in.replyContent == 1 || (mediaContent && in.hasFile), A::copy);
        add(!o, A::reply);
        add(in.group, pin);
        add(true, A::reSend);
        add(mediaContent && !in.hasFile, A::saveToOther);
        add(in.own && !o, A::edit);
        add(!o, A::multiple);
        add(true, A::delete_);
        break;
    case MessageType::audio:
        add(!o, A::reply);
        add(in.group, pin);
        add(!o, A::multiple);
        add(true, A::delete_);
        break;
    // Kinds without a case of their own get no copy, pin or edit, even in a group or when own.
    default:
        add(!o, A::reply);
        add(true, A::reSend);
        add(!o, A::multiple);
        add(true, A::delete_);
        break;
    }
    if (in.unopenedBurn) {
        // Unopened, its content may not be copied, quoted or passed on.
        items.removeAll(A::copy);
        items.removeAll(A::reply);
        items.removeAll(A::reSend);
    }
    return sortMenuItems(items);
}

QList<MenuEmoji> getEmojiMenuList(const QString &storedRecent)
{
    constexpr qsizetype kCells = 8;
    QList<MenuEmoji> strip;
    // The picker lists its store least used first; the strip takes that list as it stands.
    const QStringList recent = EmojiPickerWidget::readRecent(storedRecent);
    for (qsizetype i = 0; i < recent.size() && strip.size() < kCells; ++i)
        strip << MenuEmoji{recent.at(i), {}};
    const int smileys = EmojiSet::firstCategory();
    for (int i = 0; i < EmojiSet::emojiCount(smileys) && strip.size() < kCells; ++i) {
        const Emoji e = EmojiSet::emojiAt(smileys, i);
        const QString text = e.emoji.toString();
        // Skips a smiley that is already among the recent ones. With three recent emoji, one of
        // them the first smiley, the next five smileys fill the strip.
        if (std::none_of(strip.cbegin(), strip.cend(), [&](const MenuEmoji &m) { return m.emoji == text; }))
            strip << MenuEmoji{text, e.name.toString()};
    }
    // Added on top of the eight, so a full strip has nine cells.
    strip << MenuEmoji{QString(), MenuEmoji::kAddCellName};
    return strip;
}

QList<MenuEmoji> getEmojiMenuList()
{
    QString stored;
    try {
        // A failed read leaves `stored` empty, and the strip is still built.
        stored = fendal::Storage::getString(EmojiPickerWidget::kRecentKey);
    } catch (...) {
        fendal::dropFailure("getEmojiMenuList");
    }
    return getEmojiMenuList(stored);
}

QPoint ChatMenuGeometry::place(QSize window, QPoint pointer, int emojiCells, int items)
{
    int x = pointer.x();
    const int stripWidth = kEmojiCell * emojiCells;
    if (x + stripWidth > window.width() - kRightMargin)
        x = window.width() - stripWidth - kRightMargin;
    // Checked last, so the left edge wins in a narrow window. Nine cells take 324: at pointer x
    // 600 in a window 800 wide x becomes 456, while a width of 340 gives -4 and then 10.
    if (x < kLeftMin)
        x = kLeftMin;
    // Four items make 190. In a window 600 high a pointer at y 500 would reach 690, past 580, so y
    // becomes 390; a pointer at 300 fits and gives 308.
    const int tall = kItemHeight * items + kExtraHeight;
    const int y = pointer.y() + tall > window.height() - kBottomMargin ? window.height() - tall - kBottomMargin
                                                                          : pointer.y() + kPointerGap;
    return {x, y};
}

} // namespace quorvi
