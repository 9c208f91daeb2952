/*
 * Draws the two panes of the meetings tab: a scrolling list painted by hand, and the title,
 * participants and notes of the chosen meeting. A click on a row stores its id in the shared
 * selectedSummaryId and hands the meeting to the detail controller, whose observables then update
 * the detail pane. Scrolling is reported to the list controller, which loads further pages; the
 * grown list comes back through a subscription that widens the scroll range. Rows of avatars are
 * drawn once into pictures and kept until an avatar picture changes or the cache drops them.
 */
#include "features/meetings/all_list/pc_meeting_record_all_list_view.h"

#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "features/meetings/all_list/meeting_record_all_list_controller.h"
#include "features/meetings/elided_label.h"
#include "features/meetings/meeting_participants.h"
#include "features/meetings/meeting_texts.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvi {

namespace {

constexpr int kMoreIcon = 20;
// The margin left and right of the rows; half of it lies above the first row and half below the
// last.
constexpr int kRowInset = 8;
constexpr int kTextLeft = 18;

// Rendered on first use and then kept. It is made at 40 by 40 and drawn into a 20 by 20 box, so it
// stays sharp on displays with a pixel ratio of 2.
const QImage &moreIcon()
{
    static const QImage icon = [] {
        SvgIconView view(IconUtils::sfIconResStr(QStringLiteral("ic_more_group")), {.color = QColor(Qt::white)});
        return view.render(QSize(kMoreIcon * 2, kMoreIcon * 2));
    }();
    return icon;
}

// Titles may be very long: only what can show is measured.
QString elided(const QFontMetrics &metrics, const QString &text, int width)
{
    return metrics.elidedText(text.left(400), Qt::ElideRight, width);
}

} // namespace

// ---- StackedAvatars ----

StackedAvatars::StackedAvatars(QStringList avatars, QWidget *parent)
    : QWidget(parent), m_avatars(std::move(avatars)), m_pictures(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("StackedAvatars"));
    setFixedHeight(kSize);
    connect(m_pictures, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
}

// Nine avatars give "+2", as seven are drawn; seven or fewer give an empty string, which paint()
// takes as the sign to leave out the icon too.
QString StackedAvatars::moreText(qsizetype count)
{
    return count > kMaxShown ? QStringLiteral("+%1").arg(count - kMaxShown) : QString();
}

// Draws from left to right, so each circle covers the right 23 pixels of the one before it (55
// wide, 32 apart).
void StackedAvatars::paint(QPainter &p, const QRect &rect, const QStringList &avatars, AvatarPainter &pictures, qreal dpr)
{
    const int shown = drawnCount(avatars.size());
    for (int i = 0; i < shown; ++i) {
        const QRectF box(rect.left() + i * kStep, rect.top(), kSize, kSize);
        pictures.paint(p, box, avatars.at(i), kSize / 2.0, false, dpr);
        p.setPen(QPen(AppColors::white(0.55), 1.5));
        p.setBrush(Qt::NoBrush);
        // Half the pen's width of 1.5 is taken off each side, which keeps the whole ring inside
        // the circle.
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    const QString more = moreText(avatars.size());
    if (more.isEmpty())
        return;
    // Eight pixels after the last circle: with seven drawn, 6 * 32 + 55 + 8 puts the icon 255
    // pixels from the left and the text at 279.
    const int x = rect.left() + (shown - 1) * kStep + kSize + 8;
    p.drawImage(QRectF(x, rect.top() + (kSize - kMoreIcon) / 2.0, kMoreIcon, kMoreIcon), moreIcon());
    const QFont font = TextStyle{.fontSize = 14, .fontWeight = 500}.font();
    p.setFont(font);
    p.setPen(Qt::white);
    // In a narrow rect the space left for the text would be negative, so its width stops at 0.
    p.drawText(QRect(x + kMoreIcon + 4, rect.top(), std::max(0, rect.right() - x - kMoreIcon - 4), kSize),
               Qt::AlignLeft | Qt::AlignVCenter, more);
}

QPixmap StackedAvatars::picture(const QStringList &avatars, int width, AvatarPainter &pictures, qreal dpr)
{
    // The size is in device pixels, so a width of 300 at a ratio of 2 gives 600 by 110. At least 1
    // is used for the width, because a painter cannot open on an empty pixmap.
    QPixmap pixmap(QSize(std::max(1, width), kSize) * dpr);
    // Must come before the painter is opened: from here on paint() can work in the same logical
    // coordinates as on a widget.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap holds undefined pixels, and the row's background must show between the circles.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRect(0, 0, width, kSize), avatars, pictures, dpr);
    return pixmap;
}

void StackedAvatars::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, rect(), m_avatars, *m_pictures, devicePixelRatioF());
}

// First tests whether all participants fit by an estimate of 18 pixels each plus 90, then cuts the
// number by a stricter 25 each. In a pane of 300, eight need 234 of the 250 available and all
// stay; nine need 252, so (300 - 90) / 25 = 8.4 leaves eight.
QStringList meetingRowAvatars(const fendal::MeetingRecordModel &meeting, qreal paneWidth)
{
    const QList<fendal::VoiceRoomUserModel> users = meeting.users.value_or(QList<fendal::VoiceRoomUserModel>{});
    qsizetype n = users.size();
    // Both bounds matter. A pane of 150 with one participant fails the test, yet the formula gives
    // 2, which would read past the list; a pane under 90 gives a negative number.
    if (n * 18 + 18 + 72 > paneWidth - 50)
        n = std::clamp<qsizetype>(qsizetype(std::floor((paneWidth - 50 - 18 - 18 - 4) / 25)), 0, n);
    QStringList avatars;
    avatars.reserve(n);
    // A participant without an avatar still takes a place, as an empty string, so the number of
    // circles matches the number of people.
    for (qsizetype i = 0; i < n; ++i)
        avatars << users.at(i).avatar.value_or(QString());
    return avatars;
}

// ---- MeetingAllList ----

MeetingAllList::MeetingAllList(WindowContext &window, MeetingRecordAllListController &controller,
                               PcMeetingRecordAllListDetailController &detail, Rx<qint64> &selectedSummaryId,
                               Rx<qreal> &paneWidth, QWidget *parent)
    : QAbstractScrollArea(parent), m_window(window), m_controller(&controller), m_detail(&detail),
      m_selected(selectedSummaryId), m_paneWidth(paneWidth), m_pictures(new AvatarPainter(this)),
      m_tapKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("MeetingAllList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:transparent;}"));
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    verticalScrollBar()->setSingleStep(40);
    // The kept rows were painted before this picture arrived, so they are dropped and drawn again
    // by the next paint.
    connect(m_pictures, &AvatarPainter::changed, this, [this] {
        m_stacks.clear();
        viewport()->update();
    });
    controller.meetingList.subscribe(this, [this](const auto &) {
        updateRange();
        viewport()->update();
    });
    m_selected.subscribe(this, [this](const qint64 &) { viewport()->update(); });
    m_paneWidth.subscribe(this, [this](const qreal &) { viewport()->update(); });
    // Covers meetings that were already in the list before this widget was made.
    updateRange();
}

QString MeetingAllList::timeLine(const fendal::MeetingRecordModel &meeting)
{
    return meetingTimeLine(meeting, QStringLiteral("hh:mm"));
}

// The content is 130 per row plus the inset: ten rows in a viewport of 600 scroll over 1308 - 600
// = 708 pixels. When all rows fit, the range is 0. Must run whenever the number of rows or the
// viewport's height changes.
void MeetingAllList::updateRange()
{
    const int rows = m_controller ? int(m_controller->meetingList.size()) : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, rows * kRowHeight + kRowInset - viewport()->height()));
}

// In viewport coordinates, so it moves with the scroll bar: row 2 at scroll position 100 starts at
// 4 + 260 - 100 = 164. rowAt() is its inverse and has to change with it.
QRect MeetingAllList::rowRect(int index) const
{
    return QRect(kRowInset, kRowInset / 2 + index * kRowHeight - verticalScrollBar()->value(), viewport()->width() - 2 * kRowInset,
                 kRowHeight);
}

int MeetingAllList::rowAt(QPoint pos) const
{
    if (!m_controller)
        return -1;
    const int y = pos.y() + verticalScrollBar()->value() - kRowInset / 2;
    // Tested before dividing, since integer division rounds towards zero and would turn -3 into
    // row 0.
    if (y < 0)
        return -1;
    const int index = y / kRowHeight;
    return index < m_controller->meetingList.size() ? index : -1;
}

// Ignores -1, which rowAt() returns for a click beside the rows, so callers need not check. The
// throttle key belongs to the whole list: a quick second tap is dropped even when it hits another
// row.
void MeetingAllList::press(int index)
{
    if (!m_controller || index < 0 || index >= m_controller->meetingList.size())
        return;
    ThrottleTable &throttle = ThrottleTable::forView(this);
    if (throttle.contains(m_tapKey))
        return;
    throttle.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
    // A copy rather than a reference, so the meeting stays valid for setupData() even if the list
    // changes once the selection is set.
    const fendal::MeetingRecordModel meeting = m_controller->meetingList.at(index);
    // A meeting without an id selects 0, which paintEvent() treats as no selection.
    m_selected.set(meeting.summaryId.value_or(0));
    if (m_detail)
        m_detail->setupData(meeting);
}

void MeetingAllList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        press(rowAt(event->position().toPoint()));
}

void MeetingAllList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void MeetingAllList::scrollContentsBy(int, int)
{
    // Rows are placed from the scroll bar's value at paint time, so a move needs nothing but a
    // repaint.
    viewport()->update();
    if (m_controller)
        m_controller->onScrolled(verticalScrollBar()->value(), verticalScrollBar()->maximum());
}

void MeetingAllList::paintEvent(QPaintEvent *event)
{
    if (!m_controller)
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    static const QFont titleFont = TextStyle{.fontSize = 15, .fontWeight = 600}.font();
    static const QFont timeFont = TextStyle{.fontSize = 12}.font();
    const QFontMetrics titleMetrics(titleFont);
    const QList<fendal::MeetingRecordModel> &meetings = m_controller->meetingList.value();
    const qint64 selected = m_selected.value();
    const qreal pane = m_paneWidth.value();
    const int top = verticalScrollBar()->value();
    const int first = std::max(0, (event->rect().top() + top - kRowInset / 2) / kRowHeight);
    // The upper inset is left out here, which can add one row below the visible area but never
    // misses one. At scroll position 300 with 600 pixels exposed, rows 2 to 6 are drawn. An empty
    // list gives -1 and the loop does not run.
    const int last = std::min(int(meetings.size()) - 1, (event->rect().bottom() + top) / kRowHeight);
    for (int i = first; i <= last; ++i) {
        const fendal::MeetingRecordModel &meeting = meetings.at(i);
        const QRect row = rowRect(i);
        ++m_paintedRows;
        // Meetings without an id also count as 0, so without the second test all of them would be
        // highlighted while nothing is selected.
        if (meeting.summaryId.value_or(0) == selected && selected != 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(MeetingLook::selectedRow);
            p.drawRoundedRect(QRectF(row).adjusted(0, 3, 0, -3), 12, 12);
        }
        // The text keeps 10 pixels from each side of the row: a viewport of 320 has rows of 304
        // and text of 284.
        const int textWidth = row.width() - 2 * (kTextLeft - kRowInset);
        const int x = row.left() + kTextLeft - kRowInset;
        p.setFont(titleFont);
        p.setPen(Qt::white);
        p.drawText(QRect(x, row.top() + 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(titleMetrics, meeting.title.value_or(QString()), textWidth));
        p.setFont(timeFont);
        p.setPen(AppColors::white(0.6));
        p.drawText(QRect(x, row.top() + 36, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, timeLine(meeting));
        const QStringList avatars = meetingRowAvatars(meeting, pane);
        if (!avatars.isEmpty()) {
            // The width is part of the key because the picture is drawn that wide; after a resize
            // the old entries no longer match. Meetings with the same avatars share one picture.
            const QString key = QString::number(textWidth) + QLatin1Char('|') + avatars.join(QLatin1Char('\n'));
            QPixmap *stack = m_stacks.object(key);
            if (!stack) {
                stack = new QPixmap(StackedAvatars::picture(avatars, textWidth, *m_pictures, devicePixelRatioF()));
                // The cache takes ownership. Each entry costs 1, so beyond 200 the least recently
                // used rows are deleted; the one just inserted stays and can be drawn below.
                m_stacks.insert(key, stack);
            }
            p.drawPixmap(x, row.top() + 60, *stack);
        }
        p.setPen(QPen(AppColors::white(0.1), 1));
        // bottom() is the row's last pixel line, and half a pixel more is its centre, so the line
        // of width 1 fills exactly that line.
        p.drawLine(QPointF(x, row.bottom() + 0.5), QPointF(x + textWidth, row.bottom() + 0.5));
    }
}

// ---- PcMeetingRecordAllListView ----

PcMeetingRecordAllListView::PcMeetingRecordAllListView(WindowContext &window, MeetingRecordAllListController &controller,
                                                       PcMeetingRecordAllListDetailController &detail,
                                                       Rx<qint64> &selectedSummaryId, Rx<qreal> &paneWidth, QWidget *parent)
    : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("PcMeetingRecordAllListView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 16, 10, 10);
    column->setSpacing(14);
    m_heading = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 18, 700), this);
    m_heading->setObjectName(QStringLiteral("meetingsHeading"));
    m_heading->setFixedHeight(28);
    column->addWidget(m_heading);
    m_list = new MeetingAllList(window, controller, detail, selectedSummaryId, paneWidth);
    auto *glass = new Glassmorphism(16, m_list, AppColors::white(0.06), AppColors::white(0.18));
    column->addWidget(glass, 1);
    // The heading was made empty and gets its text only in retranslate(), so a change of language
    // takes the same path.
    window.translations().follow(this, [this] { retranslate(); });
}

void PcMeetingRecordAllListView::retranslate() { m_heading->setText(m_window.translations().tr(QStringLiteral("meeting"))); }

// ---- PcMeetingRecordAllListDetailView ----

PcMeetingRecordAllListDetailView::PcMeetingRecordAllListDetailView(WindowContext &window,
                                                                   PcMeetingRecordAllListDetailController &controller,
                                                                   QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcMeetingRecordAllListDetailView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 16, 16);
    column->setSpacing(14);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto *icon = ImageUtils::assetsImageWebp(QStringLiteral("ic_meeting_item"), {.height = 24, .width = 24});
    icon->setFixedSize(24, 24);
    bar->addWidget(icon);
    m_caption = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.7), 14), this, Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(m_caption);
    m_title = new ElidedLabel(IMTextStyle::textStyle(Qt::white, 16, 600), Qt::AlignLeft | Qt::AlignVCenter, this);
    m_title->setObjectName(QStringLiteral("detailPaneTitle"));
    // The only item in the bar with a stretch factor: the title gets the width the others leave.
    bar->addWidget(m_title, 1);
    m_time = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.6), 13), this, Qt::AlignRight | Qt::AlignVCenter);
    m_time->setObjectName(QStringLiteral("detailPaneTime"));
    bar->addWidget(m_time);
    column->addLayout(bar);

    m_grid = new MeetingParticipantGrid(60, 44, this);
    column->addWidget(m_grid);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, AppColors::white(0.15));
    divider->setPalette(line);
    column->addWidget(divider);
    m_list = new MeetingContentList(nullptr, false, this);
    column->addWidget(m_list, 1);

    controller.meetingRecord.subscribe(this, [this](const fendal::MeetingRecordModel &) { _titleWidget(); });
    controller.userList.subscribe(this, [this](const QList<fendal::VoiceRoomUserModel> &users) { m_grid->setUsers(users); });
    controller.contentList.subscribe(this, [this](const QList<fendal::MeetingRecordContentModel> &items) { m_list->setItems(items); });
    // A meeting may have been chosen before this pane was built, so the present values are shown
    // as well as later changes.
    m_grid->setUsers(controller.userList.value());
    m_list->setItems(controller.contentList.value());
    window.translations().follow(this, [this] { retranslate(); });
}

void PcMeetingRecordAllListDetailView::retranslate()
{
    m_caption->setText(m_window.translations().tr(QStringLiteral("Conference Title:")));
    _titleWidget();
}

void PcMeetingRecordAllListDetailView::_titleWidget()
{
    // The controller is held by a QPointer and may be gone before the pane, while a change of
    // language still leads here.
    if (!m_controller)
        return;
    const fendal::MeetingRecordModel &meeting = m_controller->meetingRecord.value();
    m_title->setFullText(meeting.title.value_or(QString()));
    m_time->setText(meetingTimeLine(meeting));
}

// ---- as the main page hosts them ----

QWidget *makeMeetingRecordAllList(WindowContext &window, MeetingTabParts parts, QWidget *parent)
{
    // The list needs both controllers, because a press on a row also fills the detail pane.
    auto *list = window.registry().find<MeetingRecordAllListController>();
    auto *detail = window.registry().find<PcMeetingRecordAllListDetailController>();
    if (!list || !detail)
        return nullptr;
    return new PcMeetingRecordAllListView(window, *list, *detail, parts.selectedSummaryId, parts.paneWidth, parent);
}

QWidget *makeMeetingRecordAllListDetail(WindowContext &window, QWidget *parent)
{
    // The list pane looks up this controller too, so a meeting given to setupData() there reaches
    // this pane through its subscriptions.
    auto *detail = window.registry().find<PcMeetingRecordAllListDetailController>();
    return detail ? new PcMeetingRecordAllListDetailView(window, *detail, parent) : nullptr;
}

} // namespace quorvi
