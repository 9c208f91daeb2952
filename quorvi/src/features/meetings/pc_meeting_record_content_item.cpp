/*
 * Shows notes as bubbles in a list that holds widgets just for the rows in view. measure() turns
 * the notes into a table of row tops and sets the scroll range from it; placeRows() looks up the
 * visible stretch in that table, deletes rows that left it and creates those that entered. New
 * items, a resize and scrolling all end in placeRows(). A row's height is computed without its
 * widget, by the same text measure that the widget uses to place its parts, so the two have to
 * stay in step.
 */
#include "features/meetings/pc_meeting_record_content_item.h"

#include "features/meetings/meeting_texts.h"
#include "features/meetings/room_panel/meeting_record_controller.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "utils/time_format.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace quorvi {

namespace {

// One font for measuring, in the same size as the text label; a different one would make bubbles
// and texts disagree.
QFont noteFont()
{
    static const QFont font = TextStyle{.fontSize = PcMeetingRecordContentItem::kFontSize}.font();
    return font;
}

const TextStyle kNameStyle{.color = AppColors::white(0.75), .fontSize = 12, .fontWeight = 500};
const TextStyle kTimeStyle{.color = AppColors::white(0.5), .fontSize = 12};

int bubbleMaxTextWidth(int width, bool editable)
{
    // What remains for text after the margins, the padding and, if editable, the button beside the
    // bubble. The floor of 40 keeps the width usable before a row has its real size.
    const int room = width - 2 * PcMeetingRecordContentItem::kSideMargin - 2 * PcMeetingRecordContentItem::kBubblePaddingH
                     - (editable ? PcMeetingRecordContentItem::kEditSize + PcMeetingRecordContentItem::kEditGap : 0);
    return std::max(40, room);
}

} // namespace

// ---- one note ----

PcMeetingRecordContentItem::PcMeetingRecordContentItem(const fendal::MeetingRecordContentModel &content,
                                                       MeetingRecordController *controller, bool isEditable, QWidget *parent)
    : QWidget(parent), m_content(content), m_controller(controller)
{
    setObjectName(QStringLiteral("PcMeetingRecordContentItem"));
    m_name = plainLabel(nameText(), kNameStyle, this, Qt::AlignLeft | Qt::AlignVCenter);
    m_time = plainLabel(timeText(), kTimeStyle, this, Qt::AlignLeft | Qt::AlignVCenter);
    m_text = plainLabel(content.content.value_or(QString()), TextStyle{.color = QColor(Qt::white), .fontSize = kFontSize}, this,
                        Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setCursor(Qt::IBeamCursor);
    if (isEditable) {
        auto *icon = IconUtils::assetsSFIcon(QStringLiteral("ic_edit"), {.color = AppColors::white(0.8), .height = kEditSize,
                                                                        .width = kEditSize});
        m_edit = new ThrottleButton(
            icon,
            [this] {
                if (m_controller)
                    m_controller->startEditContent(m_content);
            },
            ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, true, this);
        m_edit->setObjectName(QStringLiteral("meetingContentEdit"));
        m_edit->setFixedSize(kEditSize, kEditSize);
    }
    // Comes last because the text width depends on whether the edit button exists.
    place();
}

QString PcMeetingRecordContentItem::nameText() const { return m_content.creatorName.value_or(QString()); }

QString PcMeetingRecordContentItem::timeText() const
{
    // The last update wins over the creation time; with neither, 0 is formatted.
    return getTimeHMByTimestamp(m_content.updateTime.value_or(m_content.createTime.value_or(0)));
}

// Returns the width the text really uses, at most maxWidth, so that short notes get narrow
// bubbles. An empty text still takes the height of one line.
QSize PcMeetingRecordContentItem::textSize(const QString &text, int maxWidth)
{
    const QFontMetrics metrics(noteFont());
    if (text.isEmpty())
        return {0, metrics.height()};
    // Most notes are one short line: no layout for them.
    if (!text.contains(QLatin1Char('\n')) && text.size() < 400) {
        const int advance = metrics.horizontalAdvance(text);
        if (advance <= maxWidth)
            return {advance, metrics.height()};
    }
    QTextLayout layout(text, noteFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        widest = std::max(widest, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    // Rounded up so that no fraction of a line is cut off: a width of 100.2 becomes 101.
    return {std::min(maxWidth, int(std::ceil(widest))), std::max(metrics.height(), int(std::ceil(height)))};
}

// Adds up the same parts that place() lays out, so a change to the spacing in one must be made in
// the other.
int PcMeetingRecordContentItem::rowHeight(const fendal::MeetingRecordContentModel &content, int width, bool isEditable)
{
    const QSize text = textSize(content.content.value_or(QString()), bubbleMaxTextWidth(width, isEditable));
    return 2 * kVerticalMargin + kNameHeight + kNameGap + text.height() + 2 * kBubblePaddingV;
}

QSize PcMeetingRecordContentItem::sizeHint() const { return {360, heightForWidth(360)}; }

// The time gets its full width first and the name is cut to what is left. The name is read from
// the note again, not from the label, so it grows back when the row widens. Without a name the
// time moves to the left margin.
void PcMeetingRecordContentItem::place()
{
    const int w = width();
    const int timeWidth = m_time->fontMetrics().horizontalAdvance(m_time->text()) + 2;
    const int nameRoom = std::max(0, w - 2 * kSideMargin - timeWidth - 8);
    const QString name = nameText();
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, nameRoom));
    const int nameWidth = name.isEmpty() ? 0 : std::min(nameRoom, m_name->fontMetrics().horizontalAdvance(m_name->text()) + 2);
    m_name->setGeometry(kSideMargin, kVerticalMargin, nameWidth, kNameHeight);
    m_time->setGeometry(kSideMargin + nameWidth + (nameWidth > 0 ? 8 : 0), kVerticalMargin, timeWidth, kNameHeight);

    const QSize text = textSize(m_text->text(), bubbleMaxTextWidth(w, m_edit != nullptr));
    const int top = kVerticalMargin + kNameHeight + kNameGap;
    m_bubble = QRect(kSideMargin, top, text.width() + 2 * kBubblePaddingH, text.height() + 2 * kBubblePaddingV);
    // A little slack so that the label never wraps a line the measure kept whole.
    m_text->setGeometry(m_bubble.left() + kBubblePaddingH, m_bubble.top() + kBubblePaddingV, text.width() + 4, text.height());
    // QRect::right() is the last column inside the bubble, hence the + 1 before the gap.
    if (m_edit)
        m_edit->move(m_bubble.right() + 1 + kEditGap, m_bubble.center().y() - kEditSize / 2);
}

void PcMeetingRecordContentItem::resizeEvent(QResizeEvent *) { place(); }

void PcMeetingRecordContentItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MeetingLook::bubble);
    p.drawRoundedRect(QRectF(m_bubble), 10, 10);
}

// ---- the list ----

MeetingContentList::MeetingContentList(MeetingRecordController *controller, bool isEditable, QWidget *parent)
    : QAbstractScrollArea(parent), m_controller(controller), m_editable(isEditable)
{
    setObjectName(QStringLiteral("MeetingContentList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:transparent;}"));
    verticalScrollBar()->setSingleStep(30);
}

void MeetingContentList::setItems(QList<fendal::MeetingRecordContentModel> items)
{
    m_items = std::move(items);
    // Rows are kept by index, so after a change of items they would show old notes.
    qDeleteAll(m_rows);
    m_rows.clear();
    // Forces a new measure; a list of the same length and width would otherwise pass for measured
    // already.
    m_measuredWidth = -1;
    measure();
    placeRows();
}

int MeetingContentList::heightOf(const fendal::MeetingRecordContentModel &item, int width)
{
    // Height depends on width and text alone, as the editable flag is fixed for the list. Equal
    // texts share an entry, and entries outlive setItems(), so reloaded notes aren't measured
    // again.
    const QString key = QString::number(width) + QLatin1Char('|') + item.content.value_or(QString());
    const auto it = m_heights.constFind(key);
    if (it != m_heights.cend())
        return *it;
    const int h = PcMeetingRecordContentItem::rowHeight(item, width, m_editable);
    // Bounds the memory held after many widths or notes; emptying it merely costs measuring again.
    if (m_heights.size() > 20000)
        m_heights.clear();
    m_heights.insert(key, h);
    return h;
}

void MeetingContentList::measure()
{
    const int width = viewport()->width();
    if (width == m_measuredWidth && m_tops.size() == m_items.size() + 1)
        return;
    m_measuredWidth = width;
    // One more entry than notes, the last being the total height: heights of 60 and 80 give 0, 60,
    // 140. Row i then ends where entry i + 1 begins.
    m_tops.resize(m_items.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_tops[i] = y;
        y += heightOf(m_items.at(i), width);
    }
    m_tops[m_items.size()] = y;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The table must be complete before this line: a smaller range can move the scroll value,
    // which calls placeRows() through scrollContentsBy(). A total of 140 in a view 100 high gives
    // a maximum of 40.
    bar->setRange(0, std::max(0, y - viewport()->height()));
}

void MeetingContentList::placeRows()
{
    // With no notes there is no first row to search for.
    if (m_items.isEmpty())
        return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // The first row that reaches into the view.
    const auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, top);
    int from = std::max(0, int(first - m_tops.cbegin()) - 1);
    int to = from;
    while (to < m_items.size() && m_tops.at(to) < bottom)
        ++to;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key() < from || it.key() >= to) {
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    const int width = viewport()->width();
    for (int i = from; i < to; ++i) {
        PcMeetingRecordContentItem *row = m_rows.value(i);
        if (!row) {
            row = new PcMeetingRecordContentItem(m_items.at(i), m_controller, m_editable, viewport());
            m_rows.insert(i, row);
            // Qt doesn't show a child added to a visible parent by itself.
            row->show();
        }
        // Relative to the view, so a row partly scrolled out starts above it: top 60 at scroll
        // value 80 gives -20.
        row->setGeometry(0, m_tops.at(i) - top, width, m_tops.at(i + 1) - m_tops.at(i));
    }
}

QList<PcMeetingRecordContentItem *> MeetingContentList::rows() const
{
    QList<int> keys = m_rows.keys();
    // Sorted so that the result runs from top to bottom whatever order the keys come in.
    std::sort(keys.begin(), keys.end());
    QList<PcMeetingRecordContentItem *> out;
    for (int k : keys)
        out << m_rows.value(k);
    return out;
}

void MeetingContentList::scrollToBottom(bool animate)
{
    // Brings the range up to date first, as the target is its maximum.
    measure();
    QScrollBar *bar = verticalScrollBar();
    if (!animate) {
        // A running animation would otherwise move the bar away again.
        if (m_animation)
            m_animation->stop();
        bar->setValue(bar->maximum());
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    }
    m_animation->stop();
    m_animation->setStartValue(bar->value());
    // The target is fixed here; notes added during the animation need another call.
    m_animation->setEndValue(bar->maximum());
    m_animation->start();
}

bool MeetingContentList::isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

void MeetingContentList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Taken before measure() changes the maximum. A list that fits whole has a maximum of 0 and
    // doesn't count as being at the bottom.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum() && verticalScrollBar()->maximum() > 0;
    if (viewport()->width() != m_measuredWidth) {
        qDeleteAll(m_rows);
        m_rows.clear();
    }
    // measure() returns early at an unchanged width, yet a change of height alone also needs a new
    // page step and range.
    m_measuredWidth = -1;
    measure();
    if (atBottom)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Needed even after the jump to the bottom, since an unchanged scroll value triggers no
    // placement.
    placeRows();
}

// The distances are ignored because rows are placed from the scroll bar's value.
void MeetingContentList::scrollContentsBy(int, int) { placeRows(); }

bool MeetingContentList::viewportEvent(QEvent *event)
{
    // Rows are widgets; the viewport itself paints nothing.
    if (event->type() == QEvent::Paint)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace quorvi
