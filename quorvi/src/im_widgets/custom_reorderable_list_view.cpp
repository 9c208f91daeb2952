/*
 * Shows a scrollable row or column of built items and lets the user drag them by their handles.
 * reload() wraps each item in a frame with a handle and filters the events of both, so the whole
 * drag runs through eventFilter: a press records the item, the first move calls startDrag, later
 * moves call moveDrag, and the release calls endDrag. m_pressIndex and m_dragIndex hold that
 * state, -1 meaning none. During a drag the items keep their places and a picture follows the
 * pointer; a drop merely reports indices through onReorder.
 */
#include "im_widgets/custom_reorderable_list_view.h"

#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <stdexcept>

namespace quorvi {

namespace {

// The dragged item: its picture over one shadow (black 20 %, blur 6, spread 1).
class DragProxy : public QWidget {
public:
    DragProxy(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        // The picture lies under the pointer during a drag and must not take mouse events itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The pixmap may hold more pixels than the item has units: at a scale of 2, an item 300
        // wide gives 600 pixels but a proxy of 300 + 16 = 316. The padding leaves room for the
        // shadow.
        resize(picture.deviceIndependentSize().toSize() + QSize(2 * kPad, 2 * kPad));
    }
    static constexpr int kPad = 8;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF box(kPad, kPad, width() - 2 * kPad, height() - 2 * kPad);
        BoxDecoration{.shadows = {{AppColors::black(0.2), {0, 0}, 6, 1}}}.paint(p, box);
        p.drawPixmap(box.topLeft(), m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

CustomReorderableListView::CustomReorderableListView(Options options, QWidget *parent)
    : QScrollArea(parent), m_options(std::move(options)), m_content(new QWidget)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Always scrollable; the bars show only when there is something to scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *layout = new QBoxLayout(m_options.scrollDirection == Qt::Vertical ? QBoxLayout::TopToBottom
                                                                           : QBoxLayout::LeftToRight,
                                  m_content);
    layout->setContentsMargins(m_options.padding);
    layout->setSpacing(0);
    setWidget(m_content);
    reload(m_options.itemCount);
}

// Indices in m_items match the indices given to itemBuilder. Widgets returned earlier by itemAt()
// or handleAt() are gone after this call.
void CustomReorderableListView::reload(int itemCount)
{
    m_options.itemCount = itemCount;
    // Deleting a frame also deletes the item's view and the handle, which are its children.
    for (Entry &e : m_items)
        delete e.frame;
    m_items.clear();
    auto *layout = static_cast<QBoxLayout *>(m_content->layout());
    // The stretch added at the end of the previous build is still in the layout; without this
    // loop, stretches would pile up ahead of the new items.
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    for (int i = 0; i < itemCount; ++i) {
        ReorderableItem item = m_options.itemBuilder(i);
        if (item.key.isEmpty()) {
            // The view has no frame to own it yet, so it is deleted here before the exception
            // leaves. Items built before this one stay in m_items.
            delete item.view;
            throw std::invalid_argument("every item of a reorderable list needs a key");
        }
        auto *frame = new QWidget(m_content);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(0, 0, 0, 0);
        if (item.view)
            inner->addWidget(item.view);
        // The handle: drawn clear in a vertical list, so the item shows its own picture there.
        const bool vertical = m_options.scrollDirection == Qt::Vertical;
        SvgIconView *handle = IconUtils::assetsSFIcon(
            QStringLiteral("icon_drag_handle"),
            {.color = vertical ? std::optional<QColor>(QColor(Qt::transparent)) : std::nullopt,
             .height = kHandleSize, .width = kHandleSize},
            frame);
        handle->setCursor(Qt::OpenHandCursor);
        // The handle is filtered for its mouse events, the frame for its resizes, after which the
        // handles have to be placed again.
        handle->installEventFilter(this);
        frame->installEventFilter(this);
        layout->addWidget(frame);
        m_items.append({{item.key, this}, frame, handle});
    }
    // The stretch takes the spare room, so a few items stay together at the start instead of
    // spreading out.
    layout->addStretch();
    placeHandles();
}

QWidget *CustomReorderableListView::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].frame : nullptr;
}

QWidget *CustomReorderableListView::handleAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].handle : nullptr;
}

QList<ReorderableListViewChildGlobalKey> CustomReorderableListView::keys() const
{
    QList<ReorderableListViewChildGlobalKey> out;
    for (const Entry &e : m_items)
        out.append(e.key);
    return out;
}

// Handles are in no layout and are positioned by hand over the item. In a vertical list, a frame
// 300 wide and 50 high puts its handle at x = 300 - 18 - 24 = 258 and y = (50 - 24) / 2 = 13. The
// + 1 is there because QRect::right() and bottom() lie one short of the width and height.
void CustomReorderableListView::placeHandles()
{
    for (const Entry &e : m_items) {
        const QRect r = e.frame->rect();
        if (m_options.scrollDirection == Qt::Vertical)
            e.handle->move(r.right() + 1 - kHandleEndInset - kHandleSize, (r.height() - kHandleSize) / 2);
        else
            e.handle->move((r.width() - kHandleSize) / 2, r.bottom() + 1 - kHandleBottomInset - kHandleSize);
        // The item's view shares the frame, so the handle is raised to stay on top and receive the
        // press.
        e.handle->raise();
    }
}

bool CustomReorderableListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        placeHandles();
        return false;
    }
    int index = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].handle == watched)
            index = i;
    const QEvent::Type type = event->type();
    if (index < 0
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return QScrollArea::eventFilter(watched, event);
    // Only mouse events reach this point: the handle also sees polish, show and paint events.
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            m_pressIndex = index;
            m_pressPos = mouse->globalPosition().toPoint();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_pressIndex >= 0) {
            // Pressing on the handle and moving starts the drag at once.
            if (m_dragIndex < 0)
                startDrag(m_pressIndex, m_pressPos);
            moveDrag(mouse->globalPosition().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressIndex >= 0) {
            // Read before endDrag() clears m_dragIndex. A press released without any move never
            // started a drag, so nothing is reported.
            const bool dragged = m_dragIndex >= 0;
            m_pressIndex = -1;
            if (dragged)
                endDrag(mouse->globalPosition().toPoint());
            return true;
        }
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

// globalPos is where the button went down, not where the pointer is now, so the grab offset
// matches the spot the user took hold of.
void CustomReorderableListView::startDrag(int index, QPoint globalPos)
{
    m_dragIndex = index;
    QWidget *frame = m_items[index].frame;
    m_grabOffset = frame->mapFromGlobal(globalPos);
    auto *proxy = new DragProxy(frame->grab(), viewport());
    // Subtracting the grab offset and the padding lays the picture exactly over the item. The
    // proxy belongs to the viewport, not to m_content, so scrolling does not carry it away.
    proxy->move(viewport()->mapFromGlobal(globalPos) - m_grabOffset - QPoint(DragProxy::kPad, DragProxy::kPad));
    proxy->show();
    m_proxy = proxy;
}

void CustomReorderableListView::moveDrag(QPoint globalPos)
{
    const QPoint inView = viewport()->mapFromGlobal(globalPos);
    if (m_proxy)
        m_proxy->move(inView - m_grabOffset - QPoint(DragProxy::kPad, DragProxy::kPad));
    // Near an edge the list scrolls, faster the closer the pointer is.
    const bool vertical = m_options.scrollDirection == Qt::Vertical;
    QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const int at = vertical ? inView.y() : inView.x();
    const int length = vertical ? viewport()->height() : viewport()->width();
    // The step grows with the depth into the 40 wide edge zone: at 10 from the start it is int(50
    // * 30 / 40) = 37, at 40 there is none. It is applied once per mouse move, and the scroll bar
    // clamps the value to its range.
    if (at < kAutoScrollEdge)
        bar->setValue(bar->value() - int(kAutoScrollFactor * (kAutoScrollEdge - at) / kAutoScrollEdge));
    else if (at > length - kAutoScrollEdge)
        bar->setValue(bar->value() + int(kAutoScrollFactor * (at - (length - kAutoScrollEdge)) / kAutoScrollEdge));
}

// The gap is the number of items whose centre lies before the pointer, from 0 to the item count.
// With three items 50 high and no padding, a pointer at y = 80 has passed the centres at 24 and
// 74, which gives gap 2. Mapping into m_content takes the scroll position into account.
int CustomReorderableListView::gapAt(QPoint globalPos) const
{
    const QPoint p = m_content->mapFromGlobal(globalPos);
    const bool vertical = m_options.scrollDirection == Qt::Vertical;
    int gap = 0;
    for (const Entry &e : m_items) {
        const QPoint c = e.frame->geometry().center();
        if ((vertical ? p.y() : p.x()) > (vertical ? c.y() : c.x()))
            ++gap;
    }
    return gap;
}

void CustomReorderableListView::endDrag(QPoint globalPos)
{
    const int from = m_dragIndex;
    // Cleared before the callback, so isDragging() is already false inside onReorder.
    m_dragIndex = -1;
    delete m_proxy;
    const int gap = gapAt(globalPos);
    // The gaps right before and right after the item both leave it in place. For item 0, gaps 0
    // and 1 report nothing, while gap 2 reports (0, 2), one place down.
    if (gap != from && gap != from + 1 && m_options.onReorder)
        m_options.onReorder(from, gap);
}

} // namespace quorvi
