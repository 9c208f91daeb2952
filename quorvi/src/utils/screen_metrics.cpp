/*
 * Reads insets and height from the top-level window around the view, not the view itself; null
 * gives 0.
 */
#include "utils/screen_metrics.h"

#include <QWidget>

namespace quorvi {

int statusBarHeight(const QWidget *view) { return view ? view->window()->contentsMargins().top() : 0; }

int bottomBarHeight(const QWidget *view) { return view ? view->window()->contentsMargins().bottom() : 0; }

int screenHeight(const QWidget *view) { return view ? view->window()->height() : 0; }

} // namespace quorvi
