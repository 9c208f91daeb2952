#pragma once

#include <QCoroTask>
#include <QObject>

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;
class FendalManager;
class WindowContext;

// The application's side of a login: what runs after one, and the return to the login window
// once the account has been logged out. One per main window.
class LoginManager : public QObject {
    Q_OBJECT
public:
    // `window`: the main window (its controllers and routes).
    LoginManager(WindowContext &window, FendalManager &instances, DesktopIntegration &desktop, ChatNavigation &chats,
                 QObject *parent = nullptr);

    // Requires the main instance (throws otherwise).
    QCoro::Task<> handleLoginSuccess();
    // Ends any call, closes the open chat, shows the login window and drops the child instances
    // and the unread counters. The library has already logged the main instance out.
    QCoro::Task<> handleLogout();
    // The server refused the main account's token on some request (status 2005, at the start or
    // later; the library has logged the account out): the same return to the login window,
    // unless the window shows it already or has no page yet (the start-up then finds no token).
    void handleTokenRejected();

    bool isLoggingOut() const { return m_logoutGuard; }

private:
    WindowContext &m_window;
    FendalManager &m_instances;
    DesktopIntegration &m_desktop;
    ChatNavigation &m_chats;
    bool m_logoutGuard = false;
};

} // namespace quorvi
