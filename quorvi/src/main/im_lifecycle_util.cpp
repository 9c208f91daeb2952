/*
 * Ties the application's state signal to a handler that drops keyboard focus, then hides the input
 * method.
 */
#include "main/im_lifecycle_util.h"

#include <QApplication>
#include <QInputMethod>
#include <QWidget>

namespace quorvi {

ImLifecycleUtil::ImLifecycleUtil(QObject *parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ImLifecycleUtil::didChangeAppLifecycleState);
}

void ImLifecycleUtil::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Qt::ApplicationHidden returns here too, just like the active state.
    if (state != Qt::ApplicationInactive && state != Qt::ApplicationSuspended)
        return;
    // Null when no widget has focus; the hiding below still runs.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QGuiApplication::inputMethod()->hide();
}

} // namespace quorvi
