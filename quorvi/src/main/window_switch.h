#pragma once

#include <QCoroTask>

namespace quorvi {

class AppEngine;

// Gives the main window's native window the main role after a login.
QCoro::Task<> switchToMainWindow(AppEngine &engine);

} // namespace quorvi
