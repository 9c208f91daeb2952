/*
 * Runs a floating notification button that can be dragged over the pages and folded into a tab at
 * either side. The controller decides after a delay whether it shows and holds the unread count.
 * The widget keeps its own position, and relayout() derives the geometry from it, so that has to
 * run after a change of position, collapsed state or count. Press, move and release make either a
 * tap, which opens the notification list, or a drag, which endDrag() may turn into the collapsed
 * state. While collapsed, m_x keeps its value past the edge, and its sign tells the side.
 */
#include "features/floating_window/message_floating.h"

#include "config/fendal.h"
#include "engine/window_context.h"
#include "im_widgets/throttle_button.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "util/clock_timer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

namespace {
const QString kIcon = QStringLiteral(":/assets/common/images/floating_window_icon.webp");
const QString kArrow = QStringLiteral(":/assets/common/images/white_arrow.webp");
const QColor kRed(0xF5, 0x3F, 0x3F);

// The collapsed tab's face: rounded on the side facing the window, the arrow (turned on the left
// edge) and a red dot while something is unread.
class TabFace : public QWidget {
public:
    TabFace() { setFixedSize(MessageFloatingWidget::kTabWidth, MessageFloatingWidget::kTabHeight); }
    void set(bool leftEdge, bool dot)
    {
        m_leftEdge = leftEdge;
        m_dot = dot;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath shape;
        // Round the inner side only: draw a wider rounded rect and clip it to the tab.
        const QRectF wide = m_leftEdge ? r.adjusted(-12, 0, 0, 0) : r.adjusted(0, 0, 12, 0);
        // The 12 added equals the corner radius, so the corners on the window's edge fall wholly
        // outside the clip.
        shape.addRoundedRect(wide, 12, 12);
        p.setClipRect(r);
        p.fillPath(shape, QColor(0, 0, 0, 0x99));
        QPixmap arrow(kArrow);
        if (!arrow.isNull()) {
            // The shift and turn are undone after the arrow, because the dot below is placed in
            // the tab's own coordinates.
            p.save();
            p.translate(r.center());
            if (m_leftEdge)
                p.rotate(180);
            p.drawPixmap(QRectF(-6, -6, 12, 12), arrow, arrow.rect());
            p.restore();
        }
        if (m_dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(kRed);
            p.drawEllipse(QRectF(r.width() / 2 - 3, 4, 6, 6));
        }
    }

private:
    bool m_leftEdge = false;
    bool m_dot = false;
};
} // namespace

void MessageFloatingController::onInit()
{
    BaseController::onInit();
    fendal::ClockTimer::singleShot(kShowDelayMs, this, [this] {
        bool show = false;
        try {
            show = fendal().loginUserData().showFloating();
        } catch (const std::exception &) {
            // No account to read: the button stays hidden.
        }
        onChangeShowFloating(show);
    });
}

void MessageFloatingController::onChangeShowFloating(bool value)
{
    if (value == isShowFloating.value())
        return;
    isShowFloating.set(value);
}

MessageFloatingWidget::MessageFloatingWidget(WindowContext &window, MessageFloatingController &controller,
                                             QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setCursor(Qt::PointingHandCursor);
    // Placed when the window first gets its size (a hidden window reports a default one).
    if (parent)
        parent->installEventFilter(this);
    // The count can change the widget's width, so a repaint alone would not do.
    controller.unreadCount.subscribe(this, [this](qint64) { relayout(); });
    relayout();
}

int MessageFloatingWidget::areaWidth() const
{
    return parentWidget() ? parentWidget()->width() : width();
}

int MessageFloatingWidget::areaHeight() const
{
    return parentWidget() ? parentWidget()->height() : height();
}

// The tab object stays after expanding, only hidden, so m_collapsed decides what is reported.
ThrottleButton *MessageFloatingWidget::tab() const
{
    return m_collapsed ? m_tab : nullptr;
}

void MessageFloatingWidget::relayout()
{
    const bool unread = m_controller && m_controller->unreadCount.value() >= 1;
    if (m_collapsed) {
        const bool leftEdge = m_x < 0;
        // One tab for the button's life: its taps share one throttle entry.
        if (!m_tab) {
            m_tab = new ThrottleButton(new TabFace, [this] { expand(); }, ThrottleButton::kDefaultDurationMs,
                                       ThrottleButton::HitTestBehavior::opaque, false, this);
        }
        // The cast holds because this function is the one place that creates m_tab, with a TabFace
        // as its child.
        static_cast<TabFace *>(m_tab->child())->set(leftEdge, unread);
        setGeometry(leftEdge ? 0 : areaWidth() - kTabWidth, m_y, kTabWidth, kTabHeight);
        m_tab->setGeometry(rect());
        m_tab->show();
    } else {
        if (m_tab)
            m_tab->hide();
        // The count's pill sticks out to the right of the square, but never past the window's edge.
        const int overhang = unread ? std::clamp(areaWidth() - (m_x + kSize), 0, kPillOverhang) : 0;
        // In an area 400 wide, m_x = 354 leaves 10 to the right, so the widget is 46 wide; m_x =
        // 300 leaves 64, cut to 12, and past the edge the overhang is 0.
        setGeometry(m_x, m_y, kSize + overhang, kSize);
    }
    update();
}

void MessageFloatingWidget::paintEvent(QPaintEvent *)
{
    if (m_collapsed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x99));
    // The square stays 36 wide even when the widget is wider for the pill.
    const QRectF square(0, 0, kSize, kSize);
    p.drawRoundedRect(square, 12, 12);
    QPixmap icon(kIcon);
    if (!icon.isNull())
        p.drawPixmap(QRectF(6, 6, 24, 24), icon, icon.rect());
    if (const QRectF pill = pillRect(); !pill.isEmpty()) {
        const QString count = QString::number(m_controller->unreadCount.value());
        p.setFont(pillFont());
        p.setBrush(kRed);
        p.drawRoundedRect(pill, 7, 7);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, count);
    }
}

QFont MessageFloatingWidget::pillFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    return f;
}

// The pill is at least 14 wide and hangs on the widget's right side, so it moves with the
// overhang: a text 18 wide gives 26, which starts at 22 in a widget 48 wide. The measuring font
// must be the one paintEvent() draws with.
QRectF MessageFloatingWidget::pillRect() const
{
    if (m_collapsed || !m_controller || m_controller->unreadCount.value() < 1)
        return {};
    const QString count = QString::number(m_controller->unreadCount.value());
    const qreal w = qMax<qreal>(14, QFontMetricsF(pillFont()).horizontalAdvance(count) + 8);
    return QRectF(width() - w, 0, w, 14);
}

void MessageFloatingWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_collapsed || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_moved = false;
    // Global coordinates, because the widget moves under the pointer and local ones would shift
    // with it.
    m_pressAt = event->globalPosition().toPoint();
    m_pressPosition = {m_x, m_y};
    // A press counts as placing: a later resize no longer moves the button to its start.
    m_placed = true;
    event->accept();
}

void MessageFloatingWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPoint delta = event->globalPosition().toPoint() - m_pressAt;
    // A shift of (1, 1) sums to 2 and still makes a tap, (2, 1) does not. The flag stays set for
    // the whole drag, so returning to the start is no tap either.
    if (delta.manhattanLength() > 2)
        m_moved = true;
    // x may leave the area, which endDrag() needs to detect a push past a side; only y is bounded.
    m_x = m_pressPosition.x() + delta.x();
    m_y = m_pressPosition.y() + delta.y();
    // No safe-area insets or bottom bar on the desktop: the window's own edges bound it.
    if (m_y < 0)
        m_y = 0;
    if (m_y + kSize > areaHeight())
        m_y = areaHeight() - kSize;
    relayout();
    event->accept();
}

void MessageFloatingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    event->accept();
    if (!m_moved) {
        if (Router *router = m_window.router())
            router->toNamed(RoutePages::notificationList);
        return;
    }
    endDrag();
}

bool MessageFloatingWidget::eventFilter(QObject *watched, QEvent *event)
{
    // place() goes first, so that relayout() uses the new position. relayout() also runs on later
    // resizes, which keeps a right-hand tab at the edge.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        place();
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void MessageFloatingWidget::place()
{
    // The start is 46 from the right edge once the window has its width; the user's drags keep
    // their place afterwards.
    if (m_placed || areaWidth() <= kRightInset)
        return;
    m_x = areaWidth() - kRightInset;
    m_placed = true;
}

void MessageFloatingWidget::endDrag()
{
    // In an area 400 wide, 364 stays expanded and 365 collapses. m_x is not brought back, since
    // relayout() and expand() read the side from it.
    if (m_x < 0 || m_x > areaWidth() - kSize) {
        m_collapsed = true;
        relayout();
    }
}

void MessageFloatingWidget::expand()
{
    if (!m_collapsed)
        return;
    // The side is read before m_x is overwritten. Either way the button ends 10 from its edge, as
    // 46 - 36 = 10.
    m_x = m_x < 0 ? 10 : areaWidth() - kRightInset;
    m_collapsed = false;
    relayout();
}

MessageFloatingWindow::MessageFloatingWindow(WindowContext &window, QWidget *pages,
                                             MessageFloatingController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (pages)
        layout->addWidget(pages);
    // The button is a child but no layout item, so it keeps its own geometry and lies over the
    // pages.
    m_button = new MessageFloatingWidget(window, controller, this);
    m_button->setVisible(m_controller->isShowFloating.value());
    m_button->raise();
    m_controller->isShowFloating.subscribe(m_button, [button = m_button](bool show) {
        button->setVisible(show);
        if (show)
            button->raise();
    });
}

} // namespace quorvi
