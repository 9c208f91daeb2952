/*
 * Reshapes the engine's top-level window while it is hidden, then shows and activates it.
 */
#include "main/window_switch.h"

#include "engine/app_engine.h"

#include <QWidget>

namespace quorvi {

QCoro::Task<> switchToMainWindow(AppEngine &engine)
{
    QWidget *window = engine.root()->window();
    window->hide();
    // Lifted before resize(), which a smaller maximum would hold back.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setMinimumSize(830, 556);
    window->resize(980, 710);
    window->show();
    window->activateWindow();
    co_return;
}

} // namespace quorvi
