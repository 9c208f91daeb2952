#pragma once

class QWidget;

namespace quorvi {

// Insets and height of the window that shows `view`. Desktop windows have no system bars
// drawn into them, so both insets are 0.
int statusBarHeight(const QWidget *view);
int bottomBarHeight(const QWidget *view);
int screenHeight(const QWidget *view);

} // namespace quorvi
