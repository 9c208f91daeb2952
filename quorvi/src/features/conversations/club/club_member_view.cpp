/*
 * Paints the club's members as a scrolling list drawn by hand and sets it in a pane above the
 * button that sends to all. A change of the controller's memberList reaches both widgets: the list
 * works out its scroll range again and the pane chooses between its empty page and its content.
 * Coming near the bottom asks the controller for the next page, and a click opens the member's
 * chat. Rows share one fixed height, so position and index turn into each other by plain
 * arithmetic. Both widgets test m_controller before they use it.
 */
#include "features/conversations/club/club_member_view.h"

#include "base/overlay/overlay_dialog.h"
#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "features/conversations/club/club_member_controller.h"
#include "features/conversations/club/pc_club_send_all_view.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/buttons.h"
#include "im_widgets/light_text.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// Names longer than a row can show are cut before they are measured.
constexpr int kMaxNameShown = 256;

// The glass panel behind the list.
class GlassPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.08), .radius = 16}).paint(p, QRectF(rect()));
    }
};

// Gives the painted name, which rowName returns too, so both split the same text at the keyword. A
// missing nickname gives an empty name, and line breaks become spaces because a row draws a single
// line.
QString nameOf(const fendal::ClubMemberModel &member)
{
    QString name = member.nickname.value_or(QString()).left(kMaxNameShown);
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name;
}

} // namespace

PillLabel::PillLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Characters such as "<" in a text are shown as they are instead of being read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600).applyTo(this);
}

void PillLabel::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QLabel::paintEvent opens its own; a widget
        // cannot have two active painters at once.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        // Half the height as radius makes the ends full half circles, 22.5 for a label 45 high.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    QLabel::paintEvent(event);
}

// ---- list ----

ClubMemberList::ClubMemberList(WindowContext &window, ClubMemberController &controller, QWidget *parent)
    : QAbstractScrollArea(parent), m_window(window), m_controller(&controller), m_avatars(new AvatarPainter(this)),
      m_tapKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("ClubMemberList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held, and the hover would
    // not follow the mouse.
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    // The thin bar of the application's painted lists.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,60); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // A changed avatar may belong to several rows, so the whole viewport is repainted.
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
    controller.memberList.subscribe(this, [this](const QList<fendal::ClubMemberModel> &) {
        updateScrollRange();
        viewport()->update();
    });
    connect(&controller, &ClubMemberController::scrollToTop, this, [this] {
        if (isVisible())
            verticalScrollBar()->setValue(0);
    });
    // The controller may already hold members when the list is made.
    updateScrollRange();
}

QRect ClubMemberList::rowRect(int index) const
{
    // In viewport coordinates: a row scrolled past the upper edge has a negative top.
    return {0, index * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight};
}

int ClubMemberList::rowAt(QPoint viewportPos) const
{
    if (!m_controller)
        return -1;
    const int y = viewportPos.y() + verticalScrollBar()->value();
    // Negative positions are sorted out first because integer division rounds towards zero: -1 /
    // kRowHeight would give 0, the first row.
    const int index = y < 0 ? -1 : y / kRowHeight;
    return index >= 0 && index < m_controller->memberList.size() ? index : -1;
}

QString ClubMemberList::rowName(int index) const
{
    if (!m_controller || index < 0 || index >= m_controller->memberList.size())
        return {};
    return nameOf(m_controller->memberList.at(index));
}

QStringList ClubMemberList::highlightedParts(int index) const
{
    QStringList parts;
    if (!m_controller)
        return parts;
    // Splits the full name, so a part that paintEvent cuts off for lack of room is still listed
    // here.
    for (const LightText::Piece &piece : LightText::pieces(rowName(index), m_controller->searchKeyword)) {
        if (piece.highlighted)
            parts << piece.text;
    }
    return parts;
}

void ClubMemberList::updateScrollRange()
{
    const int count = m_controller ? int(m_controller->memberList.size()) : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The maximum is what does not fit: 1000 pixels of rows in a viewport of 600 give 0 to 400.
    // Rows that all fit give 0.
    bar->setRange(0, std::max(0, count * kRowHeight - viewport()->height()));
    // Also needed without scrolling: when the first page does not fill the viewport the user
    // cannot scroll, so the next page has to be asked for from here.
    checkPaging();
}

void ClubMemberList::checkPaging()
{
    // setRange can move the bar and so come here through scrollContentsBy during the same update;
    // the queued flag turns these calls into one request.
    if (!m_controller || m_controller->memberList.isEmpty() || m_pagingQueued)
        return;
    QScrollBar *bar = verticalScrollBar();
    // With a maximum of 1000 and a distance of 200, for example, paging would start at 800.
    if (bar->value() < bar->maximum() - kPagingDistance)
        return;
    // Right after the current event.
    m_pagingQueued = true;
    QPointer<ClubMemberList> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Lowered before loadMore, so a list change that follows can queue the next check.
        // loadMore itself declines while a page is loading or after a short one.
        self->m_pagingQueued = false;
        if (self->m_controller)
            self->m_controller->loadMore();
    });
}

void ClubMemberList::scrollContentsBy(int, int)
{
    // The distances are not needed: rows are placed from the bar's value at each paint, and there
    // are no child widgets to move.
    viewport()->update();
    checkPaging();
}

void ClubMemberList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A taller viewport shows more rows, which lowers the maximum and may bring the end of the
    // list near enough to load another page.
    updateScrollRange();
}

void ClubMemberList::paintEvent(QPaintEvent *event)
{
    if (!m_controller)
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QList<fendal::ClubMemberModel> &members = m_controller->memberList.value();
    const int top = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Just the rows that touch the dirty area are painted. With rows of 60, a scroll of 150 and a
    // dirty area from 0 to 299, these are rows 2 to 7. An empty list gives last = -1 and the loop
    // does not run.
    const int first = std::max(0, (top + dirty.top()) / kRowHeight);
    const int last = std::min(int(members.size()) - 1, (top + dirty.bottom()) / kRowHeight);
    QFont bold = font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::Bold);
    QFont regular = font();
    regular.setPixelSize(14);
    regular.setWeight(QFont::Normal);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics regularMetrics(regular);
    const QString keyword = m_controller->searchKeyword;
    for (int i = first; i <= last; ++i) {
        ++m_paintedRows;
        const QRect row = rowRect(i);
        if (i == m_hovered)
            p.fillRect(row, AppColors::white(0.06));
        const fendal::ClubMemberModel &member = members.at(i);
        const QRectF avatar(14, row.top() + (kRowHeight - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
        m_avatars->paint(p, avatar, member.avatar.value_or(QString()), kAvatarSize / 2.0, false, devicePixelRatioF());
        // The nickname in bold, every occurrence of the filter in regular, cut with "…".
        const int textLeft = kLineStart;
        const int available = row.width() - textLeft - 14;
        const QString name = nameOf(member);
        int x = textLeft;
        // Centres ascent plus descent in the row. A row of 60 with ascent 15 and descent 4 gives
        // 71 / 2 = 35, so the text spans 20 to 39. The regular pieces use the same baseline and so
        // line up with the bold ones.
        const int baseline = row.top() + (kRowHeight + boldMetrics.ascent() - boldMetrics.descent()) / 2;
        p.setPen(Qt::white);
        const int ellipsis = boldMetrics.horizontalAdvance(QChar(0x2026));
        bool cut = false;
        for (const LightText::Piece &piece : LightText::pieces(name, keyword)) {
            const QFont &f = piece.highlighted ? regular : bold;
            const QFontMetrics &m = piece.highlighted ? regularMetrics : boldMetrics;
            QString text = piece.text;
            const int width = m.horizontalAdvance(text);
            if (x + width > textLeft + available) {
                // The first piece that does not fit is cut to the room left: with 200 available
                // and 150 used, a piece of 80 gets 50. The lower bound of 0 covers rows too narrow
                // for any text.
                text = m.elidedText(text, Qt::ElideRight, std::max(0, textLeft + available - x));
                cut = true;
            }
            p.setFont(f);
            p.drawText(x, baseline, text);
            // Advances by the width in the piece's own font, so bold and regular pieces join
            // without gaps or overlap.
            x += m.horizontalAdvance(text);
            if (cut)
                break;
        }
        Q_UNUSED(ellipsis);
        // A line separates two rows, so the last loaded row has none; it starts at the text, not
        // under the avatar.
        if (i + 1 < members.size())
            p.fillRect(QRect(kLineStart, row.bottom(), row.width() - kLineStart, 1), AppColors::white(0.1));
    }
}

void ClubMemberList::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = rowAt(event->position().toPoint());
    // Repaints when the row under the mouse changes, not on each move. Below the last row rowAt
    // gives -1, which clears the highlight and the hand cursor.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->update();
        viewport()->setCursor(hovered >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void ClubMemberList::leaveEvent(QEvent *)
{
    m_hovered = -1;
    viewport()->update();
}

void ClubMemberList::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the rows passes -1, which press turns down.
    if (event->button() == Qt::LeftButton)
        press(rowAt(event->position().toPoint()));
}

void ClubMemberList::press(int index)
{
    if (!m_controller || index < 0 || index >= m_controller->memberList.size())
        return;
    ThrottleTable &taps = m_window.throttle();
    // The list has one key for its rows together, so a quick second click is ignored on another
    // row too and cannot start a second chat request.
    if (taps.contains(m_tapKey))
        return;
    taps.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
    // The member is passed by value, so the list may change or be cleared while the request runs.
    fendal::runDetached(m_controller->gotoClubMemberChat(m_controller->memberList.at(index)), m_controller,
                        QStringLiteral("ClubMemberController::gotoClubMemberChat"));
}

// ---- pane ----

ClubMemberView::ClubMemberView(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel,
                               QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_emojiPanel(std::move(emojiPanel))
{
    setObjectName(QStringLiteral("ClubMemberView"));
    auto *stack = new QStackedLayout(this);
    m_empty = emptyPage(this);
    m_empty->setObjectName(QStringLiteral("clubEmpty"));
    stack->addWidget(m_empty);
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 20, 12, 12);
    column->setSpacing(12);
    auto *panel = new GlassPanel(m_content);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 6, 0, 6);
    m_list = new ClubMemberList(window, controller, panel);
    panelColumn->addWidget(m_list);
    // The stretch gives the panel the height left over, and the button below keeps its own.
    column->addWidget(panel, 1);
    QPointer<ClubMemberView> self(this);
    m_sendAllLabel = new PillLabel(QString());
    window.translations().followText(m_sendAllLabel, QStringLiteral("send_to_all"));
    m_sendAllLabel->setFixedHeight(45);
    m_sendAll = new ThrottleButton(m_sendAllLabel, [self] {
        if (self)
            self->openSendAll();
    });
    m_sendAll->setObjectName(QStringLiteral("sendToAll"));
    m_sendAll->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_sendAll);
    stack->addWidget(m_content);
    controller.memberList.subscribe(this, [this](const QList<fendal::ClubMemberModel> &) { follow(); });
    // Picks the page for members that were loaded before the pane was made.
    follow();
}

void ClubMemberView::follow()
{
    // The cast relies on the constructor having installed a QStackedLayout; another kind of layout
    // there would break it.
    auto *stack = static_cast<QStackedLayout *>(layout());
    // The send button is part of m_content, so it is hidden with the list while there are no
    // members, as during a first load.
    stack->setCurrentWidget(m_controller && !m_controller->memberList.isEmpty() ? m_content : m_empty);
}

OverlayDialog *ClubMemberView::openSendAll()
{
    // Callers must expect null, which is returned once the controller is gone.
    if (!m_controller)
        return nullptr;
    return PcClubSendAllView::show(m_window, *m_controller, m_emojiPanel);
}

} // namespace quorvi
