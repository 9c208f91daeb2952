#include "im_widgets/throttle_button.h"

#include "engine/throttle_table.h"
#include "util/clock_timer.h"
#include "util/detached.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorvi {

ThrottleButton::ThrottleButton(QWidget *child, std::function<void()> onTap, int durationMs, HitTestBehavior behavior,
                               bool pressEffect, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onTap(std::move(onTap))
    , m_durationMs(durationMs)
    , m_behavior(behavior)
    , m_pressEffect(pressEffect)
    , m_key(ThrottleTable::nextKey())
{
    // The hand cursor shows also without a callback.
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        // Taps on the child land here.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (behavior == HitTestBehavior::opaque)
        setAttribute(Qt::WA_NoMousePropagation);
}

ThrottleButton::~ThrottleButton()
{
    if (m_table)
        m_table->remove(m_key);
}

void ThrottleButton::onTap()
{
    // The table of the window the button first tapped in stays its table.
    ThrottleTable &table = m_table ? *m_table : ThrottleTable::forView(this);
    if (table.contains(m_key))
        return;
    if (m_onTap)
        m_onTap();
    m_table = &table;
    table.enter(m_key, m_durationMs);
}

void ThrottleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_down = true;
    if (m_pressEffect)
        setPressed(true);
    event->accept();
}

void ThrottleButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_down)
        return QWidget::mouseReleaseEvent(event);
    m_down = false;
    const bool inside = rect().contains(event->position().toPoint());
    // Tap-up clears the press only with the effect on; a cancel clears it always.
    if (m_pressEffect || !inside)
        releaseLater();
    if (inside && m_onTap) {
        try {
            onTap();
        } catch (...) {
            // An event handler must not throw into Qt: the failure goes to the log.
            fendal::reportDetachedFailure(QStringLiteral("ThrottleButton tap"), std::current_exception());
        }
    }
    event->accept();
}

void ThrottleButton::setPressed(bool pressed)
{
    if (m_pressed == pressed || !m_child)
        return;
    m_pressed = pressed;
    if (pressed) {
        auto *effect = new QGraphicsOpacityEffect(m_child);
        effect->setOpacity(0.4);
        m_child->setGraphicsEffect(effect);
    } else {
        m_child->setGraphicsEffect(nullptr);
    }
}

void ThrottleButton::releaseLater()
{
    // Runs only while the button lives.
    fendal::ClockTimer::singleShot(kPressReleaseDelayMs, this, [this] { setPressed(false); });
}

} // namespace quorvi
