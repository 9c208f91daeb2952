/*
 * Measures and paints a notification card and works out where its agree and refuse buttons lie.
 * The message's type is first reduced to a layout, which decides the row rectangles, the card's
 * height and the row holding the buttons, so these have to change together. Painting cuts the card
 * out of the list row, places its parts, draws texts and pictures and adds the buttons last.
 * Button rectangles are computed anew from the row rectangle and the translated labels, so hit
 * testing and painting agree when both pass the same input. Resource pictures are kept in static
 * tables between calls.
 */
#include "features/notices/notifi_message_item.h"

#include "i18n/translations.h"
#include "theme/styles.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace quorvi {

namespace {

const QColor kCardColor = Qt::white;
const QColor kNameColor{0x1F, 0x1A, 0x2E};
const QColor kGreyText{0x8E, 0x8A, 0x99};
const QColor kPurple{0x8B, 0x5C, 0xF6};
const QColor kRefuse{0xF7, 0x44, 0x61};
const QColor kAgree{0x22, 0xB5, 0x73};

// Row heights within a card. rowsOf() places the rows by them and contentHeight() adds them up.
constexpr int kAvatar = 36;
constexpr int kApplicantRow = 44;
constexpr int kGameRow = 40;
constexpr int kLineRow = 26;
constexpr int kBottomRow = 28;
constexpr int kEmptyHeight = 44;
constexpr int kCardGap = 6; // above and below each card
constexpr int kButtonGap = 8;

// The arrangement of a card. A new value needs a case in rowsOf(), contentHeight(), buttonRow()
// and paint().
enum class Layout { applicantWithClub, applicant, game, share, empty };

// A missing message, a message without a type and a type not listed here all end as the empty
// layout, which is a blank card without buttons.
Layout layoutOf(const fendal::NotifyMessageModel *model)
{
    if (!model)
        return Layout::empty;
    const std::optional<fendal::NotificationMessageType> type = model->messageType();
    if (!type)
        return Layout::empty;
    switch (*type) {
    case fendal::NotificationMessageType::playerTopUpApplication:
        return Layout::applicantWithClub;
    case fendal::NotificationMessageType::clubTopUpApplication:
    case fendal::NotificationMessageType::joinCLubApplication:
    case fendal::NotificationMessageType::joinLeagueApplication:
        return Layout::applicant;
    case fendal::NotificationMessageType::dragInApplication:
    case fendal::NotificationMessageType::delayedApplication:
        return Layout::game;
    case fendal::NotificationMessageType::shareApplication:
        return Layout::share;
    }
    return Layout::empty;
}

QFont fontOf(int pixelSize, int weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString textOr(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

// Draws `text` on one line in `rect`, cut with an ellipsis; returns the width drawn.
int drawLine(QPainter &p, const QRect &rect, const QString &text, const QFont &font, QColor color,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // Empty texts are skipped and count as 0 wide, so callers can pass absent fields without a
    // check.
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    const QFontMetrics metrics(font);
    // A very long text is cut before it is measured: nothing past the line is ever shown.
    const QString shown = metrics.elidedText(text.left(512), Qt::ElideRight, rect.width());
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
    // The width of the shortened text, not of the rectangle; drawPieces() moves on by it.
    return metrics.horizontalAdvance(shown);
}

// Cuts at 512 characters like drawLine(), so the measured text is the one that is drawn.
int lineWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(text.left(512));
}

// Draws the fallback resource while the picture is still loading or when there is none.
void drawImage(QPainter &p, const QRect &rect, const QImage &image, const QString &fallback, bool round)
{
    if (!image.isNull()) {
        drawFittedImage(p, rect, image, round);
        return;
    }
    static QHash<QString, QImage> fallbacks;
    // A reference into the table, so that load() fills the stored entry and later calls skip the
    // decoding.
    QImage &picture = fallbacks[fallback];
    if (picture.isNull())
        picture.load(fallback);
    drawFittedImage(p, rect, picture, round);
}

// The pieces with inline icons, right-aligned in `rect` when `right`.
void drawPieces(QPainter &p, const QRect &rect, const QList<NotifiMessageItem::Piece> &pieces, const QFont &font,
                QColor color, bool right)
{
    const QFontMetrics metrics(font);
    // An icon takes its own size plus 2 on either side.
    constexpr int iconBox = NotifiMessageItem::kIconSize + 4;
    // The total is needed before drawing, because right-aligned pieces are still drawn from left
    // to right.
    int total = 0;
    for (const auto &piece : pieces)
        total += piece.icon.isEmpty() ? metrics.horizontalAdvance(piece.text.left(512)) : iconBox;
    // Pieces too wide for the rectangle start at its left edge, so the excess is lost at the end
    // and not at the beginning.
    int x = right ? std::max(rect.left(), rect.right() - total) : rect.left();
    for (const auto &piece : pieces) {
        const int room = rect.right() - x;
        if (room <= 0)
            break;
        if (piece.icon.isEmpty()) {
            // A text piece that does not fit is shortened with an ellipsis within the room left.
            x += drawLine(p, QRect(x, rect.top(), room, rect.height()), piece.text, font, color);
            continue;
        }
        // An icon is never cut: if it does not fit, it and the pieces after it are dropped.
        if (room < iconBox)
            break;
        static QHash<QString, QImage> icons;
        QImage &icon = icons[piece.icon];
        // Loaded from the resources at the first use of the name, then taken from the table.
        if (icon.isNull())
            icon.load(NotifiMessageItem::iconPath(piece.icon));
        const QRect box(x + 2, rect.center().y() - NotifiMessageItem::kIconSize / 2, NotifiMessageItem::kIconSize,
                        NotifiMessageItem::kIconSize);
        drawFittedImage(p, box, icon);
        x += iconBox;
    }
}

struct Applicant {
    QString avatar;
    QString name;
    QString id;
};

void drawApplicant(QPainter &p, const QRect &row, const Applicant &who, const NotifiMessageItem::ImageSource &images)
{
    const QRect avatar(row.left(), row.center().y() - kAvatar / 2, kAvatar, kAvatar);
    // The image source may be unset, and an applicant without an address is not looked up; both
    // lead to the fallback picture.
    drawImage(p, avatar, images && !who.avatar.isEmpty() ? images(who.avatar, kAvatar) : QImage(),
              QStringLiteral(":/assets/common/images/login_avatar.png"), true);
    const int x = avatar.right() + 10;
    // Name and id stay in the left half, as the right half belongs to the application text. A row
    // of 300 leaves 150 - 36 - 10 = 104.
    const int width = row.width() / 2 - kAvatar - 10;
    // The two lines, 20 and 16 high, together match the avatar's 36.
    drawLine(p, QRect(x, avatar.top(), width, 20), who.name, fontOf(14, 600), kNameColor);
    drawLine(p, QRect(x, avatar.top() + 20, width, 16), who.id, fontOf(12, 400), kGreyText);
}

void drawClub(QPainter &p, const QRect &row, const fendal::NotifyMessageContentModel &content,
              const NotifiMessageItem::ImageSource &images, bool right)
{
    const QString name = textOr(content.clubName);
    const QFont font = fontOf(12, 500);
    // The name gets at most half of the given row. Callers pass half of the bottom row, so with
    // 300 in the card the row is 150 and the name ends at 75.
    const int nameWidth = std::min(lineWidth(name, font), row.width() / 2);
    // Logo, gap and name; the right-aligned form needs this sum to find its left edge.
    const int width = 18 + 6 + nameWidth;
    const int left = right ? row.right() - width : row.left();
    const QRect logo(left, row.center().y() - 9, 18, 18);
    const QString avatar = textOr(content.clubAvatar);
    drawImage(p, logo, images && !avatar.isEmpty() ? images(avatar, 18) : QImage(),
              QStringLiteral(":/assets/common/images/login_avatar_group.png"), true);
    drawLine(p, QRect(logo.right() + 6, row.top(), nameWidth + 1, row.height()), name, font, kGreyText);
}

void drawButton(QPainter &p, const QRect &rect, const QString &text, QColor fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect), 8, 8);
    drawLine(p, rect, text, fontOf(12, 600), Qt::white, Qt::AlignCenter);
}

// Has to measure with the font drawButton() uses. A label 40 wide gives the minimum of 64, one 60
// wide gives 76.
int buttonWidth(const QString &text)
{
    return std::max(64, lineWidth(text, fontOf(12, 600)) + 16);
}

// The row of each part of a card, from its top.
struct Rows {
    // A row the layout does not have stays a null rectangle, as the top row does for the applicant
    // layouts.
    QRect top;
    QRect middle;
    QRect bottom;
};

// Stacks the rows from the top of the padded card. Heights and gaps have to match contentHeight(),
// or the last row leaves the card.
Rows rowsOf(Layout layout, const QRect &card)
{
    const QRect inner = card.adjusted(NotifiMessageItem::kPadding, NotifiMessageItem::kPadding,
                                      -NotifiMessageItem::kPadding, -NotifiMessageItem::kPadding);
    Rows rows;
    int y = inner.top();
    // Hands out the next row and moves y past it and the gap. For the game layout the rows start
    // at 0, 40 plus one gap, and 84 plus two gaps.
    const auto take = [&](int height) {
        QRect r(inner.left(), y, inner.width(), height);
        y += height + NotifiMessageItem::kRowGap;
        return r;
    };
    switch (layout) {
    case Layout::applicantWithClub:
    case Layout::applicant:
        rows.middle = take(kApplicantRow);
        rows.bottom = take(kBottomRow);
        break;
    case Layout::game:
        rows.top = take(kGameRow);
        rows.middle = take(kApplicantRow);
        rows.bottom = take(kBottomRow);
        break;
    case Layout::share:
        rows.top = take(kLineRow);
        rows.middle = take(kLineRow);
        rows.bottom = take(kBottomRow);
        break;
    case Layout::empty:
        break;
    }
    return rows;
}

// The sum of the rows and the gaps between them, without padding. The game layout gives 40 + 44 +
// 28 = 112 plus two gaps.
int contentHeight(Layout layout)
{
    switch (layout) {
    case Layout::applicantWithClub:
    case Layout::applicant:
        return kApplicantRow + kBottomRow + NotifiMessageItem::kRowGap;
    case Layout::game:
        return kGameRow + kApplicantRow + kBottomRow + 2 * NotifiMessageItem::kRowGap;
    case Layout::share:
        return 2 * kLineRow + kBottomRow + 2 * NotifiMessageItem::kRowGap;
    case Layout::empty:
        // The padding is taken off here because heightFor() adds it again, which leaves the card
        // exactly kEmptyHeight high.
        return kEmptyHeight - 2 * NotifiMessageItem::kPadding;
    }
    return 0;
}

// The row that holds the buttons.
QRect buttonRow(Layout layout, const Rows &rows)
{
    // The applicant layouts have text at the right of the middle row, so their buttons go to the
    // bottom. In the other two the bottom right holds the club, so the buttons move up.
    switch (layout) {
    case Layout::applicantWithClub:
    case Layout::applicant:
        return rows.bottom;
    case Layout::game:
    case Layout::share:
        return rows.middle;
    case Layout::empty:
        break;
    }
    return {};
}

} // namespace

// Splits a text at its braces. "{{icon_1}} 30" becomes the icon_time piece and the text " 30";
// "a{b}c" becomes the three texts a, b and c.
QList<NotifiMessageItem::Piece> NotifiMessageItem::textImageList(const QString &text)
{
    static const QHash<QString, QString> icons{{QStringLiteral("icon_0"), QStringLiteral("icon_lock")},
                                               {QStringLiteral("icon_1"), QStringLiteral("icon_time")},
                                               {QStringLiteral("icon_2"), QStringLiteral("icon_people2")}};
    QList<Piece> pieces;
    QString plain;
    // Ends the current text piece. Empty text adds nothing, so neighbouring braces leave no blank
    // pieces.
    const auto flush = [&] {
        if (!plain.isEmpty())
            pieces << Piece{plain, {}};
        plain.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        // Without another opening brace the rest is plain text, stray closing braces included.
        if (open < 0) {
            plain += text.mid(i);
            break;
        }
        // The innermost run: the last "{" before the next "}".
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        // An opening brace that is never closed is kept as it stands: "{abc" stays "{abc".
        if (close < 0) {
            plain += text.mid(i);
            break;
        }
        // At least the brace at open is found, so start is not before i and the length taken below
        // is not negative.
        const qsizetype start = text.lastIndexOf(QLatin1Char('{'), close);
        // In "{{icon_1}}" start is 1, so this adds the outer "{", which the loop below removes
        // again.
        plain += text.mid(i, start - i);
        // Runs of braces count as one.
        while (!plain.isEmpty() && plain.endsWith(QLatin1Char('{')))
            plain.chop(1);
        const QString inside = text.mid(start + 1, close - start - 1);
        flush();
        if (inside.contains(QLatin1String("icon_"))) {
            // An icon name missing from the table is dropped, so "{icon_9}" shows nothing and not
            // its raw name.
            if (const auto it = icons.constFind(inside); it != icons.cend())
                pieces << Piece{{}, *it};
        } else {
            plain = inside;
            flush();
        }
        // Always past the closing brace just handled, so each round moves forward and the loop
        // ends.
        i = close + 1;
        while (i < text.size() && text.at(i) == QLatin1Char('}'))
            ++i;
    }
    flush();
    return pieces;
}

QString NotifiMessageItem::iconPath(const QString &name)
{
    return QStringLiteral(":/assets/common/images/") + name + QStringLiteral(".webp");
}

// Adds back what cardRect() and the padding take away. A missing message gives 44 for the card
// plus 12 for the gaps, 56. The width plays no part, so texts are shortened and never wrapped.
int NotifiMessageItem::heightFor(const fendal::NotifyMessageModel *model)
{
    return contentHeight(layoutOf(model)) + 2 * kPadding + 2 * kCardGap;
}

QRect NotifiMessageItem::cardRect(const QRect &rowRect)
{
    // The right side gives up more than the left, which keeps the card clear of the index bar.
    return rowRect.adjusted(kInset, kCardGap, -(kInset + kBarClearance), -kCardGap);
}

// Needs the whole list row, not the card, since the card is cut out here again.
std::optional<NotifiMessageItem::Buttons> NotifiMessageItem::buttonsIn(const fendal::NotifyMessageModel &model,
                                                                       const QRect &rowRect,
                                                                       const Translations &translations)
{
    const Layout layout = layoutOf(&model);
    if (layout == Layout::empty)
        return std::nullopt;
    const QRect row = buttonRow(layout, rowsOf(layout, cardRect(rowRect)));
    const int agreeWidth = buttonWidth(translations.tr(QStringLiteral("agree")));
    const int refuseWidth = buttonWidth(translations.tr(QStringLiteral("refused")));
    const int y = row.center().y() - kButtonHeight / 2;
    Buttons buttons;
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 299 a 64 wide
    // button starts at 236 and ends at 299.
    buttons.agree = QRect(row.right() - agreeWidth + 1, y, agreeWidth, kButtonHeight);
    // Its place depends on the width of the agree label. Continuing the example, a 64 wide button
    // covers 164 to 227, with 8 free before 236.
    buttons.refuse = QRect(buttons.agree.left() - kButtonGap - refuseWidth, y, refuseWidth, kButtonHeight);
    return buttons;
}

void NotifiMessageItem::paint(QPainter &p, const QRect &rowRect, const fendal::NotifyMessageModel *model,
                              const Translations &translations, const ImageSource &images)
{
    const QRect card = cardRect(rowRect);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    fillRoundedBox(p, card, 12, kCardColor);
    const Layout layout = layoutOf(model);
    // The model may be null up to here and is used without a check after this return, which holds
    // because a null model has the empty layout.
    if (layout == Layout::empty) {
        p.restore();
        return;
    }
    // Absent content becomes a default object, so the card keeps its shape and its buttons.
    const fendal::NotifyMessageContentModel content = model->messageContent.value_or(fendal::NotifyMessageContentModel{});
    const Rows rows = rowsOf(layout, card);
    const Applicant applicant{textOr(content.userAvatar), textOr(content.userNickname), model->idString()};
    const QString a = textOr(content.contentA);
    const QString b = textOr(content.contentB);
    const QString c = textOr(content.contentC);
    const std::optional<fendal::NotificationMessageType> type = model->messageType();
    // The two top-up kinds show text C large as the main line; the other applicant kinds show text
    // A small.
    const bool largeC = type == fendal::NotificationMessageType::playerTopUpApplication ||
                        type == fendal::NotificationMessageType::clubTopUpApplication;

    // The application text, a column at the right of a row: the main line and, for the applicant
    // kinds, text B small below it.
    const auto applicationText = [&](const QRect &row, const QString &main, bool large, bool withB) {
        const QRect column(row.left() + row.width() / 2, row.top(), row.width() / 2, row.height());
        const int mainHeight = large ? 24 : 18;
        // With text B the two lines are centred as one block: in a 44 high row the large line
        // starts at (44 - 24 - 16) / 2 = 2, the small one at 5. Without B the main line is centred
        // alone.
        const int top = withB ? row.top() + (row.height() - mainHeight - 16) / 2 : row.center().y() - mainHeight / 2;
        drawLine(p, QRect(column.left(), top, column.width(), mainHeight), main,
                 large ? fontOf(18, 700) : fontOf(12, 500), large ? kPurple : kNameColor, Qt::AlignRight | Qt::AlignVCenter);
        if (withB)
            drawLine(p, QRect(column.left(), top + mainHeight, column.width(), 16), b, fontOf(11, 400), kGreyText,
                     Qt::AlignRight | Qt::AlignVCenter);
    };
    const auto creationTime = [&](const QRect &row) {
        drawLine(p, QRect(row.left(), row.top(), row.width() / 2, row.height()), model->timeString(), fontOf(12, 400),
                 kGreyText);
    };

    switch (layout) {
    case Layout::applicantWithClub:
    case Layout::applicant:
        drawApplicant(p, rows.middle, applicant, images);
        applicationText(rows.middle, largeC ? c : a, largeC, true);
        // Restricted to the left half, as the right side of the bottom row holds the buttons.
        if (layout == Layout::applicantWithClub)
            drawClub(p, QRect(rows.bottom.left(), rows.bottom.top(), rows.bottom.width() / 2, rows.bottom.height()), content,
                     images, false);
        break;
    case Layout::game: {
        const QFont typeFont = fontOf(14, 700);
        const QString gameType = textOr(content.gameType);
        const int half = rows.top.width() / 2;
        // The type takes at most a quarter of the row, so the name keeps some room. With a row of
        // 300, half is 150 and the type ends at 75.
        const int typeWidth = std::min(lineWidth(gameType, typeFont), half / 2);
        drawLine(p, QRect(rows.top.left(), rows.top.top(), typeWidth + 1, 20), gameType, typeFont, kPurple);
        // For a type 40 wide the name starts at 46 and gets 150 - 40 - 6 = 104, ending at the
        // middle. Without a type it starts at the left edge.
        drawLine(p, QRect(rows.top.left() + typeWidth + (typeWidth > 0 ? 6 : 0), rows.top.top(), half - typeWidth - 6, 20),
                 textOr(content.gameName), fontOf(14, 600), kNameColor);
        drawLine(p, QRect(rows.top.left(), rows.top.top() + 20, half, 18), model->gameTableIdString(), fontOf(12, 400),
                 kGreyText);
        applicationText(rows.top, b, true, false);
        drawApplicant(p, rows.middle, applicant, images);
        creationTime(rows.bottom);
        drawClub(p, QRect(rows.bottom.left() + rows.bottom.width() / 2, rows.bottom.top(), rows.bottom.width() / 2,
                          rows.bottom.height()),
                 content, images, true);
        break;
    }
    case Layout::share: {
        const QFont typeFont = fontOf(14, 700);
        const QString gameType = textOr(content.gameType);
        const int half = rows.top.width() / 2;
        const int typeWidth = std::min(lineWidth(gameType, typeFont), half / 2);
        drawLine(p, QRect(rows.top.left(), rows.top.top(), typeWidth + 1, rows.top.height()), gameType, typeFont, kPurple);
        drawLine(p, QRect(rows.top.left() + typeWidth + (typeWidth > 0 ? 6 : 0), rows.top.top(), half - typeWidth - 6,
                          rows.top.height()),
                 textOr(content.gameName), fontOf(14, 600), kNameColor);
        // Text A may hold icon names in braces, so it is split into pieces first and aligned as
        // one run.
        drawPieces(p, QRect(rows.top.left() + half, rows.top.top(), half, rows.top.height()), textImageList(a),
                   fontOf(12, 500), kNameColor, true);
        // Text B, then text C with its icons, left of the buttons.
        const int left = rows.middle.left();
        // The buttons share this row, so both texts are kept to its left half.
        const int room = rows.middle.width() / 2;
        // Text B gets at most half of that room. In a 300 wide row the room is 150; a B of 50 puts
        // text C at 58 with 92 left.
        const int bWidth = std::min(lineWidth(b, fontOf(13, 600)), room / 2);
        drawLine(p, QRect(left, rows.middle.top(), bWidth + 1, rows.middle.height()), b, fontOf(13, 600), kNameColor);
        drawPieces(p, QRect(left + bWidth + (bWidth > 0 ? 8 : 0), rows.middle.top(), room - bWidth - 8, rows.middle.height()),
                   textImageList(c), fontOf(12, 400), kGreyText, false);
        creationTime(rows.bottom);
        drawClub(p, QRect(rows.bottom.left() + rows.bottom.width() / 2, rows.bottom.top(), rows.bottom.width() / 2,
                          rows.bottom.height()),
                 content, images, true);
        break;
    }
    case Layout::empty:
        break;
    }

    // Drawn last, so the buttons lie over any text that reaches them.
    if (const std::optional<Buttons> buttons = buttonsIn(*model, rowRect, translations)) {
        drawButton(p, buttons->refuse, translations.tr(QStringLiteral("refused")), kRefuse);
        drawButton(p, buttons->agree, translations.tr(QStringLiteral("agree")), kAgree);
    }
    p.restore();
}

} // namespace quorvi
