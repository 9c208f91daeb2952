/*
 * Pairs a press with the release that follows through one remembered flag, and passes the verdict
 * on to Qt by accepting or ignoring each event.
 */
#include "features/chat/cells/media_tap.h"

#include <QMouseEvent>

namespace quorvi {

void MediaTap::press(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    accept(event);
}

void MediaTap::press(QMouseEvent *event, const QRect &area)
{
    m_pressed = event->button() == Qt::LeftButton && area.contains(event->position().toPoint());
    accept(event);
}

void MediaTap::accept(QMouseEvent *event)
{
    if (m_pressed)
        event->accept();
    else
        event->ignore();
}

bool MediaTap::release(QMouseEvent *event, const QRect &area)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && area.contains(event->position().toPoint());
    // Cleared whatever the outcome, so one press can't complete two taps.
    m_pressed = false;
    if (tap)
        event->accept();
    else
        event->ignore();
    return tap;
}

} // namespace quorvi
