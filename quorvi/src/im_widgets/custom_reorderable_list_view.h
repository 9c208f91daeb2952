#pragma once

#include <QHashFunctions>
#include <QPointer>
#include <QScrollArea>
#include <functional>

namespace quorvi {

// An item of the list: every item carries a key.
struct ReorderableItem {
    QString key;
    QWidget *view = nullptr;
};

// The key an item is tracked by: its own key within this list.
struct ReorderableListViewChildGlobalKey {
    QString subKey;
    const void *state = nullptr;
    bool operator==(const ReorderableListViewChildGlobalKey &) const = default;
};
inline size_t qHash(const ReorderableListViewChildGlobalKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.subKey, quintptr(key.state));
}

// A drag-to-reorder list. On the desktop each item gets a drag handle near its end edge
// (invisible in a vertical list; at the bottom centre in a horizontal one): pressing on it and
// moving drags the item, pressing elsewhere does not. A drop reports the item's index and the
// index of the gap it was dropped in, both counted before the item is taken out (one place down
// is the old index plus 2, one place up the old index minus 1). The owner moves the item and
// calls reload(); the list keeps no order of its own.
class CustomReorderableListView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kHandleSize = 24;
    static constexpr int kHandleEndInset = 18;
    static constexpr int kHandleBottomInset = 8;
    static constexpr int kAutoScrollEdge = 40;
    static constexpr qreal kAutoScrollFactor = 50;

    struct Options {
        std::function<ReorderableItem(int index)> itemBuilder;
        int itemCount = 0;
        std::function<void(int oldIndex, int newIndex)> onReorder;
        QMargins padding;
        Qt::Orientation scrollDirection = Qt::Vertical;
    };
    explicit CustomReorderableListView(Options options, QWidget *parent = nullptr);

    // Builds every item again (throws std::invalid_argument for an item without a key).
    void reload(int itemCount);
    int itemCount() const { return m_items.size(); }
    QWidget *itemAt(int index) const;
    QWidget *handleAt(int index) const;
    QList<ReorderableListViewChildGlobalKey> keys() const;
    bool isDragging() const { return m_dragIndex >= 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        ReorderableListViewChildGlobalKey key;
        QWidget *frame = nullptr;
        QWidget *handle = nullptr;
    };
    void startDrag(int index, QPoint globalPos);
    void moveDrag(QPoint globalPos);
    void endDrag(QPoint globalPos);
    int gapAt(QPoint globalPos) const;
    void placeHandles();

    Options m_options;
    QWidget *m_content;
    QList<Entry> m_items;
    int m_pressIndex = -1;
    int m_dragIndex = -1;
    QPoint m_pressPos;
    QPoint m_grabOffset;
    QPointer<QWidget> m_proxy;
};

} // namespace quorvi
