#pragma once

#include <QCoroTask>

namespace quorvi {

class AppEngine;

// The application's side of a login: what runs after one, and the return to the login window
// once the account has been logged out. One per main window.
class LoginManager {
public:
    explicit LoginManager(AppEngine &engine) : m_engine(engine) {}

    // Requires the main instance (throws otherwise).
    QCoro::Task<> handleLoginSuccess();
    // Ends any call, closes the open chat, shows the login window and drops the child instances
    // and the unread counters. The library has already logged the main instance out.
    QCoro::Task<> handleLogout();

    bool isLoggingOut() const { return m_logoutGuard; }

private:
    AppEngine &m_engine;
    bool m_logoutGuard = false;
};

} // namespace quorvi
