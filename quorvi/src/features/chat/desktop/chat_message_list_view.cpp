/*
 * Shows a long message list with widgets only for the rows on screen, growing upwards from row 0,
 * the newest. Prefix sums of the row heights and an offset counted from the newest end tell which
 * rows the viewport covers. Their widgets are reused from the last layout, taken from a pool per
 * kind or made by the factory. Heights start as estimates or cached values and are corrected when
 * a bound row is measured, which can shift the window and need another pass. New messages, jumps,
 * scrolling and resizing adjust this shared state first, then call layoutRows to place everything.
 */
#include "features/chat/desktop/chat_message_list_view.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quorvi {

using fendal::MessageModelPtr;

ChatListPositionsAdapter::ChatListPositionsAdapter(ChatMessageListView &list) : ChatListPositions(&list), m_list(list) {}

void ChatListPositionsAdapter::jumpTo(int index, double alignment)
{
    m_list.jumpTo(index, alignment);
}

QList<ChatItemPosition> ChatListPositionsAdapter::positions() const
{
    return m_list.positions();
}

ChatMessageListView::ChatMessageListView(ChatRowFactory &factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(factory), m_adapter(*this)
{
    setObjectName(QStringLiteral("ChatMessageListView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // A thin bar over the glass, without arrows.
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:transparent;}"
                                 "QScrollBar:vertical{background:transparent;width:6px;margin:0;}"
                                 "QScrollBar::handle:vertical{background:rgba(255,255,255,90);border-radius:3px;min-height:30px;}"
                                 "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
                                 "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
    // Gives the prefix sums their single 0, so that the layout code can run before the first
    // messages arrive.
    rebuildPrefix();
}

ChatMessageListView::~ChatMessageListView() = default;

// The key ties a row to its cached height, its widget and the scroll anchor across reloads, where
// indexes shift. A time row with id "a" and time 5 gets "a:5", which keeps it apart from a message
// with id "a"; a message without an id gets "#5".
QString ChatMessageListView::makeKey(int index) const
{
    const fendal::MessageModel &m = *m_messages.at(index);
    if (m.isTimeMessage())
        return m.id + QLatin1Char(':') + QString::number(m.showTime());
    if (!m.id.isEmpty())
        return m.id;
    return QStringLiteral("#") + QString::number(m.showTime());
}

// A height holds only for the width it was measured at, so each width has its own map. When a
// fifth width arrives, all but the one last loaded by refreshHeights are dropped and the new one
// is added, leaving two. The reference is good only until m_heights next changes.
QHash<QString, int> &ChatMessageListView::heightsAtWidth()
{
    const int w = viewport()->width();
    if (!m_heights.contains(w) && m_heights.size() >= 4) {
        // A window dragged wider and narrower leaves many widths: keep the current one only.
        QHash<QString, int> current = m_heights.take(m_heightsWidth);
        m_heights.clear();
        if (m_heightsWidth >= 0)
            m_heights.insert(m_heightsWidth, std::move(current));
    }
    return m_heights[w];
}

void ChatMessageListView::refreshHeights()
{
    const QHash<QString, int> &known = heightsAtWidth();
    // Set after the lookup, which needs the former width to decide which map to keep.
    m_heightsWidth = viewport()->width();
    const int n = rowCount();
    m_rowHeights.resize(size_t(n));
    // A row not yet measured at this width counts with the estimate until layoutRows binds and
    // measures it.
    for (int i = 0; i < n; ++i)
        m_rowHeights[size_t(i)] = known.value(rowKey(i), kEstimatedRowHeight);
    rebuildPrefix(0);
}

void ChatMessageListView::setRowHeight(int index, int height)
{
    heightsAtWidth().insert(rowKey(index), height);
    if (m_rowHeights[size_t(index)] == height)
        return;
    m_rowHeights[size_t(index)] = height;
    // Only the sums past this row depend on its height, so those up to it are left alone.
    rebuildPrefix(index);
}

// Entry i is the total height of the rows below row i, so heights 40, 60 and 50 give 0, 40, 100,
// 150. If row 1 grows to 80, a rebuild from 1 gives 0, 40, 120, 170. There is one entry more than
// rows, so back() is valid even for an empty list. A changed row count forces a full rebuild.
void ChatMessageListView::rebuildPrefix(int from)
{
    const int n = rowCount();
    if (m_prefix.size() != size_t(n) + 1) {
        m_prefix.assign(size_t(n) + 1, 0);
        from = 0;
    }
    for (int i = std::max(0, from); i < n; ++i)
        m_prefix[size_t(i) + 1] = m_prefix[size_t(i)] + m_rowHeights[size_t(i)];
    m_contentHeight = kBottomSpace + m_prefix.back();
}

// The y of the content's lower edge in the viewport, bottom space included. Content that fits ends
// at the viewport's bottom or at its own height, depending on m_startsAtBottom. Otherwise an
// offset of 100 in a viewport of 600 gives 700, which is 100 below the visible edge.
int ChatMessageListView::contentBottom() const
{
    const int vh = viewport()->height();
    if (m_contentHeight <= vh)
        return m_startsAtBottom ? vh : m_contentHeight;
    return vh + m_offset;
}

void ChatMessageListView::setStartsAtBottom(bool atBottom)
{
    if (m_startsAtBottom == atBottom)
        return;
    m_startsAtBottom = atBottom;
    layoutRows();
}

int ChatMessageListView::maxOffset() const
{
    return std::max(0, m_contentHeight - viewport()->height());
}

void ChatMessageListView::setMessages(QList<MessageModelPtr> messages)
{
    // While reading older messages the top visible row stays where it is.
    // At the newest row (the space below it scrolled away or not) new rows show at the bottom.
    const bool atNewest = m_offset <= kBottomSpace;
    QString anchorKey;
    int anchorBottom = 0;
    if (!atNewest) {
        int top = -1;
        for (const Live &l : std::as_const(m_live)) {
            if (l.index > top)
                top = l.index;
        }
        if (top >= 0) {
            anchorKey = rowKey(top);
            // Taken with the old sums and offset, so it must come before the messages are
            // replaced.
            anchorBottom = contentBottom() - kBottomSpace - m_prefix[size_t(top)];
        }
    }
    // Live rows keep their widgets; they are matched to the new list by key.
    QHash<QString, int> oldKeys;
    for (qsizetype i = 0; i < m_live.size(); ++i)
        oldKeys.insert(rowKey(m_live[i].index), int(i));
    m_messages = std::move(messages);
    m_keys.resize(size_t(rowCount()));
    for (int i = 0; i < rowCount(); ++i)
        m_keys[size_t(i)] = makeKey(i);
    QList<Live> kept;
    QHash<QString, int> newIndex;
    for (int i = 0; i < rowCount() && !oldKeys.isEmpty(); ++i) {
        const QString key = rowKey(i);
        if (auto it = oldKeys.find(key); it != oldKeys.end()) {
            Live l = m_live[it.value()];
            l.index = i;
            kept << l;
            // Each old key is used up by its first match, so a repeated key cannot give one widget
            // to two rows. What remains afterwards has left the list and goes to the pool.
            oldKeys.erase(it);
        }
    }
    for (auto it = oldKeys.cbegin(); it != oldKeys.cend(); ++it)
        recycle(m_live[it.value()]);
    m_live = kept;
    // The form -1 - kind marks a row for binding without losing its kind: 2 becomes -3 and turns
    // back into 2 the same way. Kind 0 becomes -1, which plain negation could not mark.
    for (Live &l : m_live) {
        // Filled again below: the message behind the key may have changed.
        l.kind = -1 - l.kind;
    }
    // Needs the new keys, and has to run before the offset is worked out from the new sums.
    refreshHeights();

    // If the anchor row is no longer in the list, the view falls back to the newest row.
    int offset = atNewest ? m_offset : 0;
    if (!anchorKey.isEmpty()) {
        for (int i = 0; i < rowCount(); ++i) {
            if (rowKey(i) == anchorKey) {
                // Solves the row's position for the offset: if 50 pixels of rows arrived below the
                // anchor, its prefix sum grows by 50 and an offset of 300 becomes 350, so the row
                // stays put on screen.
                offset = anchorBottom - viewport()->height() + kBottomSpace + m_prefix[size_t(i)];
                break;
            }
        }
    }
    m_offset = std::clamp(offset, 0, maxOffset());
    layoutRows();
}

void ChatMessageListView::jumpTo(int index, double alignment)
{
    if (index < 0 || index >= rowCount())
        return;
    // Rows measured on the way change the sums: settle in a few passes.
    for (int pass = 0; pass < 3; ++pass) {
        // Puts the row's bottom edge at the wanted height: alignment 0 sets it on the viewport's
        // bottom edge, 0.5 in a viewport of 600 sets it 300 above. The clamp wins near either end
        // of the list.
        const int wanted = kBottomSpace + m_prefix[size_t(index)] - int(std::lround(alignment * viewport()->height()));
        m_offset = std::clamp(wanted, 0, maxOffset());
        layoutRows();
        const int again = std::clamp(kBottomSpace + m_prefix[size_t(index)] - int(std::lround(alignment * viewport()->height())), 0,
                                     maxOffset());
        if (again == m_offset)
            break;
    }
    // Sent for each jump to a valid index, even if nothing moved, whereas setOffset signals only a
    // real change.
    Q_EMIT scrollUpdated();
}

QList<ChatItemPosition> ChatMessageListView::positions() const
{
    QList<ChatItemPosition> out;
    // At least 1, so a viewport without height does not divide by zero. In a viewport of 600, a
    // row from y 300 to 450 gets a leading edge of 0.25 and a trailing edge of 0.5.
    const double vh = std::max(1, viewport()->height());
    const int bottom = contentBottom();
    for (const Live &l : m_live) {
        if (l.index < 0 || l.index >= rowCount())
            continue;
        const int rowBottom = bottom - kBottomSpace - m_prefix[size_t(l.index)];
        const int rowTop = rowBottom - (m_prefix[size_t(l.index) + 1] - m_prefix[size_t(l.index)]);
        out << ChatItemPosition{l.index, (vh - rowBottom) / vh, (vh - rowTop) / vh};
    }
    return out;
}

// Null for a row that is not laid out. The widget belongs to this index only until the next
// layout, which may bind it to another message.
QWidget *ChatMessageListView::rowWidget(int index) const
{
    for (const Live &l : m_live) {
        if (l.index == index)
            return l.widget;
    }
    return nullptr;
}

void ChatMessageListView::rebindVisible()
{
    for (Live &l : m_live) {
        // A row already marked is skipped, since flipping it twice would remove the mark.
        if (l.kind >= 0)
            l.kind = -1 - l.kind;
    }
    layoutRows();
}

void ChatMessageListView::remakeRows()
{
    for (const Live &l : std::as_const(m_live))
        delete l.widget;
    m_live.clear();
    // The pools are emptied too, or takeRow would hand the old widgets back. Cached heights stay
    // and are corrected as the new rows are measured.
    for (QList<QWidget *> &pool : m_pool) {
        qDeleteAll(pool);
        pool.clear();
    }
    layoutRows();
}

// A pooled row still shows the message it last had, so the caller has to bind it before use.
QWidget *ChatMessageListView::takeRow(int kind)
{
    QList<QWidget *> &pool = m_pool[kind];
    if (!pool.isEmpty())
        return pool.takeLast();
    QWidget *row = m_factory.create(kind, viewport());
    row->setParent(viewport());
    return row;
}

void ChatMessageListView::recycle(const Live &live)
{
    live.widget->hide();
    // A row marked for binding is decoded first, so that -3 still goes to the pool of kind 2.
    m_pool[live.kind < 0 ? -1 - live.kind : live.kind] << live.widget;
}

int ChatMessageListView::measure(QWidget *row) const
{
    const int w = viewport()->width();
    const int h = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
    // A row without a size hint of its own has its fixed or minimum height.
    return std::clamp(std::max(h, row->minimumHeight()), 0, row->maximumHeight());
}

void ChatMessageListView::layoutRows()
{
    // Binding, resizing or showing a row can lead back here through events. The nested call is
    // dropped, as it would work on live rows that are only half sorted out.
    if (m_laying)
        return;
    m_laying = true;
    const int vh = viewport()->height();
    const int w = viewport()->width();

    // Holds the rows of the last layout that are not yet claimed. Claimed ones move to placed, so
    // what is left at the end can be recycled.
    QHash<int, Live> byIndex;
    for (const Live &l : std::as_const(m_live))
        byIndex.insert(l.index, l);
    QHash<int, Live> placed;

    int first = 0;
    int last = -1;
    for (int pass = 0; pass < 4; ++pass) {
        const int bottom = contentBottom();
        // Rows i with top < vh: prefix[i+1] > bottom - 14 - vh; rows with bottom > 0: prefix[i] < bottom - 14.
        const int lowLimit = bottom - kBottomSpace - vh;
        const int highLimit = bottom - kBottomSpace;
        // With sums 0, 40, 100, 150 and limits 60 and 120, first is 1 (40 to 100) and last is 2
        // (100 to 150). For an empty list first is 0 and last is -1, so the loops do not run.
        first = int(std::upper_bound(m_prefix.begin() + 1, m_prefix.end(), lowLimit) - (m_prefix.begin() + 1));
        last = int(std::lower_bound(m_prefix.begin(), m_prefix.end() - 1, highLimit) - m_prefix.begin()) - 1;
        last = std::min(last, rowCount() - 1);

        bool changed = false;
        for (int i = first; i <= last; ++i) {
            const MessageModelPtr &message = m_messages.at(i);
            const int kind = m_factory.kindOf(*message);
            Live l;
            // A row bound in an earlier pass is used as it is. Next comes the live row at this
            // index if its kind fits, bound again only when marked; otherwise a pooled or new
            // widget is taken.
            if (auto it = placed.find(i); it != placed.end()) {
                l = it.value();
            } else if (auto live = byIndex.find(i); live != byIndex.end() && (live->kind == kind || live->kind == -1 - kind)) {
                l = live.value();
                byIndex.erase(live);
                if (l.kind != kind) {
                    l.kind = kind;
                    l.measured = false;
                    m_factory.bind(l.widget, message, i);
                }
            } else {
                l = Live{i, kind, takeRow(kind)};
                m_factory.bind(l.widget, message, i);
            }
            // Only a row filled anew (or told to grow) is measured again.
            if (!l.measured) {
                const int h = measure(l.widget);
                // The list grows upwards: a row measured anew moves only the rows above it.
                if (h != heightOf(i))
                    changed = true;
                // Stored after the comparison, which needs the old height to notice a change.
                setRowHeight(i, h);
                l.measured = true;
            }
            placed.insert(i, l);
        }
        if (!changed)
            break;
        // Measured rows may have made the content shorter, so the offset is brought back into
        // range before the next pass.
        m_offset = std::clamp(m_offset, 0, maxOffset());
    }
    // Rows no longer on screen go back to the pool; the rest is placed.
    for (const Live &l : std::as_const(byIndex))
        recycle(l);
    m_live.clear();
    const int bottom = contentBottom();
    for (int i = first; i <= last; ++i) {
        const Live &l = placed[i];
        const int rowBottom = bottom - kBottomSpace - m_prefix[size_t(i)];
        const int h = m_prefix[size_t(i) + 1] - m_prefix[size_t(i)];
        l.widget->setGeometry(0, rowBottom - h, w, h);
        if (!l.widget->isVisible())
            l.widget->show();
        m_live << l;
    }
    // Rows made but not placed (a pass moved the window) are kept for later.
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        if (it.key() < first || it.key() > last)
            recycle(it.value());
    }
    // Runs while m_laying is still set, so a scroll bar update cannot start a nested layout. The
    // flag is cleared before the signals, so a listener that jumps or scrolls gets a full layout.
    syncScrollBar();
    m_laying = false;
    Q_EMIT layoutChanged();
    Q_EMIT m_adapter.changed();
}

// The bar's value grows downwards and the offset upwards: with a maximum of 1000, offset 0 is
// value 1000. m_syncing keeps these changes from coming back through scrollContentsBy as a user's
// scroll, and the range is set first because setValue clamps to it.
void ChatMessageListView::syncScrollBar()
{
    m_syncing = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, maxOffset());
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(kEstimatedRowHeight / 2);
    bar->setValue(maxOffset() - m_offset);
    m_syncing = false;
}

void ChatMessageListView::setOffset(int offset, bool byScroll)
{
    offset = std::clamp(offset, 0, maxOffset());
    if (offset == m_offset)
        return;
    m_offset = offset;
    layoutRows();
    if (byScroll)
        Q_EMIT scrollUpdated();
}

// The deltas are ignored: the offset is taken from the bar's absolute value and the rows are
// placed anew.
void ChatMessageListView::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    setOffset(maxOffset() - verticalScrollBar()->value(), true);
}

void ChatMessageListView::remeasureLive()
{
    for (Live &l : m_live)
        l.measured = false;
}

bool ChatMessageListView::viewportEvent(QEvent *event)
{
    // A row asked for another size (its content changed without a new binding).
    if (event->type() == QEvent::LayoutRequest) {
        // The event does not say which row changed, so all live rows are measured again, without
        // being bound anew.
        remeasureLive();
        layoutRows();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatMessageListView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // A touchpad's pixel delta is used as it comes; a usual wheel notch is 120 and moves the list
    // by one estimated row height. A positive delta moves towards older messages.
    const int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * kEstimatedRowHeight / 120;
    setOffset(m_offset + delta, true);
    // The list's scrolling is its own: enclosing views never see it.
    event->accept();
}

void ChatMessageListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Another width means other row heights, while a change of height alone keeps them. The
    // heights come before the clamp because maxOffset depends on their sum.
    if (viewport()->width() != m_heightsWidth) {
        refreshHeights();
        remeasureLive();
    }
    m_offset = std::clamp(m_offset, 0, maxOffset());
    layoutRows();
}

} // namespace quorvi
