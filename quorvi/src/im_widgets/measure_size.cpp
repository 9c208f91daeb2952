/*
 * Wraps one child without margins and hands its size to a callback through the event queue; the
 * child's resize events start the measuring, or the wrapper's own when there is no child.
 */
#include "im_widgets/measure_size.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvi {

MeasureSize::MeasureSize(std::function<void(QSize)> onChange, QWidget *child, QWidget *parent)
    : QWidget(parent), m_onChange(std::move(onChange)), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        child->installEventFilter(this);
    }
}

bool MeasureSize::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child && event->type() == QEvent::Resize)
        measure();
    return QWidget::eventFilter(watched, event);
}

void MeasureSize::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_child)
        measure();
}

void MeasureSize::measure()
{
    const QSize size = m_child ? m_child->size() : QSize(0, 0);
    // m_oldSize starts without a value, so the first measurement counts as a change even at 0 by
    // 0. Repeats of the same size stop here.
    if (m_oldSize == size)
        return;
    m_oldSize = size;
    // After the current frame: the caller may rebuild in answer.
    QPointer<MeasureSize> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, size] {
            if (self && self->m_onChange)
                self->m_onChange(size);
        },
        Qt::QueuedConnection);
}

} // namespace quorvi
