#include "base/overlay/dialog_glass.h"

#include "base/overlay/overlay_dialog.h"
#include "theme/glass.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quorvi {

DialogGlass::DialogGlass(QWidget &card, qreal sigma) : QObject(&card), m_card(card), m_sigma(sigma)
{
    card.installEventFilter(this);
}

bool DialogGlass::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_card && event->type() == QEvent::Paint)
        follow();
    return QObject::eventFilter(watched, event);
}

void DialogGlass::follow()
{
    auto *dialog = qobject_cast<OverlayDialog *>(m_card.parentWidget());
    if (!dialog || m_pending)
        return;
    const QRect area(m_card.mapTo(dialog, QPoint()), m_card.size());
    // While the card comes in, the first picture serves; it is taken again where the card stops.
    if (area == m_area || (!m_backdrop.isNull() && dialog->isEntering()))
        return;
    // Taken after this paint: drawing the window from inside a paint would paint within a paint.
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        auto *at = qobject_cast<OverlayDialog *>(m_card.parentWidget());
        if (!at)
            return;
        m_area = QRect(m_card.mapTo(at, QPoint()), m_card.size());
        m_backdrop = at->backdropOf(m_area, m_sigma);
        m_card.update();
    });
}

void DialogGlass::paint(QPainter &p, const QPainterPath &shape) const
{
    drawBackdrop(p, m_backdrop, QRectF(m_card.rect()), shape);
}

} // namespace quorvi
