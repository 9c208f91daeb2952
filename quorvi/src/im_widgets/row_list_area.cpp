/*
 * Gives painted row lists their scrolling and hover tracking. It remembers only the pointer's
 * position and asks the subclass's rowAt which row lies there, so hover follows whatever the rows
 * currently are. The scroll range comes from contentHeight, and a subclass must call
 * updateScrollRange itself when its content changes.
 */
#include "im_widgets/row_list_area.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace quorvi {

RowListArea::RowListArea(int scrollStep, QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves would arrive only while a button is held and hover would not work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"
                                 "QScrollBar:vertical { width: 6px; background: transparent; }"
                                 "QScrollBar::handle:vertical { background: rgba(255,255,255,60); border-radius: 3px; min-height: 30px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    verticalScrollBar()->setSingleStep(scrollStep);
}

void RowListArea::updateScrollRange()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void RowListArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void RowListArea::mouseMoveEvent(QMouseEvent *event)
{
    const int before = rowAt(m_pointer);
    m_pointer = event->position().toPoint();
    // Moves within one row are not worth a repaint.
    if (rowAt(m_pointer) != before)
        viewport()->update();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void RowListArea::leaveEvent(QEvent *event)
{
    // A point outside the viewport, for which rowAt must return -1, ends the hover.
    m_pointer = QPoint(-1, -1);
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

// Scrolling moves other rows under a still pointer, so the whole viewport is repainted.
void RowListArea::scrollContentsBy(int, int) { viewport()->update(); }

} // namespace quorvi
