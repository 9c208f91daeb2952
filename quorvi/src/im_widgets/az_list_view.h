#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quorvi {

// One item of an alphabetical list: its index letter and whether it opens its letter's band.
struct AzListItem {
    QString tag;
    bool showHeader = false;
};

// An alphabetical list with an index bar at the right. Only the visible rows are painted (by
// the given delegate), so lists of thousands of items scroll smoothly. The index bar offers the
// letters it is given, and a tap or a drag over it jumps to the first band of that letter.
class AzListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 32;
    static constexpr int kRowHeight = 64;
    static constexpr int kIndexBarWidth = 24;

    using PaintItem = std::function<void(QPainter &painter, const QRect &rect, int item)>;

    explicit AzListView(PaintItem paintItem, QWidget *parent = nullptr);

    void setItems(QList<AzListItem> items);
    void setIndexLetters(QStringList letters);
    QStringList indexLetters() const { return m_letters; }
    qsizetype itemCount() const { return m_items.size(); }
    void setOnTap(std::function<void(int item)> onTap) { m_onTap = std::move(onTap); }
    void setColors(QColor headerBand, QColor headerText, QColor indexText);

    // Where an item's row and a letter of the index bar lie, in viewport coordinates.
    QRect itemRect(int item) const;
    QRect letterRect(int letter) const;
    // The item under a viewport point; -1 for a header band or nothing.
    int itemAt(QPoint point) const;
    // Scrolls so that the band of `letter` is at the top; false when no item has it.
    bool jumpToLetter(const QString &letter);
    // Items painted by the last paint (for checks of the virtualisation).
    int lastPaintedItems() const { return m_lastPainted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildOffsets();
    void updateScrollRange();
    int letterAt(QPoint point) const;
    int rowTop(int item) const;

    PaintItem m_paintItem;
    std::function<void(int)> m_onTap;
    QList<AzListItem> m_items;
    // Top of each item's row (its header band above it), and the whole height.
    QList<int> m_tops;
    int m_total = 0;
    QStringList m_letters;
    QColor m_headerBand{0xF2, 0xF3, 0xF5};
    QColor m_headerText{0x66, 0x66, 0x66};
    QColor m_indexText{0x55, 0x55, 0x55};
    int m_pressedItem = -1;
    bool m_onIndexBar = false;
    int m_lastPainted = 0;
};

} // namespace quorvi
