/*
 * Shows a floating panel above its button and keeps it in step with the controller's menuShown
 * flag. A left press asks the controller to show, a press outside the panel asks it to hide, and
 * the flag's change runs updateView(), which builds the panel and its arrow or takes them down.
 * Both are children of the top-level window, so relayout() has to follow the button and the window
 * while they are open. An application-wide event filter, installed for just as long, sees the
 * outside presses.
 */
#include "features/chat/input/emoji/pc_chat_popup_emoji.h"

#include "overlay/overlay_host.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "util/clock_timer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The arrow turned half a turn: a triangle pointing down from its top edge to its middle.
class DownArrow : public QWidget {
public:
    explicit DownArrow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(PcChatPopupEmoji::kArrowSize, PcChatPopupEmoji::kArrowSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = width();
        const qreal h = height();
        // In the 20 x 20 box the path runs (0, 0), (10, 10), (20, 0): the tip is at the box's
        // centre and the lower half stays empty. place() counts on this.
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(w / 2, h / 2);
        path.lineTo(w, 0);
        path.closeSubpath();
        p.fillPath(path, PcChatPopupEmoji::kArrowColor);
    }
};

} // namespace

PcChatPopupEmoji::PcChatPopupEmoji(QWidget *anchor, Builder builder, PcChatPopupMenuController &controller, QWidget *parent)
    : QWidget(parent), m_anchor(anchor), m_builder(std::move(builder)), m_controller(controller)
{
    setObjectName(QStringLiteral("PcChatPopupEmoji"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(anchor);
    m_lock = new fendal::ClockTimer(this);
    m_lock->setSingleShot(true);
    connect(m_lock, &fendal::ClockTimer::timeout, this, [this] { m_responsive = true; });
    connect(&m_controller.menuShown, &fendal::ObservableBase::changed, this, [this] { updateView(); });
    // A controller that is already showing opens the panel here, as no change will come to tell of
    // it.
    updateView();
}

PcChatPopupEmoji::~PcChatPopupEmoji()
{
    // The anchor goes: so does its panel.
    hideMenu();
}

// Centres the content on the anchor, then pushes it back inside the area's sides. With the anchor
// at (300, 500, 24 x 24), content 400 x 244 and an area of 500, the centre is 306 + 12 = 318; the
// right edge would be 518, so x becomes 100. The arrow keeps the centre 318 and starts at 500 + 10
// - 20 = 490, which puts its tip at 500; the content ends at 490.
PopupEmojiPlacement PcChatPopupEmoji::place(QRect anchor, QSize contentSize, int areaWidth)
{
    const int maxWidth = areaWidth + 12;
    const QSize size(std::min(contentSize.width(), maxWidth), contentSize.height());
    const int ax = anchor.left() - kHorizontalMargin;
    const int ay = anchor.top();
    const int a = ax + anchor.width() / 2;
    int x = a - size.width() / 2;
    if (x < 0)
        x = 0;
    else if (a + size.width() / 2 > areaWidth)
        x = areaWidth - size.width();
    const int y = ay - kVerticalMargin - kArrowSize;
    return {QRect(QPoint(x, y - size.height()), size), QRect(a - kArrowSize / 2, y, kArrowSize, kArrowSize)};
}

void PcChatPopupEmoji::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_responsive)
        m_controller.showMenu();
}

void PcChatPopupEmoji::updateView()
{
    if (m_controller.menuShown.value())
        showMenu();
    else
        hideMenu();
}

void PcChatPopupEmoji::showMenu()
{
    if (m_content)
        return;
    QWidget *area = window();
    if (!area || !m_builder)
        return;
    m_area = area;
    m_content = m_builder(area);
    if (!m_content)
        return;
    m_content->setObjectName(m_content->objectName().isEmpty() ? QStringLiteral("emojiPopupContent") : m_content->objectName());
    m_arrow = new DownArrow(area);
    m_arrow->setObjectName(QStringLiteral("emojiPopupArrow"));
    // Placed before show(), so the first paint is already at the right spot.
    relayout();
    m_content->show();
    m_arrow->show();
    m_content->raise();
    m_arrow->raise();
    // Toasts and dialogs stay above the panel.
    if (OverlayHost *overlay = OverlayHost::of(this))
        overlay->raise();
    qApp->installEventFilter(this);
    area->installEventFilter(this);
}

void PcChatPopupEmoji::hideMenu()
{
    if (!m_content && !m_arrow)
        return;
    qApp->removeEventFilter(this);
    if (m_area)
        m_area->removeEventFilter(this);
    // Later: the panel may be closing from inside one of its own clicks.
    for (QWidget *w : {m_content.data(), m_arrow.data()}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    // Cleared at once, so a second call returns early and showMenu() can build a new panel before
    // the old one is deleted.
    m_content = nullptr;
    m_arrow = nullptr;
}

void PcChatPopupEmoji::relayout()
{
    if (!m_content || !m_area)
        return;
    const QRect anchor(mapTo(m_area, QPoint(0, 0)), size());
    // A widget without a layout has the size hint (-1, -1); its minimum size then decides.
    const QSize wanted = m_content->sizeHint().expandedTo(m_content->minimumSize());
    const PopupEmojiPlacement placement = place(anchor, wanted, m_area->width());
    m_content->setGeometry(placement.content);
    if (m_arrow)
        m_arrow->setGeometry(placement.arrow);
    m_lastRect = placement.content;
}

void PcChatPopupEmoji::safeHideMenu()
{
    if (!m_controller.menuShown.value())
        return;
    m_controller.hideMenu();
    lockResponse();
}

void PcChatPopupEmoji::lockResponse()
{
    m_responsive = false;
    m_lock->start(kLockMs);
}

// The application's filter runs before the button gets the press, so the lock is already set when
// mousePressEvent() looks at m_responsive.
bool PcChatPopupEmoji::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        relayout();
    if (event->type() == QEvent::MouseButtonPress && m_content && m_area) {
        auto *press = static_cast<QMouseEvent *>(event);
        // m_lastRect is in the window's coordinates, the press position in global ones.
        const QRect global(m_area->mapToGlobal(m_lastRect.topLeft()), m_lastRect.size());
        // One press is seen once per widget it passes: only the first counts.
        if (watched->isWidgetType() && !global.contains(press->globalPosition().toPoint()))
            safeHideMenu();
    }
    // The press is not swallowed: what was clicked still gets it.
    return QWidget::eventFilter(watched, event);
}

void PcChatPopupEmoji::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void PcChatPopupEmoji::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    relayout();
}

} // namespace quorvi
