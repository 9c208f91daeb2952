#pragma once

#include "model/notify_list_models.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace quorvi {

class Translations;

// One notification's card, drawn by the list's delegate (only the rows on screen are drawn):
// up to three rows on a white card, laid out by the notification's kind, with the refuse and
// agree buttons on every card whatever its status. Texts from the server are drawn as written,
// cut to one line each.
class NotifiMessageItem {
public:
    static constexpr int kIconSize = 10;
    static constexpr int kInset = 16;        // the card's distance from the list's sides
    static constexpr int kBarClearance = 28; // room kept right of the card for the index bar
    static constexpr int kPadding = 12;
    static constexpr int kRowGap = 8;
    static constexpr int kButtonHeight = 24;

    // One piece of a text with inline icons: a text, or an icon's asset name.
    struct Piece {
        QString text;
        QString icon; // "icon_lock" …; empty for a text piece
        bool operator==(const Piece &) const = default;
    };
    // The pieces between the braced parts, in order: "{icon_0}", "{icon_1}" and "{icon_2}" become
    // their icons, another braced "icon_" name is dropped, other braced text is a piece of its own
    // without its braces; a brace without its partner is text.
    static QList<Piece> textImageList(const QString &text);
    // "assets/common/images/" + name + ".webp"
    static QString iconPath(const QString &name);

    // Where the pictures come from: the image of an address (null while it loads; the request to
    // load it is the source's business).
    using ImageSource = std::function<QImage(const QString &source, int size)>;

    // The card's height for a notification (an unknown kind: an empty card).
    static int heightFor(const fendal::NotifyMessageModel *model);
    // The rectangles of the two buttons within a row of `rowRect`; none for an empty card.
    struct Buttons {
        QRect refuse;
        QRect agree;
    };
    static std::optional<Buttons> buttonsIn(const fendal::NotifyMessageModel &model, const QRect &rowRect,
                                            const Translations &translations);
    static QRect cardRect(const QRect &rowRect);

    static void paint(QPainter &painter, const QRect &rowRect, const fendal::NotifyMessageModel *model,
                      const Translations &translations, const ImageSource &images);
};

} // namespace quorvi
