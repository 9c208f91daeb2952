/*
 * Paints and hit-tests an alphabetical list from one ascending table of row tops, which setItems
 * rebuilds and which painting, item lookup and letter jumps read. The tops are content
 * coordinates; subtracting the scroll bar's value gives viewport ones, and a change of that value
 * brings the repaint. The index strip at the right is laid out apart from the scrolling rows. A
 * press decides whether the gesture belongs to the strip or to a row, and move and release follow
 * that decision.
 */
#include "im_widgets/az_list_view.h"

#include "theme/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace quorvi {

AzListView::AzListView(PaintItem paintItem, QWidget *parent) : QAbstractScrollArea(parent), m_paintItem(std::move(paintItem))
{
    setObjectName(QStringLiteral("AzListView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    viewport()->setAutoFillBackground(false);
}

void AzListView::setItems(QList<AzListItem> items)
{
    m_items = std::move(items);
    // The index refers to the old list; kept across the swap, a release could tap another item
    // than the one pressed.
    m_pressedItem = -1;
    rebuildOffsets();
    viewport()->update();
}

void AzListView::setIndexLetters(QStringList letters)
{
    m_letters = std::move(letters);
    viewport()->update();
}

void AzListView::setColors(QColor headerBand, QColor headerText, QColor indexText)
{
    m_headerBand = headerBand;
    m_headerText = headerText;
    m_indexText = indexText;
    viewport()->update();
}

// A band adds its height before its item's top is stored, so a top is always where the row starts,
// not the band. Items A (header), A, B (header) give tops 32, 96, 192 and a total of 256.
void AzListView::rebuildOffsets()
{
    m_tops.resize(m_items.size());
    int y = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).showHeader)
            y += kHeaderHeight;
        m_tops[i] = y;
        y += kRowHeight;
    }
    m_total = y;
    updateScrollRange();
}

void AzListView::updateScrollRange()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    // A total of 256 in a viewport 200 high scrolls from 0 to 56; a list that fits gets 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, m_total - viewport()->height()));
}

void AzListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

int AzListView::rowTop(int item) const { return m_tops.at(item) - verticalScrollBar()->value(); }

QRect AzListView::itemRect(int item) const
{
    if (item < 0 || item >= m_items.size())
        return {};
    return QRect(0, rowTop(item), viewport()->width() - kIndexBarWidth, kRowHeight);
}

// With tops 32, 96, 192, a content y of 100 gives item 1. A y of 170 also finds item 1 first, but
// that row ends at 160, so the point lies in the next band and the result is -1.
int AzListView::itemAt(QPoint point) const
{
    if (point.x() >= viewport()->width() - kIndexBarWidth)
        return -1;
    const int y = point.y() + verticalScrollBar()->value();
    // The last row starting at or above y.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    if (it == m_tops.cbegin())
        return -1;
    const int item = int(it - m_tops.cbegin()) - 1;
    return y < m_tops.at(item) + kRowHeight ? item : -1;
}

QRect AzListView::letterRect(int letter) const
{
    if (letter < 0 || letter >= m_letters.size())
        return {};
    const int step = 18;
    // Centres the letters: 26 of them need 468, so a height of 600 starts them at 66. In a lower
    // viewport they start at 0 and the last ones may fall below the edge.
    const int top = std::max(0, (viewport()->height() - int(m_letters.size()) * step) / 2);
    return QRect(viewport()->width() - kIndexBarWidth, top + letter * step, kIndexBarWidth, step);
}

int AzListView::letterAt(QPoint point) const
{
    for (int i = 0; i < m_letters.size(); ++i)
        if (letterRect(i).contains(point))
            return i;
    return -1;
}

bool AzListView::jumpToLetter(const QString &letter)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).showHeader && m_items.at(i).tag == letter) {
            // The bar clamps the value to its range, so a band near the end of the list may stop
            // short of the top.
            verticalScrollBar()->setValue(m_tops.at(i) - kHeaderHeight);
            return true;
        }
    }
    return false;
}

// The search skips rows that end at or above the scroll position: with tops 32, 96, 192 and scroll
// 100 it looks for a top above 36 and starts at item 1.
void AzListView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width() - kIndexBarWidth;
    // The first item whose row reaches into view, then on until the bottom.
    auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), scroll - kRowHeight);
    int painted = 0;
    QFont headerFont = AppTheme::font(font());
    headerFont.setPixelSize(13);
    headerFont.setWeight(QFont::DemiBold);
    for (auto it = first; it != m_tops.cend(); ++it) {
        const int item = int(it - m_tops.cbegin());
        const int top = *it - scroll;
        // Tests the band's top, not the row's: at a height of 600, a row at 620 is skipped below
        // but its band from 588 is still drawn.
        if (top - kHeaderHeight > height)
            break;
        if (m_items.at(item).showHeader) {
            const QRect band(0, top - kHeaderHeight, width, kHeaderHeight);
            p.fillRect(band, m_headerBand);
            // Set again for each band, because the delegate draws with the same painter and may
            // leave another font and pen.
            p.setFont(headerFont);
            p.setPen(m_headerText);
            p.drawText(band.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, m_items.at(item).tag);
        }
        if (top < height && top + kRowHeight > 0) {
            m_paintItem(p, QRect(0, top, width, kRowHeight), item);
            ++painted;
        }
    }
    m_lastPainted = painted;
    if (m_letters.isEmpty())
        return;
    QFont letterFont = AppTheme::font(font());
    letterFont.setPixelSize(11);
    p.setFont(letterFont);
    p.setPen(m_indexText);
    for (int i = 0; i < m_letters.size(); ++i)
        p.drawText(letterRect(i), Qt::AlignCenter, m_letters.at(i));
}

void AzListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int letter = letterAt(at);
    m_onIndexBar = letter >= 0;
    if (m_onIndexBar) {
        jumpToLetter(m_letters.at(letter));
        return;
    }
    m_pressedItem = itemAt(at);
}

void AzListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_onIndexBar)
        return;
    // Takes x from the middle of the strip, so a drag that slips sideways keeps choosing letters
    // by height alone.
    const int letter = letterAt(QPoint(viewport()->width() - kIndexBarWidth / 2, int(event->position().y())));
    if (letter >= 0)
        jumpToLetter(m_letters.at(letter));
}

void AzListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onIndexBar) {
        m_onIndexBar = false;
        return;
    }
    const int item = itemAt(event->position().toPoint());
    // A press on a band stored -1, which the first test rules out even if the release is there
    // too.
    if (item >= 0 && item == m_pressedItem && m_onTap)
        m_onTap(item);
    m_pressedItem = -1;
}

} // namespace quorvi
