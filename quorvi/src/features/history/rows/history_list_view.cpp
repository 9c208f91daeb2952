/*
 * Shows a scrolling list in which only the rows on screen need widgets; the others are just
 * entries in m_heights, m_measured and m_tops. Reloading, scrolling and resizing all end in
 * layoutRows(), which measures the rows coming into view, corrects the offsets, pools the widgets
 * that left and places the others. rebuildOffsets() must follow a change to m_heights, since the
 * scroll range, indexAtY() and the dividers depend on m_tops. A new list stays empty until
 * reload() has asked the source for its count.
 */
#include "features/history/rows/history_list_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

namespace quorvi {

// The header's extern declaration gives this const external linkage, so the include above is
// needed for other files to link to it. The 8 px bar less a margin of 2 px on both sides leaves a
// 4 px handle, whose 2 px radius gives it round ends.
const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
    "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 2px; min-height: 32px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.4); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");

HistoryListView::HistoryListView(HistoryRowSource &source, QWidget *parent) : QAbstractScrollArea(parent), m_source(source)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setStyleSheet(kScrollBarStyle);
}

HistoryListView::~HistoryListView() = default;

void HistoryListView::setDivider(QColor color, qreal thickness, int height)
{
    m_dividerColor = color;
    m_dividerThickness = thickness;
    m_dividerHeight = height;
    rebuildOffsets();
    viewport()->update();
}

// The source has already changed here, so a widget's kind is read from its "historyKind" property
// and not asked of the source by index. The arrays must have their new size before
// rebuildOffsets() and setValue(), as both can move the scroll bar and so start a layout. The last
// call is still needed: a bar already at 0 reports no change.
void HistoryListView::reload()
{
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        it.value()->hide();
        m_pool[it.value()->property("historyKind").toInt()] << it.value();
    }
    m_shown.clear();
    const int n = std::max(0, m_source.count());
    m_heights = QVector<int>(n, 0);
    m_measured = QVector<bool>(n, false);
    m_width = viewport()->width();
    for (int i = 0; i < n; ++i)
        m_heights[i] = m_source.estimateHeight(i, m_width);
    rebuildOffsets();
    verticalScrollBar()->setValue(0);
    layoutRows();
}

// Recomputes the tops after row `from`, whose own top must still be right. The divider's height is
// added between rows but not after the last: heights 40, 60 and 50 with a divider of 1 give the
// tops 0, 41 and 102 and the end 152.
void HistoryListView::rebuildOffsets(int from)
{
    const int n = int(m_heights.size());
    m_tops.resize(n + 1);
    if (from <= 0) {
        from = 0;
        if (n >= 0)
            m_tops[0] = 0;
    }
    for (int i = from; i < n; ++i)
        m_tops[i + 1] = m_tops[i] + m_heights[i] + (i + 1 < n ? m_dividerHeight : 0);
    updateScrollRange();
}

// The range is what does not fit: content of 1000 in a view of 600 scrolls from 0 to 400.
// Narrowing it can pull the value down, which calls scrollContentsBy().
void HistoryListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

int HistoryListView::contentHeight() const
{
    return m_tops.isEmpty() ? 0 : m_tops.last();
}

int HistoryListView::rowTop(int index) const
{
    return index >= 0 && index < m_tops.size() ? m_tops[index] : 0;
}

// Gives -1 for an empty list, else a valid index: a y above the content gives the first row and
// one below it the last. With the tops 0, 41 and 102, y = 40 gives row 0 and y = 41 gives row 1; a
// divider counts to the row above it.
int HistoryListView::indexAtY(int y) const
{
    const int n = int(m_heights.size());
    if (n == 0)
        return -1;
    // The last row whose top is at or above y.
    auto it = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + n, y);
    return std::clamp(int(it - m_tops.cbegin()) - 1, 0, n - 1);
}

// The scroll bar clamps the value, so a row near the end may stop below the top of the view.
void HistoryListView::scrollToRow(int index)
{
    if (index < 0 || index >= m_heights.size())
        return;
    verticalScrollBar()->setValue(rowTop(index));
    layoutRows();
}

QList<std::pair<int, QWidget *>> HistoryListView::visibleRows() const
{
    QList<std::pair<int, QWidget *>> rows;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        rows << std::pair(it.key(), it.value());
    // A QHash keeps no order, so the rows are sorted by index here.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return rows;
}

void HistoryListView::release(int index)
{
    QWidget *row = m_shown.take(index);
    if (!row)
        return;
    row->hide();
    m_pool[row->property("historyKind").toInt()] << row;
}

void HistoryListView::layoutRows()
{
    // Setting the bar's range or value below can come back here through scrollContentsBy(). The
    // flag ends such a nested call, and the outer one reads the bar again.
    if (m_laying)
        return;
    m_laying = true;
    const int width = viewport()->width();
    const int height = viewport()->height();
    if (width != m_width) {
        // A new width: every height is guessed again and measured when its row shows.
        m_width = width;
        for (int i = 0; i < m_heights.size(); ++i) {
            m_heights[i] = m_source.estimateHeight(i, width);
            m_measured[i] = false;
        }
        rebuildOffsets();
    }
    const int n = int(m_heights.size());
    QScrollBar *bar = verticalScrollBar();
    // Rows are measured from the first on screen downwards; a row above whose height changes
    // moves the scroll position with it, so what is on screen stays put.
    for (int pass = 0; pass < 3; ++pass) {
        // Measured heights can shift the scroll range and with it the first row, so another pass
        // looks again; a pass that changes nothing ends the loop early.
        bool changed = false;
        int top = bar->value();
        int first = indexAtY(top);
        for (int i = first; i >= 0 && i < n && m_tops[i] < top + height; ++i) {
            if (m_measured[i])
                continue;
            const int kind = m_source.kindOf(i);
            QWidget *row = m_shown.value(i);
            if (!row) {
                QList<QWidget *> &pool = m_pool[kind];
                row = pool.isEmpty() ? m_source.create(kind, viewport()) : pool.takeLast();
                row->setProperty("historyKind", kind);
                m_shown.insert(i, row);
            }
            m_source.bind(row, i);
            row->setProperty("historyBound", i);
            const int h = std::max(1, row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
            m_measured[i] = true;
            if (h != m_heights[i]) {
                const int delta = h - m_heights[i];
                m_heights[i] = h;
                // The tops must be renewed at once, because the loop's own condition uses them to
                // tell which rows still reach the screen.
                rebuildOffsets(i);
                if (i < first) {
                    bar->setValue(bar->value() + delta);
                    top = bar->value();
                }
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    const int top = bar->value();
    const int first = indexAtY(top);
    // In an empty list first and last are both -1: the next loop releases what is still shown and
    // the one after it places nothing.
    int last = first;
    while (last + 1 < n && m_tops[last + 1] < top + height)
        ++last;
    // Rows that left the screen go back to their pools.
    const QList<int> shown = m_shown.keys();
    // The keys were copied because release() removes entries from m_shown. Releasing before
    // placing lets the rows that come in reuse these widgets.
    for (int index : shown) {
        if (first < 0 || index < first || index > last)
            release(index);
    }
    for (int i = first; first >= 0 && i <= last; ++i) {
        const int kind = m_source.kindOf(i);
        QWidget *row = m_shown.value(i);
        if (!row) {
            QList<QWidget *> &pool = m_pool[kind];
            row = pool.isEmpty() ? m_source.create(kind, viewport()) : pool.takeLast();
            row->setProperty("historyKind", kind);
            m_shown.insert(i, row);
        }
        if (row->property("historyBound").toInt() != i || !m_measured[i]) {
            m_source.bind(row, i);
            row->setProperty("historyBound", i);
        }
        row->setGeometry(0, m_tops[i] - top, width, m_heights[i]);
        row->show();
    }
    viewport()->update();
    m_laying = false;
}

void HistoryListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone leaves the row heights valid, but the page step and the range
    // depend on it.
    updateScrollRange();
    layoutRows();
}

void HistoryListView::scrollContentsBy(int, int)
{
    layoutRows();
}

bool HistoryListView::viewportEvent(QEvent *event)
{
    // The dividers lie in the gaps between the row widgets, so the viewport paints them itself;
    // returning true ends the handling of the event.
    if (event->type() == QEvent::Paint) {
        paintDividers();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void HistoryListView::paintDividers()
{
    if (m_dividerHeight <= 0 || m_shown.isEmpty())
        return;
    QPainter p(viewport());
    const int top = verticalScrollBar()->value();
    QPen pen(m_dividerColor, m_dividerThickness);
    p.setPen(pen);
    const int n = int(m_heights.size());
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        const int i = it.key();
        if (i + 1 >= n)
            continue;
        // The line runs through the middle of the gap: a row with top 41 and height 60, scrolled
        // by 20 with a divider of 1, gets it at 81.5.
        const qreal y = m_tops[i] + m_heights[i] - top + m_dividerHeight / 2.0;
        p.drawLine(QPointF(0, y), QPointF(viewport()->width(), y));
    }
}

} // namespace quorvi
