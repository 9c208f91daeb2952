/*
 * Draws the mention candidates of a chat as a self-painted scroll list and keeps that list in its
 * place over the pane. The host follows the chat's flag: it makes the list when the flag goes on
 * and lets it go when it goes off, while the list registers its candidate controller on
 * construction and removes it on destruction. Keys and pointer moves change the controller's
 * selectIndex, whose subscription repaints; clicks and Return end in pick(). When the candidates
 * change, updateGeometry() reaches the host as a layout request, and the host sizes the list
 * again.
 */
#include "features/chat/input/pc_chat_at_list_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "engine/throttle_table.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/chat_at_list_controller.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/clock_timer.h"
#include "utils/network_image_loader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

namespace quorvi {

namespace {
const QColor kPanelColor = QColor(52, 46, 74);
}

PcChatAtListView::PcChatAtListView(const PageContext &pages, QWidget *parent) : QAbstractScrollArea(parent), m_pages(pages), m_throttleKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("PcChatAtListView"));
    // The field keeps the focus: the list gets its keys from it.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the scroll offset from which rowRect(), rowAt() and the
    // painting are worked out.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setViewportMargins(0, kVerticalSpace, 0, kVerticalSpace);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));

    m_lockTimer = new fendal::ClockTimer(this);
    m_lockTimer->setSingleShot(true);
    connect(m_lockTimer, &fendal::ClockTimer::timeout, this, [this] { m_keyLocked = false; });

    // A fresh controller for every showing: it loads the members now.
    ControllerRegistry &registry = pages.window.registry();
    // An earlier view may still await its deferred deletion with its controller registered, so the
    // old entry goes before the new one is put in.
    registry.remove<ChatAtListController>();
    m_controller = registry.put<ChatAtListController>(std::make_unique<ChatAtListController>(pages));
    m_controller->filteredMembers.subscribe(this, [this](const auto &) { follow(); });
    m_controller->selectIndex.subscribe(this, [this](const int &) { viewport()->update(); });
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, viewport(), qOverload<>(&QWidget::update));
    follow();
}

PcChatAtListView::~PcChatAtListView()
{
    // The host deletes a hidden view later, and a new view may have registered its own controller
    // by then. The comparison keeps this destructor from removing that one.
    if (m_controller && m_pages.window.registry().find<ChatAtListController>() == m_controller)
        m_pages.window.registry().remove<ChatAtListController>();
}

int PcChatAtListView::panelHeight(int rows)
{
    // Never taller than four rows: a large group's list would otherwise climb over the banners
    // and out of the pane, its first rows out of reach.
    rows = std::clamp(rows, 0, kVisibleRows);
    // Three rows give 90 + 3 + 30 = 123; ten are clamped to four and give 120 + 4 + 30 = 154. With
    // no rows the two spaces of 15 remain.
    return kRow * rows + rows + 2 * kVerticalSpace;
}

int PcChatAtListView::keyCodeOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    default: return 0;
    }
}

int PcChatAtListView::rowCount() const
{
    // The pointer turns null once the registry destroys the controller, and the list then counts
    // as empty.
    return m_controller ? int(m_controller->filteredMembers.size()) : 0;
}

QSize PcChatAtListView::sizeHint() const
{
    return {300, panelHeight(rowCount())};
}

void PcChatAtListView::follow()
{
    // The host places the panel again at its new height.
    updateGeometry();
    // This works with the viewport's present height; resizeEvent() does it again once the host has
    // given the list its new one.
    updateScroll();
    viewport()->update();
}

void PcChatAtListView::updateScroll()
{
    const int content = rowCount() * kRow;
    // Ten rows make 300 of content in a viewport of 124 (154 less the two spaces), so the range
    // ends at 176. Setting the range also pulls back an offset that a shorter list has left past
    // the end.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kRow);
}

void PcChatAtListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScroll();
}

QRect PcChatAtListView::rowRect(int index) const
{
    // In viewport coordinates: at offset 45, row 2 starts at 60 - 45 = 15. A row scrolled out of
    // view gets a rectangle outside the viewport.
    return QRect(0, index * kRow - verticalScrollBar()->value(), viewport()->width(), kRow);
}

int PcChatAtListView::rowAt(QPoint point) const
{
    // Integer division rounds towards zero, so without this test a y of -5 at offset 0 would count
    // as row 0.
    if (point.y() < 0 || point.y() >= viewport()->height())
        return -1;
    const int index = (point.y() + verticalScrollBar()->value()) / kRow;
    // The viewport can be a little taller than its rows: with three rows it is 93 high, and y = 91
    // gives index 3, which is no row.
    return index >= 0 && index < rowCount() ? index : -1;
}

QString PcChatAtListView::rowText(int index) const
{
    if (!m_controller || index < 0 || index >= rowCount())
        return {};
    const fendal::UserModel &user = m_controller->filteredMembers.at(index);
    if (ChatAtListController::isEveryone(user))
        return m_pages.window.translations().tr(QStringLiteral("all_persons"));
    QString text = user.showName();
    // A member with a remark is known by both names.
    if (!user.remark.value_or(QString()).isEmpty())
        text += QStringLiteral(" / ") + user.nickName;
    return text;
}

QRect PcChatAtListView::rowTextRect(int index) const
{
    const QRect row = rowRect(index);
    // The text starts at 16 + 20 + 10 = 46 and ends 16 before the right edge, which leaves 338 in
    // a row 400 wide.
    const int left = kAvatarLeft + kAvatar + 10;
    return QRect(left, row.top(), std::max(0, row.width() - left - 16), kRow);
}

QString PcChatAtListView::shownRowText(int index) const
{
    QString line = rowText(index);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A name of any length or direction keeps to its row: cut with an ellipsis at its end.
    const QFont textFont = TextStyle{.fontSize = 14}.font(font());
    // The font has to be the one paintEvent() draws the names with, or the cut would be measured
    // at one width and drawn at another.
    return QFontMetrics(textFont).elidedText(line, Qt::ElideRight, rowTextRect(index).width());
}

// Scrolls by the least that shows the whole row. In a viewport of 124 at offset 0, row 4 spans 120
// to 150 and moves the offset to 26; going back to row 0 returns it to 0.
void PcChatAtListView::keepInView(int index)
{
    if (index < 0)
        return;
    const int top = index * kRow;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRow > bar->value() + viewport()->height())
        bar->setValue(top + kRow - viewport()->height());
}

bool PcChatAtListView::handleKeyCode(int keyCode)
{
    ChatBaseController *chat = ChatBaseController::getController(m_pages.window.registry());
    // False leaves the key to the caller. A key that comes during the lock returns here before the
    // timer is touched, so a held key does not prolong the lock.
    if (!m_controller || !chat || !chat->isShowAtList.value() || m_keyLocked)
        return false;
    // The lock is taken before the code is looked at, so a code without a case below also takes it
    // and returns true.
    m_keyLocked = true;
    m_lockTimer->start(kKeyLockMs);
    const int n = rowCount();
    const int index = m_controller->selectIndex.value();
    switch (keyCode) {
    case kKeyDown:
        if (n > 0) {
            // Down wraps: with five rows, index 4 goes to 0, and so does -1, where no row is
            // selected.
            m_controller->selectIndex.set(index == -1 || index >= n - 1 ? 0 : index + 1);
            keepInView(m_controller->selectIndex.value());
        }
        break;
    case kKeyUp:
        if (n > 0) {
            // Up wraps the other way: with five rows, both 0 and -1 go to 4.
            m_controller->selectIndex.set(index <= 0 ? n - 1 : index - 1);
            keepInView(m_controller->selectIndex.value());
        }
        break;
    case kKeyReturn:
        // With no row selected Return picks nothing, yet the key still counts as handled.
        if (index >= 0 && index < n)
            pick(index);
        break;
    default:
        break;
    }
    return true;
}

void PcChatAtListView::pick(int index)
{
    if (!m_controller || index < 0 || index >= rowCount())
        return;
    // A copy, because the call below may change or end the list that holds this member.
    const fendal::UserModel user = m_controller->filteredMembers.at(index);
    // The pick hides the list, which ends this view: the controller is held for the call.
    const QPointer<ChatAtListController> controller = m_controller;
    if (ChatAtListController::isEveryone(user))
        controller->selectedAllMember();
    else
        controller->pcSelectedFinish(user);
}

void PcChatAtListView::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // A pointer below the last row leaves the selection alone, and moves within one row set
    // nothing, so they cause no repaint.
    if (m_controller && row >= 0 && m_controller->selectIndex.value() != row)
        m_controller->selectIndex.set(row);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PcChatAtListView::leaveEvent(QEvent *event)
{
    // Leaving clears the highlight only when it is still the pointer's.
    if (m_controller) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        const int hovered = rowAt(at);
        // While the key lock runs, the selection was made by a key a moment ago and is kept.
        if (hovered < 0 && m_controller->selectIndex.value() >= 0 && !m_keyLocked)
            m_controller->selectIndex.set(-1);
    }
    QAbstractScrollArea::leaveEvent(event);
}

void PcChatAtListView::mousePressEvent(QMouseEvent *event)
{
    // The row is kept so that the release can tell a click from a drag to another row; other
    // buttons store -1, which matches no row.
    m_pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    event->accept();
}

void PcChatAtListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // Reset whatever the outcome, so that one press serves one release at most.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() != Qt::LeftButton || row < 0 || row != pressed)
        return;
    // A row is a throttled button: a second click within 300 ms is dropped.
    ThrottleTable &throttle = m_pages.window.throttle();
    if (throttle.contains(m_throttleKey))
        return;
    // Entered before the pick, since the pick can end this view.
    throttle.enter(m_throttleKey, kTapThrottleMs);
    pick(row);
}

void PcChatAtListView::paintEvent(QPaintEvent *)
{
    // The rounded panel behind the rows is the host's.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int n = rowCount();
    if (!m_controller || n == 0)
        return;
    const int selected = m_controller->selectIndex.value();
    // Rows outside the viewport are skipped: at offset 26 and height 124, a list of ten draws rows
    // 26 / 30 = 0 to 150 / 30 = 5.
    const int first = verticalScrollBar()->value() / kRow;
    const int last = std::min(n - 1, (verticalScrollBar()->value() + viewport()->height()) / kRow);
    QFont textFont = TextStyle{.fontSize = 14}.font(font());
    p.setFont(textFont);
    NetworkImageLoader &loader = NetworkImageLoader::instance();
    const qreal dpr = devicePixelRatioF();
    for (int i = first; i <= last; ++i) {
        const QRect row = rowRect(i);
        if (i == selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::white(0.1));
            p.drawRect(row);
        }
        const fendal::UserModel &user = m_controller->filteredMembers.at(i);
        const QRectF avatar(kAvatarLeft, row.top() + (kRow - kAvatar) / 2.0, kAvatar, kAvatar);
        if (ChatAtListController::isEveryone(user)) {
            SvgIconView icon(IconUtils::sfIconResStr(QStringLiteral("ic_groups")), {.color = QColor(Qt::white)});
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::white(0.2));
            p.drawEllipse(avatar);
            // The inset of 3 leaves a square of 14, the size the icon is rendered at, multiplied
            // by the pixel ratio to stay sharp.
            p.drawImage(avatar.adjusted(3, 3, -3, -3), icon.render(QSize(14, 14) * dpr));
        } else {
            // The picture is asked for in device pixels: 40 x 40 at a ratio of 2.
            NetworkImageLoader::Request request{user.avatar.value_or(QString()), int(kAvatar * dpr), int(kAvatar * dpr), true};
            const QImage picture = request.source.isEmpty() ? QImage() : loader.cached(request);
            QPainterPath circle;
            circle.addEllipse(avatar);
            if (!picture.isNull()) {
                // Save and restore bound the round clip to the picture; left on, it would cut off
                // the name drawn next.
                p.save();
                p.setClipPath(circle);
                p.drawImage(avatar, picture);
                p.restore();
            } else {
                // Painting starts the load, and the loader's finished signal repaints the
                // viewport. The isLoading() test keeps repaints in between from asking again.
                if (!request.source.isEmpty() && !loader.isLoading(request))
                    loader.load(request);
                p.fillPath(circle, AppColors::white(0.25));
                p.setPen(Qt::white);
                p.setFont(TextStyle{.fontSize = 10}.font(font()));
                p.drawText(avatar, Qt::AlignCenter, user.showName().left(1).toUpper());
                // The initial was drawn in a smaller font; the name below relies on the painter's
                // font being the row's again.
                p.setFont(textFont);
            }
        }
        // Set again because the highlight and the everyone icon leave the painter without a pen.
        p.setPen(Qt::white);
        p.drawText(rowTextRect(i), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownRowText(i));
    }
}

// ---- its place in the pane ----

PcChatAtListHost::PcChatAtListHost(PcChatController &chat, QWidget *parent) : QWidget(parent), m_chat(chat)
{
    setObjectName(QStringLiteral("PcChatAtListHost"));
    chat.isShowAtList.subscribe(this, [this](const bool &) { follow(); });
    // The flag may already be on when the host is made.
    follow();
}

void PcChatAtListHost::follow()
{
    const bool shown = m_chat.isShowAtList.value();
    if (shown && !m_list) {
        m_list = new PcChatAtListView(m_chat.pageContext(), this);
        m_list->show();
    } else if (!shown && m_list) {
        // Hidden: the view goes, and its controller with it.
        PcChatAtListView *list = m_list;
        // Cleared first, so that place() below finds no list. The deletion is deferred because the
        // flag can go off from inside the list's own mouse handler, through pick().
        m_list = nullptr;
        list->hide();
        list->deleteLater();
    }
    setVisible(shown);
    place();
}

void PcChatAtListHost::place()
{
    if (!m_list) {
        clearMask();
        return;
    }
    const int h = PcChatAtListView::panelHeight(m_list->rowCount());
    // The box hangs from the bottom: in a host 700 high, four rows give a top of 700 - 180 - 154 =
    // 366, and more room is taken upwards.
    const QRect box(PcChatAtListView::kLeft, height() - PcChatAtListView::kBottom - h,
                    std::max(0, width() - PcChatAtListView::kLeft - PcChatAtListView::kRight), h);
    m_list->setGeometry(box);
    update();
    // Only the list takes the pointer: the messages around it stay usable.
    setMask(QRegion(box));
    raise();
}

void PcChatAtListHost::paintEvent(QPaintEvent *)
{
    if (!m_list)
        return;
    // The rounded panel around the list: its rows scroll inside the space above and below them.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.25), 1));
    p.setBrush(kPanelColor);
    // Half a pixel inwards, so that the outline of width 1 lies wholly inside the box and is not
    // cut by the mask.
    const QRectF box = QRectF(m_list->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A low panel cannot hold the full radius: with one row the box is 61 - 1 = 60 high, and the
    // radius becomes 30.
    const qreal radius = std::min<qreal>(PcChatAtListView::kRadius, box.height() / 2.0);
    p.drawRoundedRect(box, radius, radius);
}

void PcChatAtListHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool PcChatAtListHost::event(QEvent *event)
{
    // The list's updateGeometry() arrives here, as the host has no layout to take it.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

} // namespace quorvi
