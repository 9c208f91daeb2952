#include "base/overlay/overlay_host.h"

#include <QChildEvent>
#include <QEvent>

namespace quorvi {

OverlayHost::OverlayHost(QWidget *window, AppEngine *engine) : QWidget(window), m_engine(engine)
{
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    follow();
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        follow();
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        // Input goes to the pages unless something is shown on the layer.
        bool shown = false;
        for (QObject *child : children())
            shown = shown || (child->isWidgetType() && child != event->child());
        if (event->type() == QEvent::ChildAdded)
            shown = shown || event->child()->isWidgetType();
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    }
}

void OverlayHost::follow()
{
    setGeometry(parentWidget()->rect());
    raise();
}

} // namespace quorvi
