#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QVector>

namespace quorvi {

// The thin scroll bar of the history's lists.
extern const QString kScrollBarStyle;

// What a history list shows: rows of a few kinds, made and bound on demand.
class HistoryRowSource {
public:
    virtual ~HistoryRowSource() = default;
    virtual int count() const = 0;
    virtual int kindOf(int index) const = 0;
    // A guess of the row's height before it has been bound at this width.
    virtual int estimateHeight(int index, int width) const = 0;
    virtual QWidget *create(int kind, QWidget *parent) = 0;
    // Shows row `index` in `row` (made for its kind). The row's heightForWidth is its height.
    virtual void bind(QWidget *row, int index) = 0;
};

// A virtualised list of rows of varying height: only the rows on screen exist (reused by kind),
// each row's height is measured once per width and guessed before that, and a measured row above
// the view keeps the rows on screen where they are. Between two rows a divider is drawn.
class HistoryListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HistoryListView(HistoryRowSource &source, QWidget *parent = nullptr);
    ~HistoryListView() override;

    void setDivider(QColor color, qreal thickness = 1, int height = 1);
    // The source's rows changed: every row is bound again and measured anew.
    void reload();
    // Row `index` brought to the top of the view.
    void scrollToRow(int index);

    // The rows on screen: index -> row.
    QList<std::pair<int, QWidget *>> visibleRows() const;
    QWidget *rowAt(int index) const { return m_shown.value(index); }
    // Top of row `index` in the list's coordinates.
    int rowTop(int index) const;
    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void layoutRows();
    void rebuildOffsets(int from = 0);
    void updateScrollRange();
    int indexAtY(int y) const;
    void release(int index);
    void paintDividers();

    HistoryRowSource &m_source;
    int m_width = -1;
    // Height of each row, and whether it was measured at the current width.
    QVector<int> m_heights;
    QVector<bool> m_measured;
    // Top of each row, and the end of the last.
    QVector<int> m_tops;
    QHash<int, QWidget *> m_shown;
    QHash<int, QList<QWidget *>> m_pool;
    QColor m_dividerColor = QColor(255, 255, 255, 26);
    qreal m_dividerThickness = 1;
    int m_dividerHeight = 1;
    bool m_laying = false;
};

} // namespace quorvi
