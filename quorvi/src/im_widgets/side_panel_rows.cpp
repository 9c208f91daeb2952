/*
 * Supplies the parts of a side panel: separator, tappable row, switch, and the slide that moves
 * the panel in and out. The slide follows an animation attached to it: each new value places the
 * frame again, and a hide is finished only when the animation reports it has run back. The switch
 * keeps no decision of its own, as its owner answers a tap by setting the value.
 */
#include "im_widgets/side_panel_rows.h"

#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi {

QWidget *sidePanelSeparator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12)"));
    return line;
}

ThrottleButton *sidePanelRow(const QString &icon, const QString &text, std::function<void()> onTap, QLabel **label)
{
    // Made without a parent: the button's layout takes it over below. The button itself has no
    // parent either, until the caller places it.
    auto *inner = new QWidget;
    inner->setFixedHeight(44);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = 20, .width = 20}));
    auto *title = plainLabel(text, IMTextStyle::textStyle(Qt::white, 14), inner, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(title, 1);
    row->addWidget(IconUtils::assetsSFIcon(QStringLiteral("right_arrow"), {.color = AppColors::white(0.6), .height = 14, .width = 14}));
    // The label still belongs to the row, so the caller's pointer is good only while the row
    // lives.
    if (label)
        *label = title;
    auto *button = new ThrottleButton(inner, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

PanelSwitch::PanelSwitch(std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged))
{
    setFixedSize(40, 22);
    setCursor(Qt::PointingHandCursor);
    setProperty("on", false);
}

// Does not call back, so the owner can set the value from within its own callback without a loop.
void PanelSwitch::setOn(bool on)
{
    m_on = on;
    setProperty("on", on);
    update();
}

void PanelSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? AppColors::accent : AppColors::white(0.25));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setBrush(Qt::white);
    const qreal d = height() - 4;
    // At 40 x 22 the thumb is 18 wide and starts at 2 when off, at 40 - 18 - 2 = 20 when on.
    p.drawEllipse(QRectF(m_on ? width() - d - 2 : 2, 2, d, d));
}

void PanelSwitch::mouseReleaseEvent(QMouseEvent *)
{
    // m_on stays as it is: until the owner calls setOn, another tap asks for the same value again.
    if (m_onChanged)
        m_onChanged(!m_on);
}

SidePanelSlide::SidePanelSlide(QWidget &view, int width, int rightMargin, int bottomMargin,
                               std::function<void()> onShowing)
    : m_view(view), m_width(width), m_rightMargin(rightMargin), m_bottomMargin(bottomMargin),
      m_onShowing(std::move(onShowing))
{
}

void SidePanelSlide::attach(AnimationController *slide, QWidget *frame)
{
    m_slide = slide;
    m_frame = frame;
    if (!slide)
        return;
    // The view is the context, so both connections end with it; the lambdas hold this, which must
    // live as long as they can run.
    QObject::connect(slide, &AnimationController::valueChanged, &m_view, [this](double) { placeFrame(); });
    QObject::connect(slide, &AnimationController::statusChanged, &m_view, [this](AnimationController::Status status) {
        // Only a dismissal that ends a requested hide may hide the view.
        if (status == AnimationController::Status::dismissed && m_hiding) {
            m_hiding = false;
            m_view.QWidget::setVisible(false);
        }
    });
}

void SidePanelSlide::setVisible(bool visible)
{
    // The view's own setVisible calls here: the base's is called by name to skip it.
    if (!m_slide) {
        m_view.QWidget::setVisible(visible);
        return;
    }
    AnimationController &slide = *m_slide;
    if (visible) {
        // Shown again while it was sliding out counts as a new showing.
        const bool was = m_view.isVisible() && !m_hiding;
        // Cleared first, so a dismissal arriving later cannot hide the panel just shown.
        m_hiding = false;
        m_view.QWidget::setVisible(true);
        if (!was) {
            if (m_onShowing)
                m_onShowing();
            slide.forward();
        }
        placeFrame();
    } else if (m_view.isVisible() && slide.value() > 0) {
        // The view stays visible while the frame slides out; the status handler hides it at the
        // end.
        m_hiding = true;
        slide.reverse();
    } else {
        // With the slide at 0 or the view already hidden there is nothing to run back, so no
        // dismissal is waited for.
        m_view.QWidget::setVisible(false);
    }
}

void SidePanelSlide::placeFrame()
{
    if (!m_frame)
        return;
    // A narrow view shrinks the frame: 300 wide with a margin of 40 gives at most 260.
    const int w = std::min(m_width, std::max(0, m_view.width() - m_rightMargin));
    const double t = m_slide ? m_slide->value() : 1.0;
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    // With w 300 and margin 20, progress 0 gives 320, just past the right edge; progress 0.5 eases
    // to 0.875 and gives 40; progress 1 gives 0.
    const int offset = int((1.0 - eased) * (w + m_rightMargin));
    m_frame->setGeometry(m_view.width() - m_rightMargin - w + offset, 0, w, std::max(0, m_view.height() - m_bottomMargin));
}

} // namespace quorvi
