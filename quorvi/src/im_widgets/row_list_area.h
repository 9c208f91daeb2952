#pragma once

#include <QAbstractScrollArea>
#include <QPoint>

namespace quorvi {

// A list whose rows are painted on the viewport (only those on screen), as the contact list, the
// conversation list and the search results are: a transparent area with a thin scroll bar that
// repaints the row the pointer enters or leaves, keeps its scroll range to the content's height
// and repaints on scroll. A list says where its rows stand and how tall its content is.
class RowListArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `scrollStep`: how far one step of the wheel or an arrow moves.
    explicit RowListArea(int scrollStep, QWidget *parent = nullptr);

    // The row at a viewport position; -1 for none.
    virtual int rowAt(QPoint viewportPos) const = 0;

protected:
    virtual int contentHeight() const = 0;
    // The scroll range for the content's height; called when the content or the size changes.
    void updateScrollRange();
    int hoveredRow() const { return rowAt(m_pointer); }

    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPoint m_pointer{-1, -1};
};

} // namespace quorvi
