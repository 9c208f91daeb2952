/*
 * Draws a popup grid of icon-and-label cells for a list of menu actions and reports taps with the
 * action. The lookup functions at the top turn an action into a translation key, an icon name and
 * an icon size. The grid first measures all labels to find one common slot width, then fixes its
 * own size from the item count and places the cells row by row. Measuring and painting go through
 * the same label layout, so a cell is as wide as its drawn text needs, up to a limit. Sizing, cell
 * placement and separator lines share the same row arithmetic and must change together.
 */
#include "im_widgets/pc_chat_menu_view.h"

#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace quorvi {

namespace {

// The icon as white pixels at `size`.
QPixmap whiteIcon(const QString &name, int size)
{
    QFile file(QStringLiteral(":/") + IconUtils::sfIconResStr(name));
    // An icon that cannot be opened gives a null pixmap, and the cell then shows its label alone.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer renderer(file.readAll());
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, size, size));
    // SourceIn keeps the alpha already drawn and replaces the colour, so a half-transparent edge
    // pixel becomes half-transparent white and the icon stays smooth.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), Qt::white);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

QString MenuActionExtension::labelKey(MenuAction action)
{
    // Without a default case a compiler can warn when a new action has no label. collectEmoji
    // leaves the switch and takes the key at the end.
    switch (action) {
    case MenuAction::edit: return QStringLiteral("edit");
    case MenuAction::reply: return QStringLiteral("quote");
    case MenuAction::save: return QStringLiteral("pop_save");
    case MenuAction::reSend: return QStringLiteral("pop_transpond");
    case MenuAction::locate: return QStringLiteral("pop_locate");
    case MenuAction::delete_: return QStringLiteral("pop_delete");
    case MenuAction::multiple: return QStringLiteral("more_select");
    case MenuAction::findFileLocation:
    case MenuAction::showInFinder: return QStringLiteral("pop_show_in_finder");
    case MenuAction::copy: return QStringLiteral("pop_copy");
    case MenuAction::top: return QStringLiteral("in_top");
    case MenuAction::cancelTop: return QStringLiteral("cancel_top");
    case MenuAction::saveToOther: return QStringLiteral("pop_save_to_other");
    case MenuAction::keep: return QStringLiteral("chat_action_keep");
    case MenuAction::keepCancel: return QStringLiteral("chat_action_keep_cancel");
    case MenuAction::collectEmoji: break;
    }
    return QStringLiteral("add");
}

QString MenuActionExtension::displayName(MenuAction action, const Translations &translations)
{
    return translations.tr(labelKey(action));
}

QString MenuActionExtension::iconName(MenuAction action)
{
    // Several actions share an icon, so the name does not identify the action. As with the labels,
    // collectEmoji gets the value after the switch.
    switch (action) {
    case MenuAction::edit: return QStringLiteral("icon_edit");
    case MenuAction::reply: return QStringLiteral("icon_reply");
    case MenuAction::save:
    case MenuAction::saveToOther: return QStringLiteral("icon_download");
    case MenuAction::reSend: return QStringLiteral("icon_forward");
    case MenuAction::locate:
    case MenuAction::findFileLocation: return QStringLiteral("icon_search");
    case MenuAction::delete_: return QStringLiteral("icon_delete3");
    case MenuAction::multiple: return QStringLiteral("icon_select");
    case MenuAction::copy: return QStringLiteral("icon_copy");
    case MenuAction::top:
    case MenuAction::cancelTop: return QStringLiteral("icon_pin");
    case MenuAction::showInFinder: return QStringLiteral("icon_eye_show");
    case MenuAction::keep:
    case MenuAction::keepCancel: return QStringLiteral("icon_keep");
    case MenuAction::collectEmoji: break;
    }
    return QStringLiteral("icon_smile");
}

int MenuActionExtension::iconSize(MenuAction action) { return action == MenuAction::showInFinder ? 16 : 20; }

PCMenuIconItem::PCMenuIconItem(MenuAction action, QString label, std::function<void()> onTap, QWidget *parent, int width)
    : QWidget(parent), m_action(action), m_label(std::move(label)), m_animation(new AnimationController(kHoverMs, this))
{
    // Keeps the width between 46 and 92: a request for 40 gives 46 and one for 120 gives 92.
    setFixedSize(std::clamp(width, kSize, kMaxWidth), kSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(m_label);
    // The throttled tap target covers the cell; the cell paints itself under it.
    auto *surface = new QWidget;
    // The empty surface lets the mouse through, so presses land on the button and not on its
    // content.
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_button = new ThrottleButton(surface, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                  ThrottleButton::HitTestBehavior::opaque, false, this);
    m_button->setObjectName(QStringLiteral("menuItem"));
    // Setting this once is enough because the cell's size has just been fixed.
    m_button->setGeometry(rect());
    connect(m_animation, &AnimationController::valueChanged, this, [this](double value) {
        m_progress = value;
        update();
    });
}

void PCMenuIconItem::enterEvent(QEnterEvent *) { setHovered(true); }
void PCMenuIconItem::leaveEvent(QEvent *) { setHovered(false); }

void PCMenuIconItem::setHovered(bool hovered)
{
    // A repeated enter or leave changes nothing and does not start the animation again.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (hovered)
        m_animation->forward();
    else
        m_animation->reverse();
}

void PCMenuIconItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_progress > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.12 * m_progress));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const LabelLayout label = layoutLabel();
    const bool twoLines = label.lines.size() > 1;
    const int iconSize = MenuActionExtension::iconSize(m_action);
    // Halfway through the hover the opacity is 0.8 + 0.2 * 0.5 = 0.9.
    const qreal iconOpacity = m_action == MenuAction::delete_ ? 0.8 : 0.8 + 0.2 * m_progress;
    p.setOpacity(iconOpacity);
    const QPixmap icon = whiteIcon(MenuActionExtension::iconName(m_action), iconSize);
    const int iconTop = twoLines ? 1 : 6;
    // Icons are centred in a 20-pixel box whatever their size. In a cell 46 wide with one line of
    // text, a 20-pixel icon lands at (13, 6) and a 16-pixel one at (15, 8).
    p.drawPixmap(QPointF((width() - iconSize) / 2.0, iconTop + (20 - iconSize) / 2.0), icon);
    p.setOpacity(1);
    p.setFont(label.font);
    p.setPen(AppColors::white(0.9));
    const int lineHeight = QFontMetrics(label.font).height();
    // Two lines start at 21, right under the raised icon box; a single line is centred in the band
    // from 29 to 43.
    int top = twoLines ? iconTop + 20 : 29;
    for (const QString &line : label.lines) {
        p.drawText(QRect(1, top, width() - 2, twoLines ? lineHeight : 14), Qt::AlignHCenter | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

QFont PCMenuIconItem::labelFont() const
{
    return layoutLabel().font;
}

QStringList PCMenuIconItem::shownLabel() const
{
    return layoutLabel().lines;
}

PCMenuIconItem::LabelLayout PCMenuIconItem::layoutLabel() const
{
    // The room is the width less one pixel on each side, the same rectangle paintEvent() draws
    // into and widthFor() measures with.
    return layoutLabel(m_label, AppTheme::font(font()), width() - 2);
}

PCMenuIconItem::LabelLayout PCMenuIconItem::layoutLabel(const QString &label, QFont font, int room)
{
    auto fits = [&](const QString &text) { return QFontMetrics(font).horizontalAdvance(text) <= room; };
    // Tries the largest size first, so text shrinks only as far as it must.
    for (int size : {10, 9, 8}) {
        font.setPixelSize(size);
        if (fits(label))
            return {font, {label}};
    }
    // Two lines, broken at the space that leaves the longer line shortest.
    for (int size : {9, 8}) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        qsizetype best = -1;
        int bestWidth = std::numeric_limits<int>::max();
        // If every character were one unit wide, "aa bb cccc" would give 7 for the first space (2
        // against 7) and 5 for the second (5 against 4), so the second wins. A label without a
        // space skips the loop and leaves best at -1.
        for (qsizetype at = label.indexOf(QLatin1Char(' ')); at > 0; at = label.indexOf(QLatin1Char(' '), at + 1)) {
            const int longer = std::max(metrics.horizontalAdvance(label.left(at)), metrics.horizontalAdvance(label.mid(at + 1)));
            if (longer < bestWidth) {
                bestWidth = longer;
                best = at;
            }
        }
        if (best > 0 && bestWidth <= room)
            return {font, {label.left(best), label.mid(best + 1)}};
    }
    // Only a label too long for the widest cell comes here: one line, cut.
    font.setPixelSize(8);
    return {font, {QFontMetrics(font).elidedText(label, Qt::ElideRight, room)}};
}

int PCMenuIconItem::widthFor(const QString &label, const QFont &font)
{
    // Tries 46, 48 and so on up to 90, then settles for 92 without a test. A two-line break drops
    // exactly one space, so joining the lines with a space restores the label unless it was cut;
    // that is how a cut is noticed.
    for (int width = kSize; width < kMaxWidth; width += 2) {
        const LabelLayout laid = layoutLabel(label, AppTheme::font(font), width - 2);
        if (laid.lines.join(QLatin1Char(' ')) == label)
            return width;
    }
    return kMaxWidth;
}

int PCChatMenuView::itemsPerRow(int count)
{
    // For an empty menu this gives 1 and not 0, which keeps the division in sizeFor() and the step
    // in splitIntoRows() valid. Five items make rows of 4 and 1, seven make 5 and 2, nine make 6
    // and 3.
    if (count <= 4)
        return count + 1;
    if (count <= 6)
        return 4;
    if (count <= 8)
        return 5;
    return 6;
}

QList<QList<MenuAction>> PCChatMenuView::splitIntoRows(const QList<MenuAction> &items)
{
    QList<QList<MenuAction>> rows;
    const int perRow = itemsPerRow(int(items.size()));
    // mid() stops at the end of the list, so the last row may be shorter.
    for (qsizetype i = 0; i < items.size(); i += perRow)
        rows << items.mid(i, perRow);
    return rows;
}

QSize PCChatMenuView::sizeFor(int count, int slotWidth)
{
    // Adding perRow - 1 rounds the division up: 7 items at 5 per row give 11 / 5 = 2 rows.
    const auto rows = qsizetype((count + itemsPerRow(count) - 1) / itemsPerRow(count));
    const int columns = std::min(count, itemsPerRow(count));
    // One pixel is added between neighbouring rows, for the line. Seven items at the plain slot
    // width come to 2 * 46 + 1 + 8 = 101 high and 5 * 50 + 4 = 254 wide; no items leave just the
    // padding, 4 by 8.
    const int height = int(rows) * PCMenuIconItem::kSize + std::max<int>(0, int(rows) - 1) + 2 * kPaddingY;
    return {columns * slotWidth + 2 * kPaddingX, height};
}

int PCChatMenuView::slotWidthFor(const QStringList &labels, const QFont &font)
{
    // One width for every slot: the grid's columns stay aligned.
    int slot = kSlotWidth;
    // The widest label decides for the whole grid. A cell that needs 60 makes the slot 64, and
    // since cells end at 92 the slot ends at 96.
    for (const QString &label : labels)
        slot = std::max(slot, PCMenuIconItem::widthFor(label, font) + (kSlotWidth - PCMenuIconItem::kSize));
    return slot;
}

PCChatMenuView::PCChatMenuView(QList<MenuAction> items, const Translations &translations,
                               std::function<void(MenuAction)> onTap, QWidget *parent)
    : QWidget(parent), m_items(std::move(items))
{
    setObjectName(QStringLiteral("PCChatMenuView"));
    QStringList labels;
    for (MenuAction action : m_items)
        labels << MenuActionExtension::displayName(action, translations);
    // Labels of some languages ("Hiển thị trong Finder") need wider slots than 50.
    const int slot = slotWidthFor(labels, font());
    setFixedSize(sizeFor(int(m_items.size()), slot));
    const auto rows = splitIntoRows(m_items);
    int y = kPaddingY;
    for (const auto &row : rows) {
        // Half of the 4 spare pixels goes on each side of a cell, so the first one starts at x =
        // 4. Cells are always 4 narrower than the slot, so this start holds for wide slots too.
        int x = kPaddingX + (kSlotWidth - PCMenuIconItem::kSize) / 2;
        for (MenuAction action : row) {
            auto *cell = new PCMenuIconItem(action, MenuActionExtension::displayName(action, translations),
                                            [onTap, action] {
                                                // The callback may be empty; a tap then does
                                                // nothing.
                                                if (onTap)
                                                    onTap(action);
                                            },
                                            this, slot - (kSlotWidth - PCMenuIconItem::kSize));
            cell->move(x, y);
            m_cells << cell;
            x += slot;
        }
        // The extra pixel is the gap that paintEvent() draws its line in.
        y += PCMenuIconItem::kSize + 1;
    }
}

void PCChatMenuView::setBackdrop(QImage backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void PCChatMenuView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset puts the one-pixel border on whole pixels and keeps it inside the
    // widget.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (m_backdrop.isNull()) {
        p.fillPath(panel, QColor(28, 30, 38, 232));
    } else {
        // The clip rounds off the backdrop's corners and must end here, or it would also trim the
        // outer half of the border drawn later.
        p.save();
        p.setClipPath(panel);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretches the image over the whole panel, so a smaller, cheaper backdrop works as well.
        p.drawImage(QRectF(rect()), m_backdrop);
        p.restore();
        p.fillPath(panel, QColor(28, 30, 38, 200));
    }
    p.setPen(QPen(AppColors::white(0.12), 1));
    p.drawPath(panel);
    // One-pixel lines between the rows.
    const auto rowCount = splitIntoRows(m_items).size();
    p.setPen(QPen(AppColors::white(0.1), 1));
    for (qsizetype r = 1; r < rowCount; ++r) {
        // For r = 1 this is 4 + 47 - 0.5 = 50.5, the middle of the free pixel between a first row
        // ending at 50 and a second starting at 51.
        const qreal y = kPaddingY + r * (PCMenuIconItem::kSize + 1) - 0.5;
        p.drawLine(QPointF(kPaddingX + 4, y), QPointF(width() - kPaddingX - 4, y));
    }
}

} // namespace quorvi
