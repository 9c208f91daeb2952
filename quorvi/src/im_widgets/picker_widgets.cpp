/*
 * Builds the parts of a picker dialog: a painted list of candidates, a wrapping grid of chosen
 * tiles, a card, pill buttons and the two columns that hold them. The list turns its rows into a
 * table of tops once, and painting, hit testing and scrolling all read that table together with
 * the scroll bar's value. Taps are only reported through callbacks; the owner changes its data and
 * hands in new rows or tiles. buildPickerColumns comes first, then the dialog's own left parts,
 * then addPickerResults, because each appends to the end of the left column.
 */
#include "im_widgets/picker_widgets.h"

#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

PickerListView::PickerListView(QWidget *parent) : QAbstractScrollArea(parent), m_avatars(new AvatarPainter(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setStyleSheet(kPickerScrollBarStyle);
    viewport()->setCursor(Qt::PointingHandCursor);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
    // The table has one entry more than there are rows, even for an empty list, so m_tops.last()
    // can be read at any time.
    m_tops << 0;
}

void PickerListView::setRows(QList<PickerRow> rows)
{
    m_rows = std::move(rows);
    relayout();
    viewport()->update();
}

// Rebuilds the tops and the scroll range from m_rows. A header followed by two people gives tops
// 0, 28, 82 and the closing entry 136. It has to run after each change of the rows or of the
// viewport's height.
void PickerListView::relayout()
{
    m_tops.clear();
    m_tops.reserve(m_rows.size() + 1);
    int top = 0;
    for (const PickerRow &row : std::as_const(m_rows)) {
        m_tops << top;
        top += row.header ? kHeaderHeight : kRowHeight;
    }
    m_tops << top;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Rows 136 high in a viewport of 100 give a range of 0 to 36; when they all fit, the maximum
    // is 0. The bar pulls its value back into a range that shrank, so a shorter list is not left
    // scrolled past its end.
    bar->setRange(0, std::max(0, top - viewport()->height()));
}

int PickerListView::rowAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    // Rejects points above the first row or below the last one, so the search below is sure to
    // find a row.
    if (y < 0 || m_rows.isEmpty() || y >= m_tops.last())
        return -1;
    // The last top that is not below y.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    // upper_bound gives the first top beyond y, and the row before it is the one hit. With tops 0,
    // 28, 82 and y = 30 it stops at index 2, which gives row 1; y = 28 gives row 1 as well, since
    // a row owns its top edge.
    return int(it - m_tops.cbegin()) - 1;
}

QRect PickerListView::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    // The height is the distance to the next top, which the closing entry supplies for the last
    // row. For a row scrolled out of view the rectangle lies outside the viewport.
    return QRect(0, m_tops[index] - verticalScrollBar()->value(), viewport()->width(), m_tops[index + 1] - m_tops[index]);
}

void PickerListView::scrollToRow(int index)
{
    // The bar limits the value to its range, so a row near the end appears lower down instead of
    // at the top edge.
    if (index >= 0 && index < m_rows.size())
        verticalScrollBar()->setValue(m_tops[index]);
}

// Renders each tick picture once and keeps it until the size in device pixels changes, as when the
// window moves to a screen of another scale. At a ratio of 1.5 the 20 wide tick is rendered 30
// pixels wide.
const QImage &PickerListView::tick(bool ticked)
{
    QImage &held = ticked ? m_ticked : m_unticked;
    const qreal dpr = devicePixelRatioF();
    const QSize device(qRound(kTickSide * dpr), qRound(kTickSide * dpr));
    if (held.size() != device) {
        const QString name = ticked ? QStringLiteral("icon_liquid_selected") : QStringLiteral("icon_unselected_box");
        const SvgIconView icon(IconUtils::sfIconResStr(name), {});
        held = icon.render(device);
        // Without the ratio the picture would count as larger than kTickSide in logical units.
        held.setDevicePixelRatio(dpr);
    }
    return held;
}

void PickerListView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const int w = viewport()->width();
    // An empty list gives -1 here; raised to 0, it lets the loop end at once.
    const int first = std::max(0, rowAt(QPoint(0, 0)));
    const QFont nameFont = IMTextStyle::textStyle(Qt::white, 14).font(font());
    const QFont letterFont = IMTextStyle::textStyle(Qt::white, 13, IMFontWeight::semiBold).font(font());
    const QFontMetrics nameMetrics(nameFont);
    // Tops only grow, so the first row that starts at or below the bottom edge ends the painting.
    for (int i = first; i < m_rows.size() && m_tops[i] - offset < viewport()->height(); ++i) {
        const PickerRow &row = m_rows[i];
        const int top = m_tops[i] - offset;
        if (row.header) {
            p.setFont(letterFont);
            p.setPen(AppColors::white(0.6));
            p.drawText(QRect(12, top, w - 24, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, row.text);
            continue;
        }
        const int mid = top + kRowHeight / 2;
        p.setOpacity(row.opacity);
        p.drawImage(QRect(12, mid - kTickSide / 2, kTickSide, kTickSide), tick(row.ticked));
        // Full opacity is restored before the avatar and the name, so a locked row dims its tick
        // alone.
        p.setOpacity(1);
        const QRectF avatar(12 + kTickSide + 10, mid - kAvatarSide / 2, kAvatarSide, kAvatarSide);
        m_avatars->paint(p, avatar, row.avatar, kAvatarSide / 2.0, row.groupAvatar, devicePixelRatioF());
        const int textLeft = int(avatar.right()) + 10;
        p.setFont(nameFont);
        p.setPen(Qt::white);
        // The text width is held at 0 or more, because a very narrow viewport would make it
        // negative.
        p.drawText(QRect(textLeft, top, std::max(0, w - textLeft - 12), kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(row.text, Qt::ElideRight, std::max(0, w - textLeft - 12)));
    }
}

void PickerListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, which has just changed.
    relayout();
}

void PickerListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The row is looked up where the left button is let go. Headers and the space below the rows
    // report nothing.
    const int index = rowAt(event->position().toPoint());
    if (index >= 0 && !m_rows[index].header && onRowTap)
        onRowTap(index);
}

SelectionTile::SelectionTile(const QString &avatar, const QString &name, bool groupAvatar, bool removable,
                             std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_name(name)
{
    setFixedSize(kWidth, kHeight);
    // The cast gives both branches one pointer type, which the conditional operator needs.
    QWidget *face = groupAvatar ? static_cast<QWidget *>(new CommonAvatarWidget(QStringList{avatar}, kAvatarSide, 2, this))
                                : new AvatarView(avatar, CommonAvatarWidget::kDefaultAsset, kAvatarSide / 2.0, this);
    face->setGeometry((kWidth - kAvatarSide) / 2, 8, kAvatarSide, kAvatarSide);
    auto *label = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 12), this);
    label->setObjectName(QStringLiteral("tileName"));
    label->setText(QFontMetrics(label->font()).elidedText(name, Qt::ElideRight, 60));
    label->setGeometry((kWidth - 60) / 2, 8 + kAvatarSide + 6, 60, 20);
    // A tile that is not removable creates no control, and removeButton() stays null.
    if (removable) {
        auto *icon = IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.color = AppColors::warning, .height = 18, .width = 18});
        m_remove = new ThrottleButton(icon, std::move(onRemove), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque, false, this);
        m_remove->setObjectName(QStringLiteral("tileRemove"));
        m_remove->setCursor(Qt::PointingHandCursor);
        m_remove->setGeometry(kWidth - 20, 2, 18, 18);
    }
}

SelectionTileGrid::SelectionTileGrid(QWidget *parent) : QWidget(parent)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(kPickerScrollBarStyle);
    m_inner = new QWidget;
    scroll->setWidget(m_inner);
    // The scroll area fills the widget it is given; the tiles sit on the card.
    m_inner->setAutoFillBackground(false);
    m_scroll = scroll;
}

// The new list must not contain a tile of the old one: the old tiles are already marked for
// deletion when the new ones are taken in.
void SelectionTileGrid::setTiles(const QList<SelectionTile *> &tiles)
{
    // A tile's own remove control may be what changed the list: it goes once its tap returns.
    for (SelectionTile *old : std::as_const(m_tiles)) {
        // Deletion waits for the event loop, so hiding keeps the old tiles from showing among the
        // new ones until then.
        old->hide();
        old->deleteLater();
    }
    m_tiles = tiles;
    for (SelectionTile *tile : m_tiles) {
        tile->setParent(m_inner);
        // setParent hides a widget, so each tile has to be shown again.
        tile->show();
    }
    place();
}

void SelectionTileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the scroll area, so it is fitted to this widget by hand.
    m_scroll->setGeometry(rect());
    place();
}

// Sets the tiles out row by row and sizes the inner widget to match. The scroll area does not
// resize its content, so that size decides whether it scrolls.
void SelectionTileGrid::place()
{
    const int w = std::max(SelectionTile::kWidth, width() - 12);
    // The last tile in a row needs no gap after it, hence the extra 12. With w = 300, 312 / 78
    // gives 4 tiles, which fill 4 * 66 + 3 * 12 = 300 exactly.
    const int perRow = std::max(1, (w + 12) / (SelectionTile::kWidth + 12));
    int i = 0;
    for (SelectionTile *tile : std::as_const(m_tiles)) {
        const int row = i / perRow;
        const int column = i % perRow;
        tile->move(column * (SelectionTile::kWidth + 12), row * (SelectionTile::kHeight + 10));
        ++i;
    }
    // Rounds up: 5 tiles at 4 per row make 2 rows, 2 * 100 - 10 = 190 high. No tiles would give
    // -10, which is raised to 0.
    const int rows = (int(m_tiles.size()) + perRow - 1) / perRow;
    m_inner->resize(w, std::max(0, rows * (SelectionTile::kHeight + 10) - 10));
}

PickerCard::PickerCard(QWidget *parent, int radius) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void PickerCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.2), 1));
    p.setBrush(QColor(28, 30, 44));
    // The inset of half a pixel puts the 1 wide border on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

PickerButton::PickerButton(const QString &icon, const QString &text, std::function<void()> onTap, bool filled,
                           QWidget *parent)
    : QWidget(parent), m_filled(filled)
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(6);
    // Equal stretches at both ends keep the icon and text centred when the button grows beyond its
    // minimum width.
    row->addStretch(1);
    if (!icon.isEmpty())
        row->addWidget(IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = 18, .width = 18}));
    m_label = plainLabel(text, IMTextStyle::textStyle(Qt::white, 14, 500), inner);
    row->addWidget(m_label);
    row->addStretch(1);
    m_tap = new ThrottleButton(inner, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                               ThrottleButton::HitTestBehavior::opaque, false, this);
    m_tap->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tap);
    setFixedHeight(38);
    setMinimumWidth(110);
}

void PickerButton::setText(const QString &text) { m_label->setText(text); }

QString PickerButton::text() const { return m_label->text(); }

// Changes only the look: the label, the cursor and the fill. onTap is still called, so its handler
// has to check isDimmed() if a dimmed button should do nothing.
void PickerButton::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    m_label->setStyleSheet(dimmed ? QStringLiteral("color: rgba(255,255,255,0.45)") : QString());
    m_tap->setCursor(dimmed ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void PickerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_filled ? AppColors::accent : AppColors::white(0.12);
    if (m_dimmed)
        fill.setAlphaF(fill.alphaF() * 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// ---- the two columns ----

PickerColumns buildPickerColumns(QWidget *page, const Translations &translations, TextEditingController &searchText,
                                 int leftWidth, int leftSpacing, int rightSpacing)
{
    PickerColumns built;
    built.card = new PickerCard(page);
    // The card takes the page's size at this moment and is in no layout, so the page should have
    // its size before this call.
    built.card->setGeometry(page->rect());
    auto *columns = new QHBoxLayout(built.card);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    built.left = new QWidget(built.card);
    built.left->setFixedWidth(leftWidth);
    built.leftColumn = new QVBoxLayout(built.left);
    // There is no right margin, which lets the list's scroll bar reach the dividing line; the
    // search row adds its own 12 instead.
    built.leftColumn->setContentsMargins(12, 20, 0, 12);
    built.leftColumn->setSpacing(leftSpacing);
    built.search = new PcSearchField(searchText, nullptr, built.left);
    built.search->setHint(translations.tr(QStringLiteral("search")));
    built.search->setClearVisible(false);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 12, 0);
    searchRow->addWidget(built.search);
    built.leftColumn->addLayout(searchRow);
    columns->addWidget(built.left);

    auto *line = new QWidget(built.card);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12)"));
    columns->addWidget(line);

    built.right = new QWidget(built.card);
    built.rightColumn = new QVBoxLayout(built.right);
    built.rightColumn->setContentsMargins(20, 20, 20, 20);
    built.rightColumn->setSpacing(rightSpacing);
    columns->addWidget(built.right, 1);
    return built;
}

// Appends to the left column, so anything that belongs above the results must be added before.
// Neither part is hidden here; showing the line or the list is up to the caller.
PickerResults addPickerResults(const PickerColumns &columns, const Translations &translations)
{
    PickerResults results;
    results.empty = translatedLabel(translations, QStringLiteral("no_search_result"),
                                    IMTextStyle::textStyle(AppColors::white(0.6), 14), columns.left);
    results.empty->setObjectName(QStringLiteral("noSearchResult"));
    results.empty->setFixedHeight(60);
    columns.leftColumn->addWidget(results.empty);
    results.list = new PickerListView(columns.left);
    columns.leftColumn->addWidget(results.list, 1);
    return results;
}

} // namespace quorvi
