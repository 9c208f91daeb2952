/*
 * Shows the controller's message lists as four views: a row list of messages or search results, a
 * flat list of files, a month-by-month grid of pictures or videos, and a calendar of days with
 * messages. Each view observes the controller's values and rebuilds itself when they change, while
 * taps, ticks and page turns go back into the controller. The two row lists pass themselves to a
 * HistoryListView, which builds its rows through create() and bind(). The grid has no row widgets:
 * it derives section tops from the months, then uses that same geometry for painting and hit
 * testing. Geometry and the choice between content and empty view must therefore be refreshed
 * whenever data or size changes.
 */
#include "features/history/tabs/history_tabs.h"

#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "theme/styles.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimer>
#include <algorithm>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// Left and right margin of the media grid and the multi-select bar. Painting and hit testing both
// start from it, so they move together.
constexpr int kInset = 40;
// Top of the empty view in the tabs that don't centre it.
constexpr int kEmptyTop = 66;
// Shortest time between two accepted ticks in the grid, or two accepted day taps in the calendar.
constexpr int kThrottleMs = 300;
// The card's colour behind a pinned month header.
const QColor kHeaderColor(0x27, 0x21, 0x3D);

QFont tabsFont(qreal size, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Repaints the rows on screen when a picture of theirs has arrived.
void repaintRowsOnPictures(HistoryRowContext &context, HistoryListView *list)
{
    // The list is the connection's context object, so the connection ends with the list and the
    // captured pointer is not used after that.
    QObject::connect(&context.avatars, &AvatarPainter::changed, list, [list] {
        for (const auto &[index, row] : list->visibleRows())
            row->update();
    });
}

// The view is stretched to the body's width so its centred content has the whole width: a 600 wide
// body and a 200 wide hint give a view 600 wide at x 0. Centred in a 500 high body, the 138 high
// view starts at 181; in a body lower than the view it starts at 0 and not above the edge.
void placeEmpty(QWidget *body, HistoryEmptyView *empty, bool centred)
{
    if (!empty)
        return;
    const QSize s = empty->sizeHint();
    const int w = std::max(s.width(), body->width());
    const int y = centred ? (body->height() - s.height()) / 2 : kEmptyTop;
    empty->setGeometry((body->width() - w) / 2, std::max(0, y), w, s.height());
}

} // namespace

// ---- PcListRecordView ----

PcListRecordView::PcListRecordView(HistoryRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(context.controller)
{
    m_list = new HistoryListView(*this, this);
    m_list->setDivider(AppColors::white(0.1), 1, 1);
    repaintRowsOnPictures(context, m_list);
    m_empty = new HistoryEmptyView(context.translations, this);
    // A keystroke changes the keyword and the results: the list is rebuilt once for both.
    for (fendal::ObservableBase *value : std::initializer_list<fendal::ObservableBase *>{
             &m_controller.searchResults, &m_controller.allMessages, &m_controller.searchKey, &m_controller.changeCount})
        connect(value, &fendal::ObservableBase::changed, this, &PcListRecordView::requestRebuild);
    // The first fill is done directly, so the view has its content before the event loop runs;
    // later changes go through requestRebuild().
    rebuild();
}

void PcListRecordView::requestRebuild()
{
    // Further changes before the timer fires find the flag set and add nothing, so one rebuild
    // serves them all.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a change signalled during rebuild() schedules another pass
        // and is not lost.
        m_rebuildPending = false;
        rebuild();
    });
}

void PcListRecordView::_buildAllContent()
{
    // Set before reload(), because count(), at() and kindOf() choose their list by this flag.
    m_results = false;
    const bool any = !m_controller.allMessages.isEmpty();
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    if (any)
        m_list->reload();
}

// Results win whenever there are some. Without results, an empty keyword shows all messages, and a
// keyword that found nothing shows the empty view.
void PcListRecordView::rebuild()
{
    if (!m_controller.searchResults.isEmpty()) {
        m_results = true;
        m_list->setVisible(true);
        m_empty->setVisible(false);
        m_list->reload();
    } else if (m_controller.searchKey.value().isEmpty()) {
        _buildAllContent();
    } else {
        // A keyword that finds nothing.
        m_results = false;
        m_list->setVisible(false);
        m_empty->setVisible(true);
    }
    placeEmpty(this, m_empty, true);
}

void PcListRecordView::resizeEvent(QResizeEvent *)
{
    m_list->setGeometry(rect());
    placeEmpty(this, m_empty, true);
}

const MessageModelPtr &PcListRecordView::at(int index) const
{
    // Makes the same choice as count(), so an index is only meaningful for the mode in which it
    // was counted.
    return m_results ? m_controller.searchResults.at(index) : m_controller.allMessages.at(index);
}

int PcListRecordView::count() const
{
    return int(m_results ? m_controller.searchResults.size() : m_controller.allMessages.size());
}

// A search result has one kind of its own; the other kinds are Content values as numbers, which
// create() casts back. The two sets of numbers must not overlap, or create() would build the wrong
// class of row.
int PcListRecordView::kindOf(int index) const
{
    if (m_results)
        return result;
    return int(PcAllRecordWidget::contentOf(*at(index)));
}

// Adds up fixed parts without measuring text, so wrapped text may make the real row taller. A
// picture takes 14 + 22 + 7 + 144 + 14 = 201, and a quote box adds 8 + 56 + 1 = 65, giving 266. A
// file row is 129 and a plain one 79, counted with a single 22 high line.
int PcListRecordView::estimateHeight(int index, int) const
{
    if (m_results)
        return PcListRecordWidget::kHeight;
    const MessageModel &m = *at(index);
    const int quote = m.replyMsg ? 8 + PcReplyRecordWidget::kHeight + 1 : 0;
    switch (PcAllRecordWidget::contentOf(m)) {
    case PcAllRecordWidget::Content::image:
    case PcAllRecordWidget::Content::video:
        return 14 + 22 + 7 + PcAllRecordWidget::kMedia + 14 + quote;
    case PcAllRecordWidget::Content::file:
        return 14 + 22 + 7 + 72 + 14 + quote;
    default:
        return 14 + 22 + 7 + 22 + 14 + quote;
    }
}

QWidget *PcListRecordView::create(int kind, QWidget *parent)
{
    if (kind == result)
        return new PcListRecordWidget(m_context, parent);
    return new PcAllRecordWidget(m_context, PcAllRecordWidget::Content(kind), parent);
}

// The static casts rely on the row having been created for the current mode: create() goes by the
// kind, this method by m_results, and kindOf() keeps the two in step.
void PcListRecordView::bind(QWidget *row, int index)
{
    if (m_results)
        static_cast<PcListRecordWidget *>(row)->setMessage(at(index), m_controller.searchKey.value());
    else
        static_cast<PcAllRecordWidget *>(row)->setMessage(at(index));
}

// ---- PcFileRecordView ----

PcFileRecordView::PcFileRecordView(HistoryRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(context.controller)
{
    m_list = new HistoryListView(*this, this);
    m_list->setDivider(AppColors::white(0.6), 0.5, 1);
    repaintRowsOnPictures(context, m_list);
    m_empty = new HistoryEmptyView(context.translations, this);
    m_controller.groupedResults.subscribe(this, [this](const auto &) { rebuild(); });
    rebuild();
}

void PcFileRecordView::rebuild()
{
    // The months are flattened into one list in their given order, since this tab has no month
    // headers. The copy must be complete before reload(), as bind() reads its rows from it.
    m_messages.clear();
    for (const HistoryMonth &month : m_controller.groupedResults.value())
        m_messages += month.messages;
    m_list->setVisible(!m_messages.isEmpty());
    m_empty->setVisible(m_messages.isEmpty());
    m_list->reload();
    placeEmpty(this, m_empty, false);
}

void PcFileRecordView::resizeEvent(QResizeEvent *)
{
    m_list->setGeometry(rect());
    placeEmpty(this, m_empty, false);
}

QWidget *PcFileRecordView::create(int, QWidget *parent)
{
    return new PcFileRecordWidget(m_context, parent);
}

void PcFileRecordView::bind(QWidget *row, int index)
{
    static_cast<PcFileRecordWidget *>(row)->setMessage(m_messages.at(index));
}

// ---- HistoryMediaGrid ----

HistoryMediaGrid::HistoryMediaGrid(HistoryRowContext &context, bool videos, QWidget *parent)
    : QAbstractScrollArea(parent), m_context(context), m_controller(context.controller), m_videos(videos)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always scrollable, also when everything fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held, and the hand cursor over a
    // cell would not appear on plain hover.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setStyleSheet(kScrollBarStyle);
    // The month's text is centred in what remains of the header after 18 above and 16 below.
    m_header.builder = [](QPainter &p, const QRectF &box, const QString &key) {
        p.setFont(tabsFont(15, QFont::Medium));
        p.setPen(Qt::white);
        p.drawText(QRectF(box.left(), box.top() + 18, box.width(), box.height() - 18 - 16),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, key);
    };
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(HistoryRowBase::kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // The cell is looked up when the time is up, with the scroll position of that moment. If
        // the grid was scrolled during the press, the menu belongs to the message now under the
        // pressed point.
        const Hit hit = hitAt(m_pressPoint);
        if (!hit.message)
            return;
        // Tells onRelease() that this press has been used up, so letting go after the menu doesn't
        // also tick or preview.
        m_longPressed = true;
        m_controller.showPopMenu(viewport()->mapToGlobal(m_pressPoint), hit.message, this, this);
    });
    connect(&context.avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
    // Ticks and mode are read from the controller at paint time and don't alter the layout, so a
    // repaint is enough here.
    m_controller.selectedMap.subscribe(viewport(), [this](const auto &) { viewport()->update(); });
    m_controller.isMultiSelect.subscribe(viewport(), [this](const auto &) { viewport()->update(); });
}

// Layout comes right after the move because m_tops must match m_months: painting and hit testing
// read m_tops[s + 1] for every section without a range check.
void HistoryMediaGrid::setMonths(QList<HistoryMonth> months)
{
    m_months = std::move(months);
    relayout();
    viewport()->update();
}

// The width between the margins, at most kBoxWidth and not below 0. Its ratio to kBoxWidth, never
// above 1, is the scale for cells and gaps in a narrow window.
qreal HistoryMediaGrid::boxWidth() const
{
    return std::max<qreal>(0, std::min<qreal>(kBoxWidth, viewport()->width() - 2 * kInset));
}

qreal HistoryMediaGrid::boxHeight(qsizetype count) const
{
    // The height shrinks by the same scale as the width, which keeps the cells square and the
    // sections free of extra space.
    return rowsFor(count) * kCellPitch * (boxWidth() / kBoxWidth);
}

// m_tops gets one entry more than there are months: section s reaches from m_tops[s] up to
// m_tops[s + 1], and the last entry is the total height. Two sections 300 and 500 high give 0,
// 300, 800.
void HistoryMediaGrid::relayout()
{
    m_tops.clear();
    qreal y = 0;
    for (const HistoryMonth &month : m_months) {
        m_tops << y;
        y += kHeader + boxHeight(month.messages.size());
    }
    m_tops << y;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content 800 high in a 600 high viewport scrolls from 0 to 200. Qt pulls the current value
    // back into the new range, so shorter content can't leave the view scrolled past its end.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

int HistoryMediaGrid::contentHeight() const
{
    // Rounded up so a fraction of a pixel at the end stays reachable: 812.3 gives 813.
    return m_tops.isEmpty() ? 0 : int(std::ceil(m_tops.last()));
}

// Gives viewport coordinates, with the scroll offset already taken off. Ten cells make a row, so
// index 23 lies in row 2, column 3, both counted from 0.
QRectF HistoryMediaGrid::cellRect(int section, int index) const
{
    const qreal scale = boxWidth() / kBoxWidth;
    const qreal side = kCellSide * scale;
    const int row = index / 10, column = index % 10;
    const qreal top = m_tops.value(section) + kHeader - verticalScrollBar()->value();
    return QRectF(kInset + column * (side + kColumnGap * scale), top + row * (side + kRowGap * scale), side, side);
}

// Sits in the cell's top right corner, inset by an eighth of the cell but at most 10: 8 in a 64
// wide cell, 10 in a 100 wide one. paint() draws the box here and onRelease() tests the tap
// against the same rectangle.
QRectF HistoryMediaGrid::tickRect(int section, int index) const
{
    const QRectF cell = cellRect(section, index);
    const qreal s = std::min<qreal>(kTick, cell.width() - 4);
    return QRectF(cell.right() - std::min<qreal>(10, cell.width() / 8) - s, cell.top() + std::min<qreal>(10, cell.width() / 8), s, s);
}

HistoryMediaGrid::Hit HistoryMediaGrid::hitAt(QPoint point) const
{
    // Section tops are content coordinates, so the scroll offset is added to the viewport point
    // first.
    const qreal y = point.y() + verticalScrollBar()->value();
    for (int s = 0; s < m_months.size(); ++s) {
        if (y < m_tops[s] + kHeader || y >= m_tops[s + 1])
            continue;
        const QList<MessageModelPtr> &messages = m_months[s].messages;
        const qreal scale = boxWidth() / kBoxWidth;
        const qreal side = kCellSide * scale;
        const int row = int((y - m_tops[s] - kHeader) / (side + kRowGap * scale));
        const int column = int((point.x() - kInset) / (side + kColumnGap * scale));
        // The check on x is needed besides the one on column, because the cast cuts towards zero:
        // a point slightly left of the margin gives a small negative fraction and would count as
        // column 0.
        if (column < 0 || column > 9 || point.x() < kInset)
            return {};
        const int index = row * 10 + column;
        // Refuses the free places after a month's last message and the gaps between cells, which
        // the division alone assigns to the cell before them.
        if (index >= messages.size() || !cellRect(s, index).contains(point))
            return {};
        return {s, index, messages[index]};
    }
    return {};
}

// The section whose span holds the scroll offset. The end is exclusive, so at the exact boundary
// the next month is named; without months the result is empty.
QString HistoryMediaGrid::pinnedHeader() const
{
    const qreal y = verticalScrollBar()->value();
    for (int s = 0; s < m_months.size(); ++s) {
        if (y >= m_tops[s] && y < m_tops[s + 1])
            return m_months[s].key;
    }
    return {};
}

// `local` must not be null. Pictures leave it false; a failure while working out their address is
// dropped and gives an empty path, so one bad message doesn't stop the painting of the others. A
// video without a thumbnail path falls back to the message's thumbUrl.
QString HistoryMediaGrid::thumbOf(const MessageModel &message, bool *local) const
{
    *local = false;
    if (!m_videos) {
        try {
            return message.smallImageUrl();
        } catch (...) {
            fendal::dropFailure("HistoryMediaGrid::thumbOf");
            return {};
        }
    }
    const QString thumb = PcAllRecordWidget::_getVideoThumbPath(message, local);
    return thumb.isEmpty() ? message.thumbUrl.value_or(QString()) : thumb;
}

void HistoryMediaGrid::paint()
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scroll = verticalScrollBar()->value();
    const qreal h = viewport()->height();
    const qreal dpr = devicePixelRatioF();
    const bool multi = m_controller.isMultiSelect.value();
    const SelectedMap &ticks = m_controller.selectedMap.value();
    const qreal scale = boxWidth() / kBoxWidth;
    const qreal pitch = (kCellSide + kRowGap) * scale;
    for (int s = 0; s < m_months.size(); ++s) {
        if (m_tops[s + 1] <= scroll || m_tops[s] >= scroll + h)
            continue;
        const QList<MessageModelPtr> &messages = m_months[s].messages;
        // Only the rows on screen are drawn.
        const qreal gridTop = m_tops[s] + kHeader;
        // With a pitch of 100, a grid top at 100, scroll 500 and height 300, rows 4 to 8 are
        // drawn, fewer if the month ends earlier. While the grid top is still below the upper edge
        // the division is negative, and the row is held at 0.
        const int firstRow = std::max(0, int((scroll - gridTop) / pitch));
        const int lastRow = std::min(rowsFor(messages.size()) - 1, int((scroll + h - gridTop) / pitch) + 1);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < 10; ++column) {
                const int index = row * 10 + column;
                if (index >= messages.size())
                    break;
                const MessageModel &m = *messages[index];
                const QRectF cell = cellRect(s, index);
                bool local = false;
                const QString thumb = thumbOf(m, &local);
                m_context.avatars.paint(p, cell, thumb, 6, false, dpr, local);
                if (m_videos)
                    history_paint::videoPlay(p, cell.center(), std::min<qreal>(36, cell.width() * 0.5));
                // Ticks are looked up by the message's time token, the same key onRelease() hands
                // to selectedMessage().
                if (multi)
                    history_paint::tickBox(p, tickRect(s, index), ticks.value(m.timeToken().value()));
            }
        }
        // The section's header, drawn over the cells; the one at the top stays pinned until the
        // next header pushes it up.
        qreal top = m_tops[s] - scroll;
        // Suppose a header 50 high and a section from 0 to 800. At scroll 300 the minimum is 0 and
        // the header stays at the edge; at 780 it is 800 - 780 - 50 = -30, so the next header has
        // pushed it 30 up.
        if (top < 0)
            top = std::min<qreal>(0, m_tops[s + 1] - scroll - kHeader);
        const QRectF header(0, top, viewport()->width(), kHeader);
        // Filled across the whole viewport, margins included, so cells scrolling beneath the
        // header don't show through its text.
        p.fillRect(header, kHeaderColor);
        m_header.build(p, header.adjusted(kInset, 0, -kInset, 0), m_months[s].key);
    }
}

// The right button opens the menu at once. The left one only notes the point and starts the
// long-press timer; ticking and previewing wait for the release.
void HistoryMediaGrid::onPress(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        const Hit hit = hitAt(point);
        if (hit.message)
            m_controller.showPopMenu(event->globalPosition().toPoint(), hit.message, this, this);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = point;
        m_longPressed = false;
        m_longPress->start();
    }
}

void HistoryMediaGrid::onRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stopped before anything else, so a short tap can't open the menu afterwards.
    m_longPress->stop();
    if (m_longPressed)
        return;
    const QPoint point = event->position().toPoint();
    // The release point decides, not the pressed one, so a pointer dragged to another cell acts on
    // that cell.
    const Hit hit = hitAt(point);
    if (!hit.message)
        return;
    if (m_controller.isMultiSelect.value() && tickRect(hit.section, hit.index).contains(point)) {
        const qint64 now = fendal::Clock::nowMs();
        // A tick that comes too soon is dropped entirely and doesn't open the preview either. The
        // time isn't renewed: after a tick at 1000, one at 1200 is ignored and one at 1310 counts.
        if (now - m_lastTickMs < kThrottleMs)
            return;
        m_lastTickMs = now;
        m_controller.selectedMessage(hit.message->timeToken().value());
        return;
    }
    // A tap previews, also in multi-select mode.
    if (auto *preview = m_controller.window().registry().find<MediaPreviewController>())
        preview->showPreview(hit.message, m_controller.allMessages.value());
}

void HistoryMediaGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The viewport width sets the scale, so a new size changes the section tops and the scroll
    // range as well.
    relayout();
}

// Everything is repainted instead of shifting the old pixels, because the pinned header doesn't
// move with the cells.
void HistoryMediaGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

// QAbstractScrollArea passes its viewport's events through here. Paint and mouse events are
// finished by returning true; the rest, such as resizing, must reach the base class to keep
// scrolling and layout working.
bool HistoryMediaGrid::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        paint();
        return true;
    case QEvent::MouseButtonPress:
        onPress(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        onRelease(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseMove:
        viewport()->setCursor(hitAt(static_cast<QMouseEvent *>(event)->position().toPoint()).message ? Qt::PointingHandCursor
                                                                                                      : Qt::ArrowCursor);
        return true;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

// ---- PcMediaRecordView ----

PcMediaRecordView::PcMediaRecordView(HistoryRowContext &context, bool videos, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(context.controller)
{
    m_grid = new HistoryMediaGrid(context, videos, this);
    PcHistoryRecordController *controller = &m_controller;
    m_bar = new PcRecordBottomWidget(
        context.translations, [controller] { controller->deleteSelectedMessages(); }, [controller] { controller->cancelClick(); },
        this);
    m_empty = new HistoryEmptyView(context.translations, this);
    m_controller.groupedResults.subscribe(this, [this](const auto &) { rebuild(); });
    m_controller.isMultiSelect.subscribe(this, [this](const auto &) { rebuild(); });
    rebuild();
}

// The bar needs both messages and multi-select mode. Visibility is settled before place(), which
// reserves room for the bar only when it is shown.
void PcMediaRecordView::rebuild()
{
    const bool any = !m_controller.groupedResults.value().isEmpty();
    m_empty->setVisible(!any);
    m_grid->setVisible(any);
    m_bar->setVisible(any && m_controller.isMultiSelect.value());
    if (any)
        m_grid->setMonths(m_controller.groupedResults.value());
    place();
}

void PcMediaRecordView::place()
{
    // isVisibleTo() answers for the bar within this view even while the tab itself is hidden,
    // where isVisible() would say no and leave no room for the bar. At height 600 the grid gets
    // 520, then 8 of gap, and the bar starts at 528.
    const int bar = m_bar->isVisibleTo(this) ? PcRecordBottomWidget::kHeight : 0;
    m_grid->setGeometry(0, 0, width(), height() - bar - (bar ? 8 : 0));
    m_bar->setGeometry(kInset, height() - bar, std::max(0, width() - 2 * kInset), bar);
    placeEmpty(this, m_empty, false);
}

void PcMediaRecordView::resizeEvent(QResizeEvent *)
{
    place();
}

// ---- HistoryCalendar ----

HistoryCalendar::HistoryCalendar(PcHistoryRecordController &controller, QWidget *parent)
    : QCalendarWidget(parent), m_controller(controller)
{
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setStyleSheet(QStringLiteral(
        "QCalendarWidget QTableView { background: transparent; selection-background-color: transparent; outline: 0; }"
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: transparent; }"
        "QCalendarWidget QToolButton { color: #312B3E; font-size: 16px; font-weight: 600; background: transparent;"
        " border: none; padding: 4px 8px; }"
        "QCalendarWidget QToolButton::menu-indicator { image: none; }"
        "QCalendarWidget QSpinBox { color: #312B3E; background: transparent; }"));
    QTextCharFormat weekday;
    weekday.setForeground(QColor(0x31, 0x2B, 0x3E, 150));
    weekday.setFont(tabsFont(13));
    setHeaderTextFormat(weekday);
    // QCalendarWidget colours weekends red by default; an empty format removes that.
    QTextCharFormat plain;
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        setWeekdayTextFormat(day, plain);
    if (auto *table = findChild<QTableView *>())
        table->setMouseTracking(true);
}

// Finds the month by its key, then the day's number in it; a month not listed has no marks.
// Drawing and tapping both ask here, so the marked days are the ones that can be opened.
bool HistoryCalendar::isMarked(QDate date) const
{
    const QString key = RecordCommonUtil::monthKey(date);
    for (const CalendarMonth &month : m_controller.calendarDays.value()) {
        if (month.key == key)
            return month.days.contains(date.day());
    }
    return false;
}

// Replaces Qt's own cell drawing entirely, including its selection, so the selected date has no
// look of its own. It is also called for the neighbouring months' days that fill the page.
void HistoryCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A 50 by 40 cell gives a circle of 38 unless kCircle is smaller, which leaves a pixel free on
    // each side.
    const qreal side = std::min<qreal>(kCircle, std::min(rect.width(), rect.height()) - 2);
    const QRectF circle(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side);
    const bool today = date == m_today;
    const bool marked = isMarked(date);
    const bool inRange = date >= minimumDate() && date <= maximumDate();
    if (today) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTodayBlue);
        p.drawEllipse(circle);
    } else if (marked) {
        // A light mark so the days with messages stand out on the glass.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9D, 0x6F, 0xFF, 46));
        p.drawRoundedRect(circle, side / 2, side / 2);
    }
    // Today is white with or without messages, other marked days are half-black, and the rest
    // grey.
    QColor color = QColor(0x9E, 0x9E, 0x9E, int(0.7 * 255));
    if (marked && today)
        color = Qt::white;
    else if (marked)
        color = AppColors::black(0.5);
    else if (today)
        color = Qt::white;
    // Days outside the selectable range keep 45 % of their opacity, so grey drops from 0.7 to
    // about 0.31. Today is left out to stay readable on its filled circle.
    if (!inRange && !today)
        color.setAlphaF(color.alphaF() * 0.45);
    p.setPen(color);
    p.setFont(tabsFont(15, today || marked ? QFont::Bold : QFont::Normal));
    p.drawText(circle, Qt::AlignCenter, QString::number(date.day()));
    p.restore();
}

// ---- PcCalendarRecordView ----

PcCalendarRecordView::PcCalendarRecordView(HistoryRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(context.controller)
{
    m_empty = new HistoryEmptyView(context.translations, this);
    m_calendar = new HistoryCalendar(m_controller);
    m_calendar->setLocale(calendarLocale(context.translations));
    m_panel = new Glassmorphism(24, m_calendar, AppColors::white(0.8), AppColors::white(0.3), this);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        // rebuild() turns pages itself, and that emits this signal too. Without the guard its own
        // page changes would be written back as if the user had made them.
        if (m_updating)
            return;
        const QString key = RecordCommonUtil::monthKey(QDate(year, month, 1));
        // calendarIndex counts in the sorted keys, not in the order of calendarDays, so the
        // position must be looked up there.
        const qsizetype at = sortedKeys().indexOf(key);
        // A month without messages keeps the index; its cells carry no marks.
        if (at >= 0)
            m_controller.calendarIndex.set(int(at));
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, &PcCalendarRecordView::onDayTapped);
    m_controller.calendarDays.subscribe(this, [this](const auto &) { rebuild(); });
    m_controller.calendarIndex.subscribe(this, [this](const auto &) { rebuild(); });
    rebuild();
}

// Language and country fall back separately: "pt" and "br" give pt_BR, a missing country becomes
// US, and with neither the result is en_US.
QLocale PcCalendarRecordView::calendarLocale(const Translations &translations)
{
    const std::optional<AppLocale> locale = translations.locale();
    QString language = locale ? locale->languageCode : QString();
    QString country = locale ? locale->countryCode : QString();
    if (language.isEmpty())
        language = QStringLiteral("en");
    if (country.isEmpty())
        country = QStringLiteral("US");
    return QLocale(language.toLower() + QLatin1Char('_') + country.toUpper());
}

// Sorts by year, then month, as numbers, so December 2023 comes before January 2024 whatever the
// text of the keys. Keys that can't be parsed are left out, so the result may be shorter than
// calendarDays.
QStringList PcCalendarRecordView::sortedKeys() const
{
    QList<std::pair<std::pair<int, int>, QString>> keyed;
    for (const CalendarMonth &month : m_controller.calendarDays.value()) {
        if (const auto parsed = RecordCommonUtil::parseMonthKey(month.key))
            keyed << std::pair(std::pair(parsed->second, parsed->first), month.key);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList keys;
    for (const auto &entry : keyed)
        keys << entry.second;
    return keys;
}

// An unreadable key gives an invalid date, which the two methods below turn into an invalid
// QDateTime.
QDate PcCalendarRecordView::getFirstDay(const QString &key)
{
    const auto parsed = RecordCommonUtil::parseMonthKey(key);
    return parsed ? QDate(parsed->second, parsed->first, 1) : QDate();
}

// The running month ends at `now`, so later days stay out of range. On 10 March 2024 the March key
// gives that very moment, and the February key gives 29 February at midnight.
QDateTime PcCalendarRecordView::getLastDay(const QString &key, const QDateTime &now)
{
    const QDate first = getFirstDay(key);
    if (!first.isValid())
        return {};
    if (first.year() == now.date().year() && first.month() == now.date().month())
        return now;
    return QDateTime(QDate(first.year(), first.month(), first.daysInMonth()), QTime(0, 0));
}

// Differs from getLastDay() only for months other than the running one, where it gives the first
// day: 1 February instead of 29 February.
QDateTime PcCalendarRecordView::getCurrentDay(const QString &key, const QDateTime &now)
{
    const QDate first = getFirstDay(key);
    if (!first.isValid())
        return {};
    if (first.year() == now.date().year() && first.month() == now.date().month())
        return now;
    return QDateTime(first, QTime(0, 0));
}

void PcCalendarRecordView::rebuild()
{
    const QStringList keys = sortedKeys();
    m_empty->setVisible(keys.isEmpty());
    m_panel->setVisible(!keys.isEmpty());
    if (!keys.isEmpty()) {
        const QDateTime now = fendal::Clock::now();
        // The index is brought into range and kept so.
        int index = m_controller.calendarIndex.value();
        // With three months an index of 7 becomes 2. The keys must not be empty here, since the
        // upper bound would then be -1, below the lower one.
        index = std::clamp(index, 0, int(keys.size()) - 1);
        if (index != m_controller.calendarIndex.value()) {
            m_controller.calendarIndex.set(index);
            // Storing the corrected index calls rebuild() again through the subscription made in
            // the constructor. That run does the work, so this one stops.
            return;
        }
        const QString shown = keys.at(index);
        m_updating = true;
        m_calendar->setToday(now.date());
        // The range comes before the selected date because QCalendarWidget forces the selection
        // into the range in force, and an old range could move it to another month.
        m_calendar->setDateRange(getFirstDay(keys.first()), getLastDay(keys.last(), now).date());
        const QDate focused = getLastDay(shown, now).date();
        m_calendar->setSelectedDate(focused);
        // Needed even if the selected date is unchanged, as the user may have turned to another
        // page since.
        m_calendar->setCurrentPage(focused.year(), focused.month());
        m_updating = false;
        // The marks come from the controller, and Qt doesn't know when they change, so the cells
        // are repainted explicitly, including the inner table's viewport.
        m_calendar->update();
        if (auto *table = m_calendar->findChild<QTableView *>())
            table->viewport()->update();
    }
    place();
}

void PcCalendarRecordView::onDayTapped(QDate date)
{
    // Qt reports clicks on days without messages as well; there is nothing to jump to for those.
    if (!m_calendar->isMarked(date))
        return;
    const qint64 now = fendal::Clock::nowMs();
    if (now - m_lastTapMs < kThrottleMs)
        return;
    m_lastTapMs = now;
    // The jump runs on its own and isn't waited for here, so the time stored above is what keeps a
    // quick second tap from starting another.
    fendal::runDetached(m_controller.jumpToChatPage(RecordCommonUtil::monthKey(date), date.day()), &m_controller,
                        QStringLiteral("PcCalendarRecordView::onDayTapped"));
}

void PcCalendarRecordView::place()
{
    placeEmpty(this, m_empty, false);
    // The panel stands 24 above the lower edge and is at most 420 high: at height 600 it starts at
    // 156, at height 300 it shrinks to 276 and starts at 0. Below 24 the height would be negative
    // and is set to 0.
    const int h = std::min(height() - 24, 420);
    m_panel->setGeometry(0, height() - 24 - h, width(), std::max(0, h));
}

void PcCalendarRecordView::resizeEvent(QResizeEvent *)
{
    place();
}

} // namespace quorvi
